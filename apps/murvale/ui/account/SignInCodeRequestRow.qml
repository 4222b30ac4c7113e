import QtQuick
import QtQuick.Layouts
import Murvale

// The send-code button and the link to the password form, under the e-mail input. The button
// counts down while a code to this very address is fresh; editing the address to another one frees
// it at once. It turns to the outlined look once any code was sent.
RowLayout {
    id: row

    property Item account: null

    readonly property bool busy: account ? account.busy : false
    readonly property bool codeSent: account ? account.codeSent : false
    readonly property bool sameAddress: account ? account.codeSentMatches : false
    readonly property int secondsLeft: account ? account.resendSeconds : 0
    readonly property string email: account ? account.loginEmail : ""

    // Not trimmed: an address of spaces enables the button and the controller then rejects it.
    readonly property bool sendEnabled: !busy && !(secondsLeft >= 1 && sameAddress) && email !== ""
    readonly property string sendText: secondsLeft > 0 && sameAddress ? secondsLeft + " 秒后可重新发送"
                                     : codeSent && sameAddress ? "重新发送验证码" : "发送验证码"
    readonly property alias sendButton: send
    readonly property alias passwordLink: link

    spacing: Theme.space3
    implicitHeight: Theme.controlHeight
    Layout.minimumWidth: 84 + 64 + Theme.space3 + 64

    AccountActionButton {
        id: send
        Layout.minimumWidth: minimumWidth
        Layout.leftMargin: 84
        accessibleId: "account.login.send-code"
        text: row.sendText
        style: row.codeSent ? "secondary" : "primary"
        active: row.sendEnabled
        onClicked: row.account.sendLoginCode()
    }

    AccountActionButton {
        id: link
        Layout.minimumWidth: minimumWidth
        accessibleId: "account.login.use-password"
        text: "用密码登录 ›"
        style: "link"
        active: !row.busy
        onClicked: row.account.passwordLoginMode = true
    }

    Item { Layout.fillWidth: true }
}
