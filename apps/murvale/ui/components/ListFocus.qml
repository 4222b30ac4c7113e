import QtQuick
import Murvale

// Keeps the keyboard focus of a scrolling list on a row the user can see and chose.
//
// - A focused item the view shows only in part is scrolled wholly into view; with `rows`, the
//   whole row around it.
// - A focused item that scrolling (wheel, bar, a smaller window) takes out of view gives up the
//   focus to `holder`, so Return and Space never act on a row nobody sees. The items between it
//   and the view forget their focus, or the view (a focus scope) would hand it straight back.
// - With `rows` (the view is a ListView, which builds only the rows on screen and keeps them in
//   whatever order it made them): Tab and Backtab go row by row in model order, building and
//   showing the next row, and leave the list after the last (before the first) row; Tab into the
//   list (or from the list itself) lands on the first row on screen, Backtab into it on the last;
//   with `arrowKeys`, Up and Down
//   move to the same control of the row above or below (the view hands its key presses to
//   `keyPressed`).
QtObject {
    id: nav

    // The Flickable (a ListView, or a ScrollView's flickable) whose content holds the rows.
    property Item view: null
    // Takes the focus a row gives up: the view, or a focus scope around it.
    property Item holder: view
    property bool rows: false
    property bool arrowKeys: false
    // Without `rows`: Tab on the view itself (where a stop scrolled away left the focus) goes to the
    // first stop wholly on screen, as Tab into a list does, not to the top of the content.
    property bool tabFromView: false
    // Optional function(forward) → whether a Tab key is the list's to move now.
    property var tabAllowed: null
    // Optional function(delta) → bool: Up or Down while the list itself holds the focus.
    property var listArrow: null
    // The row that last gave up the focus to the holder: the arrows go on from there.
    property int lastIndex: -1

    property bool moving: false
    property Item previous: null
    readonly property var window: view ? view.Window.window : null

    // Tab reaches the list before the focused row's own Tab handling.
    property TabKeys tabKeys: TabKeys {
        window: nav.rows || nav.tabFromView ? nav.window : null
        handler: (forward) => nav.tabKey(forward)
    }

    property Connections focusWatch: Connections {
        target: nav.window
        function onActiveFocusItemChanged() { nav.focusMoved() }
    }
    property Connections scrollWatch: Connections {
        target: nav.view
        // A plain Flickable has no model.
        ignoreUnknownSignals: true
        function onContentYChanged() { nav.viewMoved() }
        function onHeightChanged() { nav.viewMoved() }
        function onModelChanged() { nav.lastIndex = -1 }
        // A row sizes itself after it is built: the focused one stays wholly in view.
        function onContentHeightChanged() { nav.keepShown() }
    }

    function focused() { return window ? window.activeFocusItem : null }

    function inside(item) {
        for (let at = item; at; at = at.parent)
            if (at === view) return true
        return false
    }

    // The delegate around `item`, or null.
    function rowOf(item) {
        if (!view || !view.contentItem) return null
        for (let at = item; at; at = at.parent)
            if (at.parent === view.contentItem) return at
        return null
    }
    function rowIndex(row) {
        if (!row || row.pooled === true || !row.visible) return -1
        const i = row.index
        return typeof i === "number" && i >= 0 && i < view.count ? i : -1
    }

    // The item lies wholly within the view's height (or covers all of it).
    function shown(item) {
        const r = item.mapToItem(view, 0, 0, item.width, item.height)
        if (r.y >= -0.5 && r.y + r.height <= view.height + 0.5) return true
        return r.height > view.height && r.y <= 0.5 && r.y + r.height >= view.height - 0.5
    }

    function reveal(item) {
        const r = item.mapToItem(view.contentItem, 0, 0, item.width, item.height)
        let y = view.contentY
        if (r.height >= view.height || r.y < y) y = r.y
        else if (r.y + r.height > y + view.height) y = r.y + r.height - view.height
        const top = view.originY
        y = Math.max(top, Math.min(top + Math.max(0, view.contentHeight - view.height), y))
        if (y === view.contentY) return
        moving = true
        view.contentY = y
        moving = false
    }

    // The focus leaves the items between `item` and the view, then goes to the holder.
    function giveUp(item) {
        const row = rows ? rowOf(item) : null
        if (rowIndex(row) >= 0) lastIndex = row.index
        // On its way the focus passes the focus scopes in between (a Loader): none of them is to
        // be scrolled into view.
        moving = true
        try {
            for (let at = item; at && at !== view; at = at.parent)
                if (at.focus) at.focus = false
            if (holder) holder.forceActiveFocus(Qt.OtherFocusReason)
        } finally {
            moving = false
        }
        previous = focused()
    }

    function keepShown() {
        if (moving || !rows || !view) return
        const row = rowOf(focused())
        if (rowIndex(row) < 0 || shown(row)) return
        const r = row.mapToItem(view, 0, 0, row.width, row.height)
        // Only a row still on screen: one scrolled away has given up the focus already.
        if (r.y + r.height > 0 && r.y < view.height) reveal(row)
    }

    function viewMoved() {
        if (moving || !view) return
        const f = focused()
        if (f && f !== view && inside(f) && !shown(f)) giveUp(f)
    }

    // The Tab stops of a row in focus chain order.
    function stopsOf(row) {
        const out = []
        const walk = item => {
            for (let i = 0; i < item.children.length; ++i) {
                const c = item.children[i]
                if (!c.visible || !c.enabled) continue
                if (c.activeFocusOnTab) out.push(c)
                walk(c)
            }
        }
        if (row) walk(row)
        return out
    }
    function stopHolding(stops, item) {
        for (let at = item; at; at = at.parent) {
            const k = stops.indexOf(at)
            if (k >= 0) return k
        }
        return -1
    }

    // The first (or last) row wholly on screen, else the first (last) partly on screen.
    function edgeRow(first) {
        let best = null
        let bestPartly = null
        const kids = view.contentItem.children
        for (let k = 0; k < kids.length; ++k) {
            const r = kids[k]
            const i = rowIndex(r)
            if (i < 0) continue
            const p = r.mapToItem(view, 0, 0, r.width, r.height)
            if (p.y + p.height <= 0 || p.y >= view.height) continue
            const better = c => c === null || (first ? i < c.index : i > c.index)
            if (shown(r)) { if (better(best)) best = r }
            else if (better(bestPartly)) bestPartly = r
        }
        return best || bestPartly
    }

    // The row at `index`, built. Next to a row on screen, the view scrolls just past that row and
    // builds it in its own refill: positionViewAtIndex would drop every row on screen, the
    // focused one among them, and build them again at estimated places.
    function build(index) {
        let row = view.itemAtIndex(index)
        if (row) return row
        const before = view.itemAtIndex(index - 1)
        const after = view.itemAtIndex(index + 1)
        if (before) view.contentY = Math.max(view.contentY, before.y + 2 * (before.height + view.spacing) - view.height)
        else if (after) view.contentY = Math.max(view.originY, Math.min(view.contentY, after.y - after.height - 2 * view.spacing))
        if (before || after) {
            view.forceLayout()
            row = view.itemAtIndex(index)
        }
        // A built row is one of the view's rows now: positioning it drops nothing.
        if (!row || !shown(row)) view.positionViewAtIndex(index, ListView.Contain)
        return row || view.itemAtIndex(index)
    }

    // Builds and shows the row at `index` and focuses its stop number `ordinal` (-1: the last);
    // a row without a stop passes it on to the next one that way.
    function focusRow(index, forward, ordinal, reason) {
        moving = true
        try {
            for (let i = index, tries = 0; i >= 0 && i < view.count && tries < 50; i += forward ? 1 : -1, ++tries) {
                const row = build(i)
                const stops = stopsOf(row)
                if (stops.length === 0) continue
                reveal(row)
                const k = ordinal < 0 ? stops.length - 1 : Math.min(ordinal, stops.length - 1)
                stops[k].forceActiveFocus(reason)
                moving = false
                return true
            }
        } finally {
            moving = false
        }
        viewMoved()
        return false
    }

    function holds(outer, item) {
        for (let at = item; at; at = at.parent)
            if (at === outer) return true
        return false
    }

    // The first item of the focus chain past the list that way; a focus scope around the list
    // would only hand the focus back to it.
    function leave(from, forward) {
        let n = from
        for (let k = 0; k < 2000; ++k) {
            n = n.nextItemInFocusChain(forward)
            if (!n || n === from) return false
            if (!inside(n) && !holds(n, view)) {
                n.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
                return true
            }
        }
        return false
    }

    function tab(forward) {
        const f = focused()

        if (!f || !inside(f)) return false
        const reason = forward ? Qt.TabFocusReason : Qt.BacktabFocusReason
        const row = rowOf(f)
        const index = rowIndex(row)
        if (index < 0) {
            // The list itself: Tab goes to the first row on screen, Backtab out before the list.
            const edge = forward ? edgeRow(true) : null
            if (edge && focusRow(edge.index, true, 0, reason)) return true
            return leave(f, forward)
        }
        const stops = stopsOf(row)
        const at = stopHolding(stops, f)
        const next = at + (forward ? 1 : -1)
        if (at >= 0 && next >= 0 && next < stops.length) {
            stops[next].forceActiveFocus(reason)
            return true
        }
        if (focusRow(index + (forward ? 1 : -1), forward, forward ? 0 : -1, reason)) return true
        return leave(f, forward)
    }

    function arrow(delta) {
        const f = focused()
        if (!f || !inside(f)) return false
        const row = rowOf(f)
        const index = rowIndex(row)
        if (index < 0) {
            if (lastIndex >= 0 && lastIndex < view.count) {
                focusRow(Math.max(0, Math.min(view.count - 1, lastIndex + delta)), delta > 0, 0, Qt.OtherFocusReason)
                return true
            }
            const edge = edgeRow(delta > 0)
            return edge ? focusRow(edge.index, delta > 0, 0, Qt.OtherFocusReason) : false
        }
        const at = Math.max(0, stopHolding(stopsOf(row), f))
        const target = index + delta
        if (target < 0 || target >= view.count) return true
        focusRow(target, delta > 0, at, Qt.OtherFocusReason)
        return true
    }

    // The first Tab stop after the view, in the view and wholly on screen, takes the focus.
    function tabToFirstShown() {
        let n = holder
        for (let k = 0; k < 2000; ++k) {
            n = n.nextItemInFocusChain(true)
            if (!n || n === holder) return false
            if (n !== view && inside(n) && n.visible && n.enabled && shown(n)) {
                n.forceActiveFocus(Qt.TabFocusReason)
                return true
            }
        }
        return false
    }

    function tabKey(forward) {
        if (!view || !view.visible) return false
        if (!rows) return tabFromView && forward && holder && focused() === holder ? tabToFirstShown() : false
        if (tabAllowed && !tabAllowed(forward)) return false
        return tab(forward)
    }

    // The arrow keys: call from the view's Keys.onPressed; true when the key was the list's.
    function keyPressed(event) {
        if (!rows || !view) return false
        const delta = KeyShim.isDown(event.key) ? 1 : KeyShim.isUp(event.key) ? -1 : 0
        if (delta === 0) return false
        if (listArrow && focused() === view) return listArrow(delta)
        return arrowKeys ? arrow(delta) : false
    }

    // The index of the row that holds the keyboard focus, or -1.
    function focusedIndex() { return rows && view ? rowIndex(rowOf(focused())) : -1 }

    // Runs `change` (the list's own keys moving its current row); when it says it did, a row that
    // held the focus hands it to the row at `index()`, the same control of it. Gives change's answer.
    function keepAcross(change, index) {
        const f = focused()
        const row = rows && view ? rowOf(f) : null
        const had = rowIndex(row) >= 0
        const at = had ? Math.max(0, stopHolding(stopsOf(row), f)) : 0
        let taken = false
        moving = true
        try {
            taken = change()
        } finally {
            moving = false
        }
        // A prompt that the change opened holds the focus now: the rows under it stay as they were.
        if (had && taken && inside(focused())) {
            const i = index()
            if (i >= 0 && i < view.count && rowIndex(rowOf(focused())) !== i)
                focusRow(i, true, at, Qt.OtherFocusReason)
        }
        viewMoved()
        return taken
    }

    // Focuses the row at `index` with the same control that `like` is of its row (a row item, or
    // an item in one); false when no row there takes the focus.
    function focusIndexLike(index, like) {
        if (!rows || !view || index < 0 || index >= view.count) return false
        const row = rowOf(like)
        const at = row ? Math.max(0, stopHolding(stopsOf(row), like)) : 0
        const i = row ? rowIndex(row) : -1
        if (i === index && like.visible && like.enabled && like.activeFocusOnTab) {
            like.forceActiveFocus(Qt.OtherFocusReason)
            return true
        }
        const built = view.itemAtIndex(index)
        if (built && stopsOf(built).length === 0) return false
        return focusRow(index, true, at, Qt.OtherFocusReason)
    }

    function focusMoved() {
        const f = focused()
        const was = previous
        previous = f
        if (moving || !view || !f || f === view || !inside(f)) return
        const row = rows ? rowOf(f) : null
        if (row && was && !inside(was)) {
            // Tab into the list: the row on screen that way, not the one the item tree lists first.
            const forward = was.nextItemInFocusChain(true) === f
            const backward = !forward && was.nextItemInFocusChain(false) === f
            if (forward || backward) {
                const edge = edgeRow(forward)
                if (edge && edge !== row && focusRow(edge.index, forward, forward ? 0 : -1,
                                                     forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)) return
            }
        }
        if (row && rowIndex(row) >= 0) {
            reveal(row)
        } else {
            reveal(f)
        }
    }
}
