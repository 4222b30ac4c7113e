import QtQuick
import Murvale

// A short message at the bottom centre of the window.
Rectangle {
    property var window
    objectName: "manager.toast"
    width: Math.min(label.implicitWidth + 32, window.width - 64)
    height: 36
    radius: 18
    color: Theme.dark ? "#eef1f6" : "#151a22"
    Accessible.role: Accessible.AlertMessage
    Accessible.name: window.toastText
    Text {
        id: label
        anchors.centerIn: parent
        width: parent.width - 32
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        text: parent.window.toastText
        font.pixelSize: 12
        color: Theme.dark ? "#151a22" : "#ffffff"
    }
}
