import QtQuick
import QtQuick.Controls
import Murvale

// The footer's status message while there is one: an icon that tells its tone, then the message
// on one line, cut with an ellipsis when it is longer than the footer (hovering and the accessible
// description give all of it). Tone 4 (a recorded launch failure) is red; every other tone reads as information.
Item {
    id: line

    property QtObject launcher

    readonly property string statusText: launcher ? Shown.line(launcher.statusText) : ""
    // An error code and the like, kept out of the sentence: on hover and for assistive technology.
    readonly property string statusDetails: Shown.block((launcher && launcher.statusDetails) || "")
    readonly property int tone: launcher ? launcher.statusTone : ToneKind.Info

    implicitWidth: 14 + Theme.space1 + label.implicitWidth
    implicitHeight: 22

    LineIcon {
        objectName: "icon"
        width: 14
        height: 22
        source: line.tone === ToneKind.Success ? Icons.circleCheck
              : line.tone === ToneKind.Warning ? Icons.triangleAlert
              : line.tone === ToneKind.Danger ? Icons.circleAlert
              : Icons.info
        color: Theme.toneForegroundColor(line.tone)
        Accessible.role: Accessible.Graphic
    }

    Text {
        id: label
        objectName: "launcher.status"
        x: 14 + Theme.space1
        width: Math.max(0, line.width - x)
        height: 22
        text: line.statusText
        textFormat: Text.PlainText
        wrapMode: Text.NoWrap
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeCaption
        color: line.tone === ToneKind.Danger ? Theme.danger : Theme.textSecondary
        Accessible.role: Accessible.StaticText
        Accessible.name: line.statusText
        Accessible.description: whole.wholeText
        // What hovering shows: the whole message while it is cut, and the details.
        readonly property string hoverText: whole.wholeText

        WholeTextHover {
            id: whole
            textItem: label
            details: line.statusDetails
        }
    }
}
