import QtQuick
import Murvale

// A 32 px filter row of the manager's left pane: label left, count right. Tab focuses it; Space or
// Return activates it like a click; a click does not take focus.
Item {
    id: chip

    property string label
    // A category is the user's data: shown as every text from data is.
    readonly property string shownLabel: Shown.line(label)
    property int count: 0
    property bool selected: false
    readonly property bool hovered: area.pointerInside && enabled
    signal clicked()

    implicitHeight: 32
    height: 32
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: shownLabel + " · " + count
    Accessible.onPressAction: if (enabled) clicked()

    Keys.onPressed: (event) => {
        if (KeyShim.isSpace(event.key) || KeyShim.isReturn(event.key)) {
            event.accepted = true
            if (chip.enabled) chip.clicked()
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: chip.selected ? (Theme.dark ? "#22325a" : "#e8efff")
             : chip.hovered ? (Theme.dark ? "#262a33" : "#f0f2f5") : "transparent"
        border.width: chip.activeFocus ? 1 : 0
        border.color: Theme.dark ? "#7aa7ff" : "#2f6bff"
    }
    Text {
        x: 10
        width: chip.width - 20 - countText.implicitWidth - 8
        height: 32
        text: chip.shownLabel
        textFormat: Text.PlainText
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: 13
        color: chip.selected ? (Theme.dark ? "#7aa7ff" : "#2f6bff") : (Theme.dark ? "#b4bcc9" : "#4a5463")
        Accessible.role: Accessible.StaticText
        Accessible.name: chip.shownLabel
    }
    Text {
        id: countText
        x: chip.width - 10 - implicitWidth
        height: 32
        text: String(chip.count)
        textFormat: Text.PlainText
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: 11
        color: Theme.dark ? "#8a93a3" : "#6f7887"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    PointerArea {
        id: area
        pointerCursor: Qt.ArrowCursor
        anchors.fill: parent
        onClicked: if (chip.enabled) chip.clicked()
    }
}
