import QtQuick
import Murvale

// The settings window's toast: bottom right, 40 high, at most 480 wide; it fades in over 200 ms
// and disappears at once. How long it stays is the window's countdown.
Item {
    id: toast

    property bool shown: false
    property string text

    visible: shown
    opacity: shown ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: Theme.durationNormal } }

    SoftShadow {
        anchors.fill: box
        radius: Theme.radiusLarge
        blur: 18
        offsetY: 6
        shadowColor: "#33000000"
    }

    Rectangle {
        id: box
        objectName: "settings.toast"
        anchors.fill: parent
        radius: Theme.radiusLarge
        color: Theme.surface
        border.width: 1
        border.color: Theme.border
        Accessible.role: Accessible.AlertMessage
        Accessible.name: Shown.line(toast.text)

        Row {
            x: 12
            spacing: 8
            LineIcon {
                width: 18
                height: 40
                source: Icons.circleCheck
                color: Theme.success
            }
            Text {
                id: toastLabel
                objectName: "toastText"
                height: 40
                width: Math.min(implicitWidth, box.width - 12 - 18 - 8 - 16)
                text: Shown.line(toast.text)
                textFormat: Text.PlainText
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeBody
                color: Theme.text
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.description: toastLabelWhole.wholeText
                WholeTextHover { id: toastLabelWhole; textItem: toastLabel }
            }
        }
    }
}
