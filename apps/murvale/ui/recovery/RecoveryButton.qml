import QtQuick
import Murvale

// One button of the startup recovery window: an optional line icon and a label on a 34 px body in
// one of three styles. It takes keyboard focus by Tab only (a click leaves focus where it was);
// while focused a 2 px ring stands 3 px outside it and Space or Return activates it. A disabled
// button is dimmed to 42 % and ignores clicks, keys and the accessibility action.
Item {
    id: button

    property string label
    property url icon
    // "outline", "plain" or "destructive".
    property string style: "outline"

    signal clicked()

    readonly property bool hasIcon: icon.toString() !== ""
    readonly property bool hovered: pointer.pointerInside && enabled
    readonly property color labelColor: style === "destructive" ? "#ffffff"
                                      : style === "plain" ? Theme.textSecondary : Theme.text
    readonly property color normalBackground: style === "destructive" ? Theme.dangerSolid
                                            : style === "plain"
                                              ? Qt.rgba(Theme.surfaceMuted.r, Theme.surfaceMuted.g, Theme.surfaceMuted.b, 0)
                                              : Theme.surface
    readonly property color hoveredBackground: style === "destructive" ? Theme.dangerHover
                                             : Theme.surfaceMuted

    function activate() {
        if (enabled) clicked()
    }

    implicitWidth: 14 + (hasIcon ? 16 + 6 : 0) + (labelSlot.item ? labelSlot.item.implicitWidth : 0) + 14
    implicitHeight: Theme.controlHeight
    opacity: enabled ? 1 : 0.42
    activeFocusOnTab: enabled

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: button.activate()

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            button.activate()
        } else {
            event.accepted = false
        }
    }

    Rectangle {
        id: body
        objectName: "body"
        anchors.fill: parent
        radius: Theme.radiusMedium
        color: button.hovered ? button.hoveredBackground : button.normalBackground
        border.width: button.style === "outline" ? 1 : 0
        border.color: button.activeFocus ? Theme.focusRing : Theme.borderStrong
        Behavior on color { ColorAnimation { duration: Theme.durationFast; easing.type: Easing.Linear } }

        Row {
            id: content
            x: Math.max(14, (parent.width - width) / 2)
            height: parent.height
            spacing: 6

            Loader {
                objectName: "iconSlot"
                active: button.hasIcon
                visible: active
                width: 16
                height: Theme.controlHeight
                sourceComponent: LineIcon {
                    objectName: "icon"
                    source: button.icon
                    color: button.style === "destructive" ? "#ffffff" : Theme.text
                    Accessible.role: Accessible.Graphic
                }
            }

            Loader {
                id: labelSlot
                objectName: "labelSlot"
                active: button.label !== ""
                visible: active
                height: Theme.controlHeight
                sourceComponent: Text {
                    objectName: "label"
                    height: Theme.controlHeight
                    text: button.label
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSizeBody
                    font.weight: button.style === "destructive" ? Theme.fontWeightSemibold
                                                                                  : Theme.fontWeightMedium
                    color: button.labelColor
                    verticalAlignment: Text.AlignVCenter
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        Loader {
            objectName: "focusRingSlot"
            active: button.activeFocus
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
            }
        }
    }

    PointerArea {
        id: pointer
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        pointerCursor: button.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: button.activate()
    }
}
