import QtQuick
import Murvale

// One header button: icon and label in a centred row, a 2 px ring while it holds keyboard focus.
// Focus comes from Tab only; a click acts without taking focus.
Item {
    id: button

    property string label
    property url icon
    property string style: "secondary"  // primary, secondary, ghost
    property real borderWidth: style === "secondary" ? 1 : 0
    property int labelWeight: style === "primary" ? Theme.fontWeightSemibold : Theme.fontWeightMedium
    readonly property color inkColor: style === "primary" ? "#ffffff"
                                     : style === "ghost" ? (Theme.dark ? "#b4bcc9" : "#4a5463")
                                     : (Theme.dark ? "#eef1f6" : "#151a22")
    readonly property bool hovered: area.pointerInside && enabled
    readonly property bool pressed: area.pressed && enabled
    signal activated()

    implicitWidth: Math.max(64, 14 + 16 + 6 + text.implicitWidth + 14)
    implicitHeight: Theme.controlHeight
    opacity: enabled ? 1 : 0.42
    activeFocusOnTab: enabled

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: if (enabled) activated()

    Keys.onPressed: (event) => {
        if (KeyShim.isSpace(event.key) || KeyShim.isReturn(event.key)) {
            event.accepted = true
            button.activated()
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 8
        border.width: button.borderWidth
        border.color: button.activeFocus ? (Theme.dark ? "#7aa7ff" : "#2f6bff") : (Theme.dark ? "#4a5262" : "#c3c9d2")
        color: {
            if (button.style === "primary")
                return button.hovered || button.pressed ? (Theme.dark ? "#5a8bff" : "#1f56e0") : (Theme.dark ? "#3d74ff" : "#2f6bff")
            if (button.hovered) return Theme.dark ? "#262a33" : "#f0f2f5"
            return button.style === "ghost" ? "transparent" : (Theme.dark ? "#1e2128" : "#ffffff")
        }
        Behavior on color { ColorAnimation { duration: Theme.durationFast } }
    }

    Row {
        anchors.centerIn: parent
        spacing: 6
        LineIcon {
            objectName: "iconPart"
            width: 16
            height: Theme.controlHeight
            source: button.icon
            color: button.inkColor
            Accessible.role: Accessible.Graphic
        }
        Text {
            id: text
            objectName: "labelPart"
            height: Theme.controlHeight
            text: button.label
            textFormat: Text.PlainText
            color: button.inkColor
            font.pixelSize: 13
            font.weight: button.labelWeight
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.NoWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text.text
        }
    }

    Loader {
        objectName: "focusRing"
        active: button.activeFocus
        x: -3
        y: -3
        width: button.width + 6
        height: 40
        sourceComponent: Rectangle {
            color: "transparent"
            radius: 11
            border.width: 2
            border.color: Theme.dark ? "#7aa7ff" : "#2f6bff"
        }
    }

    PointerArea {
        id: area
        anchors.fill: parent
        pointerCursor: button.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: if (button.enabled) button.activated()
    }
}
