import QtQuick
import QtQuick.Layouts
import Murvale

// After the unlock, on a computer where sync is not on yet: restore the commands of one of the
// account's devices, or start syncing with what is here ("重新开通同步" when this computer once
// synced). The note says how many local commands will be kept; it is absent when there are none.
ColumnLayout {
    id: choice

    property Item account: null

    readonly property bool busy: account ? account.busy : false
    readonly property string note: account ? Shown.block(account.existingCommandsNote) : ""
    readonly property string startLabel: account && account.syncPausedHere ? "重新开通同步" : "全新开始"
    readonly property alias restoreButton: restore
    readonly property alias startButton: start

    spacing: Theme.space3

    Text {
        objectName: "choiceHeading"
        Layout.fillWidth: true
        text: "已解锁。这台电脑要怎么开始？"
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeLarge
        font.weight: Theme.fontWeightSemibold
        color: Theme.text
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Loader {
        objectName: "choiceNoteSlot"
        Layout.fillWidth: true
        active: choice.note !== ""
        visible: active
        sourceComponent: Text {
            objectName: "account.unlock.note"
            text: choice.note
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeBody
            color: Theme.textSecondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    RowLayout {
        objectName: "choiceButtons"
        Layout.fillWidth: true
        spacing: Theme.space2

        AccountActionButton {
            id: restore
            Layout.minimumWidth: minimumWidth
            accessibleId: "account.unlock.restore"
            text: "从某台设备恢复"
            style: "primary"
            iconSource: Icons.rotateCcw
            active: !choice.busy
            onClicked: choice.account.openRestorePage()
        }

        AccountActionButton {
            id: start
            Layout.minimumWidth: minimumWidth
            accessibleId: "account.unlock.fresh"
            text: choice.startLabel
            style: "secondary"
            active: !choice.busy
            onClicked: choice.account.registerThisComputer()
        }

        Item { Layout.fillWidth: true }
    }
}
