import QtQuick
import QtQuick.Layouts
import Murvale

// Stand-in for the account window's button until the shell's own lands: primary, secondary or link
// style, 34 px (28 px compact), dimmed to 0.42 and inert while `active` is false. A click never takes
// the keyboard focus; Tab does, and only then the ring shows. Space and Enter activate.
Item {
    id: button

    property string text
    property string style: "primary"
    property int buttonHeight: Theme.controlHeight
    property int sidePadding: 14
    property int minWidth: 64
    property bool active: true
    property string accessibleId

    readonly property bool hovered: pointer.containsMouse && active
    readonly property bool pressed: pointer.pressed && active
    readonly property bool keyboardFocus: focusArea.activeFocus
    readonly property alias focusArea: focusArea

    signal clicked()

    function activate() {
        if (active) clicked()
    }

    implicitWidth: Math.max(minWidth, face.implicitWidth + 2 * sidePadding)
    implicitHeight: buttonHeight
    Layout.minimumWidth: minWidth
    Layout.preferredWidth: implicitWidth
    Layout.preferredHeight: buttonHeight
    opacity: active ? 1 : 0.42

    Rectangle {
        id: body
        objectName: button.accessibleId
        anchors.fill: parent
        radius: 8
        border.width: button.style === "secondary" ? 1 : 0
        border.color: button.keyboardFocus ? Theme.accent : Theme.borderStrong
        color: button.style === "primary" ? ((button.hovered || button.pressed) ? Theme.accentHover : Theme.accentSolid)
             : button.style === "secondary" ? (button.hovered ? Theme.surfaceMuted : Theme.surface)
             : (button.hovered ? Theme.surfaceMuted : "transparent")
        Behavior on color { ColorAnimation { duration: Theme.durationFast } }

        Accessible.role: Accessible.Button
        Accessible.name: button.text
        Accessible.focusable: true
        Accessible.onPressAction: button.activate()

        Text {
            id: face
            objectName: "label"
            visible: button.text.length > 0
            anchors.centerIn: parent
            height: button.buttonHeight
            text: button.text
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeBody
            font.weight: button.style === "primary" ? Theme.fontWeightSemibold : Theme.fontWeightMedium
            color: button.style === "primary" ? Theme.textOnSolid
                 : button.style === "secondary" ? Theme.text : Theme.textSecondary
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Loader {
            active: button.keyboardFocus
            sourceComponent: Rectangle {
                objectName: "focusRing"
                x: -3
                y: -3
                width: body.width + 6
                height: button.buttonHeight + 6
                radius: 11
                color: "transparent"
                border.width: 2
                border.color: Theme.accent
            }
        }

        MouseArea {
            id: pointer
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: button.active ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: button.activate()
        }

        FocusScope {
            id: focusArea
            objectName: "focusArea"
            anchors.fill: parent
            enabled: button.active
            activeFocusOnTab: true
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
}
