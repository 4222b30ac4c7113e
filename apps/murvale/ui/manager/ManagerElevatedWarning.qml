import QtQuick
import QtQuick.Controls
import Murvale

// The notice shown while the program runs with administrator rights. Its close button goes through
// the window, which hides the notice and then reports it: this item is gone by then.
Rectangle {
    id: notice

    property var window

    objectName: "manager.elevated-warning"
    implicitHeight: 48
    color: Theme.warningSoft
    Accessible.role: Accessible.AlertMessage
    Accessible.name: "当前正以管理员身份运行：Windows 会拦截从资源管理器拖入文件，通过 Murvale 启动的程序也会继承管理员权限。"

    Row {
        x: 16
        spacing: 8
        anchors.verticalCenter: parent.verticalCenter
        LineIcon { width: 16; height: 16; source: Icons.triangleAlert; color: Theme.warning; anchors.verticalCenter: parent.verticalCenter }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: notice.width - 16 - 24 - actions.width - 24
            elide: Text.ElideRight
            font.pixelSize: 12
            color: Theme.text
            text: "<b>当前正以管理员身份运行</b>　Windows 会拦截从资源管理器拖入文件，通过 Murvale 启动的程序也会继承管理员权限。"
        }
    }
    Row {
        id: actions
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        Button {
            objectName: "manager.elevated-warning.action"
            text: "以普通权限重启"
            Accessible.name: text
            onClicked: notice.window.restartWithNormalRights()
        }
        Button {
            objectName: "manager.elevated-warning.close"
            text: "关闭提示"
            Accessible.name: text
            onClicked: notice.window.closeElevatedWarning()
        }
    }
}
