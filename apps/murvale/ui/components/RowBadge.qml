import QtQuick
import Murvale

// Pill-shaped status label: a short text on a tone-tinted background, optionally led by the tone's
// status icon. The content is centred when the pill is given more width than it needs. The text
// may be data (an alias, a device's platform): it is shown as such and cut to `maximumWidth`.
Item {
    id: badge

    property string text
    property int tone: ToneKind.Neutral
    property bool showIcon: false
    property real badgeHeight: 22
    property real paddingX: 8
    property real fontSize: Theme.fontSizeCaption
    property int fontWeight: Theme.fontWeightSemibold
    // False: the badge and its label are no part of the accessibility tree (a row out of view).
    property bool inAccessibleTree: true
    property real maximumWidth: 240
    readonly property string shownText: Shown.line(text)

    readonly property color foreground: Theme.toneForegroundColor(tone)
    readonly property real iconWidth: showIcon ? 12 + 4 : 0
    readonly property real labelWidth: Math.max(0, Math.min(label.implicitWidth, maximumWidth - 2 * paddingX - iconWidth))
    readonly property real contentWidth: iconWidth + labelWidth
    // Centred when stretched; never closer to the edge than the padding.
    readonly property real contentX: Math.max(paddingX, (width - contentWidth) / 2)

    implicitWidth: contentWidth + 2 * paddingX
    implicitHeight: badgeHeight

    Accessible.role: Accessible.StaticText
    Accessible.name: shownText
    Accessible.ignored: !inAccessibleTree

    Rectangle {
        objectName: "pill"
        anchors.fill: parent
        radius: badge.badgeHeight / 2
        color: Theme.toneBackgroundColors(badge.tone)
    }

    Loader {
        objectName: "iconSlot"
        active: badge.showIcon
        x: badge.contentX
        y: (badge.height - height) / 2
        width: 12
        height: badge.badgeHeight
        sourceComponent: LineIcon {
            objectName: "icon"
            source: badge.tone === ToneKind.Success ? Icons.circleCheck
                  : badge.tone === ToneKind.Danger ? Icons.circleAlert
                  : badge.tone === ToneKind.Warning ? Icons.triangleAlert
                  : Icons.info
            color: badge.foreground
        }
    }

    Text {
        id: label
        objectName: "label"
        x: badge.contentX + (badge.showIcon ? 12 + 4 : 0)
        y: (badge.height - height) / 2
        width: badge.labelWidth
        height: badge.badgeHeight
        text: badge.shownText
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.family: Theme.fontFamily
        font.pixelSize: badge.fontSize
        font.weight: badge.fontWeight
        color: badge.foreground
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: !badge.inAccessibleTree
    }
}
