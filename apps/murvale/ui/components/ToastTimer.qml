import QtQuick

// The account window's toast: shown for 2.6 s after each show or text change, counted down in
// 100 ms ticks. The window aliases `shown`, `text` and `remainingMs`; to show a notice again with
// a fresh 2.6 s, clear `shown`, set `text`, set `shown`.
Timer {
    id: toast

    property bool shown: false
    property string text
    property int remainingMs: 0

    function restartCountdown() {
        if (shown) remainingMs = 2600
    }

    interval: 100
    repeat: true
    running: shown && remainingMs > 0

    onShownChanged: restartCountdown()
    onTextChanged: restartCountdown()
    Component.onCompleted: restartCountdown()

    onTriggered: {
        remainingMs -= 100
        if (remainingMs <= 0) shown = false
    }
}
