import QtQuick
import QtQuick.Controls
import Murvale

// A switch drawn from the Theme in both schemes: the toolkit's own off track almost vanishes on
// the dark surfaces. Off is a strong-bordered grey track with a muted knob on the left; on is the
// accent track with a white knob on the right; disabled fades the whole switch.
Switch {
    id: control

    indicator: Rectangle {
        objectName: "track"
        implicitWidth: 40
        implicitHeight: 20
        x: control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: control.checked ? Theme.accentSolid : Theme.surfaceStrong
        border.width: 1
        border.color: control.checked ? Theme.accentSolid : Theme.borderStrong
        opacity: control.enabled ? 1 : 0.45

        Rectangle {
            objectName: "knob"
            width: parent.height - 6
            height: width
            radius: width / 2
            x: control.checked ? parent.width - width - 3 : 3
            y: 3
            color: control.checked ? Theme.textOnSolid : Theme.textMuted
        }

        // The keyboard focus ring, outside the track.
        Rectangle {
            objectName: "switchFocusFrame"
            anchors.fill: parent
            anchors.margins: -3
            radius: height / 2
            color: "transparent"
            border.width: 2
            border.color: Theme.focusRing
            visible: control.visualFocus
        }
    }
}
