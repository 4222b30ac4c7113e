import QtQuick
import Murvale

// The existing command the selected row clashes with, over the imported one.
Column {
    id: comparison

    property var view

    spacing: 4

    Text {
        objectName: "existing"
        width: comparison.width
        text: "现有：" + (comparison.view ? Shown.line(comparison.view.detailExisting) : "")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeSmall
        color: Theme.textSecondary
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Text {
        objectName: "incoming"
        width: comparison.width
        text: "导入：" + (comparison.view ? Shown.line(comparison.view.detailIncoming) : "")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeSmall
        color: Theme.textSecondary
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
