import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murvale

// The login password of the password form. Masked, and its text is never handed to assistive
// technology. Enter signs in whatever the button says: the controller does the checks.
RowLayout {
    id: row

    property Item account: null

    readonly property bool busy: account ? account.busy : false
    readonly property alias passwordInput: input

    spacing: Theme.space3

    SecondaryText {
        text: "登录密码"
        Layout.minimumWidth: 72
        Layout.maximumWidth: 72
        Layout.preferredWidth: 72
        Layout.fillHeight: true
    }

    TextField {
        id: input
        OneLineInputGuard { field: input }
        objectName: "account.login.password"
        Layout.fillWidth: true
        Layout.minimumWidth: 160
        Layout.minimumHeight: 32
        Layout.fillHeight: true
        enabled: !row.busy
        echoMode: TextInput.Password
        selectByMouse: true
        font.family: Theme.fontFamily
        Accessible.name: "登录密码"
        onTextChanged: if (row.account) row.account.loginPassword = text
        onAccepted: row.account.loginWithPassword()
    }
    Binding {
        target: input
        property: "text"
        value: row.account ? row.account.loginPassword : ""
    }
}
