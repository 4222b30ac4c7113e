import QtQuick
import Murvale

// A small borderless icon button (the search row's clear button, the notices' close buttons):
// hover surface, pointing hand, reachable with Tab but not focused by a click, its focus ring 3 px
// outside. Space and Enter activate it; the launcher's own keys (first) and every other key are
// offered to `passKey`.
Item {
    id: button

    property string accessibleId
    property string label
    property url icon: Icons.x
    readonly property alias hovered: touch.pointerInside
    readonly property alias keyFocus: scope.activeFocus

    signal activated()
    signal passKey(var event)

    // 8 px padding around a 16 px icon.
    implicitWidth: 32
    implicitHeight: 28

    Rectangle {
        id: surface
        objectName: button.accessibleId
        width: Math.max(button.width, 28)
        height: 28
        radius: Theme.radiusMedium
        color: touch.pointerInside ? Theme.surfaceMuted : "transparent"
        Behavior on color { ColorAnimation { duration: Theme.durationFast } }

        Accessible.role: Accessible.Button
        Accessible.name: button.label
        Accessible.onPressAction: button.activated()

        LineIcon {
            objectName: "icon"
            x: (surface.width - width) / 2
            width: 16
            height: 28
            source: button.icon
            color: Theme.textSecondary
        }

        Loader {
            objectName: "focusRing"
            active: scope.activeFocus
            sourceComponent: Rectangle {
                x: -3
                y: -3
                width: surface.width + 6
                height: 34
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
                // The launcher's own keys (Ctrl+Enter among them) are offered to it first.
                if (KeyShim.isWindowKey(event.key, event.modifiers)) {
                    event.accepted = false
                    button.passKey(event)
                    return
                }
                if (KeyShim.isSpace(event.key) || KeyShim.isReturn(event.key)) {
                    event.accepted = true
                    button.activated()
                    return
                }
                event.accepted = false
                button.passKey(event)
            }
        }
    }
}
