import QtQuick
import Murvale

// The body of the "附加别名" card: one row per extra alias of the draft (0 to 140 px, 38 px a
// row) and "添加别名", which is off at 16 aliases. The host gives it its width (the form's
// content width less 32) and the height it asks for.
ManagerStringListEditor {
    id: editor

    property var window

    listModel: window ? window.draftExtraAliasesModel : null
    busy: window ? window.busy : false
    hostWindow: window
    minListHeight: 0
    addText: "添加别名"
    addId: "manager.edit.extra-alias.add"
    listId: "manager.edit.extra-alias.list"
    canAdd: !busy && count < 16

    rowDelegate: ExtraAliasRow {
        width: editor.rowWidth
        index: model.index
        value: model.display
        busy: editor.busy
        live: editor.rowLive(index)
        onEdited: (text) => editor.editRequested(index, text)
        onRemoveRequested: editor.removeRow(index)
        onFocusEntered: editor.reveal(this)
    }

    onAddRequested: if (window && !busy) window.addExtraAlias()
    onEditRequested: (index, text) => { if (window && !busy) window.editExtraAlias(index, text) }
    onRemoveRequested: (index) => { if (window && !busy) window.removeExtraAlias(index) }
}
