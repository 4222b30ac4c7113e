import QtQuick
import QtQuick.Layouts
import Murvale

// Under the alias while it holds white space: the alias it will be saved with, and a button that
// puts that alias into the field now.
RowLayout {
    id: hint

    property var window

    spacing: 8

    Text {
        objectName: "manager.edit.alias-hint"
        Layout.fillWidth: true
        Layout.fillHeight: true
        text: "别名不能含空格，保存时将改为「" + Shown.quoted(hint.window.aliasSuggestion) + "」"
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: 12
        color: Theme.dark ? "#f2c35b" : "#9a5b00"
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    FormButton {
        objectName: "manager.edit.alias-apply"
        Layout.alignment: Qt.AlignVCenter
        compact: true
        label: "立即替换"
        canAct: !hint.window.busy
        onActivated: hint.window.applyAliasSuggestion()
    }
}
