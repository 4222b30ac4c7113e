import QtQuick
import Murvale

// One option row: the 32 px icon badge, the title with its description, and the control at the
// right edge. The row is at least max(58, T + 4 + D + 24) high, T and D being the one-line heights
// of title and description; longer texts wrap and make it taller. The control is centred in the
// row's inner height (the row less its 8 + 10 padding) and keeps its own size.
Item {
    id: row

    property url iconSource
    property string title
    property string description
    // False hides the description line and its spacing (the hotkey row at rest, an empty version).
    property bool descriptionShown: description.length > 0
    // The control cell's width; the control sits flush right in it.
    property real controlWidth: 0
    default property alias control: controlCell.data
    readonly property real controlHeight: controlCell.childrenRect.height

    readonly property real minimumHeight: Math.max(58, descriptionShown
                                                       ? titleMetrics.height + 4 + descriptionMetrics.height + 24
                                                       : titleMetrics.height + 24)

    implicitHeight: Math.max(minimumHeight, texts.implicitHeight + 18, controlHeight + 18)

    TextMetrics {
        id: titleMetrics
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeBody
        font.weight: Theme.fontWeightMedium
        text: row.title
    }
    FontMetrics {
        id: smallMetrics
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeSmall
    }
    QtObject {
        id: descriptionMetrics
        readonly property real height: smallMetrics.height
    }

    Rectangle {
        objectName: "rowIcon"
        x: 0
        y: 8 + Math.max(0, (row.height - 18 - 32) / 2)
        width: 32
        height: 32
        radius: Theme.radiusMedium
        color: Theme.accentSoft

        LineIcon {
            x: 7
            y: 7
            width: 18
            height: 18
            source: row.iconSource
            color: Theme.accent
        }
    }

    Column {
        id: texts
        x: 32 + 12
        width: Math.max(0, row.width - 32 - 24 - row.controlWidth)
        y: 8 + Math.max(0, (row.height - 18 - implicitHeight) / 2)
        spacing: row.descriptionShown ? 3 : 0
        topPadding: 2
        bottomPadding: 2

        Text {
            objectName: "rowTitle"
            width: texts.width
            text: row.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeBody
            font.weight: Theme.fontWeightMedium
            color: Theme.text
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Item {
            objectName: "descriptionClip"
            width: texts.width
            height: row.descriptionShown ? descriptionText.implicitHeight : 0
            visible: row.descriptionShown
            clip: true

            Text {
                id: descriptionText
                objectName: "rowDescription"
                width: texts.width
                text: row.description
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

    Item {
        id: controlCell
        objectName: "rowControl"
        x: row.width - width
        width: row.controlWidth
        height: row.controlHeight
        y: 8 + Math.max(0, (row.height - 18 - height) / 2)
    }
}
