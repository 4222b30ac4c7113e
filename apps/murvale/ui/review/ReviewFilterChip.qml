import QtQuick
import QtQuick.Layouts
import Murvale

// One filter of the review list: caption and a count badge in a 30 px pill, tinted by its tone
// while it is the active filter. The chip never checks itself; the window's filter-index decides.
// A button to assistive technology, with the checked state of the filter.
Item {
    id: chip

    property string chipLabel
    property int chipCount: 0
    property bool chipChecked: false
    property string chipId
    property int chipTone: ToneKind.Neutral

    readonly property string accessibleLabel: chipLabel + " " + chipCount
    readonly property bool hovered: pointer.pointerInside
    readonly property color toneForeground: Theme.toneForegroundColor(chipTone)

    signal clicked()

    implicitWidth: content.implicitWidth + 24
    implicitHeight: 30

    Rectangle {
        id: frame

        objectName: chip.chipId
        anchors.fill: parent
        radius: 15
        border.width: 1
        border.color: chip.chipChecked ? chip.toneForeground : Theme.border
        color: chip.chipChecked ? Theme.toneBackgroundColors(chip.chipTone)
             : chip.hovered ? Theme.surfaceMuted
             : Theme.surface
        activeFocusOnTab: true

        Accessible.role: Accessible.Button
        Accessible.name: chip.accessibleLabel
        Accessible.checkable: true
        Accessible.checked: chip.chipChecked
        Accessible.focusable: true
        Accessible.onPressAction: chip.clicked()

        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                chip.clicked()
                event.accepted = true
            }
        }

        Rectangle {
            objectName: "focusRing"
            anchors.fill: parent
            anchors.margins: -3
            radius: parent.radius + 3
            visible: frame.activeFocus
            color: "transparent"
            border.width: 2
            border.color: Theme.focusRing
        }
    }

    RowLayout {
        id: content
        x: 12
        y: 0
        width: chip.width - 24
        spacing: 6

        Text {
            objectName: "caption"
            Layout.preferredHeight: 30
            Layout.alignment: Qt.AlignTop
            text: chip.chipLabel
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeSmall
            font.weight: Theme.fontWeightMedium
            color: chip.chipChecked ? chip.toneForeground : Theme.textSecondary
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        // At the chip's top edge, not centred.
        Rectangle {
            objectName: "countBadge"
            Layout.alignment: Qt.AlignTop
            Layout.preferredHeight: 18
            Layout.preferredWidth: Math.max(22, countText.implicitWidth + 10)
            radius: 9
            color: chip.chipChecked ? chip.toneForeground : Theme.surfaceStrong

            Text {
                id: countText
                objectName: "count"
                anchors.centerIn: parent
                text: String(chip.chipCount)
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeCaption
                font.weight: Theme.fontWeightBold
                color: chip.chipChecked ? Theme.textOnSolid : Theme.textSecondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    PointerArea {
        id: pointer
        anchors.fill: parent
        pointerCursor: Qt.PointingHandCursor
        onClicked: {
            frame.forceActiveFocus(Qt.MouseFocusReason)
            chip.clicked()
        }
    }
}
