import QtQuick
import Murvale

// Over the whole window while files are dragged onto it.
Rectangle {
    property var window
    objectName: "manager.drop-overlay"
    color: Theme.dark ? "#cc15171c" : "#ccf6f7f9"
    border.width: 2
    border.color: Theme.accent
    Accessible.role: Accessible.StaticText
    Accessible.name: label.text
    Column {
        anchors.centerIn: parent
        spacing: 8
        LineIcon { anchors.horizontalCenter: parent.horizontalCenter; width: 32; height: 32; source: Icons.download; color: Theme.accent }
        Text {
            id: label
            anchors.horizontalCenter: parent.horizontalCenter
            font.pixelSize: 15
            font.weight: Theme.fontWeightSemibold
            color: Theme.text
            text: parent.parent.window.dropCount > 0 ? "松开鼠标，添加 " + parent.parent.window.dropCount + " 项为命令" : "松开鼠标，添加为命令"
        }
    }
}
