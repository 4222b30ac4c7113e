import QtQuick
import QtQuick.Controls
import Murvale

// The scrolling list of the devices and history pages: rows of `delegate` stacked from the top in
// model order, 8 px apart, as wide as the content, which is the view's width or the widest row
// minimum when that is more (then it scrolls sideways). Rows are built as they scroll into view,
// so a long history costs what the window shows. A row sizes its own height (its minimum included)
// and reports its minimum width through `ListView.view.noteRowMinimumWidth`. Tab and the arrow
// keys go through every row in model order and scroll to the one they reach.
ScrollView {
    id: view

    property alias model: list.model
    property alias delegate: list.delegate
    readonly property alias list: list

    implicitWidth: 50
    implicitHeight: 50
    clip: true
    ScrollBar.horizontal.policy: ScrollBar.AsNeeded
    ScrollBar.vertical.policy: ScrollBar.AsNeeded

    ListView {
        id: list

        // Widest row minimum among the rows built so far.
        property real rowMinimumWidth: 0

        function noteRowMinimumWidth(width: real) {
            if (width > rowMinimumWidth) rowMinimumWidth = width
        }

        objectName: view.objectName ? view.objectName + ".view" : ""
        // Only rows on screen exist: the keys reach the others through `keyFocus`. No row is kept
        // as current either (a new model would make row 0 current and keep it whatever the scroll).
        cacheBuffer: 0
        // Nor a row that starts exactly at the bottom edge, nothing of it on screen.
        displayMarginEnd: -1
        currentIndex: -1
        onModelChanged: currentIndex = -1
        keyNavigationEnabled: false
        Keys.onPressed: (event) => { if (list.keyFocus.keyPressed(event)) event.accepted = true }
        property ListFocus keyFocus: ListFocus {
            view: list
            rows: true
            arrowKeys: true
        }
        spacing: 8
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.AutoFlickIfNeeded
        contentWidth: Math.max(width, rowMinimumWidth)
    }
}
