import QtQuick
import Murvale

// The warning strip shown while the program runs with administrator rights: why that matters, a
// button that restarts with normal rights and a close button. It fills a 92 px band of the
// launcher's body; the surface grows with its wrapped text but never below 80 px.
Item {
    id: notice

    property QtObject launcher

    signal restart()
    signal close()

    readonly property string title: "当前正以管理员身份运行"
    readonly property string message: "Windows 会拦截从资源管理器拖入文件，通过 Murvale 启动的程序也会继承管理员权限。"

    // Cells of the row: 12 padding, icon 18, 10, text, 10, restart, 10, close, 12.
    readonly property real textWidth: Math.max(0, surface.width - 12 - 18 - 10 - 10 - restartButton.width - 10
                                                  - closeButton.width - 12)
    readonly property real textHeight: titleText.implicitHeight + 4 + bodyText.implicitHeight
    readonly property real surfaceHeight: Math.max(Math.max(titleText.implicitHeight + bodyText.implicitHeight + 34, 80), 84)
    readonly property real innerHeight: surfaceHeight - 22

    implicitWidth: 652
    implicitHeight: 92

    Rectangle {
        id: surface
        objectName: "launcher.elevated-warning"
        width: notice.width
        height: notice.surfaceHeight
        radius: Theme.radiusMedium
        color: Theme.warningSoft
        border.width: 1
        border.color: Qt.darker(Theme.warning, 1.35)

        Accessible.role: Accessible.Grouping
        Accessible.name: notice.title + "：" + notice.message

        LineIcon {
            objectName: "icon"
            x: 12
            y: 10 + Math.max(notice.innerHeight - 18, 0) / 2
            width: 18
            height: 18
            source: Icons.triangleAlert
            color: Theme.warning
            Accessible.role: Accessible.Graphic
        }

        Item {
            id: textColumn
            x: 12 + 18 + 10
            y: 10
            width: notice.textWidth
            height: notice.innerHeight

            Text {
                id: titleText
                objectName: "title"
                y: 2 + Math.max(0, (textColumn.height - 4 - notice.textHeight) / 2)
                width: textColumn.width
                text: notice.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: 13
                font.weight: Theme.fontWeightSemibold
                color: Theme.warning
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Text {
                id: bodyText
                objectName: "body"
                y: titleText.y + titleText.implicitHeight + 4
                width: textColumn.width
                text: notice.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: 12
                color: Theme.textSecondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Rectangle {
            id: restartButton
            objectName: "launcher.elevated-warning.action"
            x: textColumn.x + textColumn.width + 10
            y: 10 + Math.max(notice.innerHeight - 28, 0) / 2
            width: Math.max(restartLabel.implicitWidth + 16, 28)
            height: 28
            radius: Theme.radiusMedium
            border.width: 1
            border.color: restartScope.activeFocus ? Theme.focusRing : Theme.borderStrong
            color: restartTouch.pointerInside ? Theme.surfaceMuted : Theme.surface
            Behavior on color { ColorAnimation { duration: Theme.durationFast } }

            Accessible.role: Accessible.Button
            Accessible.name: "以普通权限重启"
            Accessible.onPressAction: notice.restart()

            Text {
                id: restartLabel
                anchors.centerIn: parent
                height: 28
                text: "以普通权限重启"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: 13
                font.weight: Theme.fontWeightMedium
                color: Theme.text
                verticalAlignment: Text.AlignVCenter
            }

            Loader {
                objectName: "focusRing"
                active: restartScope.activeFocus
                sourceComponent: Rectangle {
                    x: -3
                    y: -3
                    width: restartButton.width + 6
                    height: 34
                    radius: 11
                    color: "transparent"
                    border.width: 2
                    border.color: Theme.focusRing
                }
            }

            PointerArea {
                id: restartTouch
                anchors.fill: parent
                pointerCursor: Qt.PointingHandCursor
                onClicked: notice.restart()
            }

            Item {
                id: restartScope
                objectName: "keyScope"
                anchors.fill: parent
                activeFocusOnTab: true
                Keys.onPressed: (event) => {
                    event.accepted = notice.launcher
                        ? notice.launcher.buttonKeyPressed(event.key, event.modifiers, () => notice.restart())
                        : false
                }
            }
        }

        LauncherIconButton {
            id: closeButton
            x: restartButton.x + restartButton.width + 10
            y: 10 + Math.max(notice.innerHeight - 28, 0) / 2
            width: implicitWidth
            accessibleId: "launcher.elevated-warning.close"
            label: "关闭提示"
            icon: Icons.x
            onActivated: notice.close()
            onPassKey: (event) => {
                event.accepted = notice.launcher ? notice.launcher.passButtonKey(event.key, event.modifiers) : false
            }
        }
    }
}
