import QtQuick
import Murvale

// A button of the empty state, 34 px high, in one of three styles: "primary" (the create button:
// solid accent, lighter while hovered or pressed), "ghost" (no surface until hovered) and
// "outline" (a bordered surface whose border turns to the accent while it has keyboard focus).
// Only hovering tints ghost and outline; pressing them changes nothing.
LauncherButton {
    id: button

    property string style: "ghost"
    readonly property bool primary: style === "primary"
    // The label row: 14 px on each side of the text.
    readonly property real labelWidth: Math.ceil(labelText.advanceWidth) + 28

    implicitWidth: labelWidth
    implicitHeight: Theme.controlHeight
    height: Theme.controlHeight

    background: primary ? Theme.accentSolid : style === "outline" ? Theme.surface : "transparent"
    hoverBackground: primary ? Theme.accentHover : Theme.surfaceMuted
    lit: hovered || (primary && pressed)
    borderWidth: style === "outline" ? 1 : 0
    borderColor: keyFocus ? Theme.focusRing : Theme.borderStrong

    Loader {
        active: button.label.length > 0
        x: 14
        width: Math.max(0, button.width - 28)
        height: Theme.controlHeight
        sourceComponent: Text {
            objectName: "label"
            text: button.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeBody
            font.weight: button.primary ? Theme.fontWeightSemibold : Theme.fontWeightMedium
            color: button.primary ? Theme.textOnSolid : button.style === "outline" ? Theme.text : Theme.textSecondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    // For the label row's width while the label element does not exist.
    TextMetrics {
        id: labelText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeBody
        font.weight: button.primary ? Theme.fontWeightSemibold : Theme.fontWeightMedium
        text: button.label
    }
}
