import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murvale

// A labelled single-line field of the security page: the label in a 72 px cell (or at its own
// width with `labelWidth` -1), 12 px, then the field taking the rest (at least 160 × 32 px). The
// field shows `value` and reports each edit through `edited`; the host writes the root property,
// so the text survives the row. `accepted` is Enter in the field; hosts without an accept action
// simply do not connect it.
Item {
    id: row

    property string label
    property string value
    property bool secret: false
    property string fontFamily: ""
    property string accessibleId
    property string accessibleName
    property string placeholder
    property real labelWidth: 72
    property bool fieldEnabled: true
    readonly property alias field: input

    signal edited(string text)
    signal accepted()

    implicitWidth: layout.implicitWidth
    implicitHeight: Math.max(caption.implicitHeight, input.implicitHeight, 32)

    RowLayout {
        id: layout
        anchors.fill: parent
        spacing: Theme.space3

        SecondaryText {
            id: caption
            objectName: "label"
            Layout.fillHeight: true
            Layout.preferredWidth: row.labelWidth < 0 ? implicitWidth : row.labelWidth
            Layout.minimumWidth: Layout.preferredWidth
            Layout.maximumWidth: Layout.preferredWidth
            text: row.label
            elide: Text.ElideRight
        }

        TextField {
            id: input
            OneLineInputGuard { field: input }
            objectName: row.accessibleId
            Layout.fillWidth: true
            Layout.minimumWidth: 160
            Layout.preferredHeight: Math.max(32, implicitHeight)
            enabled: row.fieldEnabled
            echoMode: row.secret ? TextInput.Password : TextInput.Normal
            font.family: row.fontFamily !== "" ? row.fontFamily : Theme.fontFamily
            placeholderText: row.placeholder
            selectByMouse: true
            Accessible.name: row.accessibleName
            onTextEdited: row.edited(text)
            onAccepted: row.accepted()
        }

        // The field shows whatever the root holds, also after the user typed.
        Binding {
            target: input
            property: "text"
            value: row.value
        }
    }
}
