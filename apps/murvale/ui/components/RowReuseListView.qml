import QtQuick
import Murvale

// A list view that keeps the rows scrolled out of view in a pool and gives them to the rows that
// scroll in, so a page of scrolling builds no row. The pool is emptied whenever the model is
// replaced: a pooled row keeps the record of the model it was made for and would show it at an
// index of the new one; and whenever the rows become fewer, so that no row left over stays in the
// item tree (and the accessibility tree) with a record it no longer shows.
//
// Rows ask `isTabStop(index, pooled)` for their Tab stops: a pooled row and a row without an
// index of the model are never focus stops (the pool keeps its rows where they were, visible to
// the focus chain). Tab goes through the rows in model order and a focused row that leaves the
// screen gives up the focus to `focusHolder` (see ListFocus).
ListView {
    id: view

    // The model to show; replaced through replaceModel, never bound to `model` directly.
    property var rows: null
    // Takes the focus of a row that leaves the screen or goes to the pool.
    property Item focusHolder: view
    // Optional function(forward) → whether a Tab key is the list's to move now.
    property var tabAllowed: null
    // Optional function(delta) → bool: Up or Down while the list itself holds the focus.
    property var listArrow: null
    property int shownCount: 0

    function replaceModel(next) {
        if (model === next) return
        reuseItems = false
        model = next
        reuseItems = true
    }

    // Whether a row is out of view is not asked here: Tab inside the list goes through the list
    // (which shows the row it moves to), and Tab into it lands on a row on screen.
    function isTabStop(index, pooled) {
        return !pooled && index >= 0 && index < count
    }

    // A row going to the pool hands the keyboard focus to the list: a pooled row keeps no focus.
    function releaseFocus(row) {
        const f = Window.activeFocusItem
        for (let at = f; at; at = at.parent) {
            if (at === row) {
                view.keyFocus.giveUp(f)
                return
            }
        }
    }

    function focusedRowIndex() { return view.keyFocus.focusedIndex() }
    // `change` moves the list's current row; the focus of a row goes along to the row at `index()`.
    function keepFocusAcross(change, index) { return view.keyFocus.keepAcross(change, index) }
    // The row at `index` takes the focus, on the control `like` is of its row; false when it cannot.
    function focusRowLike(index, like) { return view.keyFocus.focusIndexLike(index, like) }
    // The model index of the row holding `item`, or -1 (a pooled row has none).
    function rowIndexOf(item) { return view.keyFocus.rowIndex(view.keyFocus.rowOf(item)) }

    readonly property ListFocus keyFocus: ListFocus {
        view: view
        holder: view.focusHolder
        rows: true
        tabAllowed: view.tabAllowed
        listArrow: view.listArrow
    }

    Keys.onPressed: (event) => { if (view.keyFocus.keyPressed(event)) event.accepted = true }

    onCountChanged: {
        if (count < shownCount) {
            // Rows went away: the rows they leave in the pool go too.
            reuseItems = false
            forceLayout()
            reuseItems = true
        }
        shownCount = count
    }
    reuseItems: true
    // No rows are built beyond the screen: what exists is what the user and a screen reader see.
    cacheBuffer: 0
    // The view builds a row that starts exactly at its bottom edge, nothing of it on screen (the
    // launcher's five rows fill its list to the pixel).
    displayMarginEnd: -1
    onRowsChanged: replaceModel(rows)
    Component.onCompleted: if (rows !== null) replaceModel(rows)
}
