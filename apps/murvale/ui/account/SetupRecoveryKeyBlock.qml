import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murvale

// Step 1 of the setup page (and of the replacing mode): the new recovery key in a read-only field,
// saved to a file or copied. The block never shows or copies a key of its own: the field shows the
// root's key as it came, and the controller writes the file and the clipboard.
ColumnLayout {
    id: block

    property Item account: null
    readonly property bool busy: account ? account.busy : false
    readonly property string key: account ? account.recoveryKey : ""
    readonly property bool actionsEnabled: !busy && key !== ""

    // Copy: the key is selected while the controller copies it (one copy path owns the clipboard,
    // so the secret never goes through the field's own copy), then the selection is cleared.
    function copyKey() {
        if (!actionsEnabled || !account) return
        keyField.selectAll()
        account.notifyRecoveryKeyCopied()
        keyField.deselect()
    }

    spacing: Theme.space3

    SetupHeading {
        Layout.fillWidth: true
        text: "保存恢复密钥"
    }

    SetupExplanation {
        Layout.fillWidth: true
        text: "忘记加密密码时，只能用它找回数据。请保存为文件或抄写下来，放在安全的地方。"
    }

    SetupTextInput {
        id: keyField
        objectName: "account.setup.recovery-key"
        Layout.fillWidth: true
        Layout.fillHeight: false
        Layout.minimumWidth: Math.max(160, implicitWidth)
        readOnly: true
        text: block.key
        font.family: Theme.fontFamilyMono
        font.pixelSize: 15
        Accessible.name: "恢复密钥"
        Accessible.readOnly: true
    }

    Row {
        objectName: "keyActions"
        Layout.fillWidth: true
        Layout.preferredHeight: Theme.controlHeight
        spacing: Theme.space2

        AccountActionButton {
            accessibleId: "account.setup.save-file"
            style: "secondary"
            iconSource: Icons.download
            text: "保存为文件"
            active: block.actionsEnabled
            onClicked: if (block.account) block.account.saveRecoveryKeyFile()
        }

        AccountActionButton {
            accessibleId: "account.setup.copy"
            style: "secondary"
            iconSource: Icons.copy
            text: "复制"
            active: block.actionsEnabled
            onClicked: block.copyKey()
        }
    }

    RowLayout {
        objectName: "warningRow"
        Layout.fillWidth: true
        spacing: Theme.space2

        Item {
            Layout.preferredWidth: 16
            Layout.minimumWidth: 16
            Layout.maximumWidth: 16
            Layout.fillHeight: true
            Layout.minimumHeight: 16

            LineIcon {
                objectName: "warningIcon"
                y: Math.max(0, (parent.height - 16) / 2)
                width: 16
                height: 16
                source: Icons.triangleAlert
                color: Theme.warning
                Accessible.role: Accessible.Graphic
            }
        }

        Text {
            objectName: "warningText"
            Layout.fillWidth: true
            text: "加密密码和恢复密钥都丢失时，云端数据无法找回。"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.warning
            wrapMode: Text.WordWrap
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
