import QtQuick
import Murvale

// The heading of a settings card: the title on one line and, for 常规 and 外观, a wrapping hint
// under it.
Column {
    id: heading

    property string title
    property string hint

    spacing: 2

    Text {
        objectName: "title"
        width: heading.width
        text: heading.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeLarge
        font.weight: Theme.fontWeightSemibold
        color: Theme.text
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Loader {
        width: heading.width
        active: heading.hint.length > 0
        sourceComponent: Text {
            objectName: "hint"
            width: heading.width
            text: heading.hint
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
