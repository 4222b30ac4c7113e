import QtQuick
import Murvale

// A push button of the settings and About windows. `active` is the button's enabled state: while it
// is false the button is drawn at 0.42, shows the arrow cursor, and neither a click, the keys nor
// the accessibility action do anything; its focus area is disabled too, so Tab skips it. The
// pointer area stays enabled so that the cursor can say so. A click never moves the keyboard focus
// to the button; Tab does, and only then the focus ring shows. Space and Return activate the focused
// button; every other key passes on.
//
// `primary` draws the filled accent button (the hotkey editor's save, the update panel's copy);
// otherwise the button is the surface button with a border.
Item {
    id: button

    property string text
    property bool active: true
    property bool primary: false
    property url iconSource: ""
    property int paddingX: 14
    property int buttonHeight: Theme.controlHeight
    property int minimumWidth: 64
    // The accessible id of the button's element.
    property string accessibleId

    readonly property bool hovered: pointer.pointerInside && active
    readonly property bool pressed: pointer.pressed && active
    readonly property bool keyboardFocus: focusArea.activeFocus
    readonly property alias focusArea: focusArea

    signal activated()

    function activate() {
        if (active) activated()
    }

    implicitWidth: Math.max(minimumWidth, content.implicitWidth + 2 * paddingX)
    implicitHeight: buttonHeight
    opacity: active ? 1 : 0.42

    Rectangle {
        id: body
        objectName: button.accessibleId
        anchors.fill: parent
        radius: 8
        color: button.primary ? ((button.hovered || button.pressed) ? Theme.accentHover : Theme.accentSolid)
                              : (button.hovered ? Theme.surfaceMuted : Theme.surface)
        border.width: button.primary ? 0 : 1
        border.color: button.keyboardFocus ? Theme.accent : Theme.borderStrong
        Behavior on color { ColorAnimation { duration: Theme.durationFast } }

        Accessible.role: Accessible.Button
        Accessible.name: button.text
        Accessible.focusable: true
        Accessible.onPressAction: button.activate()

        Row {
            id: content
            anchors.centerIn: parent
            spacing: 6

            LineIcon {
                objectName: "icon"
                visible: button.iconSource.toString().length > 0
                width: 16
                height: button.buttonHeight
                source: button.iconSource
                color: label.color
            }

            // The button's label; absent while its text is empty.
            Loader {
                id: label
                readonly property color color: button.primary ? Theme.textOnSolid : Theme.text
                active: button.text.length > 0
                sourceComponent: Text {
                    objectName: "label"
                    height: button.buttonHeight
                    text: button.text
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSizeBody
                    font.weight: button.primary ? Theme.fontWeightSemibold : Theme.fontWeightMedium
                    color: label.color
                    verticalAlignment: Text.AlignVCenter
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        Loader {
            active: button.keyboardFocus
            sourceComponent: SettingsFocusRing {
                buttonWidth: body.width
                buttonHeight: body.height
            }
        }

        PointerArea {
            id: pointer
            anchors.fill: parent
            pointerCursor: button.active ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: button.activate()
        }

        FocusScope {
            id: focusArea
            objectName: "focusArea"
            anchors.fill: parent
            enabled: button.active
            activeFocusOnTab: true
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                    event.accepted = true
                    button.activate()
                } else {
                    event.accepted = false
                }
            }
        }
    }
}
