import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// What happens to an import review row that clashes with an existing command: the standard combo
// box, always 116 px wide. It shows the row's current choice; a pick is reported through `selected`
// and shows once the row hands back its new record.
Item {
    id: cell

    property var model: []
    property int currentIndex: 0
    // The box's full id (row id + ".resolution") and the row's first label text.
    property string accessibleId
    property string rowLabel
    // False while the row is out of view or pooled: then the box is no Tab stop.
    property bool tabStop: true
    // False while the row is out of view or pooled: the box is no part of the accessibility tree.
    property bool inAccessibleTree: true

    signal selected(int index)

    implicitWidth: 116
    implicitHeight: box.implicitHeight
    Layout.minimumWidth: 116
    Layout.preferredWidth: 116
    Layout.maximumWidth: 116

    ComboBox {
        id: box

        objectName: cell.accessibleId
        width: 116
        height: Math.max(32, Math.min(implicitHeight, cell.height > 0 ? cell.height : implicitHeight))
        y: Math.max(cell.height - height, 0) / 2
        model: cell.model
        currentIndex: cell.currentIndex
        focusPolicy: cell.tabStop || activeFocus ? Qt.StrongFocus : Qt.ClickFocus

        Accessible.name: "冲突处理 " + cell.rowLabel
        Accessible.ignored: !cell.inAccessibleTree

        onActivated: (index) => {
            cell.selected(index)
            // The record is the truth: show its choice again until the row writes a new one.
            currentIndex = Qt.binding(() => cell.currentIndex)
        }
    }
}
