import QtQuick
import QtQuick.Layouts
import Murvale

// One push button of the file browser window. The opacity layer (this item) dims to 0.42 while the
// button is disabled; inside it the face carries the accessibility id and role, an optional 16 px
// icon, the caption, the focus ring, the pointer area and the focus area. A click never takes
// keyboard focus; Tab does, and Space or Enter on the focused button acts as a click.
Item {
    id: button

    property string faceId
    property string label
    property url icon
    // "standard", "quiet" or "primary".
    property string style: "standard"
    property bool buttonEnabled: true

    signal clicked()

    readonly property bool hasIcon: icon.toString() !== ""
    readonly property bool hovered: pointer.pointerInside && buttonEnabled
    readonly property bool pressed: style === "primary" && pointer.pressed && buttonEnabled
    readonly property bool focused: focusArea.activeFocus
    readonly property color faceColor: style === "primary"
                                       ? ((hovered || pressed) ? Theme.accentHover : Theme.accentSolid)
                                       : hovered ? Theme.surfaceMuted
                                                 : style === "quiet" ? "#00000000" : Theme.surface
    readonly property color captionColor: style === "primary" ? Theme.textOnSolid
                                          : style === "quiet" ? Theme.textSecondary : Theme.text

    // The click step runs only while the button is enabled.
    function activate() {
        if (buttonEnabled) clicked()
    }
    function focusButton() { focusArea.forceActiveFocus(Qt.TabFocusReason) }

    implicitWidth: Math.max(64, content.implicitWidth + 28)
    implicitHeight: Theme.controlHeight
    Layout.minimumWidth: Math.max(64, content.implicitWidth + 28)
    Layout.preferredWidth: Math.max(64, content.implicitWidth + 28)
    Layout.minimumHeight: Theme.controlHeight
    Layout.maximumHeight: Theme.controlHeight
    Layout.alignment: Qt.AlignTop
    opacity: buttonEnabled ? 1.0 : 0.42

    Rectangle {
        id: face
        objectName: button.faceId
        width: button.width
        height: 34
        radius: Theme.radiusMedium
        color: button.faceColor
        border.width: button.style === "standard" ? 1 : 0
        border.color: focusArea.activeFocus ? Theme.focusRing : Theme.borderStrong
        Behavior on color { ColorAnimation { duration: Theme.durationFast; easing.type: Easing.Linear } }

        // The face is the accessible element; its state follows the button's rule.
        enabled: button.buttonEnabled
        Accessible.role: Accessible.Button
        Accessible.name: button.label
        Accessible.onPressAction: button.activate()

        RowLayout {
            id: content
            x: Math.max(14, (parent.width - implicitWidth) / 2)
            width: Math.min(implicitWidth, parent.width - 28)
            height: Theme.controlHeight
            spacing: 6

            Loader {
                objectName: "iconPart"
                active: button.hasIcon
                visible: active
                Layout.preferredWidth: 16
                Layout.minimumWidth: 16
                Layout.maximumWidth: 16
                Layout.preferredHeight: Theme.controlHeight
                sourceComponent: LineIcon {
                    width: 16
                    height: Theme.controlHeight
                    source: button.icon
                    color: Theme.text
                    Accessible.role: Accessible.Graphic
                }
            }
            Loader {
                id: labelPart
                objectName: "labelPart"
                active: true
                Layout.fillWidth: true
                Layout.preferredWidth: item ? item.implicitWidth : 0
                Layout.preferredHeight: Theme.controlHeight
                sourceComponent: Text {
                    height: Theme.controlHeight
                    text: button.label
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSizeBody
                    font.weight: button.style === "primary" ? Theme.fontWeightSemibold : Theme.fontWeightMedium
                    color: button.captionColor
                    horizontalAlignment: Text.AlignLeft
                    verticalAlignment: Text.AlignVCenter
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        Loader {
            objectName: "focusBorderPart"
            active: focusArea.activeFocus
            x: -3
            y: -3
            width: button.width + 6
            height: 40
            sourceComponent: Rectangle {
                objectName: "focusRing"
                radius: 11
                color: "transparent"
                border.width: 2
                border.color: Theme.focusRing
                Accessible.ignored: true
            }
        }

        PointerArea {
            id: pointer
            objectName: "pointerArea"
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton
            pointerCursor: button.buttonEnabled ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: button.activate()
        }

        Item {
            id: focusArea
            objectName: "focusArea"
            width: parent.width
            height: Theme.controlHeight
            enabled: button.buttonEnabled
            activeFocusOnTab: true
            Keys.onPressed: event => {
                if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                    event.accepted = true
                    if (button.buttonEnabled) button.clicked()
                } else {
                    event.accepted = false
                }
            }
        }
    }
}
