import QtQuick
import QtQuick.Layouts
import Murvale

// Page 6 of the account window: the daily snapshots of every device with a cloud space, in the
// controller's order. The intro text always; below it the loading notice, "还没有历史版本。", or
// the list, and a filler whenever there is no list. An unset model counts as no rows.
Item {
    id: page

    property Item account: null

    readonly property int rowCount: rowCounter.count
    readonly property bool loading: account ? account.historyLoading : false
    readonly property bool loaded: account ? account.historyLoaded : false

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
        model: page.account ? page.account.historyRows : null
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: Theme.space2

        Text {
            objectName: "account.history.intro"
            Layout.fillWidth: true
            text: "云端每天为每台设备保存一份命令快照。选择一天，可以把那天的命令恢复到这台电脑。"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeBody
            color: Theme.textSecondary
            horizontalAlignment: Text.AlignLeft
            verticalAlignment: Text.AlignTop
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Loader {
            objectName: "account.history.loadingSlot"
            active: page.loading
            visible: active
            Layout.fillWidth: true
            Layout.minimumHeight: 34
            Layout.preferredHeight: item ? item.implicitHeight : 34
            sourceComponent: LoadingNotice {
                message: "正在读取历史版本…"
                accessibleId: "account.history.loading"
            }
        }

        Loader {
            objectName: "account.history.emptySlot"
            active: !page.loading && page.loaded && page.rowCount === 0
            visible: active
            Layout.fillWidth: true
            Layout.preferredHeight: item ? item.implicitHeight : 0
            sourceComponent: Text {
                objectName: "account.history.empty"
                text: "还没有历史版本。"
                textFormat: Text.PlainText
                wrapMode: Text.NoWrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeBody
                color: Theme.textSecondary
                horizontalAlignment: Text.AlignLeft
                verticalAlignment: Text.AlignTop
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Loader {
            id: listSlot
            objectName: "account.history.listSlot"
            active: page.listShown
            visible: active
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 50
            Layout.minimumWidth: 50
            sourceComponent: DeviceListView {
                objectName: "account.history.list"
                model: page.account ? page.account.historyRows : null
                delegate: HistoryRowCard { account: page.account }
            }
        }

        Item {
            objectName: "account.history.filler"
            visible: !listSlot.active
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 0
            Layout.preferredHeight: 0
        }
    }
}
