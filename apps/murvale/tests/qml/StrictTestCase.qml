import QtQuick
import QtTest
import Murvale

// Every test function fails on any warning, and starts in the light scheme.
TestCase {
    when: windowShown
    visible: true

    function init() {
        failOnWarning(/.?/)
        Theme.dark = false
        setUp()
    }

    function setUp() {}

    FontMetrics { id: keyMetrics }

    // Every character a recovery key is written with takes one advance in `font`, so that its
    // groups line up, whichever fixed-width face the machine resolves.
    function verifyOneAdvance(font) {
        keyMetrics.font = font
        const advance = keyMetrics.advanceWidth("0")
        verify(advance > 0, "no advance in " + keyMetrics.font.family)
        for (const c of "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-")
            compare(keyMetrics.advanceWidth(c), advance, "advance of " + c + " in " + keyMetrics.font.family)
    }
}
