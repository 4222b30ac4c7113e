import QtQuick
import QtQuick.Layouts
import Murvale

// A tone-coloured notice band: icon, heading, optional message, and the buttons given as its
// children (`buttons`). A change of `serial` while the card exists flashes its border for 450 ms;
// the serial it is created with starts nothing.
Item {
    id: card

    property int tone: 0
    property string headingText
    property string messageText
    property int serial: 0
    property string faceId
    property real minimumBandHeight: -1  // -1: the natural height + 16
    // What the card shows of its texts, which may quote names and outside messages: the heading on
    // one line (wrapped to two at most), the message in a few lines, the whole of it on hover.
    readonly property string shownHeading: Shown.line(headingText)
    readonly property string shownMessage: Shown.block(messageText)
    readonly property string summaryText: shownHeading + "：" + Shown.line(messageText)
    readonly property bool highlighted: flash.highlighted
    default property alias buttons: buttonRow.data
    readonly property color toneInk: Theme.toneForegroundColor(tone)
    readonly property real naturalHeight: messageText === ""
        ? Math.max(heading.implicitHeight + 24, 44)
        : Math.max(heading.implicitHeight + message.implicitHeight + 34, 80)

    implicitHeight: naturalHeight + 16
    Layout.minimumHeight: minimumBandHeight >= 0 ? minimumBandHeight : naturalHeight + 16
    Layout.preferredHeight: naturalHeight + 16

    // The serial the card is created with is its first value, not a change: no flash.
    FlashTimer { id: flash }
    Component.onCompleted: {
        flash.serial = card.serial
        flash.highlighted = false
        flash.flashRunning = false
        flash.serial = Qt.binding(() => card.serial)
    }

    Rectangle {
        id: face
        objectName: card.faceId
        x: 16; y: 8
        width: Math.max(card.width - 32, 18 + 10 + 80 + 24)
        height: Math.max(card.height - 16, card.naturalHeight)
        radius: 8
        color: Theme.toneBackgroundColors(card.tone)
        border.width: card.highlighted ? 2 : 1
        border.color: card.highlighted ? card.toneInk : Qt.rgba(card.toneInk.r, card.toneInk.g, card.toneInk.b, 0.35)
        Behavior on border.width { NumberAnimation { duration: Theme.durationNormal; easing.type: Easing.Linear } }
        Behavior on border.color { ColorAnimation { duration: Theme.durationNormal; easing.type: Easing.Linear } }
        Accessible.role: Accessible.Grouping
        Accessible.name: card.summaryText

        // Content row: padding 12, spacing 10; the icon column is 18 wide, the buttons keep their
        // width and the text column takes the rest. Placed by hand so that the texts' widths never
        // depend on the card's height.
        readonly property real columnHeight: face.height - 22
        readonly property real buttonsWidth: buttonRow.width > 0 ? buttonRow.width + 10 : 0
        Item {
            x: 12; y: 10
            width: 18
            height: face.columnHeight
            LineIcon {
                objectName: "toneIcon"
                y: Math.max(parent.height - 18, 0) / 2
                width: 18; height: 18
                source: card.tone === 2 ? Icons.circleCheck : card.tone === 3 ? Icons.triangleAlert
                      : card.tone === 4 ? Icons.circleAlert : Icons.info
                color: card.toneInk
                Accessible.role: Accessible.Graphic
            }
        }
        Column {
            id: textColumn
            x: 40
            width: Math.max(0, face.width - 40 - 12 - face.buttonsWidth)
            y: 10 + Math.max(0, (face.columnHeight - height) / 2)
            topPadding: 2
            bottomPadding: 2
            spacing: card.messageText === "" ? 0 : 4
            Text {
                id: heading
                objectName: "heading"
                width: textColumn.width
                text: card.shownHeading
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: 13
                font.weight: Theme.fontWeightSemibold
                color: card.toneInk
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Item {
                width: textColumn.width
                height: card.messageText === "" ? 0 : Math.min(message.implicitHeight, 10000)
                clip: true
                Text {
                    id: message
                    objectName: "message"
                    width: parent.width
                    visible: card.messageText !== ""
                    text: card.shownMessage
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 4
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    color: Theme.textSecondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.description: messageWhole.wholeText
                    Accessible.ignored: !visible

                    WholeTextHover {
                        id: messageWhole
                        textItem: message
                    }
                }
            }
        }
        Row {
            id: buttonRow
            anchors.right: parent.right
            anchors.rightMargin: 12
            y: 10
            height: face.columnHeight
            spacing: 10
        }
    }
}
