import QtQuick
import Murvale

// The frame the launcher's program-made buttons share (failure banner, empty state): a rounded
// surface whose hover colour fades in over Theme.durationFast (a scheme switch recolours it at
// once: only the hover level is animated), a pointer area, a key scope reached with
// Tab but not focused by a click (the search box keeps the keyboard), and the 2 px accent ring
// 3 px outside while it has keyboard focus. A click, Space or Enter while focused, and the
// accessible default action all raise `activated` once; other keys go on to the launcher.
// What the button shows is its children, laid over the surface.
Item {
    id: button

    property QtObject launcher
    property string accessibleId
    property string label
    property color background: "transparent"
    property color hoverBackground: background
    // While true the surface shows hoverBackground.
    property bool lit: hovered
    property real litLevel: lit ? 1 : 0
    Behavior on litLevel { NumberAnimation { duration: Theme.durationFast; easing.type: Easing.Linear } }
    property color borderColor: "transparent"
    property real borderWidth: 0
    property real ringMinimumWidth: 0
    readonly property alias hovered: touch.pointerInside
    readonly property alias pressed: touch.pressed
    readonly property alias keyFocus: scope.activeFocus
    default property alias content: contentHolder.data

    signal activated()

    // From a to b; a transparent end takes the other's hue, so a fade from nothing does not grey.
    function mix(a, b, t) {
        if (t <= 0) return a
        if (t >= 1) return b
        const from = a.a === 0 ? Qt.rgba(b.r, b.g, b.b, 0) : a
        const to = b.a === 0 ? Qt.rgba(a.r, a.g, a.b, 0) : b
        return Qt.rgba(from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t,
                       from.b + (to.b - from.b) * t, from.a + (to.a - from.a) * t)
    }

    Rectangle {
        id: surface
        objectName: button.accessibleId
        anchors.fill: parent
        radius: Theme.radiusMedium
        color: button.mix(button.background, button.hoverBackground, button.litLevel)
        border.width: button.borderWidth
        border.color: button.borderColor

        Accessible.role: Accessible.Button
        Accessible.name: button.label
        Accessible.onPressAction: button.activated()

        Item {
            id: contentHolder
            anchors.fill: parent
        }

        Loader {
            objectName: "focusRing"
            active: scope.activeFocus
            sourceComponent: Rectangle {
                x: -3
                y: -3
                width: Math.max(surface.width + 6, button.ringMinimumWidth)
                height: surface.height + 6
                radius: 11
                color: "transparent"
                border.width: 2
                border.color: Theme.focusRing
            }
        }

        PointerArea {
            id: touch
            anchors.fill: parent
            pointerCursor: Qt.PointingHandCursor
            onClicked: button.activated()
        }

        Item {
            id: scope
            objectName: "keyScope"
            anchors.fill: parent
            activeFocusOnTab: true
            Keys.onPressed: (event) => {
                event.accepted = button.launcher
                    ? button.launcher.buttonKeyPressed(event.key, event.modifiers, () => button.activated())
                    : false
            }
        }
    }
}
