import QtQuick

// A button's pointer area: presses and clicks as a MouseArea, the hover as the window tracks it.
// A MouseArea's own hover flag is set at once when it turns visible under the pointer, before a
// row or layout has put it in its place, and nothing clears it when it then moves away; the
// window's hover tracking (a HoverHandler) follows the pointer instead.
MouseArea {
    id: area

    readonly property bool pointerInside: hover.hovered
    property int pointerCursor: Qt.PointingHandCursor

    cursorShape: pointerCursor

    HoverHandler { id: hover }
}
