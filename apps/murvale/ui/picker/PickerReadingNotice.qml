import QtQuick
import Murvale

// The notice shown while a directory is read: the info icon beside a title and a detail line on a
// tinted panel whose frame fades over 200 ms when the scheme changes.
Rectangle {
    id: panel

    readonly property real textWidth: width - 12 - 18 - 10 - 12
    readonly property string title: "正在读取本地目录"
    readonly property string detail: "你可以停止等待，已有文件不会被修改。"

    objectName: "picker.info"
    implicitHeight: Math.max(80, titleText.implicitHeight + detailText.implicitHeight + 34)
    radius: Theme.radiusMedium
    color: Theme.infoSoft
    border.width: 1
    border.color: Qt.rgba(Theme.info.r, Theme.info.g, Theme.info.b, 89 / 255)
    Behavior on border.color { ColorAnimation { duration: Theme.durationNormal; easing.type: Easing.Linear } }
    Behavior on border.width { NumberAnimation { duration: Theme.durationNormal; easing.type: Easing.Linear } }
    Accessible.role: Accessible.Grouping
    Accessible.name: title + "：" + detail

    Item {
        x: 12
        y: 10
        width: 18
        height: panel.height - 22
        LineIcon {
            width: 18
            height: 18
            y: Math.max(0, parent.height - 18) / 2
            source: Icons.info
            color: Theme.info
            Accessible.role: Accessible.Graphic
        }
    }

    Item {
        x: 12 + 18 + 10
        y: 10
        width: panel.textWidth
        height: panel.height - 22

        Column {
            width: parent.width
            y: Math.max(0, (parent.height - height) / 2)
            topPadding: 2
            bottomPadding: 2
            spacing: 4

            Text {
                id: titleText
                width: parent.width
                text: panel.title
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeBody
                font.weight: Theme.fontWeightSemibold
                color: Theme.info
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                id: detailText
                width: parent.width
                text: panel.detail
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeSmall
                color: Theme.textSecondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
