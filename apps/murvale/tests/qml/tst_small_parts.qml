import QtQuick
import QtTest
import Murvale

// KeyCap, LoadingNotice and SecondaryText.
StrictTestCase {
    id: testCase
    name: "SmallParts"
    width: 400
    height: 200

    Component { id: keyCap; KeyCap {} }
    Component { id: notice; LoadingNotice { message: "正在读取设备…"; width: 300 } }
    Component { id: secondary; SecondaryText { text: "说明" } }
    Component { id: measure; Text { font.family: Theme.fontFamily; font.pixelSize: 11 } }

    function test_key_cap_size_data() {
        return [ { tag: "empty", text: "" }, { tag: "Esc", text: "Esc" }, { tag: "Ctrl+K", text: "Ctrl+K" }, { tag: "arrows", text: "↑↓" } ]
    }

    function test_key_cap_size(data) {
        const cap = createTemporaryObject(keyCap, testCase, { text: data.text })
        const ruler = createTemporaryObject(measure, testCase, { text: data.text })
        compare(cap.implicitWidth, ruler.implicitWidth + 12)
        compare(cap.implicitHeight, 20)
        if (data.text === "") compare(cap.implicitWidth, 12)
    }

    function test_key_cap_colours() {
        const cap = createTemporaryObject(keyCap, testCase, { text: "Ctrl+K" })
        const width = cap.implicitWidth
        compare([String(cap.color), String(cap.border.color), cap.border.width, cap.radius], ["#f0f2f5", "#dde1e7", 1, 4])
        compare(String(findChild(cap, "label").color), "#4a5463")
        Theme.dark = true
        compare([String(cap.color), String(cap.border.color)], ["#262a33", "#343a46"])
        compare(String(findChild(cap, "label").color), "#b4bcc9")
        compare(cap.implicitWidth, width)
        verify(createTemporaryObject(keyCap, testCase, { text: "Ctrl+K" }).implicitWidth >
               createTemporaryObject(keyCap, testCase, { text: "Esc" }).implicitWidth)
    }

    function opacities(n) {
        return [0, 1, 2].map(i => n.dotOpacity(i))
    }

    function test_loading_dots_walk() {
        const n = createTemporaryObject(notice, testCase)
        compare(n.phase, 0)
        compare(opacities(n), [1.0, 0.25, 0.55])
        n.advance()
        compare(opacities(n), [0.55, 1.0, 0.25])
        n.advance()
        compare(opacities(n), [0.25, 0.55, 1.0])
        n.advance()
        compare(n.phase, 0)
        compare(opacities(n), [1.0, 0.25, 0.55])
        // The dots' own opacity follows the phase, animated over 200 ms.
        n.advance()
        tryCompare(findChild(n, "dot1"), "opacity", 1.0)
    }

    function test_loading_pulse_runs_on_its_own() {
        const n = createTemporaryObject(notice, testCase)
        tryVerify(() => n.phase !== 0, 2000)
    }

    function test_loading_framed_and_compact() {
        const n = createTemporaryObject(notice, testCase)
        const frame = findChild(n, "frame")
        compare([String(frame.color), frame.border.width, frame.radius], ["#f0f2f5", 1, 8])
        compare(findChild(n, "dot0").width, 6)
        compare(findChild(n, "message").font.pixelSize, 13)
        compare(String(findChild(n, "message").color), "#4a5463")
        compare(findChild(n, "dot0").parent.parent.x, 12)
        verify(n.implicitHeight >= 34)
        n.compact = true
        compare(frame.color.a, 0)
        compare(frame.border.width, 0)
        compare(frame.radius, 0)
        compare(findChild(n, "dot0").width, 5)
        compare(findChild(n, "dot0").radius, 2.5)
        compare(findChild(n, "message").font.pixelSize, 12)
        compare(String(findChild(n, "message").color), "#6f7887")
        compare(findChild(n, "dot0").parent.parent.x, 0)
        verify(n.implicitHeight >= 20 && n.implicitHeight < 34)
        Theme.dark = true
        compare(String(findChild(n, "message").color), "#8a93a3")
        compare(String(findChild(n, "dot0").color), "#7aa7ff")
    }

    function test_loading_accessibility() {
        const n = createTemporaryObject(notice, testCase, { accessibleId: "account.devices.loading" })
        compare(n.objectName, "account.devices.loading")
        compare(n.Accessible.name, "正在读取设备…")
    }

    function test_secondary_text() {
        const t = createTemporaryObject(secondary, testCase)
        compare(t.font.pixelSize, 12)
        compare(String(t.color), "#4a5463")
        compare(t.textFormat, Text.PlainText)
        compare(t.Accessible.name, "说明")
        Theme.dark = true
        compare(String(t.color), "#b4bcc9")
    }
}
