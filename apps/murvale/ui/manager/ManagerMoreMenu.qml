import QtQuick
import QtQuick.Controls
import Murvale

// The header's More menu, built afresh on each opening. Any click or Escape closes it; a row
// closes it first and then reports its choice through the window. The box is at least the
// panel's 230 px, so the panel never hangs past the window's right edge.
Popup {
    id: menu

    property var window
    property Item anchor

    objectName: "manager.more.menu"
    readonly property real rowsWidth: Math.max(64, Math.max(r0.labelWidth, r1.labelWidth, r2.labelWidth, r3.labelWidth) + 28)
    width: Math.max(230, rowsWidth + 16)
    height: 164
    x: window.width - width - 16
    y: 56
    padding: 0
    modal: false
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Item {}

    Component.onCompleted: open()
    onClosed: menu.window.moreMenuClosed()

    function choose(action) { menu.window.moreMenuChosen(action) }

    Rectangle {
        x: (menu.width - 230) / 2
        width: 230
        height: menu.height
        radius: 8
        border.width: 1
        border.color: Theme.dark ? "#343a46" : "#dde1e7"
        color: Theme.dark ? "#1e2128" : "#ffffff"
        Column {
            x: 8; y: 8
            width: parent.width - 16
            spacing: 4
            ManagerMoreMenuItem { id: r0; objectName: "manager.more.backups"; text: "打开自动备份目录"; onActivated: menu.choose("backups") }
            ManagerMoreMenuItem { id: r1; objectName: "manager.more.system-commands"; text: "添加系统常用命令"; onActivated: menu.choose("system-commands") }
            ManagerMoreMenuItem { id: r2; objectName: "manager.more.integration"; text: "Windows 集成"; onActivated: menu.choose("integration") }
            ManagerMoreMenuItem { id: r3; objectName: "manager.more.about"; text: "关于"; onActivated: menu.choose("about") }
        }
    }
}
