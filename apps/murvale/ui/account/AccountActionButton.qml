import QtQuick
import Murvale

// The account window's one button: a rounded face with an optional leading icon and a centred
// label, in one of five styles:
//   primary     filled accent, white label (hover and press darken it)
//   secondary   white face with a 1 px border (the outline button)
//   link        flat, transparent until hovered (plain, ghost and quiet buttons)
//   danger      filled red, white label
//   softDanger  pale red face with a red label
// `compact` gives the 28 px size (8 px padding, at least 28 px wide); otherwise 34 px, 14 px
// padding, at least 64 px wide.
//
// `active` is the button's enabled state (pages bind it to `!account.busy`). While it is false the
// button is drawn at 0.42, shows the arrow cursor, has no hover colour, and neither a click, Space,
// Return nor the accessibility action does anything; its focus area is disabled too, so Tab skips
// it and a button that held the focus loses it at once (else Space would still reach it). The
// pointer area stays enabled so that the cursor can say so. A click never moves the keyboard focus
// to the button; Tab does (unless `tabFocus` is false), and only then the focus ring shows. Every
// other key passes on to the enclosing items.
Item {
    id: button

    property string text
    property string style: "primary"
    property bool compact: false
    property bool active: true
    property url iconSource: ""
    // The accessible id of the button's element (its objectName) and its accessible label.
    property string accessibleId
    property string accessibleName: text
    property bool tabFocus: true
    property int buttonHeight: compact ? 28 : Theme.controlHeight
    property int sidePadding: compact ? 8 : 14
    property int minimumWidth: compact ? 28 : 64

    readonly property bool hovered: pointer.pointerInside && active
    readonly property bool pressed: pointer.pressed && active
    readonly property bool keyboardFocus: focusArea.activeFocus
    readonly property alias focusArea: focusArea
    readonly property alias face: body
    readonly property bool filled: style === "primary" || style === "danger"
    readonly property color faceColor: {
        switch (style) {
        case "primary": return hovered || pressed ? Theme.accentHover : Theme.accentSolid
        case "secondary": return hovered ? Theme.surfaceMuted : Theme.surface
        case "danger": return hovered ? Theme.dangerHover : Theme.dangerSolid
        case "softDanger": return hovered ? Qt.darker(Theme.dangerSoft, 1.05) : Theme.dangerSoft
        default: return hovered ? Theme.surfaceMuted : "transparent"
        }
    }
    readonly property color labelColor: filled ? Theme.textOnSolid
                                       : style === "secondary" ? Theme.text
                                       : style === "softDanger" ? Theme.danger
                                       : Theme.textSecondary

    signal clicked()

    function activate() {
        if (active) clicked()
    }
    // Gives the button the keyboard focus as Tab would (the ring shows).
    function takeFocus() {
        focusArea.forceActiveFocus(Qt.TabFocusReason)
    }

    readonly property bool iconShown: iconSource.toString().length > 0
    // From the label's natural width, not its laid-out one (which the button's width limits).
    implicitWidth: Math.max(minimumWidth, 2 * sidePadding + (iconShown ? 16 : 0)
                            + (label.item ? label.item.implicitWidth + (iconShown ? 6 : 0) : 0))
    implicitHeight: buttonHeight
    opacity: active ? 1 : 0.42

    Rectangle {
        id: body
        objectName: button.accessibleId
        anchors.fill: parent
        // Disabled while inactive: the focus area goes out of the Tab order and drops the focus,
        // and accessibility reports the button as not enabled.
        enabled: button.active
        radius: 8
        color: button.faceColor
        border.width: button.style === "secondary" ? 1 : 0
        border.color: button.keyboardFocus ? Theme.accent : Theme.borderStrong
        Behavior on color { ColorAnimation { duration: Theme.durationFast } }

        Accessible.role: Accessible.Button
        Accessible.name: button.accessibleName
        Accessible.focusable: true
        Accessible.onPressAction: button.activate()

        Row {
            id: content
            anchors.centerIn: parent
            spacing: 6

            LineIcon {
                objectName: "icon"
                visible: button.iconShown
                width: 16
                height: button.buttonHeight
                source: button.iconSource
                color: button.labelColor
            }

            // The label; absent while the text is empty.
            Loader {
                id: label
                active: button.text.length > 0
                sourceComponent: Text {
                    objectName: "label"
                    height: button.buttonHeight
                    // Never wider than the face leaves it: a long text ends in an ellipsis.
                    width: Math.min(implicitWidth, Math.max(0, button.width - 2 * button.sidePadding
                                                            - (button.iconShown ? 22 : 0)))
                    text: button.text
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSizeBody
                    font.weight: button.filled ? Theme.fontWeightSemibold : Theme.fontWeightMedium
                    color: button.labelColor
                    verticalAlignment: Text.AlignVCenter
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        Loader {
            objectName: "focusRing"
            active: button.keyboardFocus
            x: -3
            y: -3
            width: body.width + 6
            height: button.buttonHeight + 6
            sourceComponent: Rectangle {
                color: "transparent"
                radius: 11
                border.width: 2
                border.color: Theme.focusRing
            }
        }

        FocusScope {
            id: focusArea
            objectName: "focusArea"
            anchors.fill: parent
            activeFocusOnTab: button.tabFocus
            Keys.onPressed: (event) => {
                if (KeyShim.isSpace(event.key) || KeyShim.isReturn(event.key)) {
                    event.accepted = true
                    button.activate()
                } else {
                    event.accepted = false
                }
            }
        }
    }

    PointerArea {
        id: pointer
        anchors.fill: parent
        pointerCursor: button.active ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: button.activate()
    }
}
