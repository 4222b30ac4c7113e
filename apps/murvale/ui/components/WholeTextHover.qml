import QtQuick
import QtQuick.Controls
import Murvale

// Laid over a one-line text that may be cut with an ellipsis: while it is cut, hovering shows the
// whole text (and the details, when there are any), and `wholeText` gives the same for the
// accessible description. Uncut, only the details show.
Item {
    id: area

    required property Text textItem
    property string details: ""
    readonly property string wholeText: textItem.truncated
                                        ? (details.length > 0 ? textItem.text + "\n" + details : textItem.text)
                                        : details

    anchors.fill: textItem
    readonly property alias tip: tip

    HoverHandler { id: hover }

    // Drawn from the Theme: the toolkit's own tip stays light in the dark scheme.
    ToolTip {
        id: tip
        objectName: "wholeTextHover.tip"
        parent: area
        visible: hover.hovered && area.wholeText.length > 0
        text: area.wholeText
        delay: 500
        // A long text wraps instead of running off the screen, and a very long one is cut after a
        // dozen lines. The tip opens at its text: placed by its real size, not by the width of the
        // text on one line, which would push it to the window's edge.
        width: Math.min(implicitWidth, 480)
        x: (area.width - width) / 2
        y: -height - 3
        contentItem: Text {
            text: tip.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 12
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.text
        }
        background: Rectangle {
            color: Theme.surface
            border.width: 1
            border.color: Theme.border
            radius: Theme.radiusSmall
        }
    }
}
