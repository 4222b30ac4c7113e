import QtQuick
import Murvale

// The one button of the edit form: a 28 px chip or a 34 px bar, icon and label in a centred row,
// a 2 px ring while it holds keyboard focus. `canAct` is the button's enabled rule; click, Space or
// Enter and the accessible press each test it when they run, so a button that lost its rule while
// it held the focus (a new draft opened by Ctrl+N) never acts for the draft that replaced it.
Item {
    id: button

    property string label
    property url icon
    property string kind: "plain"   // plain, outlined, danger, primary
    property bool compact: false     // 28 px chip instead of the 34 px bar
    property bool canAct: true
    readonly property real faceHeight: compact ? 28 : Theme.controlHeight
    readonly property real padding: compact ? 8 : 14
    readonly property real minimumWidth: compact ? 28 : 64
    readonly property bool hovered: area.pointerInside && canAct
    readonly property bool pressed: area.pressed && canAct
    readonly property color inkColor: kind === "primary" ? "#ffffff"
                                     : kind === "danger" ? (Theme.dark ? "#ff8a80" : "#c4321f")
                                     : kind === "outlined" ? (Theme.dark ? "#eef1f6" : "#151a22")
                                     : (Theme.dark ? "#b4bcc9" : "#4a5463")
    readonly property bool hasIcon: icon.toString() !== ""
    signal activated()

    function act() {
        if (canAct) activated()
    }

    implicitWidth: Math.max(minimumWidth, 2 * padding + (hasIcon ? 16 : 0)
                            + (hasIcon && label !== "" ? 6 : 0) + (label !== "" ? caption.labelWidth : 0))
    implicitHeight: faceHeight
    enabled: canAct
    opacity: canAct ? 1 : 0.42
    activeFocusOnTab: canAct

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: button.act()

    Keys.onPressed: (event) => {
        if (KeyShim.isSpace(event.key) || KeyShim.isReturn(event.key)) {
            event.accepted = true
            button.act()
        }
    }

    Rectangle {
        objectName: "face"
        width: parent.width
        height: button.faceHeight
        radius: 8
        border.width: button.kind === "outlined" ? 1 : 0
        border.color: button.activeFocus ? (Theme.dark ? "#7aa7ff" : "#2f6bff") : (Theme.dark ? "#4a5262" : "#c3c9d2")
        color: {
            switch (button.kind) {
            case "primary":
                return button.hovered || button.pressed ? (Theme.dark ? "#5a8bff" : "#1f56e0") : (Theme.dark ? "#3d74ff" : "#2f6bff")
            case "danger": {
                const base = Theme.dark ? Qt.color("#43201d") : Qt.color("#fdecea")
                return button.hovered ? Qt.hsva(base.hsvHue, base.hsvSaturation, base.hsvValue / 1.05, 1) : base
            }
            case "outlined":
                return button.hovered ? (Theme.dark ? "#262a33" : "#f0f2f5") : (Theme.dark ? "#1e2128" : "#ffffff")
            default:
                return button.hovered ? (Theme.dark ? "#262a33" : "#f0f2f5") : "transparent"
            }
        }
        Behavior on color { ColorAnimation { duration: Theme.durationFast } }
    }

    Row {
        anchors.centerIn: parent
        spacing: 6
        Loader {
            objectName: "iconSlot"
            active: button.hasIcon
            visible: active
            width: 16
            height: button.faceHeight
            sourceComponent: LineIcon {
                source: button.icon
                color: button.inkColor
                Accessible.role: Accessible.Graphic
            }
        }
        Loader {
            objectName: "labelSlot"
            active: button.label !== ""
            visible: active
            width: caption.labelWidth
            height: button.faceHeight
            sourceComponent: Text {
                text: button.label
                textFormat: Text.PlainText
                color: button.inkColor
                font.family: Theme.fontFamily
                font.pixelSize: 13
                font.weight: button.kind === "primary" ? Theme.fontWeightSemibold : Theme.fontWeightMedium
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.NoWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    // Measures the label for the row while the slot's own text may not exist yet.
    TextMetrics {
        id: caption
        readonly property real labelWidth: Math.ceil(advanceWidth)
        text: button.label
        font.family: Theme.fontFamily
        font.pixelSize: 13
        font.weight: button.kind === "primary" ? Theme.fontWeightSemibold : Theme.fontWeightMedium
    }

    Loader {
        objectName: "focusRing"
        active: button.activeFocus
        x: -3
        y: -3
        width: button.width + 6
        height: button.faceHeight + 6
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
        pointerCursor: button.canAct ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: button.act()
    }
}
