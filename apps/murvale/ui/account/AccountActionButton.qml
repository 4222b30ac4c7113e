import QtQuick
import Murvale

// Stand-in for the account window's push button until the window shell provides it: a label (and
// an optional icon) on a 34 px body in the primary, link or secondary look. Tab focuses it, a click
// does not; Space or Return activates it while focused. Disabled: 42 %, inert.
Item {
    id: button

    property string label
    property url icon
    // "primary", "link" or "secondary".
    property string kind: "primary"

    signal clicked()

    readonly property bool hovered: pointer.containsMouse && enabled
    readonly property bool hasIcon: icon.toString() !== ""

    function activate() {
        if (enabled) clicked()
    }

    implicitWidth: Math.max(64, 14 + (hasIcon ? 16 + 6 : 0) + labelText.implicitWidth + 14)
    implicitHeight: Theme.controlHeight
    opacity: enabled ? 1 : 0.42
    activeFocusOnTab: enabled

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: button.activate()

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            button.activate()
        } else {
            event.accepted = false
        }
    }

    Rectangle {
        objectName: "body"
        anchors.fill: parent
        radius: 8
        color: button.kind === "primary" ? (button.hovered || pointer.pressed ? Theme.accentHover : Theme.accentSolid)
             : button.hovered ? Theme.surfaceMuted
             : button.kind === "secondary" ? Theme.surface : "transparent"
        border.width: button.kind === "secondary" ? 1 : 0
        border.color: button.activeFocus ? Theme.focusRing : Theme.borderStrong
        Behavior on color { ColorAnimation { duration: Theme.durationFast; easing.type: Easing.Linear } }

        Row {
            anchors.centerIn: parent
            height: parent.height
            spacing: 6

            LineIcon {
                visible: button.hasIcon
                width: 16
                height: Theme.controlHeight
                source: button.icon
                color: Theme.text
            }

            Text {
                id: labelText
                height: Theme.controlHeight
                text: button.label
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeBody
                font.weight: button.kind === "primary" ? Theme.fontWeightSemibold : Theme.fontWeightMedium
                color: button.kind === "primary" ? Theme.textOnSolid
                     : button.kind === "link" ? Theme.textSecondary : Theme.text
                verticalAlignment: Text.AlignVCenter
            }
        }
    }

    Rectangle {
        visible: button.activeFocus
        x: -3
        y: -3
        width: button.width + 6
        height: 40
        radius: 11
        color: "transparent"
        border.width: 2
        border.color: Theme.focusRing
    }

    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: button.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: button.activate()
    }
}
