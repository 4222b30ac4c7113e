import QtQuick
import Murvale

// Shown while the program runs with administrator rights. Closing goes through the window, which
// hides the notice first and then reports it: this item is gone by then.
NoticeCard {
    id: notice

    property var window

    faceId: "manager.elevated-warning"
    tone: ToneKind.Warning
    headingText: "当前正以管理员身份运行"
    messageText: "Windows 会拦截从资源管理器拖入文件，通过 Murvale 启动的程序也会继承管理员权限。"
    serial: 0

    NoticeButton {
        objectName: "manager.elevated-warning.action"
        height: parent ? parent.height : 28
        labelText: "以普通权限重启"
        onClicked: notice.window.restartWithNormalRights()
    }
    NoticeButton {
        objectName: "manager.elevated-warning.close"
        height: parent ? parent.height : 28
        icon: Icons.x
        iconColor: Theme.textSecondary
        faceColor: "transparent"
        faceBorderWidth: 0
        accessibleName: "关闭提示"
        onClicked: notice.window.closeElevatedWarning()
    }
}
