import QtQuick
import QtTest
import Murvale

// The sign-in page hosted in a stand-in of the account window root: the send button's text and
// state, the mode parts, the enabling of the two "登录" buttons, Enter in each input, the texts
// kept across mode switches and page rebuilds, busy, and the buttons' keys and focus.
StrictTestCase {
    id: testCase
    name: "AccountSignIn"
    width: 760
    height: 560

    Component { id: windowComponent; AccountWindow {} }
    // The page on its own at a given width, reading the same window state.
    Component { id: pageComponent; SignInPage {} }

    property var win: null
    property var root: null
    property var page: null

    SignalSpy { id: sendSpy; signalName: "sendLoginCode" }
    SignalSpy { id: verifySpy; signalName: "verifyLoginCode" }
    SignalSpy { id: passwordSpy; signalName: "loginWithPassword" }

    function setUp() {
        win = createTemporaryObject(windowComponent, testCase)
        root = win.account
        // Only this branch's page files are in the program.
        root.pageAvailable = [true, false, true]
        win.show()
        win.requestActivate()
        tryVerify(() => win.active)
        showPage(0)
        for (const spy of [sendSpy, verifySpy, passwordSpy]) {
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

    // The button element (not its accessible body) of an id, or null when absent.
    function button(id) {
        const body = find(id)
        return body ? body.parent : null
    }

    function field(id) { return find(id) }

    function typeText(text) {
        for (const c of text) keyClick(c)
    }

    function test_send_button_data() {
        const A = "a@example.com", B = "b@example.com"
        return [
            { tag: "nothing typed", sent: false, to: "", email: "", seconds: 0, busy: false, text: "发送验证码", enabled: false },
            { tag: "spaces count as typed", sent: false, to: "", email: "   ", seconds: 0, busy: false, text: "发送验证码", enabled: true },
            { tag: "A before any send", sent: false, to: "", email: A, seconds: 0, busy: false, text: "发送验证码", enabled: true },
            { tag: "A busy before any send", sent: false, to: "", email: A, seconds: 0, busy: true, text: "发送验证码", enabled: false },
            { tag: "A at 60", sent: true, to: A, email: A, seconds: 60, busy: false, text: "60 秒后可重新发送", enabled: false },
            { tag: "A at 1", sent: true, to: A, email: A, seconds: 1, busy: false, text: "1 秒后可重新发送", enabled: false },
            { tag: "A at 0", sent: true, to: A, email: A, seconds: 0, busy: false, text: "重新发送验证码", enabled: true },
            { tag: "A at 60 busy", sent: true, to: A, email: A, seconds: 60, busy: true, text: "60 秒后可重新发送", enabled: false },
            { tag: "A at 0 busy", sent: true, to: A, email: A, seconds: 0, busy: true, text: "重新发送验证码", enabled: false },
            { tag: "B at 60", sent: true, to: A, email: B, seconds: 60, busy: false, text: "发送验证码", enabled: true },
            { tag: "B at 1", sent: true, to: A, email: B, seconds: 1, busy: false, text: "发送验证码", enabled: true },
            { tag: "B at 0", sent: true, to: A, email: B, seconds: 0, busy: false, text: "发送验证码", enabled: true },
            { tag: "B at 60 busy", sent: true, to: A, email: B, seconds: 60, busy: true, text: "发送验证码", enabled: false },
            { tag: "emptied at 60", sent: true, to: A, email: "", seconds: 60, busy: false, text: "发送验证码", enabled: false },
        ]
    }

    function test_send_button(data) {
        Object.assign(root, { codeSent: data.sent, codeSentEmail: data.to, loginEmail: data.email,
                              resendSeconds: data.seconds, busy: data.busy })
        const send = button("account.login.send-code")
        const body = find("account.login.send-code")
        const label = find("label", send)
        compare(send.text, data.text)
        compare(body.Accessible.name, data.text)
        compare(label.text, data.text)
        compare(send.active, data.enabled)
        compare(send.opacity, data.enabled ? 1 : 0.42)
        compare(find("focusArea", send).enabled, data.enabled)
        // The look follows whether a code went out, not the address.
        compare(send.style, data.sent ? "secondary" : "primary")
        compare(body.border.width, data.sent ? 1 : 0)
        compare(label.font.weight, data.sent ? 500 : 600)
        compare(String(label.color), data.sent ? "#151a22" : "#ffffff")
        mouseClick(body)
        compare(sendSpy.count, data.enabled ? 1 : 0)
    }

    function test_countdown_follows_the_root() {
        const A = "a@example.com"
        Object.assign(root, { loginEmail: A, codeSentEmail: A, codeSent: true, resendSeconds: 60 })
        const send = button("account.login.send-code")
        compare(send.text, "60 秒后可重新发送")
        root.resendSeconds = 59
        compare(send.text, "59 秒后可重新发送")
        // Another address frees the button at once; back to A the countdown shows again.
        root.loginEmail = "b@example.com"
        compare([send.text, send.active], ["发送验证码", true])
        root.loginEmail = A
        compare([send.text, send.active], ["59 秒后可重新发送", false])
        root.resendSeconds = 0
        compare([send.text, send.active], ["重新发送验证码", true])
    }

    function test_mode_parts_data() {
        return [
            { tag: "code mode, nothing sent", password: false, sent: false, parts: ["account.login.send-code", "account.login.use-password"] },
            { tag: "code mode, code sent", password: false, sent: true,
              parts: ["account.login.send-code", "account.login.use-password", "account.login.code", "account.login.verify"] },
            { tag: "password mode", password: true, sent: false,
              parts: ["account.login.password", "account.login.password-submit", "account.login.use-code"] },
            { tag: "password mode, code sent", password: true, sent: true,
              parts: ["account.login.password", "account.login.password-submit", "account.login.use-code"] },
        ]
    }

    function test_mode_parts(data) {
        Object.assign(root, { passwordLoginMode: data.password, codeSent: data.sent })
        const all = ["account.login.send-code", "account.login.use-password", "account.login.code", "account.login.verify",
                     "account.login.password", "account.login.password-submit", "account.login.use-code"]
        for (const id of all) compare(find(id) !== null, data.parts.indexOf(id) >= 0, id)
        verify(find("account.login.email") !== null)
        // Present parts follow each other 12 px apart, absent ones take no room.
        const slots = ["codeRequestSlot", "codeEntrySlot", "passwordRowSlot", "passwordActionsSlot"].map(n => find(n))
        const shown = slots.filter(s => s.visible)
        compare(shown.length, 2 - (!data.password && !data.sent ? 1 : 0))
        const emailRow = find("emailRow")
        tryVerify(() => shown[0].y === emailRow.y + emailRow.height + 12)
        if (shown.length > 1) tryVerify(() => shown[1].y === shown[0].y + shown[0].height + 12)
        const last = shown[shown.length - 1]
        tryVerify(() => find("footer").y === last.y + last.height + 12)
    }

    function test_rows_geometry() {
        Object.assign(root, { codeSent: true, loginEmail: "a@example.com", codeSentEmail: "a@example.com", resendSeconds: 60 })
        const email = field("account.login.email")
        compare(email.x, 84)
        compare(email.width, 720 - 84)
        verify(email.height >= 32)
        const send = button("account.login.send-code")
        tryVerify(() => send.mapToItem(page, 0, 0).x === 84)
        compare(send.height, 34)
        const link = button("account.login.use-password")
        tryVerify(() => Math.abs(link.mapToItem(page, 0, 0).x - (84 + send.width + 12)) < 1)
        // The code input keeps 160 px; the spare width goes half to "登录", half behind it.
        const code = field("account.login.code")
        compare([code.x, code.width], [84, 160])
        const verifyButton = button("account.login.verify")
        tryCompare(verifyButton, "x", 84 + 160 + 12)
        const natural = Math.max(64, find("label", verifyButton).implicitWidth + 28)
        const spare = 720 - 72 - 160 - natural - 36
        tryCompare(verifyButton, "width", natural + spare / 2)
        compare(verifyButton.y, 0)
        root.passwordLoginMode = true
        const password = field("account.login.password")
        tryCompare(password, "width", 720 - 84)
        compare(password.x, 84)
        tryVerify(() => button("account.login.password-submit").mapToItem(page, 0, 0).x === 84)
        // "登录" is narrower than 36 px: the button is the 64 px minimum.
        compare(button("account.login.password-submit").width, 64)
    }

    function test_verify_enabling_data() {
        return [
            { tag: "empty", code: "", busy: false, enabled: false },
            { tag: "one digit", code: "1", busy: false, enabled: true },
            { tag: "a space", code: " ", busy: false, enabled: true },
            { tag: "six digits", code: "123456", busy: false, enabled: true },
            { tag: "six digits busy", code: "123456", busy: true, enabled: false },
        ]
    }

    function test_verify_enabling(data) {
        Object.assign(root, { codeSent: true, loginCode: data.code, busy: data.busy })
        const b = button("account.login.verify")
        compare([b.active, b.opacity], [data.enabled, data.enabled ? 1 : 0.42])
        compare(field("account.login.code").enabled, !data.busy)
        mouseClick(b)
        compare(verifySpy.count, data.enabled ? 1 : 0)
    }

    function test_password_sign_in_enabling_data() {
        return [
            { tag: "nothing", email: "", password: "", busy: false, enabled: false },
            { tag: "address only", email: "a@example.com", password: "", busy: false, enabled: false },
            { tag: "password only", email: "", password: "pw", busy: false, enabled: false },
            { tag: "both", email: "a@example.com", password: "pw", busy: false, enabled: true },
            { tag: "malformed address", email: "not an address", password: "pw", busy: false, enabled: true },
            { tag: "both busy", email: "a@example.com", password: "pw", busy: true, enabled: false },
        ]
    }

    function test_password_sign_in_enabling(data) {
        Object.assign(root, { passwordLoginMode: true, loginEmail: data.email, loginPassword: data.password, busy: data.busy })
        const b = button("account.login.password-submit")
        compare([b.active, b.opacity], [data.enabled, data.enabled ? 1 : 0.42])
        mouseClick(b)
        compare(passwordSpy.count, data.enabled ? 1 : 0)
        const link = button("account.login.use-code")
        compare(link.active, !data.busy)
    }

    // Enter in the code and password inputs asks the controller even while the button is off.
    function test_enter_raises_once_data() {
        return [
            { tag: "empty code, Return", password: false, values: {}, input: "account.login.code", key: Qt.Key_Return, spy: "verify" },
            { tag: "code, keypad Enter", password: false, values: { loginCode: "123456" }, input: "account.login.code", key: Qt.Key_Enter, spy: "verify" },
            { tag: "empty password, Return", password: true, values: { loginEmail: "a@example.com" }, input: "account.login.password", key: Qt.Key_Return, spy: "password" },
            { tag: "no address, Return", password: true, values: { loginPassword: "pw" }, input: "account.login.password", key: Qt.Key_Return, spy: "password" },
            { tag: "password, keypad Enter", password: true, values: { loginEmail: "a@b.c", loginPassword: "pw" }, input: "account.login.password", key: Qt.Key_Enter, spy: "password" },
            { tag: "e-mail, Return", password: false, values: { loginEmail: "a@example.com" }, input: "account.login.email", key: Qt.Key_Return, spy: "" },
            { tag: "e-mail in password mode", password: true, values: { loginEmail: "a@example.com", loginPassword: "pw" }, input: "account.login.email", key: Qt.Key_Return, spy: "" },
        ]
    }

    function test_enter_raises_once(data) {
        Object.assign(root, { codeSent: true, passwordLoginMode: data.password })
        Object.assign(root, data.values)
        const input = field(data.input)
        input.forceActiveFocus()
        verify(input.activeFocus)
        keyClick(data.key)
        compare(verifySpy.count, data.spy === "verify" ? 1 : 0)
        compare(passwordSpy.count, data.spy === "password" ? 1 : 0)
        compare(sendSpy.count, 0)
    }

    function test_typing_reaches_the_root() {
        const email = field("account.login.email")
        compare(email.placeholderText.length > 0, true)
        email.forceActiveFocus()
        typeText("a@b")
        compare(root.loginEmail, "a@b")
        // The controller's writes show in the field.
        root.loginEmail = "c@d.e"
        compare(email.text, "c@d.e")
        typeText("x")
        compare(root.loginEmail, "c@d.ex")
    }

    function test_texts_kept_across_mode_switches() {
        Object.assign(root, { codeSent: true, codeSentEmail: "a@b.c" })
        field("account.login.email").forceActiveFocus()
        typeText("a@b.c")
        field("account.login.code").forceActiveFocus()
        typeText("1234")
        mouseClick(button("account.login.use-password"))
        compare(root.passwordLoginMode, true)
        field("account.login.password").forceActiveFocus()
        typeText("secret")
        compare(field("account.login.password").echoMode, TextInput.Password)
        mouseClick(button("account.login.use-code"))
        compare(root.passwordLoginMode, false)
        compare(root.codeSent, true)
        compare(field("account.login.code").text, "1234")
        compare(field("account.login.email").text, "a@b.c")
        mouseClick(button("account.login.use-password"))
        compare(field("account.login.password").text, "secret")
        // A page rebuilt by a page switch shows the same texts.
        showPage(2)
        showPage(0)
        compare(field("account.login.email").text, "a@b.c")
        compare(field("account.login.password").text, "secret")
        root.passwordLoginMode = false
        compare(field("account.login.code").text, "1234")
        compare([root.loginEmail, root.loginCode, root.loginPassword], ["a@b.c", "1234", "secret"])
    }

    function test_busy_disables_everything_data() {
        return [ { tag: "code mode", password: false }, { tag: "password mode", password: true } ]
    }

    function test_busy_disables_everything(data) {
        Object.assign(root, { codeSent: true, passwordLoginMode: data.password, loginEmail: "a@b.c", loginCode: "1",
                              loginPassword: "pw", busy: true })
        for (const id of ["account.login.email", "account.login.code", "account.login.password"]) {
            const input = field(id)
            if (input) {
                compare(input.enabled, false, id)
                compare(input.Accessible.name.length > 0, true)
            }
        }
        const ids = data.password ? ["account.login.password-submit", "account.login.use-code"]
                                  : ["account.login.send-code", "account.login.use-password", "account.login.verify"]
        for (const id of ids) {
            const b = button(id)
            compare([b.active, b.opacity], [false, 0.42], id)
            mouseClick(b)
            // The accessibility default action goes through the same gate.
            find(id).Accessible.pressAction()
        }
        compare([sendSpy.count, verifySpy.count, passwordSpy.count], [0, 0, 0])
        compare(root.passwordLoginMode, data.password)
        root.busy = false
        compare(field("account.login.email").enabled, true)
    }

    function test_buttons_take_focus_by_tab_only() {
        root.loginEmail = "a@b.c"
        const send = button("account.login.send-code")
        const link = button("account.login.use-password")
        mouseClick(send)
        compare(sendSpy.count, 1)
        verify(!send.keyboardFocus)
        compare(find("focusRing", send).item, null)
        field("account.login.email").forceActiveFocus()
        keyClick(Qt.Key_Tab)
        verify(send.keyboardFocus)
        const ring = find("focusRing", send)
        verify(ring.item !== null)
        compare([ring.x, ring.y, ring.width, ring.height, ring.item.border.width, ring.item.radius], [-3, -3, send.width + 6, 40, 2, 11])
        compare(String(ring.item.border.color), "#2f6bff")
        Theme.dark = true
        compare(String(ring.item.border.color), "#7aa7ff")
        // Space and both Enter keys activate; a letter travels on.
        keyClick(Qt.Key_Space)
        keyClick(Qt.Key_Return)
        keyClick(Qt.Key_Enter)
        keyClick(Qt.Key_A)
        compare(sendSpy.count, 4)
        keyClick(Qt.Key_Tab)
        verify(link.keyboardFocus)
        compare(find("focusRing", send).item, null)
        keyClick(Qt.Key_Space)
        compare(root.passwordLoginMode, true)
    }

    function test_disabled_send_is_skipped_by_tab() {
        // Nothing typed: the send button is off, so Tab goes from the address to the link.
        field("account.login.email").forceActiveFocus()
        keyClick(Qt.Key_Tab)
        verify(button("account.login.use-password").keyboardFocus)
        verify(!button("account.login.send-code").keyboardFocus)
    }

    function test_code_row_tab_order() {
        Object.assign(root, { codeSent: true, loginCode: "12" })
        field("account.login.code").forceActiveFocus()
        keyClick(Qt.Key_Tab)
        verify(button("account.login.verify").keyboardFocus)
        keyClick(Qt.Key_Return)
        compare(verifySpy.count, 1)
    }

    function test_colours_follow_the_scheme() {
        Object.assign(root, { codeSent: true, loginEmail: "a@b.c", codeSentEmail: "a@b.c" })
        const intro = find("intro")
        const note = find("footerNote")
        const icon = find("footerIcon")
        const sendLabel = findChild(button("account.login.send-code"), "label")
        const linkLabel = findChild(button("account.login.use-password"), "label")
        compare([String(intro.color), String(note.color), String(icon.color), String(sendLabel.color), String(linkLabel.color)],
                ["#4a5463", "#6f7887", "#1d64c8", "#151a22", "#4a5463"])
        compare([intro.font.pixelSize, note.font.pixelSize, sendLabel.font.pixelSize], [13, 12, 13])
        Theme.dark = true
        compare([String(intro.color), String(note.color), String(icon.color), String(sendLabel.color), String(linkLabel.color)],
                ["#b4bcc9", "#8a93a3", "#79b8ff", "#eef1f6", "#b4bcc9"])
        compare([icon.width, icon.height], [16, 16])
    }

    function test_narrow_page_wraps_instead_of_cutting() {
        const wide = find("intro").height
        // Narrower than the window allows: the page on its own, on the same state.
        page = createTemporaryObject(pageComponent, testCase, { account: root, width: 300 })
        tryVerify(() => find("intro").height > wide && find("footerNote").height > 0)
        tryVerify(() => field("account.login.email").width >= 160)
        compare(field("account.login.email").x, 84)
    }
}
