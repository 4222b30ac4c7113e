import QtQuick
import Murvale

// A security card's title (15 px, semibold) over its explanation (12 px, muted, wrapped). It asks
// only for the title's width: the explanation wraps to whatever the card gives it, so a long one
// never makes the page scroll sideways.
Item {
    id: heading

    property string title
    property string description

    implicitWidth: titleText.implicitWidth
    implicitHeight: texts.height

    Column {
        id: texts
        width: heading.width
        spacing: 2

        Text {
            id: titleText
            objectName: "title"
            width: heading.width
            text: heading.title
            textFormat: Text.PlainText
            wrapMode: Text.NoWrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeLarge
            font.weight: Theme.fontWeightSemibold
            color: Theme.text
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Text {
            objectName: "description"
            width: heading.width
            text: heading.description
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.textMuted
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
