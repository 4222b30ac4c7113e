import QtQuick
import Murvale

// The notices' 28 px button: a label, or a 16 px icon. Always enabled while it exists; a click,
// Space/Enter while it holds the focus (which only Tab gives it) and the accessible action all
// raise `clicked`.
Item {
    id: button

    property string labelText
    property url icon: ""
    property color iconColor: Theme.textSecondary
    property color faceColor: Theme.surface
    property color hoverColor: Theme.surfaceMuted
    property color labelColor: Theme.text
    property int labelWeight: Theme.fontWeightMedium
    property real faceBorderWidth: 1
    property string accessibleName: labelText
    readonly property bool iconVariant: icon.toString() !== ""
    readonly property bool hovered: touch.pointerInside
    readonly property real contentWidth: (iconVariant ? 16 : label.implicitWidth) + 16
    signal clicked()

    function activate() { clicked() }

    implicitWidth: Math.max(28, contentWidth)
    implicitHeight: 28

    Rectangle {
        id: face
        y: Math.max(button.height - 28, 0) / 2
        width: Math.max(button.width, 28)
        height: 28
        radius: 8
        color: button.hovered ? button.hoverColor : button.faceColor
        Behavior on color { ColorAnimation { duration: Theme.durationFast; easing.type: Easing.Linear } }
        border.width: button.faceBorderWidth
        border.color: focusScope.activeFocus ? Theme.accent : Theme.borderStrong

        Text {
            id: label
            objectName: "labelPart"
            visible: !button.iconVariant && button.labelText !== ""
            anchors.centerIn: parent
            height: 28
            text: button.labelText
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: 13
            font.weight: button.labelWeight
            color: button.labelColor
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
        }
        Loader {
            active: button.iconVariant
            anchors.centerIn: parent
            width: 16; height: 28
            sourceComponent: LineIcon {
                objectName: "iconPart"
                source: button.icon
                color: button.iconColor
                Accessible.role: Accessible.Graphic
            }
        }
        Loader {
            objectName: "focusRing"
            active: focusScope.activeFocus
            x: -3; y: -3
            width: face.width + 6
            height: 34
            sourceComponent: Rectangle { color: "transparent"; radius: 11; border.width: 2; border.color: Theme.accent }
        }
        PointerArea {
            id: touch
            anchors.fill: parent
            pointerCursor: Qt.PointingHandCursor
            onClicked: button.activate()
        }
        FocusScope {
            id: focusScope
            anchors.fill: parent
            activeFocusOnTab: true
            Keys.onPressed: (event) => {
                if (event.text === " " || event.text === "\n" || event.text === "\r") {
                    event.accepted = true
                    button.activate()
                }
            }
        }
    }

    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.onPressAction: activate()
}
