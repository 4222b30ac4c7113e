import QtQuick

// The record of one import review list row and the three conditions that show its optional parts:
// EditedBadgeCell while `isEdited`, ResolutionChoice while `rowStatus` is 1 (a conflict) and
// RowEditButton while `canEdit`. A row without a record (its model entry is gone) reads the empty
// default record, so every part disappears instead of reading a dead entry.
//     ReviewRowBinding { id: binding; source: model.record }
//     Loader { active: binding.statusCondition; sourceComponent: ResolutionChoice { ... } }
QtObject {
    property var source: null

    readonly property var row: source !== null && source !== undefined && typeof source === "object"
                               ? source : defaultRecord
    readonly property bool editedCondition: !!row.isEdited
    readonly property bool statusCondition: Number(row.rowStatus) === 1
    readonly property bool editCondition: !!row.canEdit

    readonly property var defaultRecord: ({
        primaryText: "", secondaryStart: "", secondaryEnd: "", statusText: "",
        id: 0, rowStatus: 0, isEdited: false, canEdit: false, checked: false
    })
}
