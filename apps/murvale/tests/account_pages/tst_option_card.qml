import QtQuick
import QtTest
import Murvale
import "../qml"

// The restore page's choice card on its own: sizes, looks per state, and input.
StrictTestCase {
    id: testCase
    name: "OptionCard"
    width: 500
    height: 400

    PageFinder { id: finder }
    Component {
        id: cardComponent
        OptionCard {
            width: 400
            title: "一台新电脑"
            description: "把命令复制过来，这台电脑作为新设备加入。原设备的数据保持不变。"
        }
    }

    function test_looks_data() {
        return [
            { tag: "plain light", dark: false, selected: false, focus: false,
              bg: "#ffffff", border: "#dde1e7", mark: 1, markColour: "#c3c9d2" },
            { tag: "selected light", dark: false, selected: true, focus: false,
              bg: "#e8efff", border: "#2f6bff", mark: 5, markColour: "#2f6bff" },
            { tag: "focused light", dark: false, selected: false, focus: true,
              bg: "#ffffff", border: "#2f6bff", mark: 1, markColour: "#c3c9d2" },
            { tag: "plain dark", dark: true, selected: false, focus: false,
              bg: "#1e2128", border: "#343a46", mark: 1, markColour: "#4a5262" },
            { tag: "selected dark", dark: true, selected: true, focus: false,
              bg: "#22325a", border: "#7aa7ff", mark: 5, markColour: "#7aa7ff" },
        ]
    }

    function test_looks(data) {
        Theme.dark = data.dark
        const card = createTemporaryObject(cardComponent, testCase, { selected: data.selected })
        if (data.focus) card.forceActiveFocus()
        const surface = finder.find(card, "surface")
        tryCompare(surface, "color", Qt.color(data.bg))
        compare(String(surface.border.color), data.border)
        compare([surface.radius, surface.border.width], [8, 1])
        const mark = finder.find(card, "mark")
        compare([mark.width, mark.height, mark.radius, mark.border.width], [16, 16, 8, data.mark])
        compare(String(mark.border.color), data.markColour)
        compare(String(mark.color), data.dark ? "#1e2128" : "#ffffff")
        compare(String(finder.find(card, "title").color), data.dark ? "#eef1f6" : "#151a22")
        compare(String(finder.find(card, "description").color), data.dark ? "#8a93a3" : "#6f7887")
        compare([finder.find(card, "title").font.pixelSize, finder.find(card, "description").font.pixelSize], [13, 12])
    }

    function test_hover_only_while_enabled() {
        const card = createTemporaryObject(cardComponent, testCase)
        const surface = finder.find(card, "surface")
        mouseMove(card, 20, 20)
        tryCompare(surface, "color", Qt.color("#f0f2f5"))
        card.enabled = false
        tryCompare(surface, "color", Qt.color("#ffffff"))
        compare(card.opacity, 0.42)
        verify(!card.activeFocusOnTab)
    }

    function test_sizes() {
        const card = createTemporaryObject(cardComponent, testCase, { description: "" })
        compare(card.implicitHeight, 44)
        compare(finder.find(card, "description"), null)
        compare(card.accessibleLabel, "一台新电脑")
        const mark = finder.find(card, "mark")
        compare(mark.x, 12)
        compare(mark.y, (44 - 16) / 2)
        compare(finder.find(card, "texts").x, 40)
        // A long text wraps and the card grows; the mark stays centred.
        card.description = "很长的说明".repeat(40)
        tryVerify(() => card.implicitHeight > 44)
        card.height = card.implicitHeight
        compare(mark.y, (card.height - 16) / 2)
        // A trailing badge keeps its width and narrows the text column.
        card.badgeText = "Windows"
        const badge = finder.find(card, "badge")
        tryCompare(badge, "height", 22)
        compare(finder.find(card, "texts").width, card.width - 52 - badge.width - 12)
        compare(badge.parent.x + badge.width, card.width - 12)
    }

    function test_input_and_accessibility() {
        const card = createTemporaryObject(cardComponent, testCase, { objectName: "account.restore.mode.copy" })
        let clicks = 0
        card.clicked.connect(() => ++clicks)
        compare(card.Accessible.role, Accessible.RadioButton)
        compare(card.Accessible.name, "一台新电脑，把命令复制过来，这台电脑作为新设备加入。原设备的数据保持不变。")
        compare(card.Accessible.checked, false)
        card.selected = true
        compare(card.Accessible.checked, true)
        mouseClick(card)
        compare(clicks, 1)
        verify(card.activeFocus)
        keyClick(Qt.Key_Space)
        keyClick(Qt.Key_Return)
        keyClick(Qt.Key_B)
        card.Accessible.pressAction()
        compare(clicks, 4)
        card.enabled = false
        mouseClick(card)
        card.Accessible.pressAction()
        compare(clicks, 4)
        verify(!card.activeFocus)
    }
}
