import QtQuick
import QtQuick.Controls
import Murvale

// The card of the 关于 section while a newer version is known: its title, the notes summary, the
// install command in a read-only field, "复制更新命令" (puts exactly the field's text on the
// clipboard, then raises `copied`) and "打开下载页" (raises `openDownloadPage`). A button whose
// text is missing is inert.
Rectangle {
    id: panel

    property string version
    property string notes
    property string command
    property string downloadUrl
    readonly property bool hasInstallCommand: command.length > 0
    readonly property bool canOpenDownloadPage: downloadUrl.length > 0

    signal copied()
    signal openDownloadPage()

    function copyCommand() {
        if (!hasInstallCommand) return
        commandField.selectAll()
        commandField.copy()
        commandField.deselect()
        copied()
    }

    implicitHeight: items.implicitHeight + 24
    radius: Theme.radiusMedium
    color: Theme.accentSoft
    border.width: 1
    border.color: Theme.border

    Column {
        id: items
        x: 12
        y: 12
        width: panel.width - 24
        spacing: 8

        Text {
            objectName: "settings.update.status"
            width: items.width
            text: "发现新版本 v" + Shown.line(panel.version)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeBody
            font.weight: Theme.fontWeightSemibold
            color: Theme.text
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        // Hidden, not unloaded: the column then leaves no line for notes a later find lacks.
        Text {
            objectName: "updateNotes"
            visible: panel.notes.length > 0
            width: items.width
            text: Shown.block(panel.notes)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.textSecondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Item {
            objectName: "commandRow"
            width: items.width
            height: panel.hasInstallCommand ? Theme.controlHeight : 0
            clip: true

            TextField {
                id: commandField
                objectName: "settings.update.cmd"
                width: Math.max(160, parent.width)
                height: Theme.controlHeight
                readOnly: true
                selectByMouse: true
                text: Shown.line(panel.command)
                font.pixelSize: Theme.fontSizeSmall
                Accessible.name: "更新命令"
                activeFocusOnTab: panel.hasInstallCommand
            }
        }

        Row {
            spacing: 8

            SettingsButton {
                accessibleId: "settings.update.copy-cmd"
                text: "复制更新命令"
                iconSource: Icons.copy
                primary: true
                active: panel.hasInstallCommand
                onActivated: panel.copyCommand()
            }
            SettingsButton {
                accessibleId: "settings.update.open-download"
                text: "打开下载页"
                iconSource: Icons.globe
                active: panel.canOpenDownloadPage
                onActivated: panel.openDownloadPage()
            }
        }
    }
}
