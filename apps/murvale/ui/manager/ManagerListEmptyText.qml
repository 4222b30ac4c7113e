import QtQuick
import Murvale

// Under an empty list: why it is empty.
Text {
    property var window
    wrapMode: Text.Wrap
    horizontalAlignment: Text.AlignHCenter
    font.pixelSize: 12
    color: Theme.textMuted
    text: window.totalCount === 0 ? "命令库为空，点击「新建命令」或「导入」开始。" : "没有符合当前筛选的命令。"
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
