import QtQuick

// The 400 ms hover delay of the manager's signed-out account card. While the card is hovered and
// the hint is not requested yet it counts; on its tick the card requests the hint (`tick`), and the
// moment the pointer leaves the card drops the request again (`hoverEnded`).
//     HoverDelayTimer {
//         hovered: cardArea.containsMouse
//         requested: managerWindow.accountHintRequested
//         onTick: managerWindow.accountHintRequested = true
//         onHoverEnded: managerWindow.accountHintRequested = false
//     }
Timer {
    property bool hovered: false
    property bool requested: false

    signal tick()
    signal hoverEnded()

    interval: 400
    repeat: true
    running: hovered && !requested

    onTriggered: tick()
    onHoveredChanged: if (!hovered) hoverEnded()
}
