import QtQuick
import Murvale

// Explanation under a setup or restore heading: 13 px secondary text, wrapped to its width.
Text {
    textFormat: Text.PlainText
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontSizeBody
    color: Theme.textSecondary
    wrapMode: Text.WordWrap

    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
