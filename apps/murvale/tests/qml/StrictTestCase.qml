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
}
