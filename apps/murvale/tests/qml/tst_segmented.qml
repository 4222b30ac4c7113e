import QtQuick
import QtTest
import Murvale

StrictTestCase {
    id: testCase
    name: "SegmentedControl"
    width: 500
    height: 200

    Component {
        id: fixture
        Item {
            id: holder
            property alias control: control
            property var keysSeen: []
            width: 400
            height: 60
            Keys.onPressed: (event) => keysSeen.push(event.key)
            SegmentedControl {
                id: control
                model: ["合并到现有命令", "替换全部命令"]
                idPrefix: "review.mode"
            }
        }
    }

    SignalSpy { id: selectedSpy; signalName: "selected" }

    function make(props) {
        const holder = createTemporaryObject(fixture, testCase)
        for (const key in props) holder.control[key] = props[key]
        selectedSpy.target = holder.control
        selectedSpy.clear()
        waitForRendering(holder)
        return holder
    }

    function segment(control, index) {
        return findChild(control, "review.mode." + index)
    }

    function look(control, index) {
        const s = segment(control, index)
        const label = findChild(s, "label")
        return { tile: findChild(s, "tile").color, weight: label.font.weight, colour: String(label.color), chosen: s.chosen }
    }

    function test_chosen_and_resting_segments() {
        const control = make({ currentIndex: 0 }).control
        const chosen = look(control, 0)
        const resting = look(control, 1)
        compare(String(chosen.tile), "#ffffff")
        compare(chosen.weight, 600)
        compare(chosen.colour, "#151a22")
        compare(resting.tile.a, 0)
        compare(resting.weight, 400)
        compare(resting.colour, "#4a5463")
        compare(segment(control, 0).checked, true)
        compare(segment(control, 1).checked, false)
        compare(segment(control, 1).Accessible.name, "替换全部命令")
        compare(control.height, 34)
        compare(segment(control, 0).height, 28)
        Theme.dark = true
        tryCompare(findChild(segment(control, 0), "tile"), "color", Qt.color("#1e2128"))
        compare(look(control, 0).colour, "#eef1f6")
        compare(look(control, 1).colour, "#b4bcc9")
    }

    function test_click_chooses_and_focuses() {
        const control = make({ currentIndex: 0 }).control
        mouseClick(segment(control, 1))
        compare(control.currentIndex, 1)
        compare(selectedSpy.count, 1)
        compare(selectedSpy.signalArguments[0][0], 1)
        verify(segment(control, 1).activeFocus)
        verify(look(control, 1).chosen)
        verify(!look(control, 0).chosen)
    }

    function test_no_segment_chosen_outside_the_model_data() {
        return [ { tag: "minus one", index: -1 }, { tag: "five", index: 5 } ]
    }

    function test_no_segment_chosen_outside_the_model(data) {
        const control = make({ currentIndex: data.index }).control
        verify(!look(control, 0).chosen)
        verify(!look(control, 1).chosen)
        mouseClick(segment(control, 0))
        compare(control.currentIndex, 0)
        compare(selectedSpy.count, 1)
        compare(selectedSpy.signalArguments[0][0], 0)
    }

    function test_keys_choose_data() {
        return [
            { tag: "space", key: Qt.Key_Space },
            { tag: "return", key: Qt.Key_Return },
            { tag: "enter", key: Qt.Key_Enter },
        ]
    }

    function test_keys_choose(data) {
        const holder = make({ currentIndex: 0 })
        const control = holder.control
        segment(control, 1).forceActiveFocus(Qt.TabFocusReason)
        verify(findChild(segment(control, 1), "focusRing").visible)
        keyClick(data.key)
        compare(control.currentIndex, 1)
        compare(selectedSpy.count, 1)
        // The chosen segment again: the callback runs again with the same index.
        keyClick(data.key)
        compare(selectedSpy.count, 2)
        compare(selectedSpy.signalArguments[1][0], 1)
        compare(holder.keysSeen, [])
    }

    function test_other_keys_reach_the_parent() {
        const holder = make({ currentIndex: 0 })
        segment(holder.control, 0).forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_A)
        keyClick(Qt.Key_Right)
        compare(holder.keysSeen, [Qt.Key_A, Qt.Key_Right])
        compare(selectedSpy.count, 0)
    }

    function test_hover_fades_the_tile() {
        const control = make({ currentIndex: 0 }).control
        const tile = findChild(segment(control, 1), "tile")
        mouseMove(segment(control, 1))
        tryCompare(tile, "color", Qt.color("#e6e9ee"))
        mouseMove(control, 2, 2)
        tryVerify(() => tile.color.a === 0)
    }

    function test_segments_follow_the_model() {
        const control = make({ currentIndex: 2 }).control
        control.model = ["跟随系统", "浅色", "深色"]
        control.idPrefix = "settings.theme"
        compare(findChild(control, "settings.theme.2").chosen, true)
        compare(findChild(control, "settings.theme.2").Accessible.name, "深色")
        control.model = ["跟随系统"]
        compare(findChild(control, "settings.theme.1"), null)
        compare(control.currentIndex, 2)
    }
}
