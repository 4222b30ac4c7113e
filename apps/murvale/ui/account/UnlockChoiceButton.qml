import QtQuick
import QtQuick.Layouts
import Murvale

// One of the two buttons of the after-unlock choice: the filled restore button with its
// counter-clockwise arrow, or the outlined start button. Inert and dimmed while `active` is false;
// a click never takes the keyboard focus, Tab does and shows the ring; Space and Return activate.
Item {
    id: button

    property string text
    property bool primary: false
    property url iconSource: ""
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

    implicitWidth: Math.max(64, content.implicitWidth + 28)
    implicitHeight: Theme.controlHeight
    Layout.minimumWidth: 64
    Layout.preferredWidth: implicitWidth
    Layout.preferredHeight: Theme.controlHeight
    opacity: active ? 1 : 0.42

    Rectangle {
        id: body
        objectName: button.accessibleId
        anchors.fill: parent
        radius: 8
        border.width: button.primary ? 0 : 1
        border.color: button.keyboardFocus ? Theme.accent : Theme.borderStrong
        color: button.primary ? ((button.hovered || button.pressed) ? Theme.accentHover : Theme.accentSolid)
                              : (button.hovered ? Theme.surfaceMuted : Theme.surface)
        Behavior on color { ColorAnimation { duration: Theme.durationFast; easing.type: Easing.Linear } }

        Accessible.role: Accessible.Button
        Accessible.name: button.text
        Accessible.focusable: true
        Accessible.onPressAction: button.activate()

        Row {
            id: content
            anchors.centerIn: parent
            spacing: 6

            Loader {
                active: button.iconSource.toString().length > 0
                visible: active
                sourceComponent: LineIcon {
                    objectName: "icon"
                    width: 16
                    height: Theme.controlHeight
                    source: button.iconSource
                    color: Theme.textOnSolid
                    Accessible.role: Accessible.Graphic
                    Accessible.name: ""
                }
            }

            Loader {
                active: button.text.length > 0
                visible: active
                sourceComponent: Text {
                    objectName: "label"
                    height: Theme.controlHeight
                    text: button.text
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSizeBody
                    font.weight: button.primary ? Theme.fontWeightSemibold : Theme.fontWeightMedium
                    color: button.primary ? Theme.textOnSolid : Theme.text
                    verticalAlignment: Text.AlignVCenter
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        Loader {
            active: button.keyboardFocus
            sourceComponent: Rectangle {
                objectName: "focusRing"
                x: -3
                y: -3
                width: body.width + 6
                height: Theme.controlHeight + 6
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
