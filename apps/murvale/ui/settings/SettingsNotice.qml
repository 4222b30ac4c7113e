import QtQuick
import Murvale

// The notice banner above the settings page: a danger-toned box with the alert icon, the title and
// an optional message. The window creates it while the notice has a title. It keeps its own copy of
// the notice serial: the value it finds when created shows without a flash, each later change
// flashes the border (2 px, opaque) for 450 ms. Changes are looked at once per turn of the event
// loop, so a serial set twice in one handler flashes once.
Item {
    id: banner

    property string title
    property string message
    property int serial: 0
    property bool flashing: false
    property int seenSerial: 0
    property bool started: false

    // The serial the banner finds at its first turn is its starting point: the notice that made
    // it appear does not flash it, whatever order its title and serial were written in.
    function start() {
        seenSerial = serial
        started = true
    }
    function lookAtSerial() {
        if (!started || serial === seenSerial) return
        seenSerial = serial
        flashing = true
        flashTimer.restart()
    }

    implicitHeight: box.height + 16
    Component.onCompleted: Qt.callLater(banner.start)
    onSerialChanged: Qt.callLater(banner.lookAtSerial)

    Timer {
        id: flashTimer
        interval: 450
        onTriggered: banner.flashing = false
    }

    Rectangle {
        id: box
        objectName: "settings.info"
        x: 16
        y: 8
        width: banner.width - 32
        height: Math.max(banner.message.length > 0 ? 80 : 44, content.implicitHeight + 22)
        radius: Theme.radiusMedium
        color: Theme.dangerSoft
        border.width: banner.flashing ? 2 : 1
        border.color: banner.flashing ? Theme.danger : Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.35)
        Behavior on border.color { ColorAnimation { duration: Theme.durationNormal } }

        Accessible.role: Accessible.AlertMessage
        Accessible.name: Shown.line(banner.title) + "：" + Shown.line(banner.message)

        LineIcon {
            x: 12
            y: 10 + Math.max(0, (box.height - 22 - 18) / 2)
            width: 18
            height: 18
            source: Icons.circleAlert
            color: Theme.danger
        }

        Column {
            id: content
            x: 12 + 18 + 10
            y: 10
            width: box.width - 12 - 18 - 10 - 12
            topPadding: 2
            bottomPadding: 2
            spacing: banner.message.length > 0 ? 4 : 0

            Text {
                objectName: "noticeTitle"
                width: content.width
                text: Shown.line(banner.title)
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeBody
                font.weight: Theme.fontWeightSemibold
                color: Theme.danger
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                objectName: "noticeMessage"
                width: content.width
                visible: banner.message.length > 0
                text: Shown.block(banner.message)
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeSmall
                color: Theme.textSecondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
