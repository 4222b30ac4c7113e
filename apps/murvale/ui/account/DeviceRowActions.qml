import QtQuick
import Murvale

// The action cells at the right of a device row: "改名" and "移除" for an active device,
// "删除云端数据" for a removed one. Each 28 px button sits centred in a cell as high as the row's
// content, 12 px from its neighbour, at its own width (never under 28 px). A click, Space or
// Return on the focused button and the accessible press hand the row's position to the root.
Item {
    id: actions

    property Item account: null
    property int index: -1
    property bool removed: false

    readonly property bool busy: account ? account.busy : false

    implicitWidth: cells.implicitWidth
    implicitHeight: 28

    Row {
        id: cells
        height: parent.height
        spacing: Theme.space3

        Loader {
            objectName: "renameSlot"
            active: !actions.removed
            visible: active
            y: Math.max(0, (cells.height - 28) / 2)
            width: item ? Math.max(28, item.implicitWidth) : 0
            sourceComponent: AccountActionButton {
                accessibleId: "account.devices.rename." + actions.index
                text: "改名"
                style: "link"
                compact: true
                iconSource: Icons.pencil
                active: !actions.busy
                onClicked: if (actions.account) actions.account.beginRenameDevice(actions.index)
            }
        }

        Loader {
            objectName: "removeSlot"
            active: !actions.removed
            visible: active
            y: Math.max(0, (cells.height - 28) / 2)
            width: item ? Math.max(28, item.implicitWidth) : 0
            sourceComponent: AccountActionButton {
                accessibleId: "account.devices.remove." + actions.index
                text: "移除"
                style: "softDanger"
                compact: true
                active: !actions.busy
                onClicked: if (actions.account) actions.account.askRemoveDevice(actions.index)
            }
        }

        Loader {
            objectName: "deleteDataSlot"
            active: actions.removed
            visible: active
            y: Math.max(0, (cells.height - 28) / 2)
            width: item ? Math.max(28, item.implicitWidth) : 0
            sourceComponent: AccountActionButton {
                accessibleId: "account.devices.delete-data." + actions.index
                text: "删除云端数据"
                style: "softDanger"
                compact: true
                iconSource: Icons.trash2
                active: !actions.busy
                onClicked: if (actions.account) actions.account.askDeleteDeviceData(actions.index)
            }
        }
    }
}
