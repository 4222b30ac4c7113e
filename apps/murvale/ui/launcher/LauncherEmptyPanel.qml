import QtQuick
import QtQuick.Layouts
import Murvale

// Shown instead of the result list while there is no row: a card that says why nothing is listed
// and offers the next step. Three situations, from the launcher's query, libraryEmpty and
// allDisabled: a fresh library (with the three ways to fill it), a library with nothing enabled,
// and a search without a match. Every button raises a launcher callback; nothing is kept here.
Rectangle {
    id: panel

    property QtObject launcher

    readonly property string query: launcher ? launcher.query : ""
    readonly property bool libraryEmpty: launcher ? launcher.libraryEmpty : true
    readonly property bool allDisabled: launcher ? launcher.allDisabled : false
    readonly property bool showActions: query.length === 0 && libraryEmpty

    readonly property string emptyTitle: query.length > 0 ? "没有找到匹配的命令"
                                       : libraryEmpty ? "从你的第一条命令开始" : "当前没有启用的命令"
    readonly property string emptyDescription: query.length > 0 ? "可按 Enter 创建；也可以换个别名、名称或拼音。"
                                             : libraryEmpty ? "添加、导入或发现应用；也可以直接拖入文件。"
                                             : "在命令管理中启用命令，或添加一条新命令。"
    readonly property string createLabel: query.length > 0 ? "创建「" + query + "」"
                                        : allDisabled ? "打开命令管理" : "添加命令"
    // 620 with the 652 px content width.
    readonly property real innerWidth: Math.max(width - 2 * Theme.space4, 64)

    objectName: "empty-state"
    width: launcher ? launcher.contentWidth : 652
    color: Theme.surface
    border.width: 1
    border.color: Theme.border
    radius: Theme.radiusLarge

    function activateCreate() {
        if (allDisabled && query.length === 0) launcher.openManager()
        else launcher.createFromQuery()
    }

    // The blocks keep their 16 px padding and 12 px spacing; spare height is shared above and below.
    Column {
        id: blocks
        objectName: "blocks"
        x: Theme.space4
        y: Math.max(Theme.space4, (panel.height - height) / 2)
        width: panel.innerWidth
        spacing: Theme.space3

        Loader {
            active: panel.emptyTitle.length > 0
            visible: active
            width: parent.width
            sourceComponent: Column {
                objectName: "message"
                width: parent ? parent.width : 0
                spacing: 2

                Text {
                    objectName: "title"
                    width: parent.width
                    text: panel.emptyTitle
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSizeLarge
                    font.weight: Theme.fontWeightSemibold
                    color: Theme.text
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    objectName: "description"
                    visible: text.length > 0
                    width: parent.width
                    text: panel.emptyDescription
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSizeSmall
                    color: Theme.textMuted
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        EmptyStateButton {
            objectName: "createButton"
            launcher: panel.launcher
            width: parent.width
            style: "primary"
            accessibleId: "launcher.create"
            label: panel.createLabel
            onActivated: panel.activateCreate()
        }

        Loader {
            active: panel.showActions
            visible: active
            width: parent.width
            height: Theme.controlHeight
            sourceComponent: RowLayout {
                objectName: "actions"
                spacing: Theme.space2

                EmptyStateButton {
                    launcher: panel.launcher
                    style: "ghost"
                    accessibleId: "launcher.import"
                    label: "导入命令"
                    Layout.fillWidth: true
                    Layout.preferredWidth: labelWidth
                    Layout.minimumWidth: 64
                    onActivated: panel.launcher.importCommands()
                }
                EmptyStateButton {
                    launcher: panel.launcher
                    style: "ghost"
                    accessibleId: "launcher.discover"
                    label: "发现应用"
                    Layout.fillWidth: true
                    Layout.preferredWidth: labelWidth
                    Layout.minimumWidth: 64
                    onActivated: panel.launcher.discoverApps()
                }
                EmptyStateButton {
                    launcher: panel.launcher
                    style: "outline"
                    accessibleId: "launcher.system-commands"
                    label: "系统常用命令"
                    Layout.fillWidth: true
                    Layout.preferredWidth: labelWidth
                    Layout.minimumWidth: 64
                    onActivated: panel.launcher.addSystemCommands()
                }
            }
        }
    }
}
