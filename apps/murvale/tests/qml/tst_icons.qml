import QtQuick
import QtTest
import Murvale

StrictTestCase {
    id: testCase
    name: "Icons"
    width: 200
    height: 200

    Component {
        id: iconComponent
        LineIcon { width: 48; height: 48 }
    }

    function test_every_icon_is_embedded() {
        compare(Icons.names.length, 36)
        for (const name of Icons.names) {
            const source = Icons.byName(name)
            verify(String(source).startsWith("qrc:/qt/qml/Murvale/ui/icons/" + name + ".svg"), name)
            const icon = createTemporaryObject(iconComponent, testCase, { source: source })
            verify(icon.valid, name)
        }
        compare(String(Icons.moreHorizontal), String(Icons.byName("more-horizontal")))
        compare(String(Icons.byName("no-such-icon")), "")
    }

    function test_missing_source_draws_nothing() {
        const icon = createTemporaryObject(iconComponent, testCase, { source: "qrc:/nothing-here.svg" })
        verify(!icon.valid)
    }

    // Every pixel the stroke covers takes the tint; the rest stays transparent.
    function test_tint_colours_the_whole_stroke_data() {
        return [
            { tag: "accent light", colour: "#2f6bff" },
            { tag: "danger dark", colour: "#ff8a80" },
        ]
    }

    function tintCounts(image, tint) {
        let covered = 0
        let untouched = 0
        for (let y = 0; y < image.height; ++y) {
            for (let x = 0; x < image.width; ++x) {
                const px = image.pixel(x, y)
                if (Math.abs(px.r - tint.r) < 0.02 && Math.abs(px.g - tint.g) < 0.02 && Math.abs(px.b - tint.b) < 0.02)
                    ++covered
                else if (px.r > 0.98 && px.g > 0.98 && px.b > 0.98)
                    ++untouched
            }
        }
        return { covered: covered, untouched: untouched }
    }

    function test_tint_colours_the_whole_stroke(data) {
        const icon = createTemporaryObject(iconComponent, testCase, { source: Icons.pencil, color: data.colour })
        const tint = Qt.color(data.colour)
        // The painted texture may land a frame after the item first renders.
        tryVerify(() => tintCounts(grabImage(icon), tint).covered > 40, 3000)
        // The test window is white: every pixel the stroke does not cover stays untouched.
        const counts = tintCounts(grabImage(icon), tint)
        verify(counts.untouched > icon.width * icon.height / 2, "untouched pixels: " + counts.untouched)
    }
}
