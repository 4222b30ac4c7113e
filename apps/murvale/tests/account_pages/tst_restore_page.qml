import QtQuick
import QtTest
import Murvale
import "../qml"

// The restore page against a stand-in window root: what each step shows, when next acts, the
// step-2 questions, the source and version rows, and the cards' input and accessibility.
StrictTestCase {
    id: testCase
    name: "RestorePage"
    width: 760
    height: 560

    PageFinder { id: finder }
    Component { id: rootComponent; AccountPagesTestRoot { width: 720; height: 480 } }
    Component { id: pageComponent; RestorePage { width: 720; height: 480 } }

    property var root: null
    property var page: null

    readonly property var sources: [
        { name: "办公室（本机）", platform: "Windows", lastSync: "最后同步 3 分钟前", count: 42, windows: true },
        { name: "MacBook", platform: "macOS", lastSync: "最后同步 刚刚", count: 7, windows: false },
        { name: "旧电脑", platform: "", lastSync: "还没有同步", count: 0, windows: false },
    ]
    readonly property var versions: [
        { label: "最新状态", count: 42 },
        { label: "3 月 5 日", count: 40 },
        { label: "3 月 4 日", count: -1 },
    ]

    function setUp() {
        root = createTemporaryObject(rootComponent, testCase)
        page = createTemporaryObject(pageComponent, root, { account: root })
    }

    function find(name) { return finder.find(page, name) }

    // The account button whose face carries the accessible id.
    function button(name) {
        const face = find(name)
        return face ? face.parent : null
    }

    // The footer is laid out on the next polish: next at the right end, back 8 px before it.
    function footerSettled() {
        const next = button("account.restore.next")
        const back = button("account.restore.back")
        tryVerify(() => next.mapToItem(page, 0, 0).x + next.width === page.width &&
                        (!back || back.mapToItem(page, 0, 0).x + back.width + 8 === next.mapToItem(page, 0, 0).x))
    }

    function fill() {
        for (const s of sources) root.restoreSources.append(s)
        for (const v of versions) root.restoreVersions.append(v)
    }

    function texts() {
        const out = []
        const walk = item => {
            if (!item || item.visible === false) return
            if (item.text !== undefined && item.Accessible.role === Accessible.StaticText && item.text !== "")
                out.push(item.text)
            for (let i = 0; i < item.children.length; ++i) walk(item.children[i])
        }
        walk(find("restoreContent"))
        return out
    }

    function test_blocks_per_step_data() {
        return [
            { tag: "0 without rows", step: 0, rows: false, loading: false,
              ids: [], shown: ["选择要恢复的设备", "云端还没有可恢复的设备。"], back: false, label: "下一步" },
            { tag: "0 while reading", step: 0, rows: false, loading: true,
              ids: ["account.restore.loading"], shown: ["选择要恢复的设备"], back: false, label: "下一步" },
            { tag: "0 with rows", step: 0, rows: true, loading: false,
              ids: ["account.restore.source.0", "account.restore.source.2"], shown: ["选择要恢复的设备"], back: false, label: "下一步" },
            { tag: "1", step: 1, rows: true, loading: false,
              ids: ["account.restore.version.0", "account.restore.version.2"], shown: ["选择版本"], back: true, label: "下一步" },
            { tag: "2", step: 2, rows: true, loading: false,
              ids: ["account.restore.mode.copy"], shown: ["选择恢复方式"], back: true, label: "检查并恢复" },
        ]
    }

    function test_blocks_per_step(data) {
        if (data.rows) fill()
        root.restoreSourcesLoading = data.loading
        root.restoreStep = data.step
        const all = ["account.restore.loading", "account.restore.source.0", "account.restore.source.2",
                     "account.restore.version.0", "account.restore.version.2", "account.restore.mode.copy"]
        compare(finder.present(page, all), data.ids)
        const shown = texts()
        for (const t of data.shown) verify(shown.indexOf(t) >= 0, t)
        for (const t of ["选择要恢复的设备", "选择版本", "选择恢复方式", "云端还没有可恢复的设备。"])
            if (data.shown.indexOf(t) < 0) verify(shown.indexOf(t) < 0, t)
        compare(button("account.restore.back") !== null, data.back)
        const next = button("account.restore.next")
        compare(next.text, data.label)
        compare(next.face.Accessible.name, data.label)
        compare(next.style, "primary")
        if (data.back) compare([button("account.restore.back").style, button("account.restore.back").text], ["link", "上一步"])
        if (data.loading) compare(find("account.restore.loading").Accessible.name, "正在读取设备…")
        // Step names and the current step.
        compare([find("step0").text, find("step1").text, find("step2").text], ["1 选来源", "2 选版本", "3 选方式"])
        compare(find("step" + data.step).tone, ToneKind.Accent)
        // Footer at the right end: back, then next.
        footerSettled()
    }

    function test_loading_then_empty() {
        root.restoreSourcesLoading = true
        compare(find("empty"), null)
        root.restoreSourcesLoading = false
        verify(find("empty") !== null)
        compare(find("account.restore.loading"), null)
        fill()
        compare(find("empty"), null)
    }

    function test_next_enabled_data() {
        return [
            { tag: "0 none", step: 0, busy: false, source: -1, version: -1, enabled: false },
            { tag: "0 chosen", step: 0, busy: false, source: 0, version: -1, enabled: true },
            { tag: "0 chosen busy", step: 0, busy: true, source: 0, version: -1, enabled: false },
            { tag: "1 none", step: 1, busy: false, source: 0, version: -1, enabled: false },
            { tag: "1 chosen", step: 1, busy: false, source: 0, version: 1, enabled: true },
            { tag: "1 chosen busy", step: 1, busy: true, source: 0, version: 1, enabled: false },
            { tag: "2", step: 2, busy: false, source: -1, version: -1, enabled: true },
            { tag: "2 busy", step: 2, busy: true, source: 0, version: 0, enabled: false },
        ]
    }

    function test_next_enabled(data) {
        fill()
        root.restoreStep = data.step
        root.restoreSourceIndex = data.source
        root.restoreVersionIndex = data.version
        root.busy = data.busy
        compare(page.nextEnabled, data.enabled)
        const next = button("account.restore.next")
        footerSettled()
        compare(next.active, data.enabled)
        compare(next.opacity, data.enabled ? 1 : 0.42)
        mouseClick(next)
        next.face.Accessible.pressAction()
        compare(root.calls, data.enabled ? ["advanceRestore", "advanceRestore"] : [])
        const back = button("account.restore.back")
        if (back) {
            mouseClick(back)
            compare(root.calls.filter(c => c === "restoreStepBack").length, data.busy ? 0 : 1)
        }
    }

    function test_next_keys() {
        root.restoreSourceIndex = 0
        const next = button("account.restore.next")
        next.takeFocus()
        keyClick(Qt.Key_A)
        compare(root.calls, [])
        keyClick(Qt.Key_Space)
        keyClick(Qt.Key_Return)
        compare(root.calls, ["advanceRestore", "advanceRestore"])
    }

    function test_mode_step_presence_data() {
        return [
            { tag: "identity, empty library", needs: false, local: 0,
              ids: ["emptyLibraryNote"] },
            { tag: "no identity, empty library", needs: true, local: 0,
              ids: ["modeHeading", "account.restore.mode.takeover", "account.restore.mode.copy"] },
            { tag: "identity, library", needs: false, local: 35,
              ids: ["applyHeading", "account.restore.apply.replace", "account.restore.apply.merge"] },
            { tag: "no identity, library", needs: true, local: 1,
              ids: ["modeHeading", "account.restore.mode.takeover", "account.restore.mode.copy",
                    "applyHeading", "account.restore.apply.replace", "account.restore.apply.merge"] },
        ]
    }

    function test_mode_step_presence(data) {
        root.restoreNeedsIdentity = data.needs
        root.localCommandCount = data.local
        root.restoreVersionLabel = "从「办公室」3 月 5 日的版本恢复 42 条命令。"
        root.restoreStep = 2
        const all = ["modeHeading", "account.restore.mode.takeover", "account.restore.mode.copy", "applyHeading",
                     "account.restore.apply.replace", "account.restore.apply.merge", "emptyLibraryNote"]
        compare(finder.present(page, all), data.ids)
        const summary = find("account.restore.summary")
        compare(summary.text, "从「办公室」3 月 5 日的版本恢复 42 条命令。")
        compare(summary.Accessible.name, summary.text)
        if (data.local > 0) compare(find("applyHeading").text, "本机现有的 " + data.local + " 条命令")
        if (data.ids.indexOf("emptyLibraryNote") >= 0)
            compare(find("emptyLibraryNote").text, "本机还没有命令，云端的命令会直接加入。")
        // The two questions stand 20 px apart: the 4 px gap and two gaps of 8.
        const gap = find("questionGap")
        compare(gap.visible, data.needs && data.local > 0)
        if (gap.visible) {
            const copy = find("account.restore.mode.copy")
            const heading = find("applyHeading")
            tryCompare(gap, "height", 4)
            tryVerify(() => heading.mapToItem(page, 0, 0).y - (copy.mapToItem(page, 0, 0).y + copy.height) === 20)
        }
        // An empty summary takes no row.
        root.restoreVersionLabel = ""
        compare(find("account.restore.summary"), null)
    }

    function test_mode_cards_by_click() {
        root.localCommandCount = 3
        root.restoreTakeover = true
        root.restoreReplaceAll = false
        root.restoreStep = 2
        const takeover = find("account.restore.mode.takeover")
        const copy = find("account.restore.mode.copy")
        const replace = find("account.restore.apply.replace")
        const merge = find("account.restore.apply.merge")
        compare([takeover.Accessible.checked, copy.Accessible.checked], [true, false])
        mouseClick(copy)
        compare(root.restoreTakeover, false)
        compare([takeover.Accessible.checked, copy.Accessible.checked], [false, true])
        verify(copy.activeFocus)
        // The pairs are independent.
        compare(root.restoreReplaceAll, false)
        mouseClick(replace)
        compare([root.restoreReplaceAll, root.restoreTakeover], [true, false])
        compare([replace.selected, merge.selected], [true, false])
        // Choosing the selected card again changes nothing.
        mouseClick(replace)
        compare(root.restoreReplaceAll, true)
        compare(takeover.accessibleLabel, "重装前的那台，沿用它的设备身份，以后继续同步到同一个设备空间。")
        compare(merge.accessibleLabel, "合并，保留本机命令，把云端的命令加进来，别名冲突逐条处理。")
        compare(takeover.Accessible.role, Accessible.RadioButton)
        // Keys: Tab on, Space chooses; the root's answers go through no callback.
        replace.forceActiveFocus()
        keyClick(Qt.Key_Tab)
        verify(merge.activeFocus)
        keyClick(Qt.Key_Space)
        compare(root.restoreReplaceAll, false)
        compare(root.calls, [])
    }

    function test_other_platform_data() {
        return [
            { tag: "windows", foreign: false, busy: false, enabled: [true, true, true, true] },
            { tag: "other platform", foreign: true, busy: false, enabled: [false, true, false, true] },
            { tag: "busy", foreign: false, busy: true, enabled: [false, false, false, false] },
        ]
    }

    function test_other_platform(data) {
        root.localCommandCount = 3
        root.restoreTakeover = false
        root.restoreReplaceAll = false
        root.restoreSourceForeign = data.foreign
        root.restoreSourceNote = data.foreign ? "其他平台的设备只能浏览并挑选可用的命令，不能整体恢复。" : ""
        root.busy = data.busy
        root.restoreStep = 2
        const ids = ["account.restore.mode.takeover", "account.restore.mode.copy",
                     "account.restore.apply.replace", "account.restore.apply.merge"]
        const cards = ids.map(find)
        compare(cards.map(c => c.enabled), data.enabled)
        compare(cards.map(c => c.opacity), data.enabled.map(e => e ? 1 : 0.42))
        for (const c of cards) {
            mouseClick(c)
            c.Accessible.pressAction()
        }
        // Only the enabled cards wrote their answer; the last enabled of each pair wins.
        compare(root.restoreTakeover, false)
        compare(root.restoreReplaceAll, false)
        if (data.enabled[0]) {
            mouseClick(cards[0])
            compare(root.restoreTakeover, true)
        }
        const notice = find("notice")
        compare(notice !== null, data.foreign)
        if (notice) {
            compare(notice.text, "其他平台的设备只能浏览并挑选可用的命令，不能整体恢复。")
            compare(String(notice.color), "#9a5b00")
            compare(notice.font.pixelSize, 12)
            // Between the step indicator and the content.
            verify(notice.mapToItem(page, 0, 0).y < find("restoreContent").y)
            root.restoreSourceNote = ""
            compare(find("notice"), null)
        }
    }

    function test_source_rows() {
        fill()
        const rows = [0, 1, 2].map(i => find("account.restore.source." + i))
        compare(rows.map(r => r.title), ["办公室（本机）", "MacBook", "旧电脑"])
        compare(rows.map(r => r.description), ["最后同步 3 分钟前 · 42 条", "只能浏览并挑选可用的命令 · 7 条",
                                               "只能浏览并挑选可用的命令 · 0 条"])
        compare(rows[0].Accessible.name, "办公室（本机），最后同步 3 分钟前 · 42 条")
        compare(rows.map(r => finder.find(r, "badge") ? finder.find(r, "badge").text : ""), ["Windows", "macOS", ""])
        compare(finder.find(rows[0], "badge").tone, ToneKind.Neutral)
        // Without a badge the texts reach the right padding.
        compare(finder.find(rows[2], "texts").width, rows[2].width - 52)
        verify(finder.find(rows[0], "texts").width < rows[0].width - 52 - 12)
        // A click raises the callback; the mark follows only the root's index.
        mouseClick(rows[1])
        compare(root.calls, ["selectRestoreSource 1"])
        compare(rows[1].selected, false)
        verify(rows[1].activeFocus)
        root.restoreSourceIndex = 1
        compare(rows.map(r => r.selected), [false, true, false])
        compare(rows[1].Accessible.checked, true)
        mouseClick(rows[1])
        compare(root.calls, ["selectRestoreSource 1", "selectRestoreSource 1"])
        // Keys: Tab to the next row, Enter chooses, a letter passes.
        keyClick(Qt.Key_Tab)
        verify(rows[2].activeFocus)
        keyClick(Qt.Key_A)
        keyClick(Qt.Key_Return)
        compare(root.calls[2], "selectRestoreSource 2")
        compare(root.calls.length, 3)
        // Busy: dimmed and inert.
        root.busy = true
        mouseClick(rows[0])
        rows[0].Accessible.pressAction()
        compare(root.calls.length, 3)
        compare(rows[0].opacity, 0.42)
        verify(rows[1].selected)
    }

    function test_version_rows() {
        fill()
        root.restoreStep = 1
        root.restoreVersionIndex = 0
        const rows = [0, 1, 2].map(i => find("account.restore.version." + i))
        compare(rows.map(r => r.title), ["最新状态", "3 月 5 日", "3 月 4 日"])
        compare(rows.map(r => r.description), ["42 条命令", "40 条命令", ""])
        compare(rows.map(r => r.Accessible.name), ["最新状态，42 条命令", "3 月 5 日，40 条命令", "3 月 4 日"])
        compare(finder.find(rows[2], "description"), null)
        compare(rows.map(r => r.selected), [true, false, false])
        mouseClick(rows[2])
        compare(root.calls, ["setRestoreChoice 2"])
        // Back and forth rebuilds the list from the root.
        root.restoreStep = 0
        root.restoreStep = 1
        compare(find("account.restore.version.0").selected, true)
    }

    function test_content_scrolls_and_keeps_50_px() {
        for (let i = 0; i < 20; ++i)
            root.restoreSources.append({ name: "设备 " + i, platform: "Windows", lastSync: "刚刚", count: i, windows: true })
        const content = find("restoreContent")
        tryVerify(() => content.height > 50 && content.contentHeight > content.height)
        const next = button("account.restore.next")
        // Footer and step indicator stay put while the content scrolls.
        compare(next.mapToItem(page, 0, 0).y + next.height, page.height)
        // The page asks the window only for its fixed parts and 50 px of content.
        tryCompare(page, "implicitHeight", 22 + 12 + 50 + 12 + 34)
        page.height = 120
        tryVerify(() => content.height >= 50)
        compare(content.height, 50)
    }
}
