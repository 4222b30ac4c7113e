import QtQuick
import Murvale

// The footer's one-line status, coloured by the launcher's status tone.
Text {
    id: line

    property QtObject launcher

    objectName: "launcher.status"
    height: 22
    text: launcher ? launcher.statusText : ""
    textFormat: Text.PlainText
    elide: Text.ElideRight
    verticalAlignment: Text.AlignVCenter
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontSizeSmall
    color: Theme.toneForegroundColor(launcher ? launcher.statusTone : ToneKind.Info)
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
