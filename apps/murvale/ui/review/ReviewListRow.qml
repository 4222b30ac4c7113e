import QtQuick
import Murvale

// One entry of the review list: the row part fed from the model entry, 60 px high, as wide as the
// list. Row callbacks carry the entry's row id; Up and Down move the selection through the window.
Item {
    id: listRow

    required property int index
    required property string aliasText
    required property string statusText
    required property string target
    required property string title
    required property int row
    required property int choice
    required property int status
    required property bool checked
    required property bool hasCommand
    required property bool edited

    property var view
    // Set while the row waits in the list's pool for the next row to show.
    property bool pooled: false
    // A pooled row or one outside the list's viewport is no part of the accessibility tree; it
    // stays visible, so that a row the arrows move to can take the focus as it scrolls in.
    readonly property bool onScreen: ListView.view !== null && y + height > ListView.view.contentY
                                     && y < ListView.view.contentY + ListView.view.height
    readonly property bool inTree: !pooled && onScreen
    readonly property bool tabStop: ListView.view ? ListView.view.isTabStop(index, pooled) : false

    width: ListView.view ? ListView.view.width : 0
    height: 60
    ListView.onPooled: {
        pooled = true
        ListView.view.releaseFocus(listRow)
    }
    ListView.onReused: pooled = false

    ReviewRowPart {
        y: 2
        rowWidth: listRow.width
        item: ({
            primaryText: Shown.line(listRow.title), secondaryStart: Shown.line(listRow.aliasText),
            secondaryEnd: Shown.line(listRow.target),
            statusText: Shown.line(listRow.statusText), id: listRow.row, rowStatus: listRow.status,
            isEdited: listRow.edited, canEdit: listRow.hasCommand, checked: listRow.checked
        })
        choice: listRow.choice
        // The id of the entry the row shows: a pooled row shows none.
        rowId: listRow.pooled ? "" : "review.row." + listRow.index
        inTree: listRow.inTree
        selected: listRow.view !== null && listRow.row === listRow.view.selectedRow
        tabStops: listRow.tabStop
        // A keyboard move is honoured once: a row scrolled back into view (or reused for that
        // index) does not take the focus again from wherever the user has put it since.
        // A pooled row keeps the index it last showed: the request is for the row showing it now.
        focusRequest: listRow.view !== null && !listRow.pooled && listRow.view.focusedRowIndex === listRow.index
                      ? listRow.view.rowFocusSerial : 0
        focusServed: listRow.view !== null ? listRow.view.rowFocusServed : 0
        onFocusTaken: (request) => listRow.view.rowFocusServed = Math.max(listRow.view.rowFocusServed, request)

        onActivated: listRow.view.rowSelected(listRow.row)
        onEditClicked: listRow.view.rowSelected(listRow.row)
        onCheckToggled: (checked) => listRow.view.rowChecked(listRow.row, checked)
        onChoicePicked: (index) => listRow.view.rowChoiceChanged(listRow.row, index)
        onMoveSelection: (delta) => listRow.view.moveRowSelection(listRow.index, delta)
    }
}
