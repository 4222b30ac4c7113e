import QtQuick

// A list view that keeps the rows scrolled out of view in a pool and gives them to the rows that
// scroll in, so a page of scrolling builds no row. The pool is emptied whenever the model is
// replaced: a pooled row keeps the record of the model it was made for and would show it at an
// index of the new one.
//
// Rows ask `isTabStop(row, index, pooled)` for their Tab stops: a pooled row, a row without an index of the
// model and a row outside the viewport are never focus stops (the pool keeps its rows where
// they were, visible to the focus chain).
ListView {
    id: view

    // The model to show; replaced through replaceModel, never bound to `model` directly.
    property var rows: null

    function replaceModel(next) {
        if (model === next) return
        reuseItems = false
        model = next
        reuseItems = true
    }

    function isTabStop(row, index, pooled) {
        if (pooled || index < 0 || index >= count) return false
        return row.y + row.height > contentY && row.y < contentY + height
    }

    // A row going to the pool hands the keyboard focus to the list: a pooled row keeps no focus.
    function releaseFocus(row) {
        for (let at = Window.activeFocusItem; at; at = at.parent) {
            if (at === row) {
                view.forceActiveFocus(Qt.OtherFocusReason)
                return
            }
        }
    }

    reuseItems: true
    onRowsChanged: replaceModel(rows)
    Component.onCompleted: if (rows !== null) replaceModel(rows)
}
