import QtQuick
import Murvale

// Shown instead of the list while there is no row: what to do next, and for an empty library the
// ways to fill it.
Item {
    id: panel

    property QtObject launcher

    readonly property string query: launcher ? launcher.query : ""
    readonly property bool libraryEmpty: launcher ? launcher.libraryEmpty : true
    readonly property bool allDisabled: launcher ? launcher.allDisabled : false
    readonly property bool firstRun: query.length === 0 && libraryEmpty

    objectName: "launcher.create"
    Accessible.role: Accessible.Grouping
    Accessible.name: titleText.text

    component PanelButton: Rectangle {
        id: button
        property string text
        property bool solid: false
        property string accessibleId
        signal activated()

        objectName: accessibleId
        implicitWidth: label.implicitWidth + 28
        width: implicitWidth
        height: Theme.controlHeight
        radius: Theme.radiusMedium
        color: solid ? (touch.containsMouse ? Theme.accentHover : Theme.accentSolid)
                     : (touch.containsMouse ? Theme.surfaceMuted : Theme.surface)
        border.width: solid ? 0 : 1
        border.color: scope.activeFocus ? Theme.focusRing : Theme.borderStrong
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.onPressAction: button.activated()

        Text {
            id: label
            anchors.centerIn: parent
            text: button.text
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: 13
            font.weight: Theme.fontWeightSemibold
            color: button.solid ? Theme.textOnSolid : Theme.text
        }
        MouseArea {
            id: touch
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: button.activated()
        }
        Item {
            id: scope
            anchors.fill: parent
            activeFocusOnTab: true
            Keys.onPressed: (event) => {
                if (KeyShim.isSpace(event.key) || KeyShim.isReturn(event.key)) {
                    event.accepted = true
                    button.activated()
                }
            }
        }
    }

    Column {
        anchors.centerIn: parent
        spacing: Theme.space2
        width: parent.width - 48

        LineIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 28
            height: 28
            source: panel.query.length > 0 ? Icons.search : Icons.sparkles
            color: Theme.accent
        }

        Text {
            id: titleText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: panel.query.length > 0 ? "没有找到匹配的命令"
                  : panel.libraryEmpty ? "从你的第一条命令开始" : "当前没有启用的命令"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeLarge
            font.weight: Theme.fontWeightSemibold
            color: Theme.text
        }

        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: panel.query.length > 0 ? "可按 Enter 创建；也可以换个别名、名称或拼音。"
                  : panel.libraryEmpty ? "添加、导入或发现应用；也可以直接拖入文件。"
                                       : "在命令管理中启用命令，或添加一条新命令。"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeBody
            color: Theme.textSecondary
        }

        Item { width: 1; height: Theme.space1 }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: Theme.space2

            PanelButton {
                objectName: "launcher.create.action"
                solid: true
                text: panel.query.length > 0 ? "创建「" + panel.query + "」"
                      : (!panel.libraryEmpty && panel.allDisabled) ? "打开命令管理" : "添加命令"
                onActivated: {
                    if (panel.allDisabled && panel.query.length === 0) panel.launcher.openManager()
                    else panel.launcher.createFromQuery()
                }
            }
            PanelButton {
                visible: panel.firstRun
                accessibleId: "launcher.import"
                text: "导入命令"
                onActivated: panel.launcher.importCommands()
            }
            PanelButton {
                visible: panel.firstRun
                accessibleId: "launcher.discover"
                text: "发现应用"
                onActivated: panel.launcher.discoverApps()
            }
            PanelButton {
                visible: panel.firstRun
                accessibleId: "launcher.system-commands"
                text: "系统常用命令"
                onActivated: panel.launcher.addSystemCommands()
            }
        }
    }
}
