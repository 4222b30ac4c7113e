import QtQuick
import QtQuick.Controls
import Murvale

// The modal question over the window: save or discard, or confirm a deletion. Escape answers
// with cancel; the answer goes through the window, since answering removes this dialog.
Rectangle {
    id: dialog

    property var window

    objectName: "manager.confirm"
    color: Theme.overlay
    focus: true
    Accessible.role: Accessible.Dialog
    Accessible.name: window.confirmTitle

    Component.onCompleted: (window.confirmKind === 4 ? cancel : accept).forceActiveFocus()
    Keys.onPressed: (event) => {
        if (KeyShim.isEscape(event.key)) { event.accepted = true; dialog.window.answerConfirm("cancel") }
    }
    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; hoverEnabled: true; onWheel: (w) => w.accepted = true }

    Rectangle {
        anchors.centerIn: parent
        width: 420
        height: body.implicitHeight + 32
        radius: 12
        color: Theme.surface
        border.color: Theme.border
        Column {
            id: body
            x: 16; y: 16
            width: parent.width - 32
            spacing: 12
            Text { width: parent.width; wrapMode: Text.Wrap; font.pixelSize: 15; font.weight: Theme.fontWeightSemibold; color: Theme.text; text: dialog.window.confirmTitle }
            Text { width: parent.width; wrapMode: Text.Wrap; font.pixelSize: 13; color: Theme.textSecondary; text: dialog.window.confirmMessage }
            Row {
                anchors.right: parent.right
                spacing: 8
                Button {
                    id: cancel
                    objectName: "manager.confirm.cancel"
                    text: dialog.window.confirmCancelText
                    Accessible.name: text
                    Keys.onReturnPressed: clicked()
                    onClicked: dialog.window.answerConfirm("cancel")
                }
                Button {
                    objectName: "manager.confirm.discard"
                    visible: dialog.window.confirmDiscardText !== ""
                    text: dialog.window.confirmDiscardText
                    Accessible.name: text
                    Keys.onReturnPressed: clicked()
                    onClicked: dialog.window.answerConfirm("discard")
                }
                Button {
                    id: accept
                    objectName: "manager.confirm.accept"
                    highlighted: true
                    text: dialog.window.confirmAcceptText
                    Accessible.name: text
                    Keys.onReturnPressed: clicked()
                    onClicked: dialog.window.answerConfirm("accept")
                }
            }
        }
    }
}
