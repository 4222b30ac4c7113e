import QtQuick
import Murvale

// The account line at the foot of the left pane. Resting on it opens the account card.
Item {
    id: entry

    property var window

    objectName: "manager.account"
    implicitHeight: 40
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: window.signedIn ? window.accountEmail : "登录 Murvale 账户"
    Keys.onPressed: (event) => {
        if (KeyShim.isSpace(event.key) || KeyShim.isReturn(event.key)) { event.accepted = true; entry.window.openAccount() }
    }

    Rectangle {
        id: avatar
        width: 26; height: 26; radius: 13
        anchors.verticalCenter: parent.verticalCenter
        color: Theme.accentSoft
        Text { anchors.centerIn: parent; text: entry.window.signedIn ? entry.window.accountInitial : "?"; color: Theme.accent; font.pixelSize: 12 }
    }
    Column {
        x: avatar.width + 8
        width: entry.width - x
        anchors.verticalCenter: parent.verticalCenter
        Text { width: parent.width; elide: Text.ElideRight; font.pixelSize: 12; color: Theme.text
               text: entry.window.signedIn ? entry.window.accountEmail : "未登录" }
        Text { width: parent.width; elide: Text.ElideRight; font.pixelSize: 11; color: Theme.textMuted
               text: entry.window.syncStatusText; visible: text !== "" }
    }
    HoverDelayTimer {
        hovered: area.containsMouse
        requested: entry.window.accountCardOpen
        onTick: entry.window.accountCardOpen = true
        onHoverEnded: entry.window.accountCardOpen = false
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: entry.window.openAccount()
    }
}
