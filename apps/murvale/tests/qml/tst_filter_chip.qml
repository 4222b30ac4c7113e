import QtQuick
import QtTest
import Murvale

StrictTestCase {
    id: testCase
    name: "FilterChip"
    width: 400
    height: 200

    Component {
        id: chipComponent
        FilterChip {
            x: 20
            y: 20
            label: "已阻止"
            count: 8
            tone: ToneKind.Danger
            accessibleId: "review.filter.blocked"
            accessibleLabel: "已阻止 8 项"
        }
    }

    SignalSpy { id: clickSpy; signalName: "clicked" }

    function make(props) {
        const chip = createTemporaryObject(chipComponent, testCase, props)
        clickSpy.target = chip
        clickSpy.clear()
        waitForRendering(chip)
        return chip
    }

    function look(chip) {
        return {
            background: String(findChild(chip, "frame").color),
            border: String(findChild(chip, "frame").border.color),
            label: String(findChild(chip, "label").color),
            bubble: String(findChild(chip, "bubble").color),
            number: String(findChild(chip, "count").color),
        }
    }

    function test_checked_colours_follow_tone_and_scheme() {
        const chip = make({ checked: true })
        compare(look(chip), { background: "#fdecea", border: "#c4321f", label: "#c4321f", bubble: "#c4321f", number: "#ffffff" })
        Theme.dark = true
        compare(look(chip), { background: "#43201d", border: "#ff8a80", label: "#ff8a80", bubble: "#ff8a80", number: "#ffffff" })
        Theme.dark = false
        chip.checked = false
        compare(look(chip), { background: "#ffffff", border: "#dde1e7", label: "#4a5463", bubble: "#e6e9ee", number: "#4a5463" })
    }

    function test_hover_on_unchecked_chip() {
        const chip = make({ checked: false })
        mouseMove(chip)
        tryCompare(findChild(chip, "frame"), "color", Qt.color("#f0f2f5"))
        mouseMove(testCase, 390, 190)
        tryCompare(findChild(chip, "frame"), "color", Qt.color("#ffffff"))
    }

    function test_click_reports_and_leaves_checked_alone() {
        const chip = make({ checked: false })
        mouseClick(chip)
        compare(clickSpy.count, 1)
        compare(chip.checked, false)
        verify(chip.activeFocus)
    }

    function test_keys_activate_data() {
        return [ { tag: "space", key: Qt.Key_Space }, { tag: "return", key: Qt.Key_Return }, { tag: "enter", key: Qt.Key_Enter } ]
    }

    function test_keys_activate(data) {
        const chip = make({ checked: true })
        chip.forceActiveFocus(Qt.TabFocusReason)
        keyClick(data.key)
        compare(clickSpy.count, 1)
        compare(chip.checked, true)
        keyClick(Qt.Key_X)
        compare(clickSpy.count, 1)
    }

    function test_accessibility() {
        const chip = make({ checked: true })
        compare(chip.objectName, "review.filter.blocked")
        compare(chip.Accessible.name, "已阻止 8 项")
        compare(findChild(chip, "label").Accessible.name, "已阻止")
        compare(findChild(chip, "count").Accessible.name, "8")
        chip.count = 1234
        compare(findChild(chip, "count").Accessible.name, "1234")
        verify(findChild(chip, "bubble").width >= 22)
    }

    function test_geometry() {
        const chip = make({})
        compare(chip.height, 30)
        compare(findChild(chip, "frame").radius, 15)
        compare(findChild(chip, "bubble").height, 18)
        compare(findChild(chip, "bubble").radius, 9)
        compare(findChild(chip, "label").font.pixelSize, 12)
        compare(findChild(chip, "count").font.weight, 700)
    }
}
