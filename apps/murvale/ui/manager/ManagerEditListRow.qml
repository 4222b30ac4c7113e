import QtQuick
import QtQuick.Controls.Fusion
import Murvale

// One row of the edit sections' string lists: an input and its "移除" button. The row keeps no
// text of its own: the input shows `value` and reports every user edit with its full text; the
// window's list model changes the element in place, so the input keeps its item and its caret.
// Until `live` the row is an empty 32 px slot: a command opening with up to 36 rows makes only
// the rows its lists show before the first frame, the rest right after it (the list sets `live`).
// The parts are placed by hand, a layout per row costing more than these few bindings: the input
// takes all width the button leaves (at least 160 px) and sets the row's height (at least 32 px).
Item {
    id: row

    property int index: 0
    property string value
    property bool busy: false
    property bool live: true
    property string idPrefix       // "manager.edit.args." or "manager.edit.extra-alias."
    property string labelPrefix    // "参数 " or "附加别名 "
    readonly property Item input: body.item ? body.item.input : null
    readonly property Item removeButton: body.item ? body.item.removeButton : null
    signal edited(string text)
    signal removeRequested()
    signal focusEntered()

    readonly property real spacing: 4
    implicitWidth: body.item ? body.item.implicitWidth : 0
    implicitHeight: body.item ? body.item.implicitHeight : 32

    Loader {
        id: body
        active: row.live || status === Loader.Ready  // once made, a row stays
        width: row.width
        height: row.height
        sourceComponent: Item {
            readonly property alias input: input
            readonly property alias removeButton: remove
            implicitWidth: 160 + row.spacing + remove.implicitWidth
            implicitHeight: Math.max(32, input.implicitHeight, remove.implicitHeight)

            // A plain text input drawn as the window's standard text field (the same frame, colours,
            // padding and font): a styled control per row costs several times as much to make.
            TextInput {
                id: input
                objectName: row.idPrefix + row.index
                width: Math.max(160, row.width - row.spacing - remove.width)
                height: row.height
                padding: 4
                verticalAlignment: TextInput.AlignVCenter
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeBody
                color: palette.text
                selectionColor: palette.highlight
                selectedTextColor: palette.highlightedText
                selectByMouse: true
                activeFocusOnTab: true
                text: row.value
                enabled: !row.busy
                Accessible.role: Accessible.EditableText
                Accessible.name: row.labelPrefix + (row.index + 1)
                onTextEdited: if (!row.busy) row.edited(text)
                onActiveFocusChanged: if (activeFocus) row.focusEntered()

                Rectangle {
                    z: -1
                    width: parent.width
                    height: parent.height
                    radius: 2
                    color: input.palette.base
                    border.color: input.activeFocus ? Fusion.highlightedOutline(input.palette) : Fusion.outline(input.palette)

                    Rectangle {
                        x: 1; y: 1
                        width: parent.width - 2
                        height: parent.height - 2
                        color: "transparent"
                        border.color: {
                            const c = Fusion.highlightedOutline(input.palette)
                            return Qt.rgba(c.r, c.g, c.b, 40 / 255)
                        }
                        visible: input.activeFocus
                        radius: 1.7
                    }
                    Rectangle {
                        x: 2
                        y: 1
                        width: parent.width - 4
                        height: 1
                        color: Fusion.topShadow
                    }
                }
            }
            CompactButton {
                id: remove
                objectName: row.idPrefix + "remove." + row.index
                x: input.width + row.spacing
                y: Math.round((row.height - height) / 2)
                width: implicitWidth
                height: 28
                text: "移除"
                enabled: !row.busy
                onActivated: row.removeRequested()
                onActiveFocusChanged: if (activeFocus) row.focusEntered()
            }
        }
    }
}
