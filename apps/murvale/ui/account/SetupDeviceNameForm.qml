import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murvale

// Step 3 of the setup page: the name this computer gets in the account's device list. Enter in
// the input finishes the setup like the finish button.
ColumnLayout {
    id: form

    property Item account: null
    readonly property bool busy: account ? account.busy : false

    spacing: Theme.space3

    SetupHeading {
        Layout.fillWidth: true
        text: "设备名称"
    }

    SetupExplanation {
        Layout.fillWidth: true
        text: "在设备列表里用这个名字区分你的电脑，以后可以修改。"
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.space3

        SetupFieldLabel { text: "设备名称" }

        SetupTextInput {
            objectName: "account.setup.device-name"
            foldLineBreaks: true
            Layout.fillWidth: true
            Layout.minimumWidth: Math.max(160, implicitWidth)
            enabled: !form.busy
            text: form.account ? form.account.deviceName : ""
            onTextChanged: {
                if (form.account && text !== form.account.deviceName) form.account.deviceName = text
            }
            onAccepted: if (form.account && !form.busy) form.account.finishEncryptionSetup()
            Accessible.name: "设备名称"
        }
    }
}
