import QtQuick
import QtQuick.Layouts
import Murvale

// The right pane in batch mode: how many commands are ticked, what the bar above the list does,
// what an export holds, and the status line at the foot.
ColumnLayout {
    id: summary

    property var window

    objectName: "manager.batch-summary"
    spacing: Theme.space3

    Text {
        objectName: "manager.batch-summary.title"
        Layout.fillWidth: true
        text: "已选择 " + summary.window.selectedCount + " 条命令"
        textFormat: Text.PlainText
        font.pixelSize: 20
        font.weight: Theme.fontWeightBold
        color: Theme.text
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Text {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        text: "在列表中勾选命令，再使用上方工具条。启用、停用、改分类和删除前都会自动备份。分类留空可清除分类。"
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.textSecondary
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Text {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        text: "导出只包含所选命令，可能含参数与环境变量，请留意分享范围。"
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.textMuted
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Item { Layout.fillHeight: true; Layout.minimumHeight: 0 }
    Text {
        objectName: "manager.batch-summary.status"
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        text: Shown.block(summary.window.statusText)
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.textSecondary
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
