import QtQuick
import QtQuick.Layouts
import Murvale

// Page 5 of the account window: the account's devices. A column of five conditional children
// (rename editor, loading notice, empty text, list, filler) decided by the root's device
// properties; the list and the filler are never there together. Every action lives in the
// editor and the rows; the page keeps no state of its own.
Item {
    id: page

    property Item account: null

    // The live row count of `deviceRows`; an unset model counts as none.
    readonly property int rowCount: rowCounter.count
    readonly property bool loading: account ? account.devicesLoading : false
    readonly property bool loaded: account ? account.devicesLoaded : false
    readonly property bool renaming: account ? account.renameIndex >= 0 : false

    // The list exists while no load runs and there are rows. A load ends with several writes in a
    // row (the flag, then the new rows), so the list appears once, after the last of them, instead
    // of being built for the old rows first; it goes at once when a load starts.
    readonly property bool listWanted: !loading && rowCount > 0
    property bool listShown: false

    function showList() { listShown = listWanted }

    onListWantedChanged: {
        if (listWanted) Qt.callLater(showList)
        else listShown = false
    }
    Component.onCompleted: showList()

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight
    Layout.fillWidth: true
    Layout.fillHeight: true

    DeviceRowCounter {
        id: rowCounter
        model: page.account ? page.account.deviceRows : null
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: Theme.space2

        Loader {
            objectName: "account.devices.editorSlot"
            active: page.renaming
            visible: active
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.controlHeight
            sourceComponent: DeviceRenameEditor { account: page.account }
        }

        Loader {
            objectName: "account.devices.loadingSlot"
            active: page.loading
            visible: active
            Layout.fillWidth: true
            Layout.minimumHeight: 34
            Layout.preferredHeight: item ? item.implicitHeight : 34
            sourceComponent: LoadingNotice {
                message: "正在读取设备…"
                accessibleId: "account.devices.loading"
            }
        }

        Loader {
            objectName: "account.devices.emptySlot"
            active: !page.loading && page.loaded && page.rowCount === 0
            visible: active
            Layout.fillWidth: true
            Layout.preferredHeight: item ? item.implicitHeight : 0
            sourceComponent: Text {
                objectName: "account.devices.empty"
                text: "还没有设备。"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeBody
                font.weight: Theme.fontWeightRegular
                color: Theme.textSecondary
                horizontalAlignment: Text.AlignLeft
                verticalAlignment: Text.AlignTop
                wrapMode: Text.NoWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Loader {
            id: listSlot
            objectName: "account.devices.listSlot"
            active: page.listShown
            visible: active
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 50
            Layout.minimumWidth: 50
            sourceComponent: DeviceListView {
                objectName: "account.devices.list"
                model: page.account ? page.account.deviceRows : null
                delegate: DeviceRowCard { account: page.account }
            }
        }

        Item {
            objectName: "account.devices.filler"
            visible: !listSlot.active
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 0
            Layout.preferredHeight: 0
        }
    }
}
