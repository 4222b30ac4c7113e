import QtQuick
import Murvale

// The draft's launch arguments, one input each (38 to 140 px, 38 px a row), and "添加参数".
ManagerStringListEditor {
    id: editor

    property var window

    listModel: window ? window.draftArgsModel : null
    busy: window ? window.busy : false
    hostWindow: window
    minListHeight: 38
    addText: "添加参数"
    addId: "manager.edit.args.add"
    listId: "manager.edit.args.list"

    rowDelegate: ArgumentRow {
        width: editor.rowWidth
        index: model.index
        value: model.display
        busy: editor.busy
        live: editor.rowLive(index)
        onEdited: (text) => editor.editRequested(index, text)
        onRemoveRequested: editor.removeRow(index)
        onFocusEntered: editor.reveal(this)
    }

    onAddRequested: if (window && !busy) window.addArg()
    onEditRequested: (index, text) => { if (window && !busy) window.editArg(index, text) }
    onRemoveRequested: (index) => { if (window && !busy) window.removeArg(index) }
}
