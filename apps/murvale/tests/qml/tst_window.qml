import QtQuick
import QtQuick.Controls
import QtTest
import Murvale

// MurvaleWindow: background, standard widget palette and the redraw nudge follow the scheme.
StrictTestCase {
    id: testCase
    name: "MurvaleWindow"

    Component {
        id: windowComponent
        MurvaleWindow {
            property alias field: field
            property alias combo: combo
            width: 300
            height: 200
            visible: true
            TextField { id: field; placeholderText: "别名" }
            ComboBox { id: combo; y: 60; model: ["新增", "跳过"] }
            property alias menu: menu
            Menu { id: menu; MenuItem { text: "撤销" } MenuItem { text: "全选"; enabled: false } }
            property alias unopened: unopened
            Menu { id: unopened; MenuItem { text: "粘贴" } MenuSeparator {} }
        }
    }

    Component { id: nudgeComponent; RepaintNudge {} }

    function test_standard_widgets_follow_the_scheme() {
        const window = createTemporaryObject(windowComponent, testCase)
        compare(String(window.color), "#f6f7f9")
        compare(String(window.field.palette.base), "#ffffff")
        compare(String(window.field.palette.text), "#151a22")
        compare(String(window.field.palette.placeholderText), "#6f7887")
        compare(String(window.combo.palette.button), "#f0f2f5")
        compare(window.field.font.family, "Microsoft YaHei UI")
        compare(window.field.font.pixelSize, 13)
        Theme.dark = true
        compare(String(window.color), "#15171c")
        compare(String(window.field.palette.base), "#1e2128")
        compare(String(window.field.palette.text), "#eef1f6")
        compare(String(window.combo.palette.button), "#262a33")
        compare(String(window.combo.palette.highlight), "#3d74ff")
        // The drop-down list shares the window's colours.
        window.combo.popup.open()
        tryVerify(() => window.combo.popup.opened)
        compare(String(window.combo.popup.palette.base), "#1e2128")
        compare(String(window.combo.popup.palette.text), "#eef1f6")
        window.combo.popup.close()
    }

    function test_open_popups_follow_a_switch() {
        const window = createTemporaryObject(windowComponent, testCase)
        const popup = window.combo.popup
        popup.open()
        tryVerify(() => popup.opened)
        compare(String(popup.palette.text), "#151a22")
        Theme.dark = true
        compare(String(popup.palette.text), "#eef1f6")
        compare(String(popup.palette.windowText), "#eef1f6")
        compare(String(popup.palette.base), "#1e2128")
        popup.close()

        const menu = window.menu
        Theme.dark = false
        menu.popup(10, 10)
        tryVerify(() => menu.opened)
        compare(String(menu.itemAt(0).palette.windowText), "#151a22")
        Theme.dark = true
        compare(String(menu.itemAt(0).palette.windowText), "#eef1f6")
        compare(String(menu.itemAt(0).palette.text), "#eef1f6")
        compare(String(menu.palette.window), "#15171c")
        menu.close()

        // A menu first opened after the switch takes the new scheme as well.
        Theme.dark = false
        Theme.dark = true
        window.unopened.popup(10, 10)
        tryVerify(() => window.unopened.opened)
        compare(String(window.unopened.itemAt(0).palette.windowText), "#eef1f6")
        window.unopened.close()
    }

    function test_disabled_text_is_muted() {
        const window = createTemporaryObject(windowComponent, testCase)
        window.field.enabled = false
        compare(String(window.field.palette.disabled.text), "#6f7887")
    }

    function test_repaint_nudge_never_shows() {
        const nudge = createTemporaryObject(nudgeComponent, testCase)
        compare(String(nudge.color), "#00000000")
        nudge.tick = 1
        compare(String(nudge.color), "#00ffffff")
        nudge.tick = 2
        compare(String(nudge.color), "#00000000")
    }

    function test_repaint_tick_reaches_the_nudge() {
        const window = createTemporaryObject(windowComponent, testCase)
        const nudge = window.contentItem.children[0]
        compare(nudge.tick, 0)
        window.repaintTick = 3
        compare(nudge.tick, 3)
        compare(nudge.width, window.width)
    }
}
