import QtQuick
import Murvale

// The account card beside the account entry, while the pointer rests there.
Rectangle {
    property var window
    objectName: "manager.account.card"
    width: 260
    height: column.implicitHeight + 24
    radius: 10
    color: Theme.surface
    border.color: Theme.border
    Accessible.role: Accessible.StaticText
    Accessible.name: window.signedIn ? window.accountEmail : "登录后即可在多台设备间同步命令库。"
    Column {
        id: column
        x: 12; y: 12
        width: parent.width - 24
        spacing: 4
        Text { width: parent.width; wrapMode: Text.Wrap; font.pixelSize: 13; font.weight: Theme.fontWeightSemibold; color: Theme.text
               text: parent.parent.window.signedIn ? parent.parent.window.accountEmail : "登录后即可在多台设备间同步命令库。" }
        Text { width: parent.width; wrapMode: Text.Wrap; font.pixelSize: 12; color: Theme.textSecondary
               visible: text !== ""
               text: parent.parent.window.signedIn && parent.parent.window.deviceName !== "" ? "本设备：" + parent.parent.window.deviceName : parent.parent.window.syncStatusText }
    }
}
