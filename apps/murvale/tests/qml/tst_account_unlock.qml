import QtQuick
import QtTest
import Murvale

// The unlock page hosted in a stand-in of the account window root: form or choice, the title and
// link by mode, submit enabling by the current mode's secret, Enter in both inputs, the secrets
// kept across switches, the inputs' echo and font, the choice's labels, note and actions, busy.
StrictTestCase {
    id: testCase
    name: "AccountUnlock"
    width: 760
    height: 560

    Component { id: windowComponent; AccountWindow {} }
    // The page on its own at a given width, reading the same window state.
    Component { id: pageComponent; UnlockPage {} }

    property var win: null
    property var root: null
    property var page: null

    SignalSpy { id: unlockSpy; signalName: "unlockCloudData" }
    SignalSpy { id: restoreSpy; signalName: "openRestorePage" }
    SignalSpy { id: startSpy; signalName: "registerThisComputer" }

    function setUp() {
        win = createTemporaryObject(windowComponent, testCase)
        root = win.account
        // Only this branch's page files are in the program.
        root.pageAvailable = [true, false, true]
        win.show()
        win.requestActivate()
        tryVerify(() => win.active)
        showPage(2)
        for (const spy of [unlockSpy, restoreSpy, startSpy]) {
            spy.target = root
            spy.clear()
        }
    }

    // The element of an id while it is part of the page: a part that went away may linger as an
    // object for a moment, but it has left the item tree.
    // The window's page area rebuilds the page on every switch.
    function showPage(number) {
        root.page = number
        page = root.pageItem
        verify(page !== null)
        compare(page.account, root)
    }

    function find(id, within) {
        const top = within || page
        const item = findChild(top, id)
        for (let p = item; p; p = p.parent) if (p === top) return item
        return null
    }

    function button(id) {
        const body = find(id)
        return body ? body.parent : null
    }

    function field(id) { return find(id) }

    function typeText(text) {
        for (const c of text) keyClick(c)
    }

    function test_form_or_choice() {
        verify(find("unlockTitle") !== null)
        compare(find("choiceHeading"), null)
        root.unlockChoicePending = true
        compare(find("unlockTitle"), null)
        const heading = find("choiceHeading")
        compare(heading.text, "已解锁。这台电脑要怎么开始？")
        // The choice takes the form's place at the top of the page.
        compare(heading.mapToItem(page, 0, 0).y, 0)
        root.unlockChoicePending = false
        verify(find("account.unlock.submit") !== null)
    }

    function test_mode_texts_data() {
        return [
            { tag: "password", recovery: false, title: "输入加密密码以继续同步", link: "忘记了？用恢复密钥解锁 ›",
              present: "account.unlock.password", absent: "account.unlock.recovery-key" },
            { tag: "recovery key", recovery: true, title: "输入恢复密钥以继续同步", link: "用加密密码解锁 ›",
              present: "account.unlock.recovery-key", absent: "account.unlock.password" },
        ]
    }

    function test_mode_texts(data) {
        root.unlockUseRecoveryKey = data.recovery
        const title = find("unlockTitle")
        compare(title.text, data.title)
        compare(title.Accessible.name, data.title)
        compare([title.font.pixelSize, title.font.weight, String(title.color)], [15, 600, "#151a22"])
        const link = button("account.unlock.use-recovery")
        compare(link.text, data.link)
        compare(find("account.unlock.use-recovery").Accessible.name, data.link)
        compare(find("label", link).text, data.link)
        verify(field(data.present) !== null)
        compare(field(data.absent), null)
        compare(find("unlockExplanation").text,
                "这个账户的云端数据已经加密。加密密码是你在第一台电脑上开通同步时设置的。")
    }

    function test_submit_enabling_data() {
        return [
            { tag: "password mode, nothing", recovery: false, password: "", key: "", busy: false, enabled: false },
            { tag: "password mode, password", recovery: false, password: "p", key: "", busy: false, enabled: true },
            { tag: "password mode, key only", recovery: false, password: "", key: "K", busy: false, enabled: false },
            { tag: "password mode, busy", recovery: false, password: "p", key: "", busy: true, enabled: false },
            { tag: "key mode, nothing", recovery: true, password: "", key: "", busy: false, enabled: false },
            { tag: "key mode, password only", recovery: true, password: "p", key: "", busy: false, enabled: false },
            { tag: "key mode, key", recovery: true, password: "", key: "K", busy: false, enabled: true },
            { tag: "key mode, busy", recovery: true, password: "p", key: "K", busy: true, enabled: false },
        ]
    }

    function test_submit_enabling(data) {
        Object.assign(root, { unlockUseRecoveryKey: data.recovery, unlockPassword: data.password,
                              unlockRecoveryKey: data.key, busy: data.busy })
        const submit = button("account.unlock.submit")
        compare([submit.active, submit.opacity], [data.enabled, data.enabled ? 1 : 0.42])
        compare(find("focusArea", submit).enabled, data.enabled)
        mouseClick(submit)
        find("account.unlock.submit").Accessible.pressAction()
        compare(unlockSpy.count, data.enabled ? 2 : 0)
        // Hover counts only while enabled.
        mouseMove(submit)
        const body = find("account.unlock.submit")
        if (data.enabled) tryVerify(() => String(body.color) === "#1f56e0")
        else compare(String(body.color), "#2f6bff")
        compare(field(data.recovery ? "account.unlock.recovery-key" : "account.unlock.password").enabled, !data.busy)
    }

    function test_switch_link() {
        const link = button("account.unlock.use-recovery")
        mouseClick(link)
        compare(root.unlockUseRecoveryKey, true)
        compare(find("unlockTitle").text, "输入恢复密钥以继续同步")
        find("account.unlock.use-recovery").Accessible.pressAction()
        compare(root.unlockUseRecoveryKey, false)
        root.busy = true
        compare([link.active, link.opacity], [false, 0.42])
        mouseClick(link)
        find("account.unlock.use-recovery").Accessible.pressAction()
        compare(root.unlockUseRecoveryKey, false)
    }

    function test_enter_raises_once_data() {
        return [
            { tag: "empty password", recovery: false, values: {}, input: "account.unlock.password", key: Qt.Key_Return },
            { tag: "password, keypad Enter", recovery: false, values: { unlockPassword: "p" }, input: "account.unlock.password", key: Qt.Key_Enter },
            { tag: "empty key", recovery: true, values: {}, input: "account.unlock.recovery-key", key: Qt.Key_Return },
            { tag: "key, keypad Enter", recovery: true, values: { unlockRecoveryKey: "K" }, input: "account.unlock.recovery-key", key: Qt.Key_Enter },
        ]
    }

    function test_enter_raises_once(data) {
        root.unlockUseRecoveryKey = data.recovery
        Object.assign(root, data.values)
        const input = field(data.input)
        input.forceActiveFocus()
        keyClick(data.key)
        compare(unlockSpy.count, 1)
    }

    function test_inputs_echo_and_font() {
        const password = field("account.unlock.password")
        compare(password.echoMode, TextInput.Password)
        compare(password.Accessible.name, "加密密码")
        compare(password.Accessible.name, "加密密码")
        root.unlockUseRecoveryKey = true
        const key = field("account.unlock.recovery-key")
        compare(key.echoMode, TextInput.Normal)
        compare(key.font.family, Theme.fontFamilyMono)
        verifyOneAdvance(key.font)
        compare(key.Accessible.name, "恢复密钥")
        tryCompare(key, "width", 720 - 84)
        compare(key.x, 84)
        verify(key.height >= 32)
    }

    function test_secrets_kept_across_switches() {
        field("account.unlock.password").forceActiveFocus()
        typeText("first")
        compare(root.unlockPassword, "first")
        mouseClick(button("account.unlock.use-recovery"))
        // No focus moves into the new field by itself.
        verify(!field("account.unlock.recovery-key").activeFocus)
        field("account.unlock.recovery-key").forceActiveFocus()
        typeText("ABCD-1234")
        compare(root.unlockRecoveryKey, "ABCD-1234")
        mouseClick(button("account.unlock.use-recovery"))
        compare(field("account.unlock.password").text, "first")
        mouseClick(button("account.unlock.use-recovery"))
        compare(field("account.unlock.recovery-key").text, "ABCD-1234")
        // The controller's clearing after an unlock shows at once.
        root.unlockRecoveryKey = ""
        compare(field("account.unlock.recovery-key").text, "")
    }

    function test_busy_keeps_the_text() {
        root.unlockPassword = "kept"
        root.busy = true
        compare(field("account.unlock.password").enabled, false)
        root.busy = false
        compare(field("account.unlock.password").enabled, true)
        compare(field("account.unlock.password").text, "kept")
    }

    function test_buttons_keys_and_focus() {
        root.unlockPassword = "p"
        const submit = button("account.unlock.submit")
        const link = button("account.unlock.use-recovery")
        mouseClick(submit)
        compare(unlockSpy.count, 1)
        verify(!submit.keyboardFocus)
        field("account.unlock.password").forceActiveFocus()
        keyClick(Qt.Key_Tab)
        verify(submit.keyboardFocus)
        const ring = find("focusRing", submit)
        verify(ring.item !== null)
        compare([ring.x, ring.y, ring.width, ring.height], [-3, -3, submit.width + 6, 40])
        keyClick(Qt.Key_Space)
        keyClick(Qt.Key_Return)
        compare(unlockSpy.count, 3)
        keyClick(Qt.Key_Tab)
        verify(link.keyboardFocus)
        compare(find("focusRing", submit).item, null)
        keyClick(Qt.Key_Return)
        compare(root.unlockUseRecoveryKey, true)
        // The empty recovery key leaves the submit button off: Tab does not stop on it.
        field("account.unlock.recovery-key").forceActiveFocus()
        keyClick(Qt.Key_Tab)
        verify(!submit.keyboardFocus)
        verify(link.keyboardFocus)
    }

    function test_button_row_layout() {
        const submit = button("account.unlock.submit")
        const link = button("account.unlock.use-recovery")
        compare(submit.mapToItem(page, 0, 0).x, 84)
        compare(submit.width, 64)
        compare(link.mapToItem(page, 0, 0).x, 84 + 64 + 8)
        verify(Math.abs(link.width - Math.max(64, find("label", link).implicitWidth + 28)) < 1)
        const before = link.width
        root.unlockUseRecoveryKey = true
        tryVerify(() => link.width < before)
        compare([submit.height, link.height], [34, 34])
    }

    function test_choice_labels_data() {
        return [
            { tag: "new computer", paused: false, start: "全新开始" },
            { tag: "synced here before", paused: true, start: "重新开通同步" },
        ]
    }

    function test_choice_labels(data) {
        Object.assign(root, { unlockChoicePending: true, syncPausedHere: data.paused })
        const start = button("account.unlock.fresh")
        compare(start.text, data.start)
        compare(find("account.unlock.fresh").Accessible.name, data.start)
        compare(find("label", start).text, data.start)
        const restore = button("account.unlock.restore")
        compare(find("account.unlock.restore").Accessible.name, "从某台设备恢复")
        compare(String(find("icon", restore).color), "#ffffff")
        compare(String(find("label", restore).color), "#ffffff")
        // It switches in place when the root changes while the choice shows.
        root.syncPausedHere = !data.paused
        compare(find("label", start).text, data.paused ? "全新开始" : "重新开通同步")
    }

    function test_choice_note_data() {
        return [
            { tag: "no local commands", note: "" },
            { tag: "one", note: "本机已有 1 条命令，将保留并作为这台设备的命令上传。" },
            { tag: "1234 without separators", note: "本机已有 1234 条命令，将保留并作为这台设备的命令上传。" },
        ]
    }

    function test_choice_note(data) {
        Object.assign(root, { unlockChoicePending: true, existingCommandsNote: data.note })
        const note = find("account.unlock.note")
        const heading = find("choiceHeading")
        const row = find("choiceButtons")
        if (data.note === "") {
            compare(note, null)
            tryVerify(() => row.y === heading.y + heading.height + 12)
        } else {
            compare(note.text, data.note)
            compare(note.Accessible.name, data.note)
            compare([note.font.pixelSize, String(note.color)], [13, "#4a5463"])
            verify(note.height > 0)
            tryVerify(() => row.y === note.parent.y + note.parent.height + 12 && note.parent.y === heading.height + 12)
        }
    }

    function test_long_note_wraps_and_pushes_the_buttons() {
        Object.assign(root, { unlockChoicePending: true, existingCommandsNote: "本机已有 5 条命令，将保留并作为这台设备的命令上传。" })
        tryVerify(() => find("account.unlock.note") !== null)
        const y = find("choiceButtons").y
        // Narrower than the window allows: the page on its own, on the same state.
        page = createTemporaryObject(pageComponent, testCase, { account: root, width: 240 })
        tryVerify(() => find("choiceButtons") !== null && find("choiceButtons").y > y)
        compare(find("account.unlock.note").width, 240)
    }

    function test_choice_actions_data() {
        return [
            { tag: "restore", id: "account.unlock.restore", spy: "restore" },
            { tag: "start", id: "account.unlock.fresh", spy: "start" },
        ]
    }

    function test_choice_actions(data) {
        root.unlockChoicePending = true
        const b = button(data.id)
        const spy = data.spy === "restore" ? restoreSpy : startSpy
        const other = data.spy === "restore" ? startSpy : restoreSpy
        mouseClick(b)
        verify(!b.keyboardFocus)
        compare(find("focusRing", b).item, null)
        find(data.id).Accessible.pressAction()
        b.focusArea.forceActiveFocus()
        keyClick(Qt.Key_Space)
        keyClick(Qt.Key_Return)
        keyClick(Qt.Key_X)
        compare(spy.count, 4)
        compare(other.count, 0)
        root.busy = true
        compare([b.active, b.opacity], [false, 0.42])
        mouseClick(b)
        find(data.id).Accessible.pressAction()
        compare(spy.count, 4)
    }

    function test_choice_tab_and_rings() {
        root.unlockChoicePending = true
        const restore = button("account.unlock.restore")
        const start = button("account.unlock.fresh")
        const startBody = find("account.unlock.fresh")
        compare([startBody.border.width, String(startBody.border.color)], [1, "#c3c9d2"])
        compare(find("account.unlock.restore").border.width, 0)
        restore.focusArea.forceActiveFocus()
        verify(find("focusRing", restore).item !== null)
        keyClick(Qt.Key_Tab)
        verify(start.keyboardFocus)
        compare(find("focusRing", restore).item, null)
        const ring = find("focusRing", start)
        compare([ring.x, ring.y, ring.width, ring.height, String(ring.item.border.color)], [-3, -3, start.width + 6, 40, "#2f6bff"])
        compare(String(startBody.border.color), "#2f6bff")
        Theme.dark = true
        compare(String(ring.item.border.color), "#7aa7ff")
        compare(String(find("label", start).color), "#eef1f6")
        compare(String(find("label", restore).color), "#ffffff")
    }
}
