import QtQuick
import QtTest
import Murvale

// The devices page of the account window against a stand-in root: which children exist in each
// load state, the rows (detail line, badges, actions, ids by position, sizes), the actions'
// callbacks by click and keys, busy, and the rename editor's rules.
StrictTestCase {
    id: testCase
    name: "AccountDevices"
    width: 720
    height: 520

    // The real account window; `root` is its state item, every page's `account`.
    AccountPageHarness { id: harness }
    property Item root: null

    function initTestCase() {
        harness.open()
        root = harness.root
    }

    function cleanupTestCase() { harness.close() }

    Component {
        id: modelComponent
        ListModel {}
    }

    function device(name, current, removed, extra) {
        const d = {
            name: name, platformLabel: "Windows", lastSyncText: "最后同步 3 分钟前", recordCount: 120,
            joinedDate: "2025-03-01", isCurrent: current, isRemoved: removed
        }
        for (const k in extra) d[k] = extra[k]
        return d
    }

    function rows(list) {
        const model = createTemporaryObject(modelComponent, testCase)
        for (const d of list) model.append(d)
        return model
    }

    // The button whose accessible id is `id` (the id may sit on an inner element of it).
    function buttonById(parent, id) {
        let o = findChild(parent, id)
        while (o && o.accessibleId === undefined) o = o.parent
        return o
    }

    function setUp() {
        harness.calls = []
        root.busy = false
        root.deviceRows = null
        root.devicesLoading = false
        root.devicesLoaded = false
        root.renameIndex = -1
        root.renameText = ""
    }

    function makePage() {
        const page = harness.show(5)
        verify(page)
        waitForRendering(page)
        return page
    }

    function present(page, slot) {
        const s = findChild(page, slot)
        return s !== null && s.active === true
    }

    function test_children_per_state_data() {
        // editor, loading, empty, list, filler
        return [
            { tag: "load running, nothing yet", loading: true, loaded: false, count: 0, renaming: false, expect: [false, true, false, false, true] },
            { tag: "load running over old rows", loading: true, loaded: false, count: 2, renaming: false, expect: [false, true, false, false, true] },
            { tag: "loaded, no devices", loading: false, loaded: true, count: 0, renaming: false, expect: [false, false, true, false, true] },
            { tag: "loaded, no devices, renaming", loading: false, loaded: true, count: 0, renaming: true, expect: [true, false, true, false, true] },
            { tag: "rows", loading: false, loaded: true, count: 2, renaming: false, expect: [false, false, false, true, false] },
            { tag: "rows, renaming", loading: false, loaded: true, count: 2, renaming: true, expect: [true, false, false, true, false] },
            { tag: "failed reload keeps old rows", loading: false, loaded: false, count: 2, renaming: false, expect: [false, false, false, true, false] },
            { tag: "failed first load", loading: false, loaded: false, count: 0, renaming: false, expect: [false, false, false, false, true] },
            { tag: "unset model, loaded", loading: false, loaded: true, count: -1, renaming: false, expect: [false, false, true, false, true] },
        ]
    }

    function test_children_per_state(data) {
        const list = []
        for (let i = 0; i < data.count; ++i) list.push(device("电脑" + i, i === 0, false))
        root.deviceRows = data.count < 0 ? null : rows(list)
        root.devicesLoading = data.loading
        root.devicesLoaded = data.loaded
        root.renameIndex = data.renaming ? 0 : -1
        root.renameText = "新名字"
        const page = makePage()
        const seen = [present(page, "account.devices.editorSlot"), present(page, "account.devices.loadingSlot"),
                      present(page, "account.devices.emptySlot"), present(page, "account.devices.listSlot"),
                      findChild(page, "account.devices.filler").visible]
        compare(seen, data.expect)
        if (data.expect[1]) {
            const notice = findChild(page, "account.devices.loading")
            compare(notice.message, "正在读取设备…")
            verify(notice.height >= 34)
            compare(notice.y, data.expect[0] ? 34 + 8 : 0)
        }
        if (data.expect[2]) {
            const empty = findChild(page, "account.devices.empty")
            compare(empty.text, "还没有设备。")
            compare(String(empty.color), "#4a5463")
            compare(empty.parent.y, data.expect[0] ? 34 + 8 : 0)
        }
        if (data.expect[3]) {
            const list = findChild(page, "account.devices.listSlot")
            compare(list.y, data.expect[0] ? 34 + 8 : 0)
            compare(list.y + list.height, page.height)
        }
    }

    function test_the_list_follows_the_live_row_count() {
        const model = rows([])
        root.deviceRows = model
        root.devicesLoaded = true
        const page = makePage()
        verify(present(page, "account.devices.emptySlot"))
        model.append(device("A", true, false))
        tryVerify(() => present(page, "account.devices.listSlot"))
        verify(!present(page, "account.devices.emptySlot"))
        verify(!findChild(page, "account.devices.filler").visible)
        model.clear()
        verify(!present(page, "account.devices.listSlot"))
        verify(present(page, "account.devices.emptySlot"))
        // A reload hides the list behind the loading notice; never both.
        model.append(device("A", true, false))
        root.devicesLoading = true
        verify(!present(page, "account.devices.listSlot"))
        verify(present(page, "account.devices.loadingSlot"))
    }

    function test_the_end_of_a_reload_builds_the_list_once_with_the_new_rows() {
        root.deviceRows = rows([device("旧的", true, false)])
        root.devicesLoaded = true
        const page = makePage()
        const slot = findChild(page, "account.devices.listSlot")
        tryVerify(() => slot.active)
        root.devicesLoading = true
        verify(!slot.active)
        // The controller's order at the end of a load: the flag, the rows, the flag. Nothing is
        // built for the old rows in between; the list comes once the writes are done.
        root.devicesLoading = false
        verify(!slot.active)
        root.deviceRows = rows([device("新的", true, false), device("乙", false, false)])
        root.devicesLoaded = true
        verify(!slot.active)
        verify(findChild(page, "account.devices.filler").visible)
        tryVerify(() => slot.active && findChild(page, "account.devices.row.1") !== null)
        compare(findChild(page, "account.devices.row.0").name, "新的")
    }

    function test_badges_and_actions_per_device_data() {
        return [
            { tag: "this computer", current: true, removed: false, badges: ["本机"], actions: ["rename", "remove"] },
            { tag: "another computer", current: false, removed: false, badges: [], actions: ["rename", "remove"] },
            { tag: "removed", current: false, removed: true, badges: ["已移除"], actions: ["delete-data"] },
            { tag: "this computer, removed", current: true, removed: true, badges: ["本机", "已移除"], actions: ["delete-data"] },
        ]
    }

    function test_badges_and_actions_per_device(data) {
        root.deviceRows = rows([device("甲", false, false), device("乙", data.current, data.removed, { platformLabel: "macOS" })])
        root.devicesLoaded = true
        const page = makePage()
        const card = findChild(page, "account.devices.row.1")
        verify(card)
        waitForRendering(card)
        const badges = []
        const current = findChild(card, "account.devices.current-badge.1")
        const removed = findChild(card, "account.devices.removed-badge.1")
        if (current) badges.push(current.text)
        if (removed) badges.push(removed.text)
        compare(badges, data.badges)
        if (current) compare(current.tone, ToneKind.Accent)
        if (removed) compare(removed.tone, ToneKind.Warning)
        if (current && removed) verify(current.parent.x < removed.parent.x)
        compare(findChild(card, "platform").text, "macOS")
        compare(findChild(card, "platform").tone, ToneKind.Neutral)
        for (const action of ["rename", "remove", "delete-data"]) {
            const button = findChild(card, "account.devices." + action + ".1")
            compare(button !== null, data.actions.indexOf(action) >= 0, action)
        }
        compare(String(card.color), data.removed ? "#f0f2f5" : "#ffffff")
        compare(String(findChild(card, "name").color), data.removed ? "#6f7887" : "#151a22")
    }

    function test_detail_line_data() {
        return [
            { tag: "synced", sync: "最后同步 3 分钟前", count: 120, joined: "2025-03-01", expect: "最后同步 3 分钟前 · 120 条 · 加入于 2025-03-01" },
            { tag: "never synced", sync: "还没有同步", count: 0, joined: "2024-12-31", expect: "还没有同步 · 0 条 · 加入于 2024-12-31" },
            { tag: "largest count", sync: "最后同步 刚刚", count: 2147483647, joined: "2025-01-02", expect: "最后同步 刚刚 · 2147483647 条 · 加入于 2025-01-02" },
        ]
    }

    function test_detail_line(data) {
        root.deviceRows = rows([device("甲", true, false, { lastSyncText: data.sync, recordCount: data.count, joinedDate: data.joined })])
        root.devicesLoaded = true
        const page = makePage()
        const detail = findChild(findChild(page, "account.devices.row.0"), "detail")
        compare(detail.text, data.expect)
        compare(detail.font.pixelSize, 12)
        compare(String(detail.color), "#6f7887")
    }

    function test_rows_are_at_least_60_px_and_8_px_apart_and_ids_follow_positions() {
        const model = rows([device("甲", true, false), device("乙", false, false), device("丙", false, true)])
        root.deviceRows = model
        root.devicesLoaded = true
        const page = makePage()
        const r0 = findChild(page, "account.devices.row.0")
        const r1 = findChild(page, "account.devices.row.1")
        const r2 = findChild(page, "account.devices.row.2")
        verify(r0 && r1 && r2)
        waitForRendering(r2)
        for (const r of [r0, r1, r2]) {
            verify(r.height >= 60, r.objectName + " " + r.height)
            compare(r.width, findChild(page, "account.devices.listSlot").width)
        }
        compare(r1.y - (r0.y + r0.height), 8)
        compare(r2.y - (r1.y + r1.height), 8)
        compare(r0.Accessible.name, "甲")
        // Each action is a 28 px button centred between the row's 12 px paddings.
        for (const id of ["account.devices.rename.0", "account.devices.remove.0", "account.devices.delete-data.2"]) {
            const b = buttonById(page, id)
            const row = id.endsWith("2") ? r2 : r0
            compare(b.height, 28, id)
            compare(b.mapToItem(row, 0, 0).y, Math.max(12, (row.height - 28) / 2), id)
        }
        verify(buttonById(page, "account.devices.remove.0").mapToItem(r0, 0, 0).x
               > buttonById(page, "account.devices.rename.0").mapToItem(r0, 0, 0).x + buttonById(page, "account.devices.rename.0").width)
        // The entry above goes: the rows move up and take their new positions' ids.
        model.remove(0)
        tryVerify(() => findChild(page, "account.devices.row.2") === null)
        const moved = findChild(page, "account.devices.row.0")
        compare(moved.name, "乙")
        verify(buttonById(moved, "account.devices.rename.0"))
        verify(findChild(findChild(page, "account.devices.row.1"), "account.devices.delete-data.1"))
    }

    function test_a_long_name_gives_way_before_the_chip_and_badges() {
        const longName = "一台名字非常非常非常非常非常非常非常非常非常非常非常非常非常非常非常非常非常长的电脑"
        root.deviceRows = rows([device(longName, true, true)])
        root.devicesLoaded = true
        const page = makePage()
        const card = findChild(page, "account.devices.row.0")
        waitForRendering(card)
        const name = findChild(card, "name")
        verify(name.truncated)
        const chip = findChild(card, "platform")
        verify(chip.width >= Math.floor(chip.implicitWidth))
        const removed = findChild(card, "account.devices.removed-badge.0")
        verify(removed.width >= Math.floor(removed.implicitWidth))
        // The badges sit on the title line, 22 px high and centred in it.
        compare(chip.height, 22)
        verify(chip.y >= 0)
    }

    function test_actions_hand_over_the_row_position_by_click_and_keys() {
        root.deviceRows = rows([device("甲", true, false), device("乙", false, false), device("丙", false, true)])
        root.devicesLoaded = true
        const page = makePage()
        const rename = buttonById(page, "account.devices.rename.1")
        const remove = buttonById(page, "account.devices.remove.1")
        const wipe = buttonById(page, "account.devices.delete-data.2")
        waitForRendering(wipe)
        mouseClick(rename)
        mouseClick(remove)
        mouseClick(wipe)
        compare(harness.calls, ["beginRenameDevice(1)", "askRemoveDevice(1)", "askDeleteDeviceData(2)"])
        // A click never takes the keyboard focus.
        verify(!findChild(remove, "focusArea").activeFocus)

        harness.calls = []
        const scope = findChild(remove, "focusArea")
        scope.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Space)
        keyClick(Qt.Key_Return)
        keyClick(Qt.Key_A)
        compare(harness.calls, ["askRemoveDevice(1)", "askRemoveDevice(1)"])
    }

    function test_busy_dims_and_stops_every_action() {
        root.deviceRows = rows([device("甲", true, false), device("丙", false, true)])
        root.devicesLoaded = true
        root.busy = true
        const page = makePage()
        const buttons = [buttonById(page, "account.devices.rename.0"), buttonById(page, "account.devices.remove.0"),
                         buttonById(page, "account.devices.delete-data.1")]
        waitForRendering(buttons[2])
        for (const b of buttons) {
            verify(b)
            mouseClick(b)
            compare(b.parent.opacity === undefined ? b.opacity : Math.min(b.opacity, b.parent.opacity), 0.42)
            verify(!findChild(b, "focusArea").enabled)
        }
        compare(harness.calls, [])
        root.busy = false
        for (const b of buttons) verify(findChild(b, "focusArea").enabled)
        mouseClick(buttons[0])
        compare(harness.calls, ["beginRenameDevice(0)"])
    }

    function test_rename_editor_rules_data() {
        return [
            { tag: "a name", text: "书房电脑", busy: false, saveUsable: true, cancelUsable: true },
            { tag: "empty", text: "", busy: false, saveUsable: false, cancelUsable: true },
            { tag: "blanks count as text", text: "   ", busy: false, saveUsable: true, cancelUsable: true },
            { tag: "busy", text: "书房电脑", busy: true, saveUsable: false, cancelUsable: false },
        ]
    }

    function test_rename_editor_rules(data) {
        root.deviceRows = rows([device("甲", true, false)])
        root.devicesLoaded = true
        root.renameIndex = 0
        root.renameText = data.text
        root.busy = data.busy
        const page = makePage()
        const input = findChild(page, "account.devices.rename-input")
        const save = buttonById(page, "account.devices.rename-save")
        const cancel = buttonById(page, "account.devices.rename-cancel")
        verify(input && save && cancel)
        waitForRendering(page)
        compare(input.text, data.text)
        compare(input.enabled, !data.busy)
        verify(input.width >= 160)
        compare(save.active, data.saveUsable)
        compare(cancel.active, data.cancelUsable)
        compare([save.height, cancel.height], [34, 34])
        verify(save.width >= 64 && cancel.width >= 64)

        mouseClick(save)
        compare(harness.calls, data.saveUsable ? ["saveDeviceName"] : [])
        harness.calls = []
        if (!data.busy) {
            // Enter saves whatever the text is; the controller answers an empty name.
            input.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(harness.calls, ["saveDeviceName"])
        }
        mouseClick(cancel)
        compare(root.renameIndex, data.busy ? 0 : -1)
        compare(harness.calls.indexOf("beginRenameDevice(0)"), -1)
    }

    function test_rename_input_is_bound_both_ways_and_the_editor_pushes_the_list_down() {
        root.deviceRows = rows([device("甲", true, false)])
        root.devicesLoaded = true
        const page = makePage()
        const list = findChild(page, "account.devices.listSlot")
        compare(list.y, 0)
        root.renameText = "甲"
        root.renameIndex = 0
        const input = findChild(page, "account.devices.rename-input")
        verify(input)
        tryCompare(list, "y", 34 + 8)
        input.forceActiveFocus()
        input.selectAll()
        keyClick(Qt.Key_B)
        compare(root.renameText, "b")
        root.renameText = "从控制器来"
        compare(input.text, "从控制器来")
        // A reload closes the editor and the list moves back up.
        root.renameIndex = -1
        verify(!present(page, "account.devices.editorSlot"))
        tryCompare(list, "y", 0)
    }

    function test_a_reload_in_another_order_relabels_the_rows_before_the_next_click() {
        const model = rows([device("甲", true, false), device("乙", false, false), device("丙", false, false)])
        root.deviceRows = model
        root.devicesLoaded = true
        const page = makePage()
        waitForRendering(page)
        // The list comes back in another order: "丙" is now at position 1.
        root.devicesLoading = true
        root.deviceRows = rows([device("甲", true, false), device("丙", false, false), device("乙", false, false)])
        root.devicesLoading = false
        root.devicesLoaded = true
        tryVerify(() => findChild(page, "account.devices.row.1") !== null && findChild(page, "account.devices.row.1").name === "丙")
        const row = findChild(page, "account.devices.row.1")
        waitForRendering(row)
        mouseClick(buttonById(row, "account.devices.remove.1"))
        compare(harness.calls, ["askRemoveDevice(1)"])
    }

    // A name never gives way while the title line has room for it: short names, a name with a
    // space, CJK, this computer's badge, at the window's width and narrower.
    function test_a_name_that_fits_is_never_elided_data() {
        const out = []
        for (const width of [760, 720, 600, 480]) {
            for (const name of ["vm", "Office PC", "书房电脑", "a", "DESKTOP-7F3K2Q9"]) {
                for (const current of [false, true])
                    out.push({ tag: name + " at " + width + (current ? ", this computer" : ""), name: name, width: width, current: current })
            }
        }
        return out
    }

    function test_a_name_that_fits_is_never_elided(data) {
        harness.window.width = data.width
        root.deviceRows = rows([device(data.name, data.current, false)])
        root.devicesLoaded = true
        const page = makePage()
        const card = findChild(page, "account.devices.row.0")
        verify(card)
        // The page was drawn once, so its rows are laid out; waiting for another frame would only
        // run into the time-out when nothing changes.
        const name = findChild(card, "name")
        const chip = findChild(card, "platform")
        const line = findChild(card, "titleLine")
        const badges = data.current ? findChild(card, "account.devices.current-badge.0").width + 8 : 0
        // What the line needs for the whole name, the chip and the badge.
        const needed = name.implicitWidth + 8 + chip.implicitWidth + badges
        const room = line.width
        const truncated = name.truncated
        const shown = name.width
        harness.window.width = 760
        // At the window's own widths every one of these names has room.
        if (data.width >= 600) verify(needed <= room, "the line has " + room + " for " + needed)
        else if (needed > room) return
        verify(!truncated, data.name + " elided at " + shown + " of " + name.implicitWidth)
        verify(shown >= name.implicitWidth - 0.5)
    }

    function test_scheme_switch_recolours_a_row_at_once() {
        root.deviceRows = rows([device("甲", false, true)])
        root.devicesLoaded = true
        const page = makePage()
        const card = findChild(page, "account.devices.row.0")
        compare(String(card.color), "#f0f2f5")
        Theme.dark = true
        compare(String(card.color), "#262a33")
        compare(String(card.border.color), "#343a46")
        compare(String(findChild(card, "name").color), "#8a93a3")
        compare(String(findChild(card, "detail").color), "#8a93a3")
        verify(findChild(page, "account.devices.row.0") === card)
    }
}
