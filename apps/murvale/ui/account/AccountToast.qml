import QtQuick
import Murvale

// The account window's toast: a 320 x 40 card 20 px from the right and bottom edges with a
// success check and `noticeText`, fading in and out over 200 ms. It lies above the confirmation
// overlay and never takes a click (it has no pointer handling, so clicks reach what lies beneath).
// A text longer than its 266 px ends in an ellipsis. How long it stays is the window's ToastTimer.
Item {
    id: toast

    property Item account: null

    readonly property bool shown: account !== null && account.noticeShown

    width: 320
    height: 40
    opacity: shown ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: Theme.durationNormal } }

    SoftShadow {
        anchors.fill: card
        radius: Theme.radiusLarge
        blur: 18
        offsetY: 6
        shadowColor: "#33000000"
    }

    Rectangle {
        id: card
        objectName: "account.toast"
        anchors.fill: parent
        radius: Theme.radiusLarge
        color: Theme.surface
        border.width: 1
        border.color: Theme.border
        Accessible.role: Accessible.StaticText
        Accessible.name: toast.account ? Shown.line(toast.account.noticeText) : ""

        Row {
            x: 12
            width: 320 - 12 - 16
            height: 40
            spacing: 8

            LineIcon {
                width: 18
                height: 40
                source: Icons.circleCheck
                color: Theme.success
                Accessible.role: Accessible.Graphic
            }

            Text {
                id: toastLabel
                objectName: "text"
                width: 320 - 12 - 16 - 18 - 8
                height: 40
                text: toast.account ? Shown.line(toast.account.noticeText) : ""
                textFormat: Text.PlainText
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
                maximumLineCount: 1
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
