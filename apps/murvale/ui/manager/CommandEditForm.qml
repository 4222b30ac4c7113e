import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murvale

// The edit form of the right pane. Every field shows a window property and writes it back on an
// edit by the user (then reports draft-edited once); a write by the controller only updates the
// field. Argument rows come from the window's in-place list model and change only through its
// row callbacks, so the row being typed in keeps its item and its caret.
ScrollView {
    id: form

    property var window

    contentWidth: availableWidth
    clip: true
    Component.onCompleted: ScrollBar.vertical.position = 0

    Binding { target: form.contentItem; property: "contentY"; value: form.window.editorScroll; when: form.contentItem !== null }
    Connections {
        target: form.contentItem
        function onContentYChanged() { form.window.editorScroll = form.contentItem.contentY }
    }

    ColumnLayout {
        width: form.availableWidth
        spacing: 8

        Text {
            text: form.window.editorTitle
            font.pixelSize: 17
            font.weight: Theme.fontWeightBold
            color: Theme.text
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Label { text: "别名"; color: Theme.textSecondary; font.pixelSize: 12 }
        TextField {
            objectName: "manager.edit.alias"
            Layout.fillWidth: true
            enabled: !form.window.busy
            text: form.window.draftAlias
            Accessible.name: "别名"
            onTextEdited: { form.window.draftAlias = text; form.window.draftEdited() }
        }
        RowLayout {
            visible: form.window.aliasSuggestion !== ""
            Text { text: "别名不能含空格，可改为 " + form.window.aliasSuggestion; color: Theme.warning; font.pixelSize: 12 }
            Button { objectName: "manager.edit.alias-apply"; text: "立即替换"; onClicked: form.window.applyAliasSuggestion() }
        }
        Label { text: "显示名称"; color: Theme.textSecondary; font.pixelSize: 12 }
        TextField {
            objectName: "manager.edit.title"
            Layout.fillWidth: true
            enabled: !form.window.busy
            text: form.window.draftTitle
            Accessible.name: "显示名称"
            onTextEdited: { form.window.draftTitle = text; form.window.draftEdited() }
        }
        Label { text: "目标"; color: Theme.textSecondary; font.pixelSize: 12 }
        RowLayout {
            Layout.fillWidth: true
            TextField {
                objectName: "manager.edit.target"
                Layout.fillWidth: true
                enabled: !form.window.busy
                text: form.window.draftTarget
                Accessible.name: "目标"
                onTextEdited: { form.window.draftTarget = text; form.window.draftEdited() }
            }
            Button { objectName: "manager.edit.pick-file"; text: "浏览…"; enabled: !form.window.busy; onClicked: form.window.pickTargetFile() }
            Button { objectName: "manager.edit.locate-target"; text: "定位"; enabled: !form.window.busy; onClicked: form.window.locateTarget() }
        }
        Label { text: "分类"; color: Theme.textSecondary; font.pixelSize: 12 }
        TextField {
            objectName: "manager.edit.category"
            Layout.fillWidth: true
            enabled: !form.window.busy
            text: form.window.draftCategory
            Accessible.name: "分类"
            onTextEdited: { form.window.draftCategory = text; form.window.draftEdited() }
        }
        RowLayout {
            RadioButton {
                objectName: "manager.edit.kind.open"
                text: "打开"
                checked: form.window.draftKind === 0
                onToggled: if (checked) { form.window.draftKind = 0; form.window.draftEdited() }
            }
            RadioButton {
                objectName: "manager.edit.kind.program"
                text: "运行程序"
                checked: form.window.draftKind === 1
                onToggled: if (checked) { form.window.draftKind = 1; form.window.draftEdited() }
            }
        }
        CheckBox {
            objectName: "manager.edit.enabled"
            text: "启用此命令"
            checked: form.window.draftEnabled
            onToggled: { form.window.draftEnabled = checked; form.window.draftEdited() }
        }
        Button {
            objectName: "manager.edit.advanced"
            text: form.window.advancedExpanded ? "收起高级选项" : "高级选项"
            flat: true
            onClicked: form.window.advancedExpanded = !form.window.advancedExpanded
        }
        ColumnLayout {
            visible: form.window.advancedExpanded
            Layout.fillWidth: true
            Label { text: "参数"; color: Theme.textSecondary; font.pixelSize: 12 }
            Repeater {
                model: form.window.draftArgsModel
                delegate: RowLayout {
                    required property int index
                    required property string display
                    Layout.fillWidth: true
                    TextField {
                        objectName: "manager.edit.args." + parent.index
                        Layout.fillWidth: true
                        text: parent.display
                        onTextEdited: form.window.editArg(parent.index, text)
                    }
                    Button { objectName: "manager.edit.args.remove." + parent.index; text: "删除"; onClicked: form.window.removeArg(parent.index) }
                }
            }
            Button { objectName: "manager.edit.args.add"; text: "添加参数"; onClicked: form.window.addArg() }
            Label { text: "工作目录"; color: Theme.textSecondary; font.pixelSize: 12 }
            TextField {
                objectName: "manager.edit.workdir"
                Layout.fillWidth: true
                text: form.window.draftWorkdir
                onTextEdited: { form.window.draftWorkdir = text; form.window.draftEdited() }
            }
            Label { text: "环境变量（每行一个 NAME=value）"; color: Theme.textSecondary; font.pixelSize: 12 }
            TextArea {
                objectName: "manager.edit.env"
                Layout.fillWidth: true
                text: form.window.draftEnv
                onTextChanged: if (activeFocus && text !== form.window.draftEnv) { form.window.draftEnv = text; form.window.draftEdited() }
            }
        }
        RowLayout {
            Layout.topMargin: 8
            Button { objectName: "manager.save"; text: "保存"; highlighted: true; enabled: !form.window.busy; onClicked: form.window.save() }
            Button { objectName: "manager.discard"; text: "放弃修改"; enabled: !form.window.busy && form.window.dirty; onClicked: form.window.discardRequested() }
            Item { Layout.fillWidth: true }
            Button { objectName: "manager.duplicate"; text: "复制"; visible: form.window.draftIsSaved; enabled: !form.window.busy; onClicked: form.window.duplicateCommand() }
            Button { objectName: "manager.delete"; text: "删除"; visible: form.window.draftIsSaved; enabled: !form.window.busy; onClicked: form.window.deleteCommand() }
        }
        Text {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Theme.textMuted
            text: form.window.statusText
        }
    }
}
