import QtQuick
import Murvale

// The right pane in batch mode: what the ticks are for.
Text {
    property var window
    wrapMode: Text.Wrap
    font.pixelSize: 13
    color: Theme.textSecondary
    text: window.selectedCount > 0 ? "已选择 " + window.selectedCount + " 条命令，用左侧的批量操作一起修改。"
                                   : "在列表中勾选命令，再用批量操作一起修改。"
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
