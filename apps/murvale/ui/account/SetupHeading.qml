import QtQuick
import Murvale

// Heading of a setup or restore step: one line, 15 px semibold.
Text {
    textFormat: Text.PlainText
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontSizeLarge
    font.weight: Theme.fontWeightSemibold
    color: Theme.text
    elide: Text.ElideRight

    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
