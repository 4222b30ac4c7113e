import QtQuick
import QtQuick.Layouts
import Murvale

// Over the whole window while files are dragged onto it: a dimmed backdrop and a card with the
// number of dragged items. It has no pointer or key handling of its own, so the drag keeps going
// to the window's drop target underneath and the overlay cannot flicker under the pointer.
Rectangle {
    id: overlay

    property var window
    readonly property string mainText: "松开鼠标，添加 " + window.dropCount + " 个项目"

    objectName: "manager.drop-overlay"
    color: Theme.dark ? "#a0000000" : "#660f172a"
    Accessible.role: Accessible.Grouping
    Accessible.name: mainText

    Rectangle {
        x: 24
        y: 24
        width: Math.max(0, overlay.width - 48)
        height: Math.max(0, overlay.height - 48)
        radius: 16
        color: Theme.dark ? "#22325a" : "#e8efff"
        border.width: 2
        border.color: Theme.dark ? "#7aa7ff" : "#2f6bff"

        ColumnLayout {
            anchors.fill: parent
            spacing: 12
            Item { Layout.fillHeight: true }
            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 56
                Layout.minimumHeight: 56
                Layout.maximumHeight: 56
                Rectangle {
                    x: Math.max(parent.width - 56, 0) / 2
                    width: 56
                    height: 56
                    radius: 28
                    color: Theme.dark ? "#1e2128" : "#ffffff"
                    Accessible.role: Accessible.Graphic
                    LineIcon {
                        x: 14
                        y: 14
                        width: 28
                        height: 28
                        source: Icons.download
                        color: Theme.dark ? "#7aa7ff" : "#2f6bff"
                    }
                }
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: overlay.mainText
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.weight: Theme.fontWeightBold
                color: Theme.dark ? "#7aa7ff" : "#2f6bff"
                wrapMode: Text.NoWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "会先打开检查窗口，确认后才写入命令库。"
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.dark ? "#b4bcc9" : "#4a5463"
                wrapMode: Text.NoWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Item { Layout.fillHeight: true }
        }
    }
}
