import QtQuick

// The one-tick highlight of the manager's notice card. Each change of `serial` (bound to the
// manager's notice serial) lights the card; 450 ms after the flash started it goes out. A new
// notice while the flash runs does not restart it.
Timer {
    property int serial: 0
    property bool highlighted: false
    property bool flashRunning: false

    interval: 450
    repeat: true
    running: flashRunning

    onSerialChanged: {
        highlighted = true
        flashRunning = true
    }
    onTriggered: {
        highlighted = false
        flashRunning = false
    }
}
