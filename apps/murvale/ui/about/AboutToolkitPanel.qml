import QtQuick
import Murvale

// The UI toolkit's credit inside the About box. Qt Quick has no credit element of its own, so this
// small panel stands in for it: the toolkit's name, its version and its web address, which a click
// (or the accessibility action) asks the window to open.
Rectangle {
    id: panel

    property string toolkitVersion

    signal openSite()

    implicitHeight: 112
    implicitWidth: 160
    radius: Theme.radiusMedium
    color: Theme.surfaceMuted
    border.width: 1
    border.color: Theme.border

    Column {
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: panel.width - 32
        spacing: 6

        Text {
            objectName: "toolkitName"
            text: "Qt"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeDisplay
            font.weight: Theme.fontWeightBold
            color: Theme.success
            Accessible.role: Accessible.StaticText
            Accessible.name: "Qt"
        }
        Text {
            objectName: "toolkitVersion"
            width: parent.width
            text: "版本 " + Shown.line(panel.toolkitVersion)
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.textSecondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            objectName: "thanks.qt-site"
            text: "https://www.qt.io"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeSmall
            font.underline: siteArea.pointerInside
            color: Theme.accent
            Accessible.role: Accessible.Link
            Accessible.name: text
            Accessible.onPressAction: panel.openSite()

            PointerArea {
                id: siteArea
                anchors.fill: parent
                pointerCursor: Qt.PointingHandCursor
                onClicked: panel.openSite()
            }
        }
    }
}
