import QtQuick
import QtQuick.Controls
import Murvale

// The failure bar above the list while infoDetails is not empty: which command did not start and
// why, a way to its edit form, and the full details on request. A later failure while it is shown
// makes its border flash.
Item {
    id: bar

    property QtObject launcher

    readonly property var failedRow: launcher ? launcher.failedRow : ({})
    readonly property string headline: "「" + ((failedRow && failedRow.title) ? failedRow.title
                                                : (failedRow && failedRow.alias ? failedRow.alias : "")) + "」没能启动"
    readonly property string infoTitle: launcher ? launcher.infoTitle : ""
    readonly property bool detailsOpen: launcher ? launcher.infoDetailsOpen : false
    property int seenSerial: launcher ? launcher.infoSerial : 0
    property bool flashing: false

    Connections {
        target: bar.launcher
        function onInfoSerialChanged() {
            bar.flashing = true
            flashTimer.restart()
        }
    }
    Timer { id: flashTimer; interval: 450; onTriggered: bar.flashing = false }

    Rectangle {
        id: surface
        objectName: "launcher.info"
        width: bar.width
        height: bar.height - 4 - 28 - (bar.detailsOpen ? 4 + details.height : 0)
        radius: Theme.radiusMedium
        color: Theme.dangerSoft
        border.width: bar.flashing ? 2 : 1
        border.color: bar.flashing ? Theme.danger : Qt.darker(Theme.danger, 1.35)
        Behavior on border.width { NumberAnimation { duration: Theme.durationNormal } }
        Behavior on border.color { ColorAnimation { duration: Theme.durationNormal } }
        Accessible.role: Accessible.Grouping
        Accessible.name: bar.headline + "：" + bar.infoTitle

        LineIcon {
            x: 12
            y: (surface.height - height) / 2
            width: 18
            height: 18
            source: Icons.circleAlert
            color: Theme.danger
        }

        Text {
            x: 40
            y: bar.infoTitle.length > 0 ? 6 : (surface.height - height) / 2
            width: editButton.x - x - 10
            text: bar.headline
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: 13
            font.weight: Theme.fontWeightSemibold
            color: Theme.danger
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Text {
            visible: bar.infoTitle.length > 0
            x: 40
            y: 26
            width: editButton.x - x - 10
            text: bar.infoTitle
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.textSecondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Rectangle {
            id: editButton
            objectName: "launcher.info.action"
            x: closeButton.x - 10 - width
            y: (surface.height - height) / 2
            width: Math.max(28, editLabel.implicitWidth + 16)
            height: 28
            radius: Theme.radiusMedium
            color: editTouch.containsMouse ? Theme.dangerHover : Theme.dangerSolid
            Accessible.role: Accessible.Button
            Accessible.name: "编辑命令"
            Accessible.onPressAction: bar.launcher.editFailedCommand()
            Text {
                id: editLabel
                anchors.centerIn: parent
                text: "编辑命令"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: 13
                font.weight: Theme.fontWeightMedium
                color: Theme.textOnSolid
            }
            MouseArea {
                id: editTouch
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: bar.launcher.editFailedCommand()
            }
            Item {
                anchors.fill: parent
                activeFocusOnTab: true
                Keys.onPressed: (event) => {
                    if (KeyShim.isSpace(event.key) || KeyShim.isReturn(event.key)) {
                        event.accepted = true
                        bar.launcher.editFailedCommand()
                    }
                }
            }
        }

        LauncherIconButton {
            id: closeButton
            x: surface.width - 12 - width
            y: (surface.height - height) / 2
            width: implicitWidth
            accessibleId: "launcher.info.close"
            label: "关闭提示"
            onActivated: {
                const l = bar.launcher
                l.infoDetails = ""
                l.infoTitle = ""
                l.infoDetailsOpen = false
            }
        }
    }

    Rectangle {
        id: toggle
        objectName: "launcher.info.details"
        y: surface.height + 4
        width: toggleLabel.implicitWidth + 16
        height: 28
        radius: Theme.radiusMedium
        color: toggleTouch.containsMouse ? Theme.surfaceMuted : "transparent"
        Accessible.role: Accessible.Button
        Accessible.name: toggleLabel.text
        Accessible.onPressAction: bar.launcher.infoDetailsOpen = !bar.launcher.infoDetailsOpen
        Text {
            id: toggleLabel
            anchors.centerIn: parent
            text: bar.detailsOpen ? "收起详情" : "查看详情"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.accent
        }
        MouseArea {
            id: toggleTouch
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: bar.launcher.infoDetailsOpen = !bar.launcher.infoDetailsOpen
        }
    }

    ScrollView {
        id: details
        visible: bar.detailsOpen
        y: toggle.y + toggle.height + 4
        width: bar.width
        height: bar.detailsOpen ? 46 : 0
        TextArea {
            objectName: "launcher.info.text"
            readOnly: true
            text: bar.launcher ? bar.launcher.infoDetails : ""
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeSmall
            Accessible.name: "启动失败详情"
        }
    }
}
