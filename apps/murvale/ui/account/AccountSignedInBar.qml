import QtQuick
import Murvale

// The header's signed-in bar: the signed-in address (at most 240 px, then an ellipsis; read out as
// "已登录 " + address) and a compact "退出登录" that asks to sign out.
Item {
    id: bar

    property Item account: null

    implicitWidth: email.width + 8 + logout.implicitWidth
    implicitHeight: Theme.controlHeight

    Text {
        id: email
        objectName: "account.signed-in"
        width: Math.min(implicitWidth, 240)
        height: Theme.controlHeight
        text: bar.account ? Shown.line(bar.account.accountEmail) : ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeSmall
        color: Theme.textMuted
        Accessible.role: Accessible.StaticText
        Accessible.name: "已登录 " + text
    }

    AccountActionButton {
        id: logout
        x: email.width + 8
        y: 3
        width: implicitWidth
        text: "退出登录"
        style: "link"
        compact: true
        active: !bar.account.busy
        accessibleId: "account.logout"
        onClicked: bar.account.requestLogout()
    }
}
