import QtQuick
import Murvale

// One entry of the settings sidebar, 146 x 32. A click, Space or Return while it has the keyboard
// focus, or the accessibility action activate it; focus changes nothing in its look, only being
// the current section (accent on accent-soft) and the pointer's hover do.
Rectangle {
    id: entry

    property string text
    property bool current: false

    signal activated()

    width: 146
    height: 32
    radius: Theme.radiusSmall
    color: current ? Theme.accentSoft : (pointer.pointerInside ? Theme.surfaceMuted : "#00000000")

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.focusable: true
    Accessible.onPressAction: entry.activated()

    Text {
        objectName: "navLabel"
        x: 8
        width: parent.width - 16
        height: 32
        text: entry.text
        textFormat: Text.PlainText
        verticalAlignment: Text.AlignVCenter
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeBody
        font.weight: entry.current ? Theme.fontWeightSemibold : Theme.fontWeightRegular
        color: entry.current ? Theme.accent : Theme.textSecondary
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    PointerArea {
        id: pointer
        pointerCursor: Qt.ArrowCursor

        anchors.fill: parent
        onClicked: entry.activated()
    }

    FocusScope {
        objectName: "navFocus"
        anchors.fill: parent
        activeFocusOnTab: true
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                event.accepted = true
                entry.activated()
            } else {
                event.accepted = false
            }
        }
    }
}
