import QtQuick
import Murvale

// The small semibold label over a pair of restore choices.
Text {
    textFormat: Text.PlainText
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontSizeSmall
    font.weight: Theme.fontWeightSemibold
    color: Theme.textSecondary
    elide: Text.ElideRight

    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
