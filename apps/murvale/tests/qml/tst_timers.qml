import QtQuick
import QtTest
import Murvale

// The toast, hover-delay and flash timers of the account and manager windows.
StrictTestCase {
    id: testCase
    name: "Timers"

    Component { id: toastComponent; ToastTimer {} }
    Component {
        id: hoverFixture
        Item {
            property alias delay: delay
            property bool accountHintRequested: false
            property bool accountEntryShown: true
            readonly property bool accountHintShown: accountEntryShown && accountHintRequested
            property bool hovered: false
            HoverDelayTimer {
                id: delay
                hovered: parent.hovered
                requested: parent.accountHintRequested
                onTick: parent.accountHintRequested = true
                onHoverEnded: parent.accountHintRequested = false
            }
        }
    }
    Component { id: flashComponent; FlashTimer {} }

    SignalSpy { id: runningSpy; signalName: "runningChanged" }

    // Ticks are driven by hand: each triggered() is one 100 ms tick.
    function ticks(timer, n) {
        for (let i = 0; i < n; ++i) timer.triggered()
    }

    function showNotice(toast, text) {
        toast.shown = false
        toast.text = text
        toast.shown = true
    }

    function test_toast_stays_for_26_ticks() {
        const toast = createTemporaryObject(toastComponent, testCase)
        compare([toast.shown, toast.remainingMs, toast.running], [false, 0, false])
        compare([toast.interval, toast.repeat], [100, true])
        showNotice(toast, "已同步")
        compare(toast.remainingMs, 2600)
        verify(toast.running)
        ticks(toast, 25)
        verify(toast.shown)
        ticks(toast, 1)
        compare(toast.remainingMs, 0)
        verify(!toast.shown)
        verify(!toast.running)
    }

    function test_second_notice_restarts_the_countdown() {
        const toast = createTemporaryObject(toastComponent, testCase)
        showNotice(toast, "已同步")
        ticks(toast, 10)
        showNotice(toast, "同步失败")
        compare(toast.remainingMs, 2600)
        ticks(toast, 25)
        verify(toast.shown)
        ticks(toast, 1)
        verify(!toast.shown)
        // A new text while shown also restarts it.
        showNotice(toast, "a")
        ticks(toast, 5)
        toast.text = "b"
        compare(toast.remainingMs, 2600)
    }

    function test_toast_below_one_tick() {
        const toast = createTemporaryObject(toastComponent, testCase)
        showNotice(toast, "x")
        toast.remainingMs = 50
        ticks(toast, 1)
        compare(toast.remainingMs, -50)
        verify(!toast.shown)
        verify(!toast.running)
    }

    function test_toast_shown_when_built() {
        const toast = createTemporaryObject(toastComponent, testCase, { shown: true, text: "x" })
        compare(toast.remainingMs, 2600)
        verify(toast.running)
    }

    function test_toast_runs_in_real_time() {
        const toast = createTemporaryObject(toastComponent, testCase)
        showNotice(toast, "x")
        tryVerify(() => toast.remainingMs < 2600, 2000)
    }

    function test_hover_delay() {
        const fixture = createTemporaryObject(hoverFixture, testCase)
        const delay = fixture.delay
        compare(delay.interval, 400)
        verify(!delay.running)
        fixture.hovered = true
        verify(delay.running)
        // Leaving before the tick: nothing is requested.
        fixture.hovered = false
        verify(!delay.running)
        verify(!fixture.accountHintRequested)
        // Resting long enough: the tick requests the hint, which ends the count.
        fixture.hovered = true
        delay.triggered()
        verify(fixture.accountHintRequested)
        verify(fixture.accountHintShown)
        verify(!delay.running)
        fixture.hovered = false
        verify(!fixture.accountHintRequested)
    }

    function test_hover_delay_with_account_entry_hidden() {
        const fixture = createTemporaryObject(hoverFixture, testCase, { accountEntryShown: false })
        fixture.hovered = true
        fixture.delay.triggered()
        verify(fixture.accountHintRequested)
        verify(!fixture.accountHintShown)
    }

    function test_hover_delay_in_real_time() {
        const fixture = createTemporaryObject(hoverFixture, testCase)
        fixture.hovered = true
        tryVerify(() => fixture.accountHintRequested, 2000)
    }

    function test_flash_lasts_one_tick() {
        const flash = createTemporaryObject(flashComponent, testCase)
        compare([flash.highlighted, flash.flashRunning, flash.running], [false, false, false])
        compare(flash.interval, 450)
        runningSpy.target = flash
        runningSpy.clear()
        flash.serial = 1
        verify(flash.highlighted)
        verify(flash.running)
        // A second notice while the flash runs does not restart the timer.
        flash.serial = 2
        compare(runningSpy.count, 1)
        flash.triggered()
        verify(!flash.highlighted)
        verify(!flash.flashRunning)
        verify(!flash.running)
    }

    function test_flash_in_real_time() {
        const flash = createTemporaryObject(flashComponent, testCase)
        flash.serial = 7
        verify(flash.highlighted)
        tryVerify(() => !flash.highlighted, 2000)
    }
}
