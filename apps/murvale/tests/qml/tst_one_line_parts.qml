import QtQuick
import QtQuick.Controls
import QtTest
import Murvale

// SoftShadow under an offset tile, the whole-text hover's tip in both schemes, and the one-line
// field guard.
StrictTestCase {
    id: testCase
    name: "OneLineParts"
    width: 400
    height: 300
    when: windowShown

    Component {
        id: shadowScene
        Rectangle {
            width: 300
            height: 200
            color: "#ffffff"
            property alias shadow: shadow
            SoftShadow {
                id: shadow
                x: 50; y: 40; width: 200; height: 80
                radius: 8; blur: 16; offsetY: 12; shadowColor: "#40000000"
            }
            Rectangle { x: 50; y: 40; width: 200; height: 80; radius: 8; color: "#ffffff" }
        }
    }

    function darkness(image, x, y) {
        const c = image.pixel(x, y)
        return 1 - (c.r + c.g + c.b) / 3
    }

    // Below the tile, down the offset, the shadow fades without a light gap: each pixel is at
    // least as dark as the one further down.
    function test_shadow_has_no_light_band_below_the_tile_data() {
        return [ { tag: "toast", offset: 6, blur: 12 }, { tag: "confirm dialog", offset: 12, blur: 24 } ]
    }
    function test_shadow_has_no_light_band_below_the_tile(data) {
        const scene = createTemporaryObject(shadowScene, testCase)
        scene.shadow.offsetY = data.offset
        scene.shadow.blur = data.blur
        waitForRendering(scene)
        const image = grabImage(scene)
        const x = 150
        const bottom = 40 + 80
        verify(darkness(image, x, bottom + 1) > 0.02, "no shadow right under the tile")
        for (let y = bottom + 1; y < bottom + data.offset + data.blur - 1; ++y)
            verify(darkness(image, x, y) + 0.004 >= darkness(image, x, y + 1),
                   "lighter at " + (y - bottom) + " than at " + (y + 1 - bottom))
    }

    Component {
        id: cutText
        Text {
            id: label
            width: 80
            elide: Text.ElideRight
            text: "一个很长很长很长很长很长很长很长的名字"
            property alias hover: hover
            WholeTextHover { id: hover; textItem: label }
        }
    }

    function test_whole_text_tip_follows_the_theme_data() {
        return [ { tag: "light", dark: false }, { tag: "dark", dark: true } ]
    }
    function test_whole_text_tip_follows_the_theme(data) {
        Theme.dark = data.dark
        const label = createTemporaryObject(cutText, testCase)
        verify(label.truncated)
        const tip = label.hover.tip
        verify(tip)
        compare(tip.text, label.text)
        compare(tip.background.color, Theme.surface)
        compare(tip.background.border.color, Theme.border)
        compare(tip.contentItem.color, Theme.text)
        Theme.dark = false
    }

    Component {
        id: guarded
        TextField {
            id: field
            property bool fold: true
            property string edited: ""
            onTextEdited: edited = text
            OneLineInputGuard { field: field; foldLineBreaks: field.fold }
        }
    }

    function test_guard_keeps_one_more_than_the_limit() {
        const field = createTemporaryObject(guarded, testCase)
        compare(field.maximumLength, 32768)
    }

    function test_guard_folds_line_breaks_and_tabs_data() {
        return [
            { tag: "LF", typed: "bob@exa\nmple.com", cursor: 16, folded: "bob@exa mple.com", at: 16 },
            { tag: "CR LF", typed: "书房\r\n电脑", cursor: 3, folded: "书房 电脑", at: 3 },
            { tag: "tab and line separator", typed: "a\tb\u2028c", cursor: 5, folded: "a b c", at: 5 },
            { tag: "plain", typed: "desk", cursor: 4, folded: "desk", at: 4 },
        ]
    }
    function test_guard_folds_line_breaks_and_tabs(data) {
        const field = createTemporaryObject(guarded, testCase)
        field.text = data.typed
        field.cursorPosition = data.cursor
        field.textEdited()
        compare(field.text, data.folded)
        compare(field.edited, data.folded)
        compare(field.cursorPosition, Math.min(data.at, data.folded.length))
    }

    function test_guard_leaves_secrets_alone() {
        const field = createTemporaryObject(guarded, testCase, { fold: false })
        field.text = "pass\tword"
        field.textEdited()
        compare(field.text, "pass\tword")
    }
}
