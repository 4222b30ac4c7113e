import QtQuick
import QtQuick.Controls
import Murvale

// The option list of a settings row: a fixed width (180, the file picker 200), flush right, at
// least 32 high. Its current entry follows `currentIndex` (the window's property); a choice by the
// user that changes the entry raises `chosenByUser`, whose handler writes the window's property.
Item {
    id: cell

    property var model: []
    property int currentIndex: 0
    property int listWidth: 180
    property string label
    property string accessibleId
    readonly property alias control: list

    signal chosenByUser(int index)

    implicitWidth: listWidth
    implicitHeight: Math.max(32, list.implicitHeight)
    width: implicitWidth
    height: implicitHeight

    ComboBox {
        id: list
        objectName: cell.accessibleId
        anchors.right: parent.right
        width: cell.listWidth
        height: Math.max(32, implicitHeight)
        model: cell.model
        Accessible.name: cell.label
        onActivated: (index) => {
            if (index !== cell.currentIndex) cell.chosenByUser(index)
        }
    }

    Binding {
        target: list
        property: "currentIndex"
        value: cell.currentIndex
    }
}
