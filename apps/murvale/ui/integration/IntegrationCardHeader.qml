import QtQuick
import Murvale

// A card's title (one line, 15 px semibold) over its description (wrapped, 12 px, muted), 2 px apart.
Column {
    id: header

    property string title
    property string description

    objectName: "cardHeader"
    spacing: 2

    Text {
        objectName: "cardTitle"
        width: header.width
        text: header.title
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeLarge
        font.weight: Theme.fontWeightSemibold
        color: Theme.text
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Text {
        objectName: "cardDescription"
        width: header.width
        text: header.description
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeSmall
        font.weight: Theme.fontWeightRegular
        color: Theme.textMuted
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
