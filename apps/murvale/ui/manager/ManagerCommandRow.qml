import QtQuick
import QtQuick.Controls
import Murvale

// One row of the command list, 48 px high: alias and title over the target. A click first gives
// the list its keyboard focus, then selects (or, in batch mode, ticks) the row.
Item {
    id: row

    property var window
    required property int index
    required property var model
    readonly property var record: model
    readonly property bool current: window && !window.batchMode && window.currentRow === index
    readonly property bool ticked: record.selected === true
    signal activated()

    height: 48
    objectName: window && window.batchMode ? "" : "manager.row." + index
    Accessible.role: Accessible.ListItem
    Accessible.name: (record.alias || "") + (record.title ? " · " + record.title : "")
    Accessible.selected: current

    Rectangle {
        anchors.fill: parent
        anchors.margins: 2
        radius: 6
        color: row.current ? Theme.accentSoft : area.containsMouse ? Theme.surfaceMuted : "transparent"
        opacity: row.window && row.window.busy ? 0.6 : 1
    }
    CheckBox {
        id: tick
        visible: row.window ? row.window.batchMode : false
        x: 4
        anchors.verticalCenter: parent.verticalCenter
        checked: row.ticked
        enabled: false
    }
    Column {
        x: tick.visible ? tick.width + 8 : 12
        width: row.width - x - 12
        anchors.verticalCenter: parent.verticalCenter
        Text {
            width: parent.width
            text: (row.record.alias || "") + (row.record.title ? "  " + row.record.title : "")
            elide: Text.ElideRight
            font.pixelSize: 13
            font.weight: Theme.fontWeightMedium
            color: row.record.enabled === false ? Theme.textMuted : Theme.text
        }
        Text {
            width: parent.width
            text: row.record.target || ""
            elide: Text.ElideMiddle
            font.pixelSize: 11
            color: Theme.textMuted
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        enabled: row.window ? !row.window.busy : false
        onClicked: row.activated()
    }
}
