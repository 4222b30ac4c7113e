import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T

// A few mutually exclusive choices in one muted track; the chosen segment is a raised tile.
// `currentIndex` is written by the parent and by the control when the user chooses; an index
// outside `model` leaves every segment unchosen. Choosing raises `selected` even when the segment
// was already chosen.
Item {
    id: control

    property var model: []
    property int currentIndex: 0
    property string idPrefix

    signal selected(int index)

    function choose(index) {
        currentIndex = index
        selected(index)
    }

    implicitWidth: segments.implicitWidth + 6
    implicitHeight: segments.implicitHeight + 6

    Accessible.role: Accessible.PageTabList

    Rectangle {
        anchors.fill: parent
        radius: Theme.radiusMedium
        color: Theme.surfaceMuted
    }

    RowLayout {
        id: segments
        anchors.fill: parent
        anchors.margins: 3
        spacing: 2

        Repeater {
            model: control.model

            // A tab to assistive technology, checked while chosen; the control, not a click, decides.
            T.TabButton {
                id: segment

                required property int index
                required property var modelData

                readonly property bool chosen: index === control.currentIndex
                readonly property string label: String(modelData)

                objectName: control.idPrefix.length > 0 ? control.idPrefix + "." + index : ""
                Layout.fillWidth: true
                Layout.fillHeight: true
                implicitWidth: labelText.implicitWidth + 28
                implicitHeight: 28
                hoverEnabled: true
                // Reached with Tab; a click focuses it explicitly in onClicked.
                focusPolicy: Qt.TabFocus

                checkable: false
                checked: chosen

                Accessible.name: label
                Accessible.checked: chosen
                Accessible.onPressAction: control.choose(index)

                onClicked: {
                    if (!activeFocus) forceActiveFocus(Qt.MouseFocusReason)
                    control.choose(index)
                }
                // Space is handled by the button itself (click on release); Return and Enter here.
                Keys.onReturnPressed: control.choose(index)
                Keys.onEnterPressed: control.choose(index)

                SoftShadow {
                    anchors.fill: parent
                    visible: segment.chosen
                    radius: Theme.radiusSmall
                    blur: 4
                    shadowColor: "#1f000000"
                    offsetY: 0
                }

                Rectangle {
                    objectName: "tile"
                    anchors.fill: parent
                    radius: Theme.radiusSmall
                    color: segment.chosen ? Theme.surface
                         : segment.hovered ? Theme.surfaceStrong
                         : Qt.rgba(Theme.surfaceStrong.r, Theme.surfaceStrong.g, Theme.surfaceStrong.b, 0)
                    Behavior on color { ColorAnimation { duration: Theme.durationFast } }
                }

                Rectangle {
                    objectName: "focusRing"
                    anchors.fill: parent
                    anchors.margins: -2
                    radius: Theme.radiusSmall + 2
                    visible: segment.visualFocus
                    color: "transparent"
                    border.width: 2
                    border.color: Theme.focusRing
                }

                Text {
                    id: labelText
                    objectName: "label"
                    anchors.fill: parent
                    anchors.leftMargin: 14
                    anchors.rightMargin: 14
                    text: segment.label
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSizeBody
                    font.weight: segment.chosen ? Theme.fontWeightSemibold : Theme.fontWeightRegular
                    color: segment.chosen ? Theme.text : Theme.textSecondary
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }
}
