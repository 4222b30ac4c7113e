import QtQuick
import QtTest
import Murvale

// The history page of the account window against a stand-in root: its states (the unset model
// included), the rows' texts, labels, sizes and elision, and "恢复到这一天" by click, keys and busy.
StrictTestCase {
    id: testCase
    name: "AccountHistory"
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

    function rows(list) {
        const model = createTemporaryObject(modelComponent, testCase)
        for (const d of list) model.append(d)
        return model
    }

    function days(device, n) {
        const list = []
        for (let i = 0; i < n; ++i) list.push({ device: device, day: "2026-12-" + String(27 - i).padStart(2, "0"), count: 10 + i })
        return list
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
        root.historyRows = null
        root.historyLoading = false
        root.historyLoaded = false
    }

    function makePage() {
        const page = harness.show(6)
        verify(page)
        waitForRendering(page)
        return page
    }

    function present(page, slot) {
        const s = findChild(page, slot)
        return s !== null && s.active === true
    }

    function test_states_data() {
        // loading notice, empty text, list, filler (the intro is always there)
        return [
            { tag: "loading", loading: true, loaded: false, count: 3, expect: [true, false, false, true] },
            { tag: "loading, unset model", loading: true, loaded: false, count: -1, expect: [true, false, false, true] },
            { tag: "loaded, none", loading: false, loaded: true, count: 0, expect: [false, true, false, true] },
            { tag: "loaded, unset model", loading: false, loaded: true, count: -1, expect: [false, true, false, true] },
            { tag: "rows", loading: false, loaded: true, count: 3, expect: [false, false, true, false] },
            { tag: "failed reload keeps rows", loading: false, loaded: false, count: 3, expect: [false, false, true, false] },
            { tag: "failed, never set", loading: false, loaded: false, count: -1, expect: [false, false, false, true] },
            { tag: "failed, no rows", loading: false, loaded: false, count: 0, expect: [false, false, false, true] },
        ]
    }

    function test_states(data) {
        root.historyRows = data.count < 0 ? null : rows(days("书房电脑", data.count))
        root.historyLoading = data.loading
        root.historyLoaded = data.loaded
        const page = makePage()
        const intro = findChild(page, "account.history.intro")
        compare(intro.text, "云端每天为每台设备保存一份命令快照。选择一天，可以把那天的命令恢复到这台电脑。")
        compare(intro.y, 0)
        compare([present(page, "account.history.loadingSlot"), present(page, "account.history.emptySlot"),
                 present(page, "account.history.listSlot"), findChild(page, "account.history.filler").visible], data.expect)
        const below = intro.height + 8
        if (data.expect[0]) {
            compare(findChild(page, "account.history.loading").message, "正在读取历史版本…")
            compare(findChild(page, "account.history.loadingSlot").y, below)
        }
        if (data.expect[1]) {
            compare(findChild(page, "account.history.empty").text, "还没有历史版本。")
            compare(findChild(page, "account.history.emptySlot").y, below)
        }
        if (data.expect[2]) {
            const list = findChild(page, "account.history.listSlot")
            compare(list.y, below)
            compare(list.y + list.height, page.height)
        }
    }

    function test_rows_show_day_device_and_count_with_ids_by_position() {
        root.historyRows = rows([{ device: "书房电脑", day: "2026-12-27", count: 120 },
                                 { device: "笔记本", day: "2026-12-26", count: 0 }])
        root.historyLoaded = true
        const page = makePage()
        const r0 = findChild(page, "account.history.row.0")
        const r1 = findChild(page, "account.history.row.1")
        verify(r0 && r1)
        waitForRendering(r1)
        compare(findChild(r0, "day").text, "2026-12-27")
        compare(findChild(r0, "count").text, "书房电脑 · 120 条命令")
        compare(findChild(r1, "count").text, "笔记本 · 0 条命令")
        compare(r0.Accessible.name, "书房电脑 2026-12-27")
        compare(r1.Accessible.name, "笔记本 2026-12-26")
        verify(buttonById(r1, "account.history.restore.1"))
        for (const r of [r0, r1]) verify(r.height >= 52)
        compare(r1.y - (r0.y + r0.height), 8)
        // The button sits centred beside the texts, 28 px high.
        const button = buttonById(r0, "account.history.restore.0")
        compare(button.height, 28)
        const area = findChild(r0, "buttonArea")
        compare(button.y, Math.max(0, (r0.height - 24 - 28) / 2))
        compare(area.x + area.width, r0.width - 24)
    }

    function test_a_long_device_name_elides_the_count_line_and_never_the_day() {
        const longName = "名字" + "特别".repeat(40) + "长的电脑"
        root.historyRows = rows([{ device: longName, day: "2026-12-27", count: 5 }])
        root.historyLoaded = true
        const page = makePage()
        const row = findChild(page, "account.history.row.0")
        waitForRendering(row)
        const day = findChild(row, "day")
        const count = findChild(row, "count")
        verify(count.truncated)
        verify(!day.truncated)
        verify(day.width >= day.implicitWidth)
        const button = buttonById(row, "account.history.restore.0")
        compare(button.width, button.implicitWidth)
    }

    function test_restore_by_click_and_keys_hands_over_the_row_position() {
        root.historyRows = rows(days("书房电脑", 13))
        root.historyLoaded = true
        const page = makePage()
        const list = findChild(page, "account.history.list.view")
        // Rows settle their heights as they are built; scroll again once they have.
        list.positionViewAtIndex(12, ListView.End)
        tryVerify(() => buttonById(page, "account.history.restore.12") !== null)
        waitForRendering(list)
        list.positionViewAtIndex(12, ListView.End)
        const button = buttonById(page, "account.history.restore.12")
        waitForRendering(button)
        mouseClick(button)
        compare(harness.calls, ["restoreHistoryVersion(12)"])
        verify(!findChild(button, "focusArea").activeFocus)
        harness.calls = []
        findChild(button, "focusArea").forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Space)
        keyClick(Qt.Key_Return)
        keyClick(Qt.Key_X)
        compare(harness.calls, ["restoreHistoryVersion(12)", "restoreHistoryVersion(12)"])
    }

    function test_busy_dims_the_restore_buttons_and_ignores_them() {
        root.historyRows = rows(days("书房电脑", 2))
        root.historyLoaded = true
        root.busy = true
        const page = makePage()
        const button = buttonById(page, "account.history.restore.0")
        waitForRendering(button)
        compare(button.opacity, 0.42)
        verify(!findChild(button, "focusArea").enabled)
        mouseClick(button)
        compare(harness.calls, [])
        root.busy = false
        compare(button.opacity, 1)
        mouseClick(button)
        compare(harness.calls, ["restoreHistoryVersion(0)"])
    }

    function test_scheme_switch_recolours_rows_and_texts() {
        root.historyRows = rows(days("书房电脑", 1))
        root.historyLoaded = true
        const page = makePage()
        const row = findChild(page, "account.history.row.0")
        const intro = findChild(page, "account.history.intro")
        compare(String(row.color), "#ffffff")
        compare(String(intro.color), "#4a5463")
        Theme.dark = true
        compare(String(row.color), "#1e2128")
        compare(String(findChild(row, "day").color), "#eef1f6")
        compare(String(findChild(row, "count").color), "#8a93a3")
        compare(String(intro.color), "#b4bcc9")
    }
}
