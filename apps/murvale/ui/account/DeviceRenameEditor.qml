import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murvale

// The one-line rename form above the device list: "新名称", the input bound both ways to the
// root's `renameText`, "保存名称" and "取消". Save is usable with any non-empty text (blanks
// count: the controller trims and answers); Enter in the input saves whatever the text is. Cancel
// only writes -1 to `renameIndex`.
Item {
    id: editor

    property Item account: null

    readonly property bool busy: account ? account.busy : false
    readonly property string text: account ? account.renameText : ""
    readonly property bool saveUsable: !busy && text !== ""

    function save() { if (account) account.saveDeviceName() }
    function cancel() { if (account) account.renameIndex = -1 }

    implicitHeight: Theme.controlHeight
    implicitWidth: row.implicitWidth

    RowLayout {
        id: row
        anchors.fill: parent
        spacing: Theme.space2

        SecondaryText {
            objectName: "account.devices.rename-label"
            Layout.fillHeight: true
            text: "新名称"
            horizontalAlignment: Text.AlignLeft
        }

        TextField {
            id: input
            OneLineInputGuard { field: input; foldLineBreaks: true }
            objectName: "account.devices.rename-input"
            Layout.fillWidth: true
            Layout.minimumWidth: Math.max(160, implicitBackgroundWidth)
            Layout.preferredHeight: Math.max(editor.height, 32)
            Layout.alignment: Qt.AlignTop
            enabled: !editor.busy
            selectByMouse: true
            Accessible.name: "新的设备名称"
            onTextEdited: if (editor.account) editor.account.renameText = text
            onAccepted: editor.save()
        }

        // The input shows whatever the root holds, also after the user typed.
        Binding {
            target: input
            property: "text"
            value: editor.text
        }

        AccountActionButton {
            objectName: "account.devices.rename-saveCell"
            Layout.alignment: Qt.AlignTop
            Layout.minimumWidth: 64
            Layout.preferredWidth: Math.max(64, implicitWidth)
            accessibleId: "account.devices.rename-save"
            text: "保存名称"
            style: "primary"
            active: editor.saveUsable
            onClicked: editor.save()
        }

        AccountActionButton {
            Layout.alignment: Qt.AlignTop
            Layout.minimumWidth: 64
            Layout.preferredWidth: Math.max(64, implicitWidth)
            accessibleId: "account.devices.rename-cancel"
            text: "取消"
            style: "link"
            active: !editor.busy
            onClicked: editor.cancel()
        }
    }
}
