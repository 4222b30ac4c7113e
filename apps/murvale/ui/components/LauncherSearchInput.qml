import QtQuick
import QtQuick.Controls

// The launcher's one-line search field. A plain text input with its own horizontal scrolling (the
// caret always stays inside the field, no gap opens at either end), a placeholder that also gives
// way to an input-method composition, and a Chinese edit menu on the right button.
// Every key press and release is offered to the launcher first (`keyPressed` / `keyReleased`; set
// event.accepted to keep the key from the field), and so is the shortcut-override stage before a
// press (`shortcutOverride`; accepting it claims the key as a press for the field's handlers). Every change of the text by the user, the menu,
// a paste or assistive technology emits `edited`; setting `query` from outside does not.
Item {
    id: field

    property string query
    property string placeholder
    property real fontSize: Theme.fontSizeBody
    // Label for assistive technology; the launcher passes "搜索命令".
    property string accessibleLabel
    // Horizontal offset of the text; moved only by the caret rule, never positive.
    property real scrollOffset: 0
    // The open edit menu, null while closed.
    property Menu contextMenu: null

    readonly property alias textInput: input

    signal accepted(string text)
    signal edited(string text)
    signal keyPressed(var event)
    signal keyReleased(var event)
    signal shortcutOverride(var event)

    // Moves the text only as far as needed to keep the 1 px caret inside the field.
    function keepCursorVisible() {
        const w = width
        if (w <= 0) return
        const c = input.cursorRectangle.x
        if (c + scrollOffset < 0)
            scrollOffset = -c
        else if (c + scrollOffset > w - 1)
            scrollOffset = w - c - 1
    }

    onWidthChanged: keepCursorVisible()

    function focusInput() {
        input.forceActiveFocus(Qt.OtherFocusReason)
    }

    // Treated like a user edit, as an assistive technology setting the value is.
    function replaceText(value: string) {
        query = value
        edited(value)
    }

    function selectRange(start: int, end: int) {
        input.select(start, end)
    }

    function openContextMenu(x: real, y: real) {
        closeContextMenu()
        const menu = menuComponent.createObject(field)
        contextMenu = menu
        menu.popup(field, x, y)
    }

    function closeContextMenu() {
        const menu = contextMenu
        if (!menu) return
        contextMenu = null
        menu.close()
    }

    implicitWidth: placeholderLabel.implicitWidth
    implicitHeight: Math.max(placeholderLabel.implicitHeight, input.implicitHeight)

    Item {
        id: clipper
        anchors.fill: parent
        clip: true

        Text {
            id: placeholderLabel
            objectName: "placeholder"
            height: parent.height
            text: field.query.length === 0 && input.preeditText.length === 0 ? field.placeholder : ""
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: field.fontSize
            color: Theme.textMuted
            verticalAlignment: Text.AlignVCenter
            Accessible.ignored: true
        }

        TextInput {
            id: input
            objectName: "input"
            height: parent.height
            width: Math.max(field.width - 1, contentWidth)
            x: Math.min(0, Math.max(field.width - width - 1, field.scrollOffset))
            text: field.query
            autoScroll: false
            selectByMouse: true
            // The edit menu takes focus while open; the selection it cuts or copies must survive.
            persistentSelection: true
            verticalAlignment: TextInput.AlignVCenter
            font.family: Theme.fontFamily
            font.pixelSize: field.fontSize
            color: Theme.text
            selectedTextColor: Theme.text
            selectionColor: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.3)

            Accessible.role: Accessible.EditableText
            Accessible.name: field.accessibleLabel
            Accessible.description: field.placeholder
            Accessible.editable: true

            // Anything that makes the text differ from `query` came from inside the field: typing,
            // the menu, a paste, or assistive technology writing the value.
            onTextChanged: {
                if (text === field.query) return
                field.query = text
                field.edited(text)
            }
            onAccepted: field.accepted(text)

            onCursorRectangleChanged: field.keepCursorVisible()
            onWidthChanged: field.keepCursorVisible()

            Keys.onPressed: (event) => {
                event.accepted = false
                field.keyPressed(event)
            }
            Keys.onReleased: (event) => {
                event.accepted = false
                field.keyReleased(event)
            }
            Keys.onShortcutOverride: (event) => {
                event.accepted = false
                field.shortcutOverride(event)
            }
        }

        MouseArea {
            id: menuArea
            objectName: "menuArea"
            anchors.fill: parent
            enabled: input.enabled
            acceptedButtons: Qt.RightButton
            cursorShape: Qt.IBeamCursor
            onPressed: (mouse) => field.openContextMenu(mouse.x, mouse.y)
        }
    }

    Component {
        id: menuComponent

        Menu {
            id: menu

            onClosed: {
                if (field.contextMenu === menu) field.contextMenu = null
                menu.destroy()
                input.forceActiveFocus(Qt.PopupFocusReason)
            }

            MenuItem { objectName: "undo"; text: "撤销"; onTriggered: input.undo() }
            MenuItem { objectName: "redo"; text: "重做"; onTriggered: input.redo() }
            MenuSeparator {}
            MenuItem { objectName: "cut"; text: "剪切"; enabled: field.query.length > 0; onTriggered: input.cut() }
            MenuItem { objectName: "copy"; text: "复制"; enabled: field.query.length > 0; onTriggered: input.copy() }
            MenuItem { objectName: "paste"; text: "粘贴"; onTriggered: input.paste() }
            MenuItem { objectName: "selectAll"; text: "全选"; enabled: field.query.length > 0; onTriggered: input.selectAll() }
        }
    }
}
