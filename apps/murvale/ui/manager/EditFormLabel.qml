import QtQuick
import Murvale

// A field caption of the edit form: one line of 12 px secondary text, read as text.
Text {
    textFormat: Text.PlainText
    font.family: Theme.fontFamily
    font.pixelSize: 12
    color: Theme.dark ? "#b4bcc9" : "#4a5463"
    wrapMode: Text.NoWrap
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
