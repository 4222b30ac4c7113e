import QtQuick
import Murvale

// The keyboard focus outline of a settings button: 3 px outside the button on every side, 2 px in
// the accent colour, no fill. The button creates it only while its focus area holds the focus.
Rectangle {
    property real buttonWidth: 0
    property real buttonHeight: 34

    objectName: "focusRing"
    x: -3
    y: -3
    width: Math.max(buttonWidth, 28) + 6
    height: buttonHeight + 6
    radius: 11
    color: "transparent"
    border.width: 2
    border.color: Theme.accent
}
