import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murvale

// The mailed code and its "登录" button. Enter in the field asks for the check whatever the button
// says: the controller ignores a blank code and a call while busy.
RowLayout {
    id: row

    property Item account: null

    readonly property bool busy: account ? account.busy : false
    readonly property string code: account ? account.loginCode : ""
    readonly property alias codeInput: input
    readonly property alias verifyButton: verify
    // What is left of the row after the button's own width goes half to the button, half to the
    // filler behind it.
    readonly property real spare: Math.max(0, width - 72 - 160 - verify.implicitWidth - 3 * spacing)

    spacing: Theme.space3

    SecondaryText {
        text: "验证码"
        Layout.minimumWidth: 72
        Layout.maximumWidth: 72
        Layout.preferredWidth: 72
        Layout.fillHeight: true
    }

    TextField {
        id: input
        OneLineInputGuard { field: input }
        objectName: "account.login.code"
        Layout.minimumWidth: 160
        Layout.maximumWidth: 160
        Layout.preferredWidth: 160
        Layout.minimumHeight: 32
        Layout.fillHeight: true
        enabled: !row.busy
        selectByMouse: true
        font.family: Theme.fontFamily
        Accessible.name: "验证码"
        onTextChanged: if (row.account) row.account.loginCode = text
        onAccepted: row.account.verifyLoginCode()
    }
    Binding {
        target: input
        property: "text"
        value: row.code
    }

    AccountActionButton {
        id: verify
        Layout.minimumWidth: minimumWidth
        Layout.alignment: Qt.AlignTop
        Layout.preferredWidth: implicitWidth + row.spare / 2
        accessibleId: "account.login.verify"
        text: "登录"
        style: "primary"
        active: !row.busy && row.code !== ""
        onClicked: row.account.verifyLoginCode()
    }

    Item { Layout.fillWidth: true }
}
