import QtQuick
import QtQuick.Controls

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

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered && area.wholeText.length > 0
    ToolTip.text: area.wholeText
    ToolTip.delay: 500
}
