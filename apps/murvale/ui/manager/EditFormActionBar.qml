import QtQuick
import Murvale

// The bottom of the edit form, 52 px: delete at the left; discard, save and the "Ctrl+S" hint at
// the right. Buttons sit 9 px down, the hint 16 px.
Item {
    id: bar

    property var window

    implicitHeight: 52
    implicitWidth: deleteButton.implicitWidth + 8 + discardButton.implicitWidth + 8 + saveButton.implicitWidth + 8
                   + shortcut.implicitWidth

    FormButton {
        id: deleteButton
        objectName: "manager.delete"
        y: 9
        kind: "danger"
        label: "删除命令"
        icon: Icons.trash2
        width: implicitWidth
        canAct: bar.window.draftIsSaved && !bar.window.busy
        onActivated: bar.window.deleteCommand()
    }
    FormButton {
        id: discardButton
        objectName: "manager.discard"
        y: 9
        x: saveButton.x - 8 - width
        width: implicitWidth
        label: "放弃修改"
        icon: Icons.undo2
        canAct: bar.window.dirty && !bar.window.busy
        onActivated: bar.window.discardRequested()
    }
    FormButton {
        id: saveButton
        objectName: "manager.save"
        y: 9
        x: shortcut.x - 8 - width
        width: implicitWidth
        kind: "primary"
        label: bar.window.busy ? "操作中…" : "保存"
        icon: Icons.check
        canAct: !bar.window.busy
        onActivated: bar.window.save()
    }
    KeyCap {
        id: shortcut
        objectName: "saveShortcutHint"
        x: bar.width - width
        y: 16
        text: "Ctrl+S"
    }
}
