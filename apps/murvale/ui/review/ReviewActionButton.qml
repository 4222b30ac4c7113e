import QtQuick
import QtQuick.Layouts
import Murvale

// A button built in the review window: an opacity layer around a rounded frame with its caption
// (and, for the remove button, an icon), a pointer area and a key scope. It takes focus through
// Tab only and then shows a ring; click, Space, Return and the accessible default action all run
// `activated`, and none of them does anything while `active` is false.
Item {
    id: button

    property string accessibleId
    property string caption
    property color captionColor: Theme.text
    property int captionWeight: Theme.fontWeightMedium
    property real captionHeight: height
    // The caption part stays even with an empty text (the reset button's fixed caption).
    property bool captionAlways: false
    property url iconSource: ""
    property color iconColor: Theme.textSecondary
    property bool active: true
    property color normalColor: "transparent"
    property color hoverColor: Theme.surfaceMuted
    property color pressedColor: hoverColor
    property int borderWidth: 0
    property real paddingX: 14
    property real minimumWidth: 64

    readonly property bool hovered: pointer.pointerInside && active
    readonly property bool pressed: pointer.pressed && active
    readonly property bool focused: frame.activeFocus

    signal activated()

    function trigger() {
        if (active) activated()
    }

    implicitWidth: Math.max(minimumWidth, content.implicitWidth + 2 * paddingX)
    implicitHeight: 34
    opacity: active ? 1 : 0.42

    Rectangle {
        id: frame

        objectName: button.accessibleId
        anchors.fill: parent
        radius: Theme.radiusMedium
        color: button.pressed ? button.pressedColor : button.hovered ? button.hoverColor : button.normalColor
        border.width: button.borderWidth
        border.color: button.focused ? Theme.accent : Theme.borderStrong
        Behavior on color { ColorAnimation { duration: Theme.durationFast } }

        // The key scope: only an enabled button can hold focus, and only Tab gives it.
        enabled: button.active
        activeFocusOnTab: true

        Accessible.role: Accessible.Button
        Accessible.name: button.caption
        Accessible.focusable: true
        Accessible.onPressAction: button.trigger()

        Keys.onPressed: (event) => {
            if (event.text === " " || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                button.trigger()
                event.accepted = true
            }
        }

        RowLayout {
            id: content
            anchors.centerIn: parent
            height: parent.height
            spacing: 6

            Loader {
                objectName: "iconPlace"
                active: button.iconSource.toString() !== ""
                visible: active
                Layout.preferredWidth: 16
                Layout.maximumWidth: 16
                Layout.preferredHeight: button.captionHeight
                Layout.alignment: Qt.AlignVCenter
                sourceComponent: LineIcon {
                    objectName: "icon"
                    source: button.iconSource
                    color: button.iconColor
                }
            }

            Loader {
                objectName: "captionPlace"
                active: button.captionAlways || button.caption !== ""
                visible: active
                Layout.preferredHeight: button.captionHeight
                Layout.alignment: Qt.AlignVCenter
                sourceComponent: Text {
                    objectName: "caption"
                    text: button.caption
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSizeBody
                    font.weight: button.captionWeight
                    color: button.captionColor
                    verticalAlignment: Text.AlignVCenter
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        Loader {
            objectName: "focusRingPlace"
            active: button.focused
            x: -3
            y: -3
            width: Math.max(frame.width, 28) + 6
            height: frame.height + 6
            sourceComponent: Rectangle {
                objectName: "focusRing"
                radius: 11
                color: "transparent"
                border.width: 2
                border.color: Theme.accent
            }
        }
    }

    // Always enabled, so a busy button still shows the arrow instead of a hand.
    PointerArea {
        id: pointer
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        pointerCursor: button.active ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: button.trigger()
    }
}
