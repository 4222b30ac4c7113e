import QtQuick

// Placed once behind every window's content. Both fills are fully transparent, so nothing ever shows,
// but each change of `tick` changes the fill and so makes the scene graph draw the window again.
Rectangle {
    property int tick: 0

    color: tick % 2 === 0 ? "#00000000" : "#00ffffff"
}
