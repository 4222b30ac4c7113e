import QtQuick
import Murvale

// Under an empty list: an empty library asks for a first command, a filter that keeps nothing
// says so.
Text {
    property var window

    objectName: "manager.empty-text"
    width: 376
    wrapMode: Text.WordWrap
    font.pixelSize: 13
    color: Theme.textSecondary
    text: window.totalCount === 0 ? "命令库为空，点击「新建命令」或「导入」开始。" : "没有符合当前筛选的命令。"
    textFormat: Text.PlainText
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
