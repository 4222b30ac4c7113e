import QtQuick
import QtQuick.Controls
import Murvale

// A scrollable list of string rows with an add button under it: the shared body of the extra
// aliases editor and the argument list. Every row exists (not only the visible ones; those come
// right after the first frame of a new list), so Tab reaches each and the row that takes the focus
// is scrolled into view. The list keeps no data:
// the rows show `listModel`, an in-place model of the window, and every action is a request the
// window's controller answers by changing that model.
// The list and the button are placed by hand: the list's height follows its rows, the button sits
// 4 px under it. A layout here would lay the whole list out again, synchronously, every time the
// editor's size changes while a section is being made.
Item {
    id: editor

    property QtObject listModel: null
    property bool busy: false
    property int minListHeight: 0
    property int maxListHeight: 140
    property string addText
    property string addId
    property string listId
    property bool canAdd: !busy
    property alias rowDelegate: repeater.delegate
    readonly property int count: repeater.count
    readonly property int listHeight: Math.max(minListHeight, Math.min(maxListHeight, 38 * count))
    readonly property real rowWidth: list.width - (list.contentHeight > list.height ? bar.width : 0)
    readonly property alias list: list
    readonly property alias addButton: add
    signal addRequested()
    signal editRequested(int index, string text)
    signal removeRequested(int index)

    function rowAt(i) { return repeater.itemAt(i) }

    // A new list made while the window shows (opening a command, an add, a remove), or the editor
    // made then with its list, makes at once only the rows the list shows; the others follow right
    // after the next frame, so the form paints first. A row once made stays.
    property var hostWindow: null    // the manager window, whose frames the rows wait for
    property bool allRowsLive: !(hostWindow && hostWindow.visible)
    function rowLive(i) { return allRowsLive || i * 32 < list.contentY + list.height }
    function makeAllRowsLive() { allRowsLive = true }
    Connections {
        target: editor.listModel
        function onModelAboutToBeReset() {
            if (editor.hostWindow && editor.hostWindow.visible) editor.allRowsLive = false
        }
    }
    Connections {
        target: editor.allRowsLive ? null : editor.hostWindow
        // Emitted on the window's thread before the frame is drawn: the rows come after it.
        function onAfterAnimating() { Qt.callLater(editor.makeAllRowsLive) }
    }

    function reveal(row) {
        if (!row) return
        const top = row.y
        const bottom = row.y + row.height
        if (top < list.contentY) list.contentY = top
        else if (bottom > list.contentY + list.height) list.contentY = Math.max(0, bottom - list.height)
    }

    // The controller installs a new list on a remove, which rebuilds every row and drops the
    // focus; a focused remove button hands it on to the row that took its place (or the one
    // before it, or the add button once the list is empty).
    function removeRow(i) {
        const before = repeater.count
        const row = repeater.itemAt(i)
        const hadFocus = row !== null && row.removeButton !== null && row.removeButton.activeFocus
        editor.removeRequested(i)
        if (!hadFocus || repeater.count === before) return
        Qt.callLater(() => {
            const n = repeater.count
            if (n === 0) { add.forceActiveFocus(Qt.TabFocusReason); return }
            editor.makeAllRowsLive()
            const next = repeater.itemAt(Math.min(i, n - 1))
            if (next && next.removeButton) next.removeButton.forceActiveFocus(Qt.TabFocusReason)
        })
    }

    readonly property real spacing: 4
    implicitWidth: Math.max(50, add.implicitWidth)
    implicitHeight: listHeight + spacing + add.height

    Flickable {
        id: list
        objectName: editor.listId
        width: Math.max(50, editor.width)
        height: editor.listHeight
        clip: true
        contentWidth: width
        contentHeight: column.height
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        Accessible.role: Accessible.List
        ScrollBar.vertical: ScrollBar { id: bar; policy: list.contentHeight > list.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

        Column {
            id: column
            width: list.width
            Repeater {
                id: repeater
                model: editor.listModel
            }
        }
    }

    CompactButton {
        id: add
        objectName: editor.addId
        y: editor.listHeight + editor.spacing
        width: Math.max(28, editor.width)
        height: 28
        icon: Icons.plus
        text: editor.addText
        enabled: editor.canAdd
        onActivated: editor.addRequested()
    }
}
