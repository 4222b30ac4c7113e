import QtQuick

// A soft shadow around a rounded tile, drawn as rings of falling opacity (no effects module needed).
// `blur` is the spread in pixels, `shadowColor` the colour at the tile's edge.
Item {
    id: shadow

    property real blur: 4
    property real radius: 0
    property color shadowColor: "#1f000000"
    property real offsetY: 0

    // The tile's own outline, moved down by the offset: the rings start outside it, so without this
    // the strip below the tile would stay bare and show as a light band.
    Rectangle {
        y: shadow.offsetY
        width: shadow.width
        height: shadow.height
        radius: shadow.radius
        visible: shadow.blur >= 1
        color: Qt.rgba(shadow.shadowColor.r, shadow.shadowColor.g, shadow.shadowColor.b, shadow.shadowColor.a * 0.6)
    }

    Repeater {
        model: Math.max(0, Math.round(shadow.blur))

        Rectangle {
            required property int index

            readonly property real spread: index + 1
            x: -spread
            y: -spread + shadow.offsetY
            width: shadow.width + 2 * spread
            height: shadow.height + 2 * spread
            radius: shadow.radius + spread
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(shadow.shadowColor.r, shadow.shadowColor.g, shadow.shadowColor.b,
                                  shadow.shadowColor.a * (1 - index / Math.max(1, shadow.blur)) * 0.6)
        }
    }
}
