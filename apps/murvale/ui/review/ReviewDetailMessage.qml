import QtQuick
import Murvale

// The selected row's status message in a box tinted by the detail status tone.
Rectangle {
    id: box

    property var view

    readonly property int tone: view ? view.detailStatusTone : 0

    implicitHeight: Math.max(0, messageText.implicitHeight + 16)
    radius: Theme.radiusMedium
    color: Theme.toneBackgroundColors(tone)

    Text {
        id: messageText
        objectName: "detailMessage"
        x: 8
        y: 8
        width: Math.max(0, box.width - 16)
        text: box.view ? Shown.block(box.view.detailMessage) : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeSmall
        color: Theme.toneForegroundColor(box.tone)
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
