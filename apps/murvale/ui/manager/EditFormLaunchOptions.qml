import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murvale

// Inside the open "高级" card: how the command starts and in which folder; a program command goes
// on with its arguments and environment. Both controls show the window's draft properties and
// report a user's change as one draft edit.
ColumnLayout {
    id: options

    property var window
    property Component argumentsEditor

    spacing: 8

    EditFormLabel { Layout.fillWidth: true; text: "启动方式" }
    ComboBox {
        objectName: "manager.edit.kind"
        Layout.fillWidth: true
        Layout.minimumWidth: Math.max(implicitWidth, 160)
        Layout.minimumHeight: 32
        model: ["系统打开", "程序及参数"]
        currentIndex: options.window.draftKind === 0 ? 0 : 1
        enabled: !options.window.busy
        Accessible.name: "启动方式"
        onActivated: (index) => {
            options.window.draftKind = index
            options.window.draftEdited()
        }
    }
    EditFormLabel { Layout.fillWidth: true; text: "工作目录 · 留空使用默认" }
    TextField {
        id: workdirField
        objectName: "manager.edit.workdir"
        Layout.fillWidth: true
        Layout.minimumWidth: 160
        Layout.minimumHeight: 32
        Binding on text { value: options.window.draftWorkdir }
        OneLineInputGuard { id: workdirGuard; field: workdirField }
        enabled: !options.window.busy
        Accessible.name: "工作目录"
        onTextEdited: {
            // A pasted line break or tab becomes a space where it came in.
            workdirGuard.foldInPlace()
            options.window.draftWorkdir = text
            options.window.draftEdited()
        }
    }
    Loader {
        objectName: "manager.edit.arguments-slot"
        Layout.fillWidth: true
        active: options.window.draftKind === 1
        visible: active
        sourceComponent: options.argumentsEditor
    }
}
