import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murvale

// Step 2 of the setup page: four groups of the recovery key typed again, each 96 px wide. The
// inputs take what is typed as it is (the controller's check forgives case, spaces, hyphens and
// I/L/O); only the fourth answers Enter, which runs the check.
ColumnLayout {
    id: form

    property Item account: null
    readonly property bool busy: account ? account.busy : false

    function groupText(n) {
        if (!account) return ""
        return n === 1 ? account.confirmGroup1 : n === 2 ? account.confirmGroup2
             : n === 3 ? account.confirmGroup3 : account.confirmGroup4
    }

    function storeGroup(n, text) {
        if (!account || text === groupText(n)) return
        if (n === 1) account.confirmGroup1 = text
        else if (n === 2) account.confirmGroup2 = text
        else if (n === 3) account.confirmGroup3 = text
        else account.confirmGroup4 = text
    }

    spacing: Theme.space3

    SetupHeading {
        Layout.fillWidth: true
        text: "确认已保存"
    }

    SetupExplanation {
        objectName: "account.setup.instruction"
        Layout.fillWidth: true
        text: "请输入恢复密钥的" + (form.account ? form.account.confirmGroupNumbers : "") + "，每组 4 个字符。"
    }

    RowLayout {
        objectName: "groupRow"
        Layout.fillWidth: true
        spacing: Theme.space2

        Repeater {
            model: 4

            SetupTextInput {
                required property int index
                readonly property int group: index + 1

                objectName: "account.setup.confirm-" + group
                Layout.preferredWidth: 96
                Layout.minimumWidth: 96
                Layout.maximumWidth: 96
                enabled: !form.busy
                font.family: Theme.fontFamilyMono
                text: form.groupText(group)
                onTextChanged: form.storeGroup(group, text)
                onAccepted: if (group === 4 && form.account && !form.busy) form.account.advanceEncryptionSetup()
                Accessible.name: "第 " + group + " 个要确认的组"
            }
        }

        // Packs the four inputs from the left.
        Item { Layout.fillWidth: true }
    }
}
