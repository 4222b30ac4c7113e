import QtQuick
import QtQuick.Layouts
import Murvale

// Step 1 of the restore page: the chosen device's versions, its live state first, then one row
// per daily snapshot.
ColumnLayout {
    id: block

    property Item account: null
    readonly property bool busy: account ? account.busy : false

    spacing: Theme.space2

    SetupHeading {
        Layout.fillWidth: true
        text: "选择版本"
    }

    Repeater {
        model: block.account ? block.account.restoreVersions : null

        OptionCard {
            required property int index
            required property string label
            required property int count

            objectName: "account.restore.version." + index
            Layout.fillWidth: true
            title: label
            // A version without a count shows its label alone.
            description: count >= 0 ? count + " 条命令" : ""
            selected: block.account ? index === block.account.restoreVersionIndex : false
            enabled: !block.busy
            onClicked: if (block.account) block.account.setRestoreChoice(index)
        }
    }
}
