import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murvale

// One row of the edit sections' string lists: an input and its "移除" button. The row keeps no
// text of its own: the input shows `value` and reports every user edit with its full text; the
// window's list model changes the element in place, so the input keeps its item and its caret.
RowLayout {
    id: row

    property int index: 0
    property string value
    property bool busy: false
    property string idPrefix       // "manager.edit.args." or "manager.edit.extra-alias."
    property string labelPrefix    // "参数 " or "附加别名 "
    readonly property alias input: input
    readonly property alias removeButton: remove
    signal edited(string text)
    signal removeRequested()
    signal focusEntered()

    spacing: 4

    TextField {
        id: input
        objectName: row.idPrefix + row.index
        Layout.fillWidth: true
        Layout.minimumWidth: 160
        Layout.minimumHeight: 32
        text: row.value
        enabled: !row.busy
        Accessible.role: Accessible.EditableText
        Accessible.name: row.labelPrefix + (row.index + 1)
        onTextEdited: if (!row.busy) row.edited(text)
        onActiveFocusChanged: if (activeFocus) row.focusEntered()
    }
    CompactButton {
        id: remove
        objectName: row.idPrefix + "remove." + row.index
        Layout.alignment: Qt.AlignVCenter
        Layout.preferredHeight: 28
        text: "移除"
        enabled: !row.busy
        onActivated: row.removeRequested()
        onActiveFocusChanged: if (activeFocus) row.focusEntered()
    }
}
