import QtQuick
import QtQuick.Layouts
import QtTest
import Murvale

// MoreActionsButton, RowEditButton, EditedBadgeCell, ResolutionChoice and the review row binding.
StrictTestCase {
    id: testCase
    name: "RowParts"
    width: 600
    height: 300

    Component {
        id: moreComponent
        MoreActionsButton { x: 10; y: 15; accessibleId: "launcher.row.3.more" }
    }

    Component {
        id: editFixture
        Item {
            property alias cell: cell
            property var keysSeen: []
            width: 300
            height: 56
            Keys.onPressed: (event) => keysSeen.push(event.key)
            Rectangle { id: before; objectName: "before"; width: 10; height: 10; activeFocusOnTab: true }
            RowEditButton { id: cell; x: 40; width: 20; height: 56; accessibleId: "review.row.0.edit" }
        }
    }

    Component {
        id: editedComponent
        EditedBadgeCell { width: 80; height: 56 }
    }

    Component {
        id: choiceComponent
        ResolutionChoice {
            width: 116
            height: 56
            model: ["新增", "跳过", "覆盖现有", "保留两者"]
            currentIndex: 2
            accessibleId: "review.row.1.resolution"
            rowLabel: "记事本"
        }
    }

    Component {
        id: rowFixture
        RowLayout {
            id: row
            property var record: null
            property alias binding: binding
            width: 500
            height: 56
            ReviewRowBinding { id: binding; source: row.record }
            Loader { objectName: "editedSlot"; active: binding.editedCondition; Layout.fillHeight: true; sourceComponent: EditedBadgeCell {} }
            Loader { objectName: "choiceSlot"; active: binding.statusCondition; Layout.fillHeight: true; sourceComponent: ResolutionChoice { model: ["新增", "跳过"] } }
            Loader { objectName: "editSlot"; active: binding.editCondition; Layout.fillHeight: true; sourceComponent: RowEditButton {} }
        }
    }

    SignalSpy { id: spy; signalName: "clicked" }
    SignalSpy { id: selectedSpy; signalName: "selected" }

    // More-actions button.

    function test_more_button_hover_colours() {
        const button = createTemporaryObject(moreComponent, testCase)
        spy.target = button
        waitForRendering(button)
        const surface = findChild(button, "surface")
        const icon = findChild(button, "icon")
        compare([button.width, button.height], [24, 22])
        compare([icon.x, icon.y, icon.width, icon.height], [4, 3, 16, 16])
        compare(surface.color.a, 0)
        compare(String(icon.color), "#4a5463")
        mouseMove(button)
        compare(String(surface.color), "#e6e9ee")
        compare(String(icon.color), "#151a22")
        Theme.dark = true
        compare(String(surface.color), "#2f343f")
        compare(String(icon.color), "#eef1f6")
        mouseMove(testCase, 590, 290)
        compare(surface.color.a, 0)
        compare(String(icon.color), "#b4bcc9")
    }

    function test_more_button_activation_and_texts() {
        const button = createTemporaryObject(moreComponent, testCase)
        spy.target = button
        spy.clear()
        mouseClick(button)
        compare(spy.count, 1)
        verify(!button.activeFocus)
        compare(button.objectName, "launcher.row.3.more")
        compare(button.Accessible.role, Accessible.Button)
        compare(button.Accessible.name, "更多操作")
        compare(button.Accessible.description, "Ctrl+K、右键或菜单键也可以打开")
    }

    // Edit button.

    function editButton(fixture) {
        return findChild(fixture, "review.row.0.edit")
    }

    function test_edit_button_geometry() {
        const fixture = createTemporaryObject(editFixture, testCase)
        const button = editButton(fixture)
        // A 20 px slot still gets a 28 x 28 surface, 14 px below the top of the 56 px cell.
        compare([button.x, button.y, button.width, button.height], [0, 14, 28, 28])
        fixture.cell.width = 90
        compare(button.width, 90)
        compare(findChild(button, "icon").width, 16)
        const caption = findChild(button, "caption")
        compare([caption.text, caption.font.pixelSize, caption.font.weight], ["编辑", 13, 500])
        compare(fixture.cell.implicitWidth, 8 + 16 + 6 + caption.implicitWidth + 8)
        compare(button.Accessible.name, "编辑")
        compare(String(caption.color), "#4a5463")
        compare(String(findChild(button, "icon").color), "#4a5463")
        Theme.dark = true
        compare(String(caption.color), "#b4bcc9")
        compare(String(findChild(button, "icon").color), "#b4bcc9")
    }

    function test_edit_button_click_and_focus_ring() {
        const fixture = createTemporaryObject(editFixture, testCase)
        const button = editButton(fixture)
        spy.target = fixture.cell
        spy.clear()
        waitForRendering(fixture)
        mouseClick(button)
        compare(spy.count, 1)
        verify(!button.activeFocus)
        compare(findChild(button, "focusRingSlot").item, null)

        findChild(fixture, "before").forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Tab)
        verify(button.activeFocus)
        const ring = findChild(button, "focusRingSlot")
        verify(ring.item !== null)
        compare([ring.x, ring.y, ring.width, ring.height], [-3, -3, button.width + 6, 34])
        compare(ring.item.border.width, 2)
        compare(ring.item.radius, 11)
        compare(String(ring.item.border.color), "#2f6bff")
        findChild(fixture, "before").forceActiveFocus(Qt.MouseFocusReason)
        compare(ring.item, null)
    }

    function test_edit_button_keys() {
        const fixture = createTemporaryObject(editFixture, testCase)
        const button = editButton(fixture)
        spy.target = fixture.cell
        spy.clear()
        button.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Space)
        compare(spy.count, 1)
        keyClick(Qt.Key_Return)
        compare(spy.count, 2)
        keyClick(Qt.Key_E)
        compare(spy.count, 2)
        compare(fixture.keysSeen, [Qt.Key_E])
    }

    function test_edit_button_hover_fades() {
        const fixture = createTemporaryObject(editFixture, testCase)
        const surface = findChild(editButton(fixture), "surface")
        compare(surface.color.a, 0)
        mouseMove(editButton(fixture))
        tryCompare(surface, "color", Qt.color("#f0f2f5"))
        mouseMove(testCase, 590, 290)
        tryVerify(() => surface.color.a === 0)
    }

    // Edited badge and resolution choice.

    function test_edited_badge_cell() {
        const cell = createTemporaryObject(editedComponent, testCase)
        const badge = cell.children[0]
        compare(badge.text, "已编辑")
        compare(badge.tone, ToneKind.Accent)
        compare(badge.y, 17)
        compare(badge.width, 80)
        compare(String(findChild(badge, "pill").color), "#e8efff")
        compare(String(findChild(badge, "label").color), "#2f6bff")
    }

    function test_resolution_choice() {
        const cell = createTemporaryObject(choiceComponent, testCase)
        const box = findChild(cell, "review.row.1.resolution")
        verify(box !== null)
        compare(box.width, 116)
        verify(box.height >= 32)
        compare(box.y, Math.max(56 - box.height, 0) / 2)
        compare(box.currentText, "覆盖现有")
        compare(box.Accessible.name, "冲突处理 记事本")
        compare(cell.Layout.minimumWidth, 116)
        compare(cell.Layout.maximumWidth, 116)
        cell.model = ["新增", "跳过", "覆盖现有并且保留原来的那一条命令"]
        compare(box.width, 116)

        selectedSpy.target = cell
        selectedSpy.clear()
        box.activated(0)
        compare(selectedSpy.count, 1)
        compare(selectedSpy.signalArguments[0][0], 0)
        // The row has not written a new record yet, so the box still shows the record's choice.
        compare(box.currentIndex, 2)
        cell.currentIndex = 1
        compare(box.currentIndex, 1)
    }

    // Review row binding.

    function slots(row) {
        return ["editedSlot", "choiceSlot", "editSlot"].map(n => findChild(row, n).item !== null)
    }

    function test_review_row_parts_follow_the_record() {
        const row = createTemporaryObject(rowFixture, testCase)
        compare(slots(row), [false, false, false])
        compare(row.binding.row.primaryText, "")
        row.record = { primaryText: "记事本", rowStatus: 0, isEdited: false, canEdit: false }
        compare(slots(row), [false, false, false])
        row.record = { primaryText: "记事本", rowStatus: 2, isEdited: false, canEdit: false }
        compare(slots(row), [false, false, false])
        row.record = { primaryText: "记事本", rowStatus: 1, isEdited: 1, canEdit: true }
        compare(slots(row), [true, true, true])
        const button = findChild(row, "editSlot").item
        row.record = { primaryText: "记事本", rowStatus: 1, isEdited: 1, canEdit: true, statusText: "冲突" }
        compare(findChild(row, "editSlot").item, button)
        row.record = { primaryText: "记事本", rowStatus: 0, isEdited: 0, canEdit: false }
        compare(slots(row), [false, false, false])
        row.record = undefined
        compare(slots(row), [false, false, false])
    }
}
