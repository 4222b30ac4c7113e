import QtQuick
import QtQuick.Layouts
import Murvale

// Step 2 of the restore page: the summary, then at most two questions, each a pair of cards
// sharing one root answer: what this computer is (only while it has no device identity yet) and
// what happens to the local commands (only while the library holds some). A device of another
// platform can only be copied and merged, so its takeover and replace cards are disabled.
ColumnLayout {
    id: block

    property Item account: null
    readonly property bool busy: account ? account.busy : false
    readonly property bool foreign: account ? account.restoreSourceForeign : false
    readonly property bool askMode: account ? account.restoreNeedsIdentity : false
    readonly property int localCount: account ? account.localCommandCount : 0
    readonly property string summary: account ? Shown.line(account.restoreVersionLabel) : ""
    readonly property bool takeover: account ? account.restoreTakeover : false
    readonly property bool replaceAll: account ? account.restoreReplaceAll : false

    spacing: Theme.space2

    SetupHeading {
        Layout.fillWidth: true
        text: "选择恢复方式"
    }

    Loader {
        Layout.fillWidth: true
        active: block.summary !== ""
        visible: active
        sourceComponent: SetupExplanation {
            objectName: "account.restore.summary"
            text: block.summary
        }
    }

    Loader {
        Layout.fillWidth: true
        active: block.askMode
        visible: active
        sourceComponent: RestoreQuestionLabel {
            objectName: "modeHeading"
            text: "这台电脑是"
        }
    }

    Loader {
        Layout.fillWidth: true
        active: block.askMode
        visible: active
        sourceComponent: OptionCard {
            objectName: "account.restore.mode.takeover"
            title: "重装前的那台"
            description: "沿用它的设备身份，以后继续同步到同一个设备空间。"
            selected: block.takeover
            enabled: !block.busy && !block.foreign
            onClicked: block.account.restoreTakeover = true
        }
    }

    Loader {
        Layout.fillWidth: true
        active: block.askMode
        visible: active
        sourceComponent: OptionCard {
            objectName: "account.restore.mode.copy"
            title: "一台新电脑"
            description: "把命令复制过来，这台电脑作为新设备加入。原设备的数据保持不变。"
            selected: !block.takeover
            enabled: !block.busy
            onClicked: block.account.restoreTakeover = false
        }
    }

    // Sets the two questions 20 px apart (4 + two gaps of 8).
    Item {
        objectName: "questionGap"
        visible: block.askMode && block.localCount > 0
        Layout.fillWidth: true
        Layout.preferredHeight: 4
        Layout.minimumHeight: 4
        Layout.maximumHeight: 4
    }

    Loader {
        Layout.fillWidth: true
        active: block.localCount > 0
        visible: active
        sourceComponent: RestoreQuestionLabel {
            objectName: "applyHeading"
            text: "本机现有的 " + block.localCount + " 条命令"
        }
    }

    Loader {
        Layout.fillWidth: true
        active: block.localCount > 0
        visible: active
        sourceComponent: OptionCard {
            objectName: "account.restore.apply.replace"
            title: "替换全部"
            description: "用云端的命令替换本机全部命令，替换前会自动备份。"
            selected: block.replaceAll
            enabled: !block.busy && !block.foreign
            onClicked: block.account.restoreReplaceAll = true
        }
    }

    Loader {
        Layout.fillWidth: true
        active: block.localCount > 0
        visible: active
        sourceComponent: OptionCard {
            objectName: "account.restore.apply.merge"
            title: "合并"
            description: "保留本机命令，把云端的命令加进来，别名冲突逐条处理。"
            selected: !block.replaceAll
            enabled: !block.busy
            onClicked: block.account.restoreReplaceAll = false
        }
    }

    Loader {
        Layout.fillWidth: true
        active: !block.askMode && block.localCount === 0
        visible: active
        sourceComponent: SetupExplanation {
            objectName: "emptyLibraryNote"
            text: "本机还没有命令，云端的命令会直接加入。"
        }
    }
}
