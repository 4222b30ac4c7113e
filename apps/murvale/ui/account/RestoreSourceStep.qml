import QtQuick
import QtQuick.Layouts
import Murvale

// Step 0 of the restore page: the account's devices to restore from, this computer first. While
// the device list is being read the page says so; "no devices" only follows an answer without rows.
ColumnLayout {
    id: block

    property Item account: null
    readonly property bool busy: account ? account.busy : false
    readonly property bool loading: account ? account.restoreSourcesLoading === true : false

    spacing: Theme.space2

    SetupHeading {
        Layout.fillWidth: true
        text: "选择要恢复的设备"
    }

    Loader {
        objectName: "loadingSlot"
        Layout.fillWidth: true
        active: block.loading
        visible: active
        sourceComponent: LoadingNotice {
            message: "正在读取设备…"
            accessibleId: "account.restore.loading"
        }
    }

    Loader {
        objectName: "emptySlot"
        Layout.fillWidth: true
        active: !block.loading && rows.count === 0
        visible: active
        sourceComponent: Text {
            objectName: "empty"
            text: "云端还没有可恢复的设备。"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeBody
            color: Theme.textSecondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Repeater {
        id: rows
        model: block.account ? block.account.restoreSources : null

        OptionCard {
            required property int index
            required property string name
            required property string platform
            required property string lastSync
            required property int count
            required property bool windows

            objectName: "account.restore.source." + index
            Layout.fillWidth: true
            title: Shown.line(name)
            description: windows ? Shown.line(lastSync) + " · " + count + " 条" : "只能浏览并挑选可用的命令 · " + count + " 条"
            badgeText: Shown.line(platform)
            selected: block.account ? index === block.account.restoreSourceIndex : false
            enabled: !block.busy
            onClicked: if (block.account) block.account.selectRestoreSource(index)
        }
    }
}
