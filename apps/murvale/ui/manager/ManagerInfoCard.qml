import QtQuick
import QtQuick.Controls
import Murvale

// The notice card above the panes: the controller's current notice, or a reminder of unsaved
// edits while there is none. Its action saves the draft, or runs the notice's own action.
Rectangle {
    id: card

    property var window
    readonly property bool reminder: window.noticeTitle === ""

    objectName: "manager.info"
    implicitHeight: 76
    color: Theme.toneBackgroundColors(reminder ? ToneKind.Info : window.noticeKind)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: reminder ? "有未保存的修改" : window.noticeTitle

    Column {
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: card.width - 32 - action.width
        spacing: 4
        Text {
            width: parent.width
            font.pixelSize: 13
            font.weight: Theme.fontWeightSemibold
            color: Theme.text
            elide: Text.ElideRight
            text: card.reminder ? "有未保存的修改" : card.window.noticeTitle
        }
        Text {
            width: parent.width
            font.pixelSize: 12
            color: Theme.textSecondary
            elide: Text.ElideRight
            text: card.reminder ? "按 Ctrl+S 保存当前命令。" : card.window.noticeMessage
        }
    }
    Button {
        id: action
        objectName: "manager.info.action"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        visible: card.reminder || card.window.noticeActionText !== ""
        text: card.reminder ? "立即保存" : card.window.noticeActionText
        Accessible.name: text
        enabled: !card.window.busy
        onClicked: card.reminder ? card.window.save() : card.window.noticeAction()
    }
}
