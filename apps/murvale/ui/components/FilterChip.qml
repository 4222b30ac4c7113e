import QtQuick
import Murvale
import QtQuick.Templates as T

// A pill-shaped list filter with a label and a count bubble, coloured by its tone while checked.
// The chip never changes `checked` itself; the window does that in its `clicked` handler.
// A check box to assistive technology; a click reports but never toggles it.
T.CheckBox {
    id: chip

    property string label
    property int count: 0
    property int tone: ToneKind.Neutral
    property string accessibleId
    property string accessibleLabel

    readonly property color toneForeground: Theme.toneForegroundColor(tone)

    objectName: accessibleId
    nextCheckState: function() { return checkState }
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    implicitWidth: content.implicitWidth + 24
    implicitHeight: 30

    Accessible.name: accessibleLabel.length > 0 ? accessibleLabel : label
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.onPressAction: clicked()

    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Rectangle {
        objectName: "frame"
        radius: 15
        border.width: 1
        border.color: chip.checked ? chip.toneForeground : Theme.border
        color: chip.checked ? Theme.toneBackgroundColors(chip.tone)
             : chip.hovered ? Theme.surfaceMuted
             : Theme.surface

        Rectangle {
            objectName: "focusRing"
            anchors.fill: parent
            anchors.margins: -3
            radius: parent.radius + 3
            visible: chip.visualFocus
            color: "transparent"
            border.width: 2
            border.color: Theme.focusRing
        }
    }

    contentItem: Item {
        Row {
            id: content
            x: 12
            height: parent.height
            spacing: 6

            Text {
                objectName: "label"
                anchors.verticalCenter: parent.verticalCenter
                text: chip.label
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeSmall
                font.weight: Theme.fontWeightMedium
                color: chip.checked ? chip.toneForeground : Theme.textSecondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Rectangle {
                objectName: "bubble"
                anchors.verticalCenter: parent.verticalCenter
                height: 18
                width: Math.max(22, countText.implicitWidth + 10)
                radius: 9
                color: chip.checked ? chip.toneForeground : Theme.surfaceStrong

                Text {
                    id: countText
                    objectName: "count"
                    anchors.centerIn: parent
                    text: String(chip.count)
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSizeCaption
                    font.weight: Theme.fontWeightBold
                    color: chip.checked ? Theme.textOnSolid : Theme.textSecondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }
}
