import QtQuick
import QtTest
import Murvale

StrictTestCase {
    id: testCase
    name: "LauncherSearchInput"
    width: 400
    height: 200

    Component {
        id: fixture
        LauncherSearchInput {
            x: 10
            y: 10
            width: 100
            height: 52
            placeholder: "输入别名、名称或拼音…"
            accessibleLabel: "搜索命令"
            // The launcher keeps the arrow keys for the result list.
            onKeyPressed: (event) => { if (event.key === Qt.Key_Down || event.key === Qt.Key_Up) event.accepted = true }
        }
    }

    SignalSpy { id: editedSpy; signalName: "edited" }
    SignalSpy { id: acceptedSpy; signalName: "accepted" }

    function make() {
        const field = createTemporaryObject(fixture, testCase)
        editedSpy.target = field
        editedSpy.clear()
        acceptedSpy.target = field
        acceptedSpy.clear()
        waitForRendering(field)
        field.focusInput()
        return field
    }

    function placeholderText(field) {
        return findChild(field, "placeholder").text
    }

    function typeText(text) {
        for (const ch of text) keyClick(ch)
    }

    function test_placeholder_gives_way_to_text() {
        const field = make()
        compare(placeholderText(field), "输入别名、名称或拼音…")
        keyClick("a")
        compare(placeholderText(field), "")
        keyClick(Qt.Key_Backspace)
        compare(placeholderText(field), "输入别名、名称或拼音…")
        field.query = "notepad"
        compare(placeholderText(field), "")
        compare(field.textInput.text, "notepad")
    }

    function test_user_edits_and_outside_writes() {
        const field = make()
        typeText("jsb")
        compare(field.query, "jsb")
        compare(editedSpy.count, 3)
        compare(editedSpy.signalArguments[2][0], "jsb")
        // The launcher setting the query is not an edit.
        field.query = "记事本"
        compare(editedSpy.count, 3)
        compare(field.textInput.text, "记事本")
        // The field keeps following the query after user edits.
        keyClick(Qt.Key_End)
        keyClick("1")
        compare(field.query, "记事本1")
        field.query = ""
        compare(field.textInput.text, "")
        compare(editedSpy.count, 4)
    }

    function test_left_button_still_edits_under_the_menu_area() {
        const field = make()
        typeText("abc")
        mouseClick(field, 1, 26)
        compare(field.textInput.cursorPosition, 0)
        compare(field.contextMenu, null)
        mouseDoubleClickSequence(field, 10, 26)
        compare(field.textInput.selectedText, "abc")
    }

    function test_replace_text_is_one_edit() {
        const field = make()
        field.replaceText("calc")
        compare(field.query, "calc")
        compare(editedSpy.count, 1)
        compare(editedSpy.signalArguments[0][0], "calc")
        field.selectRange(1, 3)
        compare(field.textInput.selectedText, "al")
    }

    function test_enter_accepts_and_taken_keys_stay_out() {
        const field = make()
        typeText("ab")
        keyClick(Qt.Key_Left)
        const caret = field.textInput.cursorPosition
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Up)
        compare(field.textInput.cursorPosition, caret)
        keyClick(Qt.Key_Return)
        compare(acceptedSpy.count, 1)
        compare(acceptedSpy.signalArguments[0][0], "ab")
    }

    function caretX(field) {
        return field.textInput.x + field.textInput.cursorRectangle.x
    }

    function test_long_query_keeps_the_caret_in_view() {
        const field = make()
        const text = "abcdefghijklmnopqrstuvwxyz0123456789"
        for (const ch of text) {
            keyClick(ch)
            verify(caretX(field) >= 0, "caret left of the field")
            verify(caretX(field) <= field.width - 1, "caret right of the field: " + caretX(field))
        }
        verify(field.textInput.width > field.width)
        // Typing at the end leaves exactly 1 px for the caret.
        compare(caretX(field), field.width - 1)
        keyClick(Qt.Key_Home)
        compare(field.textInput.x, 0)
        compare(caretX(field), 0)
        keyClick(Qt.Key_End)
        compare(caretX(field), field.width - 1)
        compare(field.textInput.x, field.width - field.textInput.width - 1)
        // Deleting from the end never opens a gap on the right while the text is wider.
        for (let i = 0; i < 10; ++i) {
            keyClick(Qt.Key_Backspace)
            if (field.textInput.contentWidth > field.width)
                verify(field.textInput.x >= field.width - field.textInput.width - 1)
            verify(field.textInput.x <= 0)
        }
    }

    function menuEntries(menu) {
        const out = []
        for (let i = 0; i < menu.count; ++i) {
            const item = menu.itemAt(i)
            out.push(item.text === undefined ? "|" : item.text + (item.enabled ? "" : "(off)"))
        }
        return out
    }

    function test_context_menu_entries() {
        const field = make()
        mouseClick(field, 20, 20, Qt.RightButton)
        const menu = field.contextMenu
        verify(menu !== null)
        tryVerify(() => menu.opened)
        compare(menuEntries(menu), ["撤销", "重做", "|", "剪切(off)", "复制(off)", "粘贴", "全选(off)"])
        field.closeContextMenu()
        compare(field.contextMenu, null)

        field.query = "notepad"
        mouseClick(field, 20, 20, Qt.RightButton)
        tryVerify(() => field.contextMenu && field.contextMenu.opened)
        compare(menuEntries(field.contextMenu), ["撤销", "重做", "|", "剪切", "复制", "粘贴", "全选"])
        // Choosing an entry runs it and closes the menu.
        field.contextMenu.itemAt(6).triggered()
        compare(field.textInput.selectedText, "notepad")
        tryCompare(field, "contextMenu", null)
    }

    function test_cut_and_paste_through_the_menu() {
        const field = make()
        typeText("abc")
        editedSpy.clear()
        field.textInput.selectAll()
        mouseClick(field, 20, 20, Qt.RightButton)
        tryVerify(() => field.contextMenu && field.contextMenu.opened)
        field.contextMenu.itemAt(3).triggered()
        compare(field.query, "")
        compare(editedSpy.count, 1)
        tryCompare(field, "contextMenu", null)
        mouseClick(field, 20, 20, Qt.RightButton)
        tryVerify(() => field.contextMenu && field.contextMenu.opened)
        field.contextMenu.itemAt(5).triggered()
        compare(field.query, "abc")
        compare(editedSpy.count, 2)
    }

    function test_colours() {
        const field = make()
        const input = field.textInput
        compare(String(input.color), "#151a22")
        compare(String(findChild(field, "placeholder").color), "#6f7887")
        fuzzyCompare(input.selectionColor.a, 0.3, 0.01)
        compare(Math.round(input.selectionColor.b * 255), 0xff)
        Theme.dark = true
        compare(String(input.color), "#eef1f6")
        compare(String(input.selectedTextColor), "#eef1f6")
        compare(String(findChild(field, "placeholder").color), "#8a93a3")
        compare(input.Accessible.name, "搜索命令")
        compare(input.Accessible.role, Accessible.EditableText)
    }
}
