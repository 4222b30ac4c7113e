import QtQuick
import Murvale

// One of the integration window's six buttons. `kind` picks its looks: "card" (the four buttons of
// the add-commands card: surface fill, 1 px border, icon and primary text), "done" (transparent,
// no border, secondary text) or "apply" (solid accent, white semibold text).
//
// While `busy` the whole button is drawn at 0.42 and shows the arrow cursor; its focus scope is
// disabled, so Tab skips it; a click, Space, Return and the accessible press do nothing. The
// pointer area stays enabled so the cursor can say so. A click never moves the keyboard focus to
// the button; Tab does, and only then the focus ring exists.
Item {
    id: button

    property string kind: "card"
    property string text
    property url iconSource: ""
    property bool busy: false
    // The accessible id of the button's frame.
    property string accessibleId

    readonly property bool idleHover: pointer.pointerInside && !busy
    readonly property bool idlePress: pointer.pressed && !busy
    readonly property bool keyboardFocus: focusArea.activeFocus
    readonly property alias focusArea: focusArea
    readonly property color stateColor: kind === "apply" ? ((idlePress || idleHover) ? Theme.accentHover : Theme.accentSolid)
                                      : kind === "done" ? (idleHover ? Theme.surfaceMuted : "transparent")
                                      : (idleHover ? Theme.surfaceMuted : Theme.surface)
    readonly property color labelColor: kind === "apply" ? Theme.textOnSolid : kind === "done" ? Theme.textSecondary : Theme.text

    signal activated()
    // The focus scope took the keyboard focus.
    signal focusTaken()

    function activate() {
        if (!busy) activated()
    }

    implicitWidth: Math.max(64, content.implicitWidth + 28)
    implicitHeight: Theme.controlHeight
    opacity: busy ? 0.42 : 1

    Rectangle {
        id: frame
        objectName: button.accessibleId
        anchors.fill: parent
        radius: 8
        color: button.stateColor
        border.width: button.kind === "card" ? 1 : 0
        border.color: button.keyboardFocus ? Theme.focusRing : Theme.borderStrong
        Behavior on color { ColorAnimation { duration: Theme.durationFast; easing.type: Easing.Linear } }

        // Disabled while busy, so that the accessibility layer reports it so; the focus scope inside
        // goes with it.
        enabled: !button.busy
        Accessible.role: Accessible.Button
        Accessible.name: button.text
        Accessible.focusable: true
        Accessible.onPressAction: button.activate()

        // The content row: icon (16, when the button has one), 6 apart from the label at its
        // natural width, centred; a button narrower than that gives the label what is left.
        Item {
            id: content
            objectName: "content"
            readonly property bool hasIcon: button.iconSource.toString().length > 0
            readonly property real iconPart: hasIcon ? 16 + 6 : 0
            readonly property real labelNatural: button.text.length > 0 ? Math.ceil(metrics.advanceWidth) : 0
            implicitWidth: iconPart + labelNatural
            width: Math.min(implicitWidth, Math.max(0, frame.width - 28))
            height: Theme.controlHeight
            anchors.centerIn: parent

            // The icon part; only the buttons that have one make it.
            Loader {
                active: content.hasIcon
                width: 16
                height: Theme.controlHeight
                sourceComponent: LineIcon {
                    objectName: "icon"
                    width: 16
                    height: Theme.controlHeight
                    source: button.iconSource
                    color: Theme.text
                    Accessible.role: Accessible.Graphic
                }
            }

            // The label's natural one-line width, measured apart so that the row never waits for the
            // label part to exist.
            TextMetrics {
                id: metrics
                text: button.text
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeBody
                font.weight: button.kind === "apply" ? Theme.fontWeightSemibold : Theme.fontWeightMedium
            }

            // The label; absent while its text is empty.
            Loader {
                id: label
                x: content.iconPart
                width: Math.max(0, content.width - content.iconPart)
                height: Theme.controlHeight
                active: button.text.length > 0
                sourceComponent: Text {
                    objectName: "label"
                    height: Theme.controlHeight
                    text: button.text
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSizeBody
                    font.weight: button.kind === "apply" ? Theme.fontWeightSemibold : Theme.fontWeightMedium
                    color: button.labelColor
                    verticalAlignment: Text.AlignVCenter
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        Loader {
            objectName: "focusRingSlot"
            active: button.keyboardFocus
            sourceComponent: IntegrationFocusRing {
                buttonWidth: frame.width
            }
        }

        FocusScope {
            id: focusArea
            objectName: "focusArea"
            anchors.fill: parent
            activeFocusOnTab: true
            onActiveFocusChanged: if (activeFocus) button.focusTaken()
            Keys.onPressed: (event) => {
                // Space and Return (the keypad's Enter too); with Ctrl, Alt or Meta they are shortcuts
                // of someone else and travel on.
                const plain = (event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier)) === 0
                if (plain && (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter)) {
                    event.accepted = true
                    button.activate()
                } else {
                    event.accepted = false
                }
            }
        }
    }

    // Over the frame and outside it, so that the cursor can say "busy" while the frame is disabled.
    PointerArea {
        id: pointer
        objectName: "pointer"
        anchors.fill: parent
        pointerCursor: button.busy ? Qt.ArrowCursor : Qt.PointingHandCursor
        onClicked: button.activate()
    }
}
