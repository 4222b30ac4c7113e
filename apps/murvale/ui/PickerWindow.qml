import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murvale

// The built-in local file browser: a fixed 720 x 620 window that lists one page of a local folder
// and hands the chosen path back. It holds no logic beyond its bindings: the browser controller
// (C++: PickerWindow in src/picker/picker_window.h) writes the properties and answers the
// signals; only the three text boxes write back (folderPath, searchText, selectedPath).
MurvaleWindow {
    id: root

    objectName: "picker-window"
    title: "Murvale · 本地文件浏览"
    visible: false
    width: 720
    height: 620
    minimumWidth: 720
    maximumWidth: 720
    minimumHeight: 620
    maximumHeight: 620

    // ---- written by the controller ----------------------------------------------------------
    property string promptTitle: ""
    property bool folderMode: false
    property string folderPath: ""
    property string searchText: ""
    property string selectedPath: ""
    property string currentFolder: ""
    // Row labels of the shown page: the folder or file icon, one space, the name.
    property var entries: []
    property int pageIndex: 0
    property int pageCount: 0
    property bool loading: false
    property bool finished: false
    // The chosen file exists and the controller asks before replacing it.
    property bool replaceAsked: false
    property string statusText: "仅浏览本地固定磁盘；网络共享路径仍可手工输入。"
    // Answers entryName (the adapter); without one a label is shown as it is.
    property QtObject bridge: null

    // ---- the window's own -------------------------------------------------------------------
    property int selectedIndex: -1
    property int selectionSerial: 0

    signal goToFolder(string path)
    signal goUp()
    signal filterByName(string text)
    signal changePage(int delta)
    signal openEntry(int row)
    signal stopWaiting()
    signal cancel()
    signal accept(string path)
    // The frame's close button; the window stays on screen, the controller decides.
    signal closeRequested()

    // ---- derived ----------------------------------------------------------------------------
    // Another path is another question.
    onSelectedPathChanged: replaceAsked = false

    readonly property bool addressMatches: folderPath === currentFolder
    readonly property bool idle: !loading && !finished
    readonly property bool goEnabled: idle
    readonly property bool upEnabled: idle && currentFolder !== "" && addressMatches
    readonly property bool filterEnabled: upEnabled
    readonly property bool prevEnabled: idle && addressMatches && pageIndex > 0
    readonly property bool nextEnabled: idle && addressMatches && pageIndex + 1 < pageCount
    readonly property bool stopEnabled: loading && !finished
    readonly property bool cancelEnabled: !finished
    readonly property bool okEnabled: !finished && selectedPath !== ""
    readonly property bool boxesEnabled: idle
    readonly property bool rowsActionable: idle && currentFolder !== "" && addressMatches
    readonly property bool addressNoticeShown: currentFolder !== "" && folderPath !== currentFolder
    readonly property string pageText: pageCount <= 0 ? "暂无文件"
                                                       : "第 " + (pageIndex + 1) + " / " + pageCount + " 页"
    readonly property string pathCaption: folderMode ? "完整文件夹路径：" : "完整文件路径："
    readonly property string pathLabel: folderMode ? "完整文件夹路径" : "完整文件路径"
    // Whole 32 px rows of the list's visible height, at least one (Page Up and Page Down).
    property real listViewportHeight: flick.height
    readonly property int pageStep: Math.max(Math.floor(listViewportHeight / 32), 1)
    readonly property real listContentWidth: flick.width
    readonly property real listContentY: flick.contentY

    // A new page always starts unselected, at the top, even with the same rows.
    function setEntries(rows) {
        entries = rows
        syncRows()
        resetListing()
    }
    function resetListing() {
        selectedIndex = -1
        flick.contentY = 0
    }
    // The list keeps its row instances and gives each its new entry; only the surplus goes or
    // comes. A page change then costs text, not 128 new rows.
    function syncRows() {
        const n = entries.length
        const kept = Math.min(n, rowModel.count)
        for (let i = 0; i < kept; ++i) {
            if (rowModel.get(i).label !== entries[i]) rowModel.setProperty(i, "label", entries[i])
        }
        if (rowModel.count > n) rowModel.remove(n, rowModel.count - n)
        if (n > kept) {
            const added = []
            for (let i = kept; i < n; ++i) added.push({ label: entries[i] })
            rowModel.append(added)
        }
    }
    onEntriesChanged: {
        syncRows()
        resetListing()
    }

    ListModel { id: rowModel }

    function entryName(label) {
        return bridge ? bridge.entryName(label) : label
    }

    function selectRow(target) {
        const n = entries.length
        if (n === 0) return
        if (loading || finished) return
        selectedIndex = Math.max(Math.min(n - 1, target), 0)
        if (selectionSerial < 2147483647) selectionSerial = selectionSerial + 1
    }

    // Qt Quick leaves a focused row outside the view hidden; the list follows the focus.
    function revealRow(row) {
        if (row.y < flick.contentY) flick.contentY = row.y
        else if (row.y + row.height > flick.contentY + flick.height)
            flick.contentY = row.y + row.height - flick.height
    }

    onClosing: close => {
        close.accepted = false
        root.closeRequested()
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: Theme.space5
        spacing: Theme.space3

        Text {
            Layout.fillWidth: true
            text: Shown.line(root.promptTitle)
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeTitle
            font.weight: Theme.fontWeightBold
            color: Theme.text
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Text {
            Layout.fillWidth: true
            text: "内置文件浏览：不打开系统文件对话框；仅浏览本地固定磁盘，跳过目录链接和网络驱动器。"
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.textMuted
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        RowLayout {
            Layout.fillWidth: true
            // Only the list frame stretches down; every row is as high as its buttons.
            Layout.fillHeight: false
            spacing: Theme.space2

            TextField {
                id: folderBox
                objectName: "picker.folder"
                focus: true
                Layout.fillWidth: true
                Layout.minimumWidth: 160
                Layout.minimumHeight: 32
                Layout.alignment: Qt.AlignTop
                enabled: root.boxesEnabled
                selectByMouse: true
                placeholderText: "本地目录路径（如 H:\\）"
                text: root.folderPath
                onTextChanged: if (text !== root.folderPath) root.folderPath = text
                Accessible.name: "本地目录路径"
            }
            PickerButton {
                faceId: "picker.go"
                label: "转到"
                icon: Icons.folderOpen
                buttonEnabled: root.goEnabled
                onClicked: root.goToFolder(root.folderPath)
            }
            PickerButton {
                faceId: "picker.up"
                label: "上一级"
                icon: Icons.undo2
                buttonEnabled: root.upEnabled
                onClicked: root.goUp()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            // Only the list frame stretches down; every row is as high as its buttons.
            Layout.fillHeight: false
            spacing: Theme.space2

            TextField {
                objectName: "picker.search"
                Layout.fillWidth: true
                Layout.minimumWidth: 160
                Layout.minimumHeight: 32
                Layout.alignment: Qt.AlignTop
                enabled: root.boxesEnabled
                selectByMouse: true
                placeholderText: "按名称收窄当前目录（最多128字；留空恢复前512项）"
                text: root.searchText
                onTextChanged: if (text !== root.searchText) root.searchText = text
                Accessible.name: "按名称收窄当前目录"
            }
            PickerButton {
                faceId: "picker.filter"
                label: "筛选名称"
                icon: Icons.filter
                buttonEnabled: root.filterEnabled
                onClicked: root.filterByName(root.searchText)
            }
        }

        Loader {
            objectName: "picker.info-slot"
            Layout.fillWidth: true
            active: root.loading
            visible: active
            Layout.preferredHeight: item ? item.implicitHeight : 0
            sourceComponent: PickerReadingNotice {}
        }

        Rectangle {
            objectName: "picker.list-frame"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 50
            radius: Theme.radiusMedium
            border.width: 1
            border.color: Theme.border
            color: Theme.surface

            // The list as assistive technology sees it; the scroll view inside is the toolkit's own.
            Item {
                objectName: "picker.list"
                anchors.fill: parent
                Accessible.role: Accessible.List

                ScrollView {
                    id: scroll
                    anchors.fill: parent
                    clip: true

                    Flickable {
                        id: flick
                        contentWidth: width
                        contentHeight: rows.height
                        boundsBehavior: Flickable.StopAtBounds

                        Column {
                            id: rows
                            width: flick.width
                            Repeater {
                                model: rowModel
                                delegate: PickerRow {
                                    browser: root
                                }
                            }
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            // Only the list frame stretches down; every row is as high as its buttons.
            Layout.fillHeight: false
            spacing: Theme.space3

            PickerButton {
                faceId: "picker.prev"
                label: "上一页"
                buttonEnabled: root.prevEnabled
                onClicked: root.changePage(-1)
            }
            Text {
                Layout.preferredHeight: Theme.controlHeight
                Layout.alignment: Qt.AlignTop
                text: root.pageText
                textFormat: Text.PlainText
                verticalAlignment: Text.AlignVCenter
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeSmall
                color: Theme.textSecondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            PickerButton {
                faceId: "picker.next"
                label: "下一页"
                buttonEnabled: root.nextEnabled
                onClicked: root.changePage(1)
            }
            Item { Layout.fillWidth: true; Layout.preferredHeight: Theme.controlHeight }
        }

        Text {
            Layout.fillWidth: true
            text: Shown.line(root.statusText)
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.textSecondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Loader {
            objectName: "picker.address-slot"
            Layout.fillWidth: true
            active: root.addressNoticeShown
            visible: active
            Layout.preferredHeight: item ? item.implicitHeight : 0
            sourceComponent: Text {
                width: column.width
                text: "地址已修改；上方列表仍属于上次加载的目录，点击「转到」后才能操作文件。"
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeSmall
                color: Theme.warning
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Text {
            Layout.fillWidth: true
            text: root.pathCaption
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.text
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        TextField {
            objectName: "picker.path"
            Layout.fillWidth: true
            Layout.minimumWidth: 160
            Layout.minimumHeight: 32
            enabled: !root.finished
            selectByMouse: true
            placeholderText: root.folderMode ? "输入或粘贴完整文件夹路径，再点击「选择」"
                                             : "输入或粘贴完整路径，再点击「选择」"
            text: root.selectedPath
            onTextChanged: if (text !== root.selectedPath) root.selectedPath = text
            Accessible.name: root.pathLabel
        }

        RowLayout {
            Layout.fillWidth: true
            // Only the list frame stretches down; every row is as high as its buttons.
            Layout.fillHeight: false
            spacing: Theme.space3

            PickerButton {
                faceId: "picker.stop"
                label: "停止等待"
                style: "quiet"
                buttonEnabled: root.stopEnabled
                onClicked: root.stopWaiting()
            }
            Item { Layout.fillWidth: true; Layout.preferredHeight: Theme.controlHeight }
            PickerButton {
                faceId: "picker.cancel"
                label: "取消"
                style: "quiet"
                buttonEnabled: root.cancelEnabled
                onClicked: root.cancel()
            }
            PickerButton {
                faceId: "picker.ok"
                label: root.replaceAsked ? "替换" : "选择"
                style: "primary"
                buttonEnabled: root.okEnabled
                onClicked: root.accept(root.selectedPath)
            }
        }
    }
}
