import QtQuick

// The waiting line of a page: three pulsing dots and a message. The framed form sits in a muted
// card; the compact form is bare text for tight rows.
Item {
    id: notice

    property string message
    property bool compact: false
    property string accessibleId
    // Index of the brightest dot; walks 0 -> 1 -> 2 -> 0 while the notice exists.
    property int phase: 0

    readonly property real paddingX: compact ? 0 : 12
    readonly property real paddingY: compact ? 0 : 8
    readonly property real dotSize: compact ? 5 : 6
    readonly property real dotSpacing: compact ? 3 : 4
    readonly property real minimumHeight: compact ? 20 : 34

    function advance() { phase = (phase + 1) % 3 }

    function dotOpacity(index: int): real {
        if (index === phase) return 1.0
        if (index === (phase + 2) % 3) return 0.55
        return 0.25
    }

    objectName: accessibleId
    implicitWidth: 2 * paddingX + dots.implicitWidth + row.spacing + messageText.implicitWidth
    implicitHeight: Math.max(minimumHeight, 2 * paddingY + Math.max(dotSize, messageText.implicitHeight))

    Accessible.role: Accessible.StaticText
    Accessible.name: message

    Timer {
        interval: 260
        repeat: true
        running: true
        onTriggered: notice.advance()
    }

    Rectangle {
        objectName: "frame"
        anchors.fill: parent
        color: notice.compact ? "transparent" : Theme.surfaceMuted
        border.width: notice.compact ? 0 : 1
        border.color: Theme.border
        radius: notice.compact ? 0 : 8
    }

    Row {
        id: row
        x: notice.paddingX
        y: notice.paddingY
        width: notice.width - 2 * notice.paddingX
        height: notice.height - 2 * notice.paddingY
        spacing: notice.compact ? 4 : 8

        Row {
            id: dots
            anchors.verticalCenter: parent.verticalCenter
            spacing: notice.dotSpacing

            Repeater {
                model: 3

                Rectangle {
                    required property int index

                    objectName: "dot" + index
                    width: notice.dotSize
                    height: notice.dotSize
                    radius: notice.dotSize / 2
                    color: Theme.accent
                    opacity: notice.dotOpacity(index)
                    Behavior on opacity { NumberAnimation { duration: Theme.durationNormal } }
                }
            }
        }

        Text {
            id: messageText
            objectName: "message"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, row.width - dots.width - row.spacing)
            text: notice.message
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: notice.compact ? Theme.fontSizeSmall : Theme.fontSizeBody
            color: notice.compact ? Theme.textMuted : Theme.textSecondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.description: messageTextWhole.wholeText
            WholeTextHover { id: messageTextWhole; textItem: messageText }
        }
    }
}
