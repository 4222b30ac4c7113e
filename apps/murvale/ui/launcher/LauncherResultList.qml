import QtQuick
import QtQuick.Controls
import Murvale

// The ranked rows, 54 px each, in a scrolling list whose offset is the launcher's listViewportY
// (0 at the top, negative when scrolled down), linked both ways. The offset is kept inside the
// rows: a value beyond the last screen (a launch failure scrolls by its own rule, the rows may
// have become fewer, the list taller) is pulled back and written back, so the viewport is never
// blank and a keyboard-opened menu finds its row where it is drawn.
Item {
    id: list

    property QtObject launcher

    readonly property int rowHeight: Theme.rowHeight + 2
    readonly property int rowCount: launcher && launcher.results ? launcher.results.count : 0
    readonly property real maxOffset: Math.max(0, rowCount * rowHeight - height)

    objectName: "launcher.list"
    width: launcher ? launcher.contentWidth : 652
    Accessible.role: Accessible.List
    Accessible.name: "搜索结果"

    // The launcher's offset, clamped into the rows, shown by the view and written back when it
    // had to be pulled in.
    function applyOffset() {
        if (!launcher) return
        const wanted = Math.max(0, Math.min(maxOffset, -launcher.listViewportY))
        if (view.contentY !== wanted) {
            view.applying = true
            view.cancelFlick()
            view.contentY = wanted
            view.applying = false
        }
        const written = wanted === 0 ? 0 : -wanted
        if (launcher.listViewportY !== written) launcher.listViewportY = written
    }

    // The list shows the launcher's in-place copy of its results; a new results model only asks
    // for the offset again. Setting the model puts a list view back at its top, hence `applying`.
    function applyModel() {
        const shown = launcher ? launcher.shownRows : null
        if (view.model !== shown) {
            view.applying = true
            view.replaceModel(shown)
            view.applying = false
        }
        applyOffset()
    }

    // `change` moves the selection; a row's keyboard focus goes along to the selected row.
    function keepFocusAcross(change, index) { return view.keepFocusAcross(change, index) }
    // The row that holds the keyboard focus, or -1.
    function focusedRowIndex() { return view.focusedRowIndex() }

    onMaxOffsetChanged: applyOffset()
    Component.onCompleted: applyModel()

    Connections {
        target: list.launcher
        function onListViewportYChanged() { list.applyOffset() }
        function onResultsChanged() { list.applyModel() }
    }

    RowReuseListView {
        id: view

        property bool applying: false

        objectName: "result-view"
        anchors.fill: parent
        // Tab is the window's while it opens or closes the arguments or closes the menu.
        tabAllowed: (forward) => list.launcher && !list.launcher.menuOpen && (forward || !list.launcher.extraArgsOpen)
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.VerticalFlick
        keyNavigationEnabled: false
        highlightFollowsCurrentItem: false
        // A new model makes the view's row 0 current, and the view keeps its current row built
        // wherever the list scrolls: the index is cleared again.
        currentIndex: -1
        onModelChanged: currentIndex = -1
        clip: true

        // The user scrolled (wheel, drag, scroll bar): that is the launcher's offset now.
        onContentYChanged: {
            if (applying || !list.launcher) return
            const y = contentY <= 0 ? 0 : -contentY
            if (list.launcher.listViewportY !== y) list.launcher.listViewportY = y
        }

        delegate: LauncherResultRow {
            id: resultRow
            required property int index
            required property var model
            launcher: list.launcher
            row: model
            rowIndex: index
            tabStop: view.isTabStop(index, pooled)
            // The view only stops painting a pooled row: hidden, no screen reader lists it either.
            visible: !pooled
            ListView.onPooled: {
                pooled = true
                view.releaseFocus(resultRow)
            }
            ListView.onReused: pooled = false
        }

        ScrollBar.vertical: ScrollBar {
            objectName: "scrollBar"
            implicitWidth: 14
            width: 14
            policy: view.contentHeight > view.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
    }
}
