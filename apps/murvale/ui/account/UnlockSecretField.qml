import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murvale

// One secret row of the unlock form: the encryption password (masked, its text withheld from
// assistive technology) or the recovery key (plain, in the fixed-width face, so that 0/O and 1/l read apart).
// Enter asks for the unlock whatever the text is; the controller reads the secret itself.
RowLayout {
    id: row

    property Item account: null
    property bool recoveryKey: false

    readonly property bool busy: account ? account.busy : false
    readonly property string label: recoveryKey ? "恢复密钥" : "加密密码"
    readonly property alias input: input

    spacing: Theme.space3

    SecondaryText {
        text: row.label
        Layout.minimumWidth: 72
        Layout.maximumWidth: 72
        Layout.preferredWidth: 72
        Layout.fillHeight: true
    }

    TextField {
        id: input
        OneLineInputGuard { field: input }
        objectName: row.recoveryKey ? "account.unlock.recovery-key" : "account.unlock.password"
        Layout.fillWidth: true
        Layout.minimumWidth: 160
        Layout.minimumHeight: 32
        Layout.fillHeight: true
        enabled: !row.busy
        echoMode: row.recoveryKey ? TextInput.Normal : TextInput.Password
        selectByMouse: true
        font.family: row.recoveryKey ? Theme.fontFamilyMono : Theme.fontFamily
        Accessible.name: row.label
        onTextChanged: {
            if (!row.account) return
            if (row.recoveryKey) row.account.unlockRecoveryKey = text
            else row.account.unlockPassword = text
        }
        onAccepted: row.account.unlockCloudData()
    }
    Binding {
        target: input
        property: "text"
        value: !row.account ? "" : row.recoveryKey ? row.account.unlockRecoveryKey : row.account.unlockPassword
    }
}
