import QtQuick
import QtQuick.Window

Window {
    objectName: "main"
    title: "Murvale"
    width: 640
    height: 120
    visible: false
}
