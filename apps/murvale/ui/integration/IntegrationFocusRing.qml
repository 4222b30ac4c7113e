import QtQuick
import Murvale

// The keyboard focus outline of an integration window button: 3 px outside the 34 px frame on
// every side, 2 px in the focus colour, no fill. The button creates it only while its focus scope
// holds the focus.
Rectangle {
    property real buttonWidth: 0

    objectName: "focusRing"
    x: -3
    y: -3
    width: buttonWidth + 6
    height: Theme.controlHeight + 6
    radius: 11
    color: "transparent"
    border.width: 2
    border.color: Theme.focusRing
}
