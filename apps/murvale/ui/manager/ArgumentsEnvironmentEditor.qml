import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murvale

// The end of the advanced body while the kind is "程序及参数": the argument list and the
// environment text. The text area writes `draftEnv` on every change by the user, then reports
// draft-edited; a write by the controller only updates the area. Qt's text area has no
// user-only edit signal, so a change is the user's exactly when it differs from the property.
ColumnLayout {
    id: editor

    property var window
    readonly property alias argumentList: args
    readonly property alias envArea: env

    spacing: 4

    Text {
        Layout.fillWidth: true
        text: "参数 · 每项独立传入，无需加引号"
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.dark ? "#b4bcc9" : "#4a5463"
        elide: Text.ElideRight
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    ArgumentListEditor {
        id: args
        Layout.fillWidth: true
        Layout.minimumWidth: 50
        window: editor.window
    }
    Text {
        Layout.fillWidth: true
        text: "环境变量 · 每行 NAME=值，留空继承系统"
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.dark ? "#b4bcc9" : "#4a5463"
        elide: Text.ElideRight
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    ScrollView {
        id: envScroll
        Layout.fillWidth: true
        Layout.preferredHeight: 64
        Layout.minimumHeight: 64
        Layout.maximumHeight: 64
        TextArea {
            id: env
            objectName: "manager.edit.env"
            text: editor.window ? editor.window.draftEnv : ""
            enabled: editor.window ? !editor.window.busy : false
            readOnly: editor.window ? editor.window.busy : true
            wrapMode: TextEdit.NoWrap
            Accessible.role: Accessible.EditableText
            Accessible.name: "环境变量"
            Accessible.description: text
            // Framed like the single-line inputs above it (Fusion draws none around a text area).
            background: Rectangle {
                color: Theme.surface
                radius: 2
                border.width: 1
                border.color: env.activeFocus ? Theme.accent : Theme.borderStrong
            }
            onTextChanged: {
                const w = editor.window
                if (!w || w.busy || text === w.draftEnv) return
                w.draftEnv = text
                w.draftEdited()
            }
        }
    }
}
