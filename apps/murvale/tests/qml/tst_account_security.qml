import QtQuick
import QtTest
import Murvale

// The security page of the account window against a stand-in root: identity check alone or the
// three cards, the secrets kept across mode switches, the submit rules, the deletion steps and
// the exact-match truth table of its final button, and busy on every control.
StrictTestCase {
    id: testCase
    name: "AccountSecurity"
    width: 720
    height: 620

    // The real account window; `root` is its state item, every page's `account`.
    AccountPageHarness { id: harness }
    property Item root: null

    function initTestCase() {
        harness.open()
        // Tall enough for all three cards with the deletion step open, so clicks reach them.
        harness.window.height = 900
        root = harness.root
    }

    function cleanupTestCase() { harness.close() }

    // The button whose accessible id is `id` (the id may sit on an inner element of it).
    function buttonById(parent, id) {
        let o = findChild(parent, id)
        while (o && o.accessibleId === undefined) o = o.parent
        return o
    }

    function setUp() {
        harness.calls = []
        root.busy = false
        root.accountEmail = "li.lei@example.com"
        root.identityVerified = false
        root.verifyPassword = ""
        root.verifyRecoveryKey = ""
        root.verifyUseRecoveryKey = false
        root.newPassword = ""
        root.newPasswordConfirm = ""
        root.deleteConfirmEmail = ""
        root.deleteOpen = false
    }

    function makePage() {
        const page = harness.show(7)
        verify(page)
        waitForRendering(page)
        return page
    }

    function typeInto(field, text) {
        field.forceActiveFocus()
        field.selectAll()
        for (const ch of text) keyClick(ch)
    }

    function test_identity_check_alone_or_the_three_cards() {
        const page = makePage()
        verify(findChild(page, "account.security.identity"))
        for (const card of ["password", "recovery", "deletion"]) tryVerify(() => findChild(page, "account.security." + card) === null)
        compare(findChild(page, "account.security.identity").y, 0)

        root.identityVerified = true
        tryVerify(() => findChild(page, "account.security.identity") === null)
        const cards = ["password", "recovery", "deletion"].map((c) => findChild(page, "account.security." + c))
        for (const c of cards) verify(c)
        waitForRendering(page)
        compare(cards[0].parent.y, 0)
        compare(cards[1].parent.y, cards[0].parent.y + cards[0].parent.height + 12)
        compare(cards[2].parent.y, cards[1].parent.y + cards[1].parent.height + 12)
        for (const c of cards) {
            compare(c.width, page.width)
            compare(c.radius, 12)
        }

        root.identityVerified = false
        verify(findChild(page, "account.security.identity"))
        tryVerify(() => findChild(page, "account.security.deletion") === null)
    }

    function test_both_secrets_survive_mode_switches() {
        const page = makePage()
        typeInto(findChild(page, "account.security.verify-password"), "old-password-1")
        compare(root.verifyPassword, "old-password-1")
        const switcher = buttonById(page, "account.security.verify-use-recovery")
        compare(switcher.text, "改用恢复密钥验证 ›")
        mouseClick(switcher)
        compare(root.verifyUseRecoveryKey, true)
        compare(switcher.text, "用加密密码验证 ›")
        tryVerify(() => findChild(page, "account.security.verify-password") === null)
        const key = findChild(page, "account.security.verify-recovery")
        verify(key)
        compare(key.echoMode, TextInput.Normal)
        compare(key.font.family, Theme.fontFamilyMono)
        verifyOneAdvance(key.font)
        typeInto(key, "ABCD-EFGH")
        mouseClick(switcher)
        compare(findChild(page, "account.security.verify-password").text, "old-password-1")
        compare(findChild(page, "account.security.verify-password").echoMode, TextInput.Password)
        mouseClick(switcher)
        compare(findChild(page, "account.security.verify-recovery").text, "ABCD-EFGH")
        compare([root.verifyPassword, root.verifyRecoveryKey], ["old-password-1", "ABCD-EFGH"])
        compare(harness.calls, [])
    }

    function test_submit_rules_data() {
        return [
            { tag: "password empty", useKey: false, password: "", key: "k", busy: false, usable: false },
            { tag: "password typed", useKey: false, password: "p", key: "", busy: false, usable: true },
            { tag: "key empty", useKey: true, password: "p", key: "", busy: false, usable: false },
            { tag: "key of blanks", useKey: true, password: "", key: "   ", busy: false, usable: true },
            { tag: "key typed", useKey: true, password: "", key: "ABCD", busy: false, usable: true },
            { tag: "busy", useKey: false, password: "p", key: "", busy: true, usable: false },
        ]
    }

    function test_submit_rules(data) {
        root.verifyUseRecoveryKey = data.useKey
        root.verifyPassword = data.password
        root.verifyRecoveryKey = data.key
        root.busy = data.busy
        const page = makePage()
        const submit = buttonById(page, "account.security.verify-submit")
        compare(submit.active, data.usable)
        compare(buttonById(page, "account.security.verify-use-recovery").active, !data.busy)
        mouseClick(submit)
        compare(harness.calls, data.usable ? ["verifyIdentity"] : [])
        harness.calls = []
        const field = findChild(page, data.useKey ? "account.security.verify-recovery" : "account.security.verify-password")
        compare(field.enabled, !data.busy)
        if (!data.busy) {
            // Enter raises the check whatever the text; the controller drops empty input.
            field.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(harness.calls, ["verifyIdentity"])
        }
    }

    function test_change_password_card() {
        root.identityVerified = true
        const page = makePage()
        const button = buttonById(page, "account.security.change-password")
        compare(button.active, false)
        root.newPasswordConfirm = "only the second"
        compare(button.active, false)
        typeInto(findChild(page, "account.security.new-password"), "x")
        compare(root.newPassword, "x")
        compare(button.active, true)
        // Right-aligned in the card.
        const card = findChild(page, "account.security.password")
        compare(button.mapToItem(card, 0, 0).x + button.width, card.width - 16)
        // Enter in either field starts nothing.
        keyClick(Qt.Key_Return)
        findChild(page, "account.security.new-password-confirm").forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(harness.calls, [])
        mouseClick(button)
        compare(harness.calls, ["changeEncryptionPassword"])
        root.busy = true
        compare(button.active, false)
        compare(findChild(page, "account.security.new-password").enabled, false)
        compare(findChild(page, "account.security.new-password-confirm").enabled, false)
        // The controller empties both after a success.
        root.busy = false
        root.newPassword = ""
        root.newPasswordConfirm = ""
        compare(findChild(page, "account.security.new-password").text, "")
        compare(button.active, false)
    }

    function test_new_recovery_key_button() {
        root.identityVerified = true
        const page = makePage()
        const button = buttonById(page, "account.security.new-recovery")
        compare(button.text, "重新生成恢复密钥")
        mouseClick(button)
        compare(harness.calls, ["askRegenerateRecoveryKey"])
        root.busy = true
        mouseClick(button)
        compare(harness.calls, ["askRegenerateRecoveryKey"])
    }

    function test_deletion_steps() {
        root.identityVerified = true
        const page = makePage()
        const start = buttonById(page, "account.security.delete-cloud")
        verify(start)
        tryVerify(() => findChild(page, "account.security.confirm-email") === null)
        root.busy = true
        mouseClick(start)
        compare(root.deleteOpen, false)
        root.busy = false
        mouseClick(start)
        compare(root.deleteOpen, true)
        tryVerify(() => buttonById(page, "account.security.delete-cloud") === null)
        const field = findChild(page, "account.security.confirm-email")
        verify(field)
        compare(field.placeholderText, "li.lei@example.com")
        compare(field.text, "")
        typeInto(field, "li.lei@example.com")
        compare(root.deleteConfirmEmail, "li.lei@example.com")
        // Return in the address field deletes nothing.
        keyClick(Qt.Key_Return)
        compare(harness.calls, [])
        const cancel = buttonById(page, "account.security.delete-cancel")
        waitForRendering(page)
        root.busy = true
        mouseClick(cancel)
        compare([root.deleteOpen, root.deleteConfirmEmail], [true, "li.lei@example.com"])
        root.busy = false
        mouseClick(cancel)
        compare([root.deleteOpen, root.deleteConfirmEmail], [false, ""])
        tryVerify(() => buttonById(page, "account.security.delete-cloud") !== null)
        waitForRendering(page)
        mouseClick(buttonById(page, "account.security.delete-cloud"))
        compare(findChild(page, "account.security.confirm-email").text, "")
    }

    function test_final_delete_truth_table_data() {
        return [
            { tag: "exact", email: "li.lei@example.com", typed: "li.lei@example.com", busy: false, usable: true },
            { tag: "other case", email: "li.lei@example.com", typed: "Li.Lei@Example.com", busy: false, usable: false },
            { tag: "leading blank", email: "li.lei@example.com", typed: " li.lei@example.com", busy: false, usable: false },
            { tag: "trailing blank", email: "li.lei@example.com", typed: "li.lei@example.com ", busy: false, usable: false },
            { tag: "partial", email: "li.lei@example.com", typed: "li.lei@example.co", busy: false, usable: false },
            { tag: "empty typed", email: "li.lei@example.com", typed: "", busy: false, usable: false },
            { tag: "no signed-in address, empty typed", email: "", typed: "", busy: false, usable: false },
            { tag: "no signed-in address, typed", email: "", typed: "li.lei@example.com", busy: false, usable: false },
            { tag: "exact but busy", email: "li.lei@example.com", typed: "li.lei@example.com", busy: true, usable: false },
        ]
    }

    function test_final_delete_truth_table(data) {
        root.identityVerified = true
        root.deleteOpen = true
        root.accountEmail = data.email
        root.deleteConfirmEmail = data.typed
        root.busy = data.busy
        const page = makePage()
        const button = buttonById(page, "account.security.delete-account")
        compare(button.active, data.usable)
        compare(button.opacity, data.usable ? 1 : 0.42)
        mouseClick(button)
        compare(harness.calls, data.usable ? ["deleteCloudAccount"] : [])
        if (data.usable) {
            harness.calls = []
            findChild(button, "focusArea").forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            compare(harness.calls, ["deleteCloudAccount"])
        }
    }

    function test_busy_disables_every_control_of_every_card() {
        root.identityVerified = true
        root.deleteOpen = true
        root.newPassword = "0123456789"
        root.deleteConfirmEmail = "li.lei@example.com"
        const page = makePage()
        root.busy = true
        for (const id of ["change-password", "new-recovery", "delete-cancel", "delete-account"]) {
            const b = buttonById(page, "account.security." + id)
            compare(b.active, false, id)
            compare(b.opacity, 0.42, id)
            mouseClick(b)
        }
        for (const id of ["new-password", "new-password-confirm", "confirm-email"])
            compare(findChild(page, "account.security." + id).enabled, false, id)
        compare(harness.calls, [])
        root.identityVerified = false
        root.verifyPassword = "p"
        for (const id of ["verify-submit", "verify-use-recovery"]) {
            const b = buttonById(page, "account.security." + id)
            compare(b.active, false, id)
            mouseClick(b)
        }
        compare(findChild(page, "account.security.verify-password").enabled, false)
        compare(harness.calls, [])
        compare(root.verifyUseRecoveryKey, false)
    }

    function test_the_narrowest_window_wraps_the_texts_and_never_scrolls_sideways() {
        harness.window.width = 640
        try {
            for (const verified of [false, true]) {
                root.identityVerified = verified
                root.deleteOpen = verified
                const page = makePage()
                const scroll = findChild(page, "account.security.scroll")
                compare(page.width, 600)
                compare(scroll.contentWidth, page.width, "verified " + verified)
                const card = findChild(page, verified ? "account.security.deletion" : "account.security.identity")
                compare(card.width, 600)
                verify(findChild(card, "description").lineCount >= 1)
            }
        } finally {
            harness.window.width = 760
        }
    }

    function test_a_short_window_scrolls_the_cards_instead_of_squeezing_them() {
        root.identityVerified = true
        const page = makePage()
        const card = findChild(page, "account.security.deletion")
        const natural = card.height
        page.height = 200
        waitForRendering(page)
        compare(card.height, natural)
        const scroll = findChild(page, "account.security.scroll")
        verify(scroll.contentHeight > scroll.height)
    }

    // In a page too short for the cards: opening the deletion step brings the whole card into
    // view, and a control taking the keyboard focus is scrolled into view with its card, above or
    // below.
    function test_the_deletion_step_and_the_focused_control_come_into_view() {
        root.identityVerified = true
        const page = makePage()
        page.height = 300
        waitForRendering(page)
        const scroll = findChild(page, "account.security.scroll")
        const flick = scroll.contentItem
        compare(flick.contentY, 0)
        function inView(item) {
            const r = item.mapToItem(scroll, 0, 0, item.width, item.height)
            return r.y >= 0 && r.y + r.height <= scroll.height
        }
        // The start button lies below the fold too; the step opens as its click would open it.
        verify(!inView(buttonById(page, "account.security.delete-cloud")))
        root.deleteOpen = true
        tryVerify(() => buttonById(page, "account.security.delete-account") !== null)
        const card = findChild(page, "account.security.deletion")
        tryVerify(() => inView(card), 5000, "the whole deletion card shows")
        const password = findChild(page, "account.security.new-password")
        verify(!inView(password))
        password.forceActiveFocus(Qt.TabFocusReason)
        tryVerify(() => inView(password), 5000, "the focused field above")
        verify(inView(findChild(page, "account.security.password")), "and its whole card")
        root.deleteConfirmEmail = root.accountEmail
        const finalButton = buttonById(page, "account.security.delete-account")
        tryVerify(() => finalButton.active)
        verify(!inView(finalButton))
        finalButton.takeFocus()
        verify(finalButton.keyboardFocus)
        tryVerify(() => inView(finalButton), 5000, "the focused button below")
    }

    // The window's confirmation overlay, which the recovery key card asks through.
    function test_confirmation_buttons_data() {
        return [
            { tag: "new recovery key, tone 3", tone: 3, text: "重新生成", style: "primary" },
            { tag: "device removal, tone 4", tone: 4, text: "移除", style: "danger" },
            { tag: "no button text", tone: 3, text: "", style: "primary" },
        ]
    }

    function test_confirmation_buttons(data) {
        root.identityVerified = true
        makePage()
        root.busy = true
        root.confirmTitle = "重新生成恢复密钥？"
        root.confirmBody = "旧的恢复密钥会立即作废。"
        root.confirmButtonText = data.text
        root.confirmTone = data.tone
        root.confirmShown = true
        const ok = buttonById(root, "account.confirm.ok")
        const cancel = buttonById(root, "account.confirm.cancel")
        waitForRendering(ok)
        compare(ok.style, data.style)
        compare(cancel.text, "取消")
        compare(cancel.style, "link")
        // Never dimmed by busy: an accepted confirmation waits for the running action itself.
        compare([ok.active, cancel.active, ok.opacity], [true, true, 1])
        // A 760 px window gives the 440 px card and a 396 px button row; the pair sits at its right.
        const row = ok.parent
        compare(row.parent.width, 396)
        compare(row.x + row.width, 396)
        verify(cancel.x + cancel.width + 8 <= ok.x + 0.5)
        verify(ok.width >= 64 && cancel.width >= 64)
        if (data.text === "") compare(ok.width, 64)
        mouseClick(ok)
        compare(root.confirmShown, false)
        root.busy = false
        root.confirmShown = false
    }
}
