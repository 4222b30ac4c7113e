import QtQuick
import QtTest
import Murvale
import "../qml"

// The encryption setup page against a stand-in window root: blocks and buttons per step and mode,
// Enter rules, the strength badge, the inputs bound to the root, save and copy.
StrictTestCase {
    id: testCase
    name: "SetupPage"
    width: 760
    height: 560

    readonly property string key: "7K3M-Q9XA-2B4C-D5EF-G6HJ-K8MN-P0RS-TVWZ"
    readonly property var blockIds: ["account.setup.password", "account.setup.recovery-key",
                                     "account.setup.confirm-1", "account.setup.device-name"]

    PageFinder { id: finder }
    Component { id: rootComponent; AccountPagesTestRoot { width: 720; height: 500 } }
    Component { id: pageComponent; SetupPage { width: 720 } }

    property var root: null
    property var page: null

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

    function actionCalls() { return root.calls.filter(c => c !== "updatePasswordStrength") }

    function stepPills() {
        const out = []
        for (let i = 0; finder.find(page, "step" + i); ++i) {
            const pill = finder.find(page, "step" + i)
            out.push(pill.text + "/" + pill.tone)
        }
        return out
    }

    function test_blocks_and_buttons_data() {
        return [
            { tag: "0", step: 0, replacing: false, block: 0, button: "account.setup.next", label: "下一步",
              pills: ["1 设置加密密码/5", "2 保存恢复密钥/0", "3 确认/0", "4 设备名称/0"] },
            { tag: "1", step: 1, replacing: false, block: 1, button: "account.setup.next", label: "下一步",
              pills: ["1 设置加密密码/2", "2 保存恢复密钥/5", "3 确认/0", "4 设备名称/0"] },
            { tag: "2", step: 2, replacing: false, block: 2, button: "account.setup.next", label: "下一步",
              pills: ["1 设置加密密码/2", "2 保存恢复密钥/2", "3 确认/5", "4 设备名称/0"] },
            { tag: "3", step: 3, replacing: false, block: 3, button: "account.setup.finish", label: "完成并开始同步",
              pills: ["1 设置加密密码/2", "2 保存恢复密钥/2", "3 确认/2", "4 设备名称/5"] },
            { tag: "replacing 1", step: 1, replacing: true, block: 1, button: "account.setup.next", label: "下一步",
              pills: ["1 保存恢复密钥/5", "2 确认/0"] },
            { tag: "replacing 2", step: 2, replacing: true, block: 2, button: "account.setup.finish",
              label: "确认并替换旧恢复密钥", pills: ["1 保存恢复密钥/2", "2 确认/5"] },
        ]
    }

    function test_blocks_and_buttons(data) {
        root.regeneratingKey = data.replacing
        root.setupStep = data.step
        compare(finder.present(page, blockIds), [blockIds[data.block]])
        compare(finder.present(page, ["account.setup.next", "account.setup.finish"]), [data.button])
        const shown = button(data.button)
        compare(shown.text, data.label)
        compare(shown.face.Accessible.name, data.label)
        compare(shown.style, "primary")
        compare(stepPills(), data.pills)
        // Step indicator on top, the block, the button row at the right end.
        const row = find("buttonRow")
        compare(row.x + row.width, page.width)
        verify(row.y > find(blockIds[data.block]).mapToItem(page, 0, 0).y)
    }

    function test_buttons_raise_their_callback_data() {
        return [
            { tag: "next at 0", step: 0, replacing: false, button: "account.setup.next", calls: ["advanceEncryptionSetup"] },
            { tag: "next at 1", step: 1, replacing: false, button: "account.setup.next", calls: ["advanceEncryptionSetup"] },
            { tag: "next at 2", step: 2, replacing: false, button: "account.setup.next", calls: ["advanceEncryptionSetup"] },
            { tag: "finish at 3", step: 3, replacing: false, button: "account.setup.finish", calls: ["finishEncryptionSetup"] },
            // The replacing finish checks the groups first; the controller finishes on a match.
            { tag: "replacing finish", step: 2, replacing: true, button: "account.setup.finish", calls: ["advanceEncryptionSetup"] },
        ]
    }

    function test_buttons_raise_their_callback(data) {
        root.regeneratingKey = data.replacing
        root.setupStep = data.step
        mouseClick(button(data.button))
        compare(actionCalls(), data.calls)
        root.busy = true
        mouseClick(button(data.button))
        compare(button(data.button).opacity, 0.42)
        compare(actionCalls(), data.calls)
    }

    function test_enter_rules_data() {
        return [
            { tag: "password", step: 0, input: "account.setup.password", calls: [] },
            { tag: "confirmation", step: 0, input: "account.setup.password-confirm", calls: ["advanceEncryptionSetup"] },
            { tag: "group 1", step: 2, input: "account.setup.confirm-1", calls: [] },
            { tag: "group 2", step: 2, input: "account.setup.confirm-2", calls: [] },
            { tag: "group 3", step: 2, input: "account.setup.confirm-3", calls: [] },
            { tag: "group 4", step: 2, input: "account.setup.confirm-4", calls: ["advanceEncryptionSetup"] },
            { tag: "group 4 replacing", step: 2, replacing: true, input: "account.setup.confirm-4", calls: ["advanceEncryptionSetup"] },
            { tag: "device name", step: 3, input: "account.setup.device-name", calls: ["finishEncryptionSetup"] },
        ]
    }

    function test_enter_rules(data) {
        root.regeneratingKey = data.replacing === true
        root.setupStep = data.step
        const input = find(data.input)
        input.forceActiveFocus()
        verify(input.activeFocus)
        keyClick(Qt.Key_Return)
        keyClick(Qt.Key_Enter)
        const twice = data.calls.concat(data.calls)
        compare(actionCalls(), twice)
    }

    function test_strength_badge_data() {
        return [
            { tag: "empty", text: "", tone: 0, badge: "" },
            { tag: "too short", text: "太短", tone: 4, badge: "强度：太短", colour: "#c4321f" },
            { tag: "weak", text: "弱", tone: 3, badge: "强度：弱", colour: "#9a5b00" },
            { tag: "medium", text: "中", tone: 1, badge: "强度：中", colour: "#1d64c8" },
            { tag: "fairly strong", text: "较强", tone: 2, badge: "强度：较强", colour: "#177a45" },
        ]
    }

    function test_strength_badge(data) {
        root.passwordStrengthText = data.text
        root.passwordStrengthTone = data.tone
        const badge = find("strength")
        if (data.badge === "") {
            compare(badge, null)
            return
        }
        compare(badge.text, data.badge)
        compare(badge.Accessible.name, data.badge)
        compare(String(finder.find(badge, "label").color), data.colour)
        compare(badge.height, 22)
        // After the input, centred in the row.
        const input = find("account.setup.password")
        const row = find("passwordRow")
        // Laid out on the next polish.
        tryVerify(() => badge.mapToItem(row, 0, 0).x >= input.x + input.width && input.x + input.width > 72)
        compare(badge.mapToItem(row, 0, 0).y, Math.max(0, (row.height - 22) / 2))
    }

    function test_password_inputs_bound_both_ways() {
        const password = find("account.setup.password")
        const confirmation = find("account.setup.password-confirm")
        compare([password.echoMode, confirmation.echoMode], [TextInput.Password, TextInput.Password])
        // Password mode is what marks them as password fields for assistive technology.
        compare(confirmation.Accessible.name, "再输一次加密密码")
        compare(password.Accessible.name, "加密密码")
        compare(password.placeholderText, "")
        verify(password.width >= 160 && password.height >= 32)
        compare(find("passwordRow").children[0].width, 72)

        password.forceActiveFocus()
        keyClick(Qt.Key_A)
        keyClick(Qt.Key_B)
        compare(root.setupPassword, "ab")
        compare(root.calls.filter(c => c === "updatePasswordStrength").length, 2)
        // Tab moves on to the confirmation; typing there changes no rating.
        keyClick(Qt.Key_Tab)
        verify(confirmation.activeFocus)
        keyClick(Qt.Key_C)
        compare(root.setupPasswordConfirm, "c")
        compare(root.calls.filter(c => c === "updatePasswordStrength").length, 2)
        // The controller emptying the root empties the inputs.
        root.setupPassword = ""
        root.setupPasswordConfirm = ""
        compare([password.text, confirmation.text], ["", ""])
        root.busy = true
        verify(!password.enabled && !confirmation.enabled)
    }

    function test_device_name_input() {
        root.deviceName = "我的电脑"
        root.setupStep = 3
        const input = find("account.setup.device-name")
        compare(input.text, "我的电脑")
        compare(input.echoMode, TextInput.Normal)
        compare(input.Accessible.name, "设备名称")
        input.forceActiveFocus()
        input.selectAll()
        keyClick(Qt.Key_X)
        compare(root.deviceName, "x")
        root.busy = true
        verify(!input.enabled)
    }

    function test_group_inputs() {
        root.setupStep = 2
        root.confirmGroupNumbers = "第 2、4、5、8 组"
        compare(find("account.setup.instruction").text, "请输入恢复密钥的第 2、4、5、8 组，每组 4 个字符。")
        const xs = []
        for (let n = 1; n <= 4; ++n) {
            const input = find("account.setup.confirm-" + n)
            xs.push(input.x)
            compare(input.width, 96)
            verify(input.height >= 32)
            compare(input.font.family, Theme.fontFamilyMono)
            verifyOneAdvance(input.font)
            compare(input.Accessible.name, "第 " + n + " 个要确认的组")
        }
        compare(xs, [0, 104, 208, 312])
        // Nothing typed is filtered, cut or upper-cased; Tab walks 1, 2, 3, 4, then the button.
        find("account.setup.confirm-1").forceActiveFocus()
        keyClick(Qt.Key_A)
        keyClick(Qt.Key_Minus)
        keyClick(Qt.Key_Space)
        keyClick(Qt.Key_L)
        keyClick(Qt.Key_O)
        keyClick(Qt.Key_9)
        compare(root.confirmGroup1, "a- lo9")
        for (let n = 2; n <= 4; ++n) {
            keyClick(Qt.Key_Tab)
            verify(find("account.setup.confirm-" + n).activeFocus)
            keyClick(Qt.Key_0 + n)
        }
        compare([root.confirmGroup2, root.confirmGroup3, root.confirmGroup4], ["2", "3", "4"])
        keyClick(Qt.Key_Tab)
        verify(button("account.setup.next").keyboardFocus)
        // A new key from the controller empties the inputs.
        root.confirmGroup1 = ""
        compare(find("account.setup.confirm-1").text, "")
    }

    function test_key_field() {
        root.setupStep = 1
        root.recoveryKey = key
        const field = find("account.setup.recovery-key")
        compare(field.text, key)
        verify(field.readOnly)
        verify(field.enabled)
        compare(field.font.family, Theme.fontFamilyMono)
        verifyOneAdvance(field.font)
        compare(field.font.pixelSize, 15)
        compare(field.Accessible.name, "恢复密钥")
        verify(field.width >= 160 && field.height >= 32)
        const icon = find("warningIcon")
        compare([icon.width, icon.height], [16, 16])
        compare(String(icon.color), "#9a5b00")
        compare(find("warningText").text, "加密密码和恢复密钥都丢失时，云端数据无法找回。")
        // Save before copy, packed to the left.
        const save = button("account.setup.save-file")
        const copy = button("account.setup.copy")
        compare(save.x, 0)
        compare(copy.x, save.width + 8)
        compare([save.text, copy.text], ["保存为文件", "复制"])
        compare([save.style, copy.style], ["secondary", "secondary"])
        compare([save.iconSource, copy.iconSource], [Icons.download, Icons.copy])
    }

    function test_save_and_copy_enabling_data() {
        return [
            { tag: "idle with a key", busy: false, key: true, enabled: true },
            { tag: "busy with a key", busy: true, key: true, enabled: false },
            { tag: "idle without a key", busy: false, key: false, enabled: false },
            { tag: "busy without a key", busy: true, key: false, enabled: false },
        ]
    }

    function test_save_and_copy_enabling(data) {
        root.setupStep = 1
        root.recoveryKey = data.key ? key : ""
        root.busy = data.busy
        const save = button("account.setup.save-file")
        const copy = button("account.setup.copy")
        compare([save.active, copy.active], [data.enabled, data.enabled])
        compare(save.opacity, data.enabled ? 1 : 0.42)
        mouseClick(save)
        mouseClick(copy)
        compare(actionCalls(), data.enabled ? ["saveRecoveryKeyFile", "notifyRecoveryKeyCopied"] : [])
        // busy ending enables them in place.
        root.busy = false
        compare(button("account.setup.save-file"), save)
        compare(save.active, data.key)
    }

    function test_copy_selects_notifies_then_deselects() {
        root.setupStep = 1
        root.recoveryKey = key
        const field = find("account.setup.recovery-key")
        const seen = []
        const onCopied = () => seen.push(field.selectedText)
        root.notifyRecoveryKeyCopied.connect(onCopied)
        const copy = button("account.setup.copy")
        mouseClick(copy)
        mouseClick(copy)
        root.notifyRecoveryKeyCopied.disconnect(onCopied)
        // The whole key, separators included, was selected while the controller copied it.
        compare(seen, [key, key])
        compare(field.selectedText, "")
        compare(field.cursorPosition, key.length)
        // A click leaves the keyboard focus where it was.
        verify(!copy.keyboardFocus)
    }
}
