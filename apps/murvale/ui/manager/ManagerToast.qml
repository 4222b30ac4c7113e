import QtQuick
import QtQuick.Layouts
import Murvale

// The result bar above the lower right corner: a check and one line of text. It exists while the
// window's toast-visible is set and clears it itself 26 ticks of 100 ms after it was last shown or
// its text last changed. It takes no input.
Item {
    id: toast

    property var window
    readonly property alias shown: countdown.shown
    readonly property alias remaining: countdown.remainingMs
    readonly property alias timer: countdown

    // One tick of the countdown, as its timer runs it (tests drive it by hand).
    function tick() { countdown.triggered() }

    x: window.width - width - 16
    y: window.height - 116
    width: Math.min(window.width - 24, 480)
    height: 40
    opacity: countdown.shown ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: Theme.durationNormal } }

    ToastTimer {
        id: countdown
        text: Shown.line(toast.window.toastText)
        shown: toast.window.toastVisible
        // The link back: the countdown's end clears the window's flag, which drops this toast.
        onShownChanged: if (toast.window.toastVisible !== shown) toast.window.toastVisible = shown
    }

    SoftShadow {
        anchors.fill: parent
        radius: 12
        blur: 18
        offsetY: 6
        shadowColor: "#33000000"
    }

    Rectangle {
        objectName: "manager.toast"
        anchors.fill: parent
        radius: 12
        color: Theme.dark ? "#1e2128" : "#ffffff"
        border.width: 1
        border.color: Theme.dark ? "#343a46" : "#dde1e7"
        Accessible.role: Accessible.StaticText
        Accessible.name: countdown.text

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 16
            spacing: 8
            LineIcon {
                Layout.preferredWidth: 18
                Layout.preferredHeight: 18
                Layout.alignment: Qt.AlignVCenter
                source: Icons.circleCheck
                color: Theme.dark ? "#6fd39a" : "#177a45"
                Accessible.role: Accessible.Graphic
            }
            Text {
                id: toastLabel
                Layout.fillWidth: true
                Layout.preferredHeight: 40
                text: countdown.text
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.dark ? "#eef1f6" : "#151a22"
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                wrapMode: Text.NoWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.description: toastLabelWhole.wholeText
                WholeTextHover { id: toastLabelWhole; textItem: toastLabel }
            }
        }
    }
}
