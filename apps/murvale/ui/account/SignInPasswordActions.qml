import QtQuick
import QtQuick.Layouts
import Murvale

// "登录" with the login password, and the link back to the mailed code. Both sit under the
// password input.
RowLayout {
    id: row

    property Item account: null

    readonly property bool busy: account ? account.busy : false
    readonly property bool filled: account ? account.loginEmail !== "" && account.loginPassword !== "" : false
    readonly property alias submitButton: submit
    readonly property alias codeLink: link

    spacing: Theme.space3
    implicitHeight: Theme.controlHeight

    AccountActionButton {
        id: submit
        Layout.minimumWidth: minimumWidth
        Layout.leftMargin: 84
        accessibleId: "account.login.password-submit"
        text: "登录"
        style: "primary"
        // The address format is the controller's check; here only that something was typed.
        active: !row.busy && row.filled
        onClicked: row.account.loginWithPassword()
    }

    AccountActionButton {
        id: link
        Layout.minimumWidth: minimumWidth
        accessibleId: "account.login.use-code"
        text: "用验证码登录 ›"
        style: "link"
        active: !row.busy
        onClicked: row.account.passwordLoginMode = false
    }

    Item { Layout.fillWidth: true }
}
