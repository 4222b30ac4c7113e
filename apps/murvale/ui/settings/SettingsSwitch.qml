import QtQuick
import QtQuick.Controls
import Murvale

// The on/off switch of a settings row, flush right in its cell, at least 40 x 20. Its state follows
// `on` (the window's property) whenever that changes; a toggle by the user raises `toggledByUser`,
// whose handler writes the window's property; a write by the controller raises nothing. It draws no text: the
// row's title is its accessible name.
Item {
    id: cell

    property bool on: false
    property string label
    property string accessibleId
    readonly property alias control: toggle

    signal toggledByUser(bool on)

    implicitWidth: Math.max(40, toggle.implicitWidth)
    implicitHeight: Math.max(20, toggle.implicitHeight)
    width: implicitWidth
    height: implicitHeight

    ThemeSwitch {
        id: toggle
        objectName: cell.accessibleId
        anchors.right: parent.right
        width: Math.max(40, implicitWidth)
        height: Math.max(20, implicitHeight)
        padding: 0
        text: ""
        Accessible.name: cell.label
        onToggled: cell.toggledByUser(checked)
    }

    Binding {
        target: toggle
        property: "checked"
        value: cell.on
    }
}
