import QtQuick
import QtQuick.Layouts
import Murvale

// A heading of the manager's left pane.
Text {
    textFormat: Text.PlainText
    Layout.fillWidth: true
    font.pixelSize: 11
    color: Theme.dark ? "#8a93a3" : "#6f7887"
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
