import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murvale

// The command manager: header with the library count and six buttons; a left pane of status and
// category filters; the search, the list and its count in the centre; the edit form (or, in batch
// mode, the batch hint) on the right; notices above the panes and overlays above everything. The
// controller talks to it only through the properties and signals below (C++: ManagerWindow in
// src/manager/manager_window.h).
//
// What must outlive a section (the draft, the expanded flags, the scroll offsets) lives here, so
// leaving batch mode shows the same draft. Handlers whose effect removes their own item (closing a
// notice, answering the dialog) go through the root's functions, which stay alive.
MurvaleWindow {
    id: root

    objectName: "manager-window"
    title: "Murvale · 命令管理"
    visible: false
    minimumWidth: 960
    minimumHeight: 600
    width: 1180
    height: 760
    repaintTick: themeTick

    // ---- the draft ----------------------------------------------------------------------------
    property string draftAlias: ""
    property string draftTitle: ""
    property string draftCategory: ""
    property string draftTarget: ""
    property string draftWorkdir: ""
    property int draftKind: 0
    property bool draftEnabled: true
    property QtObject draftArgsModel: null          // one row per argument, changed in place
    property QtObject draftExtraAliasesModel: null  // one row per extra alias
    property string draftEnv: ""
    property string aliasSuggestion: ""
    property bool dirty: false
    property bool draftIsSaved: false
    property bool advancedExpanded: false
    property bool extraAliasesExpanded: false
    property bool envExpanded: false
    property string editorTitle: "新建命令"
    property real editorScroll: 0
    property int currentRow: -1

    // ---- list, filters, batch mode ------------------------------------------------------------
    property QtObject rows: null
    readonly property int rowCount: rows ? rows.count : 0
    property string searchText: ""
    property int statusFilter: 0
    property var categoryOptions: []
    property QtObject categoryModel: null  // the same labels, changed in place row by row
    property var categoryCounts: []
    property int categoryFilterIndex: 0
    property int totalCount: 0
    property int enabledCount: 0
    property int disabledCount: 0
    property bool batchMode: false
    property int selectedCount: 0
    property string bulkCategory: ""

    // ---- status, notice, toast ----------------------------------------------------------------
    property bool busy: false
    property string statusText: "选择一条命令编辑，或新建命令。"
    property int noticeKind: 1
    property string noticeTitle: ""
    property string noticeMessage: ""
    property string noticeActionText: ""
    property bool noticeOpensReview: false
    property int noticeSerial: 0
    property bool toastVisible: false
    property string toastText: ""
    property bool showElevatedWarning: false

    // ---- confirm dialog -----------------------------------------------------------------------
    property bool confirmVisible: false
    property int confirmKind: 3
    property string confirmTitle: ""
    property string confirmMessage: ""
    property string confirmAcceptText: ""
    property string confirmDiscardText: ""
    property string confirmCancelText: "返回编辑"

    // ---- account and sync ---------------------------------------------------------------------
    property bool accountAvailable: true
    property bool signedIn: false
    property string accountEmail: ""
    property string accountInitial: ""
    property string deviceName: ""
    property string syncStatusText: ""
    property int syncState: 0
    property bool accountCardOpen: false

    // ---- drops, repainting --------------------------------------------------------------------
    property bool dropHover: false
    property int dropCount: 0
    property int themeTick: 0

    // ---- callbacks ----------------------------------------------------------------------------
    signal newCommand()
    signal importCommands()
    signal exportAll()
    signal discoverFromFolder()
    signal openIntegration()
    signal openBackups()
    signal addSystemCommands()
    signal openAbout()
    signal filterEdited(string text)
    signal rowClicked(int row)
    signal rowChecked(int row, bool checked)
    signal toggleBatchMode()
    signal selectAll(bool select)
    signal bulkSetEnabled(bool enable)
    signal bulkSetCategory()
    signal exportSelected()
    signal bulkDelete()
    signal draftEdited()
    signal applyAliasSuggestion()
    signal addExtraAlias()
    signal editExtraAlias(int row, string text)
    signal removeExtraAlias(int row)
    signal addArg()
    signal editArg(int row, string text)
    signal removeArg(int row)
    signal pickTargetFile()
    signal locateTarget()
    signal save()
    signal discardRequested()
    signal duplicateCommand()
    signal deleteCommand()
    signal confirmAccepted()
    signal discardDraft()
    signal resumeEditing()
    signal noticeAction()
    signal openAccount()
    signal restartWithNormalRights()
    signal elevatedWarningClosed()

    // ---- the list's scroll position: 0 at the top, negative further down -----------------------
    readonly property real listScroll: -(commandList.contentY - commandList.originY)
    function setListScroll(value) {
        const top = commandList.originY
        const bottom = Math.max(top, top + commandList.contentHeight - commandList.height)
        commandList.contentY = Math.min(bottom, Math.max(top, top - Math.min(0, value)))
    }

    // ---- window functions ---------------------------------------------------------------------
    function moveSelection(step) { moveSelectionFrom(step, -1) }
    // Whether the last arrow key made the row it moved to current (not batch mode, not a switch
    // waiting behind the prompt).
    property bool arrowReachedRow: false
    // From the row that holds the keyboard focus when one does (`from`), else from the current row.
    function moveSelectionFrom(step, from) {
        arrowReachedRow = false
        if (batchMode || busy || rowCount === 0) return
        const base = from !== undefined && from >= 0 ? from : currentRow
        const next = Math.max(0, Math.min(rowCount - 1, base + step))
        rowClicked(next)
        arrowReachedRow = currentRow === next
        // The controller may have switched, or deferred the switch behind its prompt.
        setListScroll(-48 * Math.max(currentRow - 4, 0))
    }
    function refilter() {
        setListScroll(0)
        filterEdited(searchField.text)
    }
    function chooseStatus(k) {
        statusFilter = k
        refilter()
    }
    function chooseCategory(i) {
        categoryFilterIndex = i
        refilter()
    }
    function rowActivated(index, ticked) {
        listScope.forceActiveFocus(Qt.MouseFocusReason)
        if (batchMode) rowChecked(index, !ticked)
        else rowClicked(index)
    }
    function handleShortcutKey(key, modifiers) {
        if (confirmVisible || !KeyShim.control(modifiers) || batchMode || busy) return false
        if (KeyShim.isLetter(key, "s")) { save(); return true }
        if (KeyShim.isLetter(key, "n")) { newCommand(); return true }
        return false
    }
    function handleArrowKey(key, from) {
        if (KeyShim.isDown(key)) { moveSelectionFrom(1, from); return true }
        if (KeyShim.isUp(key)) { moveSelectionFrom(-1, from); return true }
        return false
    }
    function closeElevatedWarning() {
        showElevatedWarning = false
        elevatedWarningClosed()
    }
    // The info notice's button: the controller's notice action while one shows, else save.
    function noticeCardAction() {
        if (noticeTitle === "") save()
        else noticeAction()
    }
    function answerConfirm(answer) {
        // 保存并继续 switches only once the save has answered: a row's focus goes along then.
        switchFocusLike = answer === "accept" ? rowFocusAtConfirm : null
        if (answer === "accept") confirmAccepted()
        else if (answer === "discard") discardDraft()
        else resumeEditing()
    }
    function openMoreMenu() {
        if (moreMenu.item) moreMenu.active = false
        moreMenu.active = true
    }
    // Dismissed without a choice: nothing to report. Dropped after the popup has finished closing.
    function moreMenuClosed() { Qt.callLater(() => { if (moreMenu.item && !moreMenu.item.opened) moreMenu.active = false }) }
    function moreMenuChosen(action) {
        if (moreMenu.item) moreMenu.item.close()
        moreMenu.active = false
        if (action === "integration") openIntegration()
        else if (action === "backups") openBackups()
        else if (action === "system-commands") addSystemCommands()
        else if (action === "about") openAbout()
    }
    function focusSearch() { searchField.forceActiveFocus() }

    FocusScope {
        id: keyScope
        objectName: "manager.key-scope"
        anchors.fill: parent
        enabled: !root.confirmVisible
        focus: true
        activeFocusOnTab: false
        Keys.onPressed: (event) => {
            if (root.handleShortcutKey(event.key, event.modifiers)) event.accepted = true
            // Alt+F4 is the system's close; without a window manager to take it, the window asks
            // for its own close, which the close guard answers as for any other.
            else if (event.key === Qt.Key_F4 && KeyShim.alt(event.modifiers)) { event.accepted = true; root.close() }
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            // ---- header ----------------------------------------------------------------------
            Rectangle {
                objectName: "manager.header"
                Layout.fillWidth: true
                Layout.preferredHeight: 56
                color: Theme.dark ? "#1e2128" : "#ffffff"
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: Theme.space4
                    anchors.rightMargin: Theme.space4
                    spacing: Theme.space2
                    Text {
                        text: "命令管理"
                        textFormat: Text.PlainText
                        Layout.preferredHeight: Theme.controlHeight
                        font.pixelSize: 20
                        font.weight: Theme.fontWeightBold
                        color: Theme.dark ? "#eef1f6" : "#151a22"
                        verticalAlignment: Text.AlignVCenter
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    RowBadge {
                        objectName: "manager.count-badge"
                        text: root.totalCount + " 条"
                    }
                    Item { Layout.fillWidth: true; Layout.minimumWidth: 0 }
                    ManagerHeaderButton {
                        objectName: "manager.new"
                        label: "新建命令"; icon: Icons.plus; style: "primary"
                        enabled: !root.busy && !root.batchMode
                        onActivated: root.newCommand()
                    }
                    Rectangle {
                        Layout.preferredWidth: 1
                        Layout.preferredHeight: 24
                        color: Theme.dark ? "#343a46" : "#dde1e7"
                    }
                    ManagerHeaderButton {
                        objectName: "manager.import"
                        label: "导入"; icon: Icons.download
                        enabled: !root.busy && !root.batchMode
                        onActivated: root.importCommands()
                    }
                    ManagerHeaderButton {
                        objectName: "manager.export"
                        label: "导出"; icon: Icons.upload
                        enabled: !root.busy
                        onActivated: root.exportAll()
                    }
                    ManagerHeaderButton {
                        objectName: "manager.discover-folder"
                        label: "从文件夹发掘程序…"; icon: Icons.folderOpen
                        enabled: !root.busy && !root.batchMode
                        onActivated: root.discoverFromFolder()
                    }
                    ManagerHeaderButton {
                        objectName: "manager.add-apps"
                        label: "添加应用"; icon: Icons.sparkles
                        enabled: !root.busy && !root.batchMode
                        onActivated: root.openIntegration()
                    }
                    ManagerHeaderButton {
                        id: moreButton
                        objectName: "manager.more"
                        label: "更多"; icon: Icons.moreHorizontal; style: "ghost"
                        enabled: !root.busy && !root.batchMode
                        onActivated: root.openMoreMenu()
                    }
                }
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: Theme.dark ? "#343a46" : "#dde1e7"
            }
            Loader {
                objectName: "manager.elevated-slot"
                Layout.fillWidth: true
                active: root.showElevatedWarning
                visible: active
                sourceComponent: ManagerElevatedWarning { window: root }
            }
            Loader {
                objectName: "manager.info-slot"
                Layout.fillWidth: true
                Layout.minimumHeight: active ? 76 : 0
                active: root.noticeTitle !== "" || root.dirty
                visible: active
                sourceComponent: ManagerInfoCard { window: root }
            }

            // ---- body ------------------------------------------------------------------------
            RowLayout {
                objectName: "manager.body"
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 0

                Rectangle {
                    id: leftPane
                    objectName: "manager.left-pane"
                    Layout.preferredWidth: 180
                    Layout.minimumWidth: 180
                    Layout.maximumWidth: 180
                    Layout.fillHeight: true
                    color: Theme.dark ? "#262a33" : "#f0f2f5"
                    ColumnLayout {
                        anchors.fill: parent
                        anchors.leftMargin: Theme.space3
                        anchors.rightMargin: Theme.space3
                        anchors.topMargin: Theme.space3
                        anchors.bottomMargin: Theme.space3
                        spacing: Theme.space1
                        ManagerPaneHeading { text: "视图" }
                        ManagerFilterChip {
                            objectName: "manager.filter.status"
                            Layout.fillWidth: true
                            label: "全部命令"; count: root.totalCount
                            selected: root.statusFilter === 0; enabled: !root.busy
                            onClicked: root.chooseStatus(0)
                        }
                        ManagerFilterChip {
                            objectName: "manager.filter.status.enabled"
                            Layout.fillWidth: true
                            label: "已启用"; count: root.enabledCount
                            selected: root.statusFilter === 1; enabled: !root.busy
                            onClicked: root.chooseStatus(1)
                        }
                        ManagerFilterChip {
                            objectName: "manager.filter.status.disabled"
                            Layout.fillWidth: true
                            label: "已停用"; count: root.disabledCount
                            selected: root.statusFilter === 2; enabled: !root.busy
                            onClicked: root.chooseStatus(2)
                        }
                        ManagerPaneHeading { text: "分类" }
                        ScrollView {
                            id: categoryView
                            objectName: "manager.categories"
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            Layout.minimumHeight: 50
                            clip: true
                            contentWidth: availableWidth
                            Column {
                                width: categoryView.availableWidth
                                spacing: Theme.space1
                                Repeater {
                                    // A changed label list adds, drops or relabels only the rows
                                    // that differ, so thousands of categories are not built again.
                                    model: root.categoryModel
                                    delegate: ManagerFilterChip {
                                        required property int index
                                        required property string display
                                        objectName: index === 0 ? "manager.filter.category" : "manager.filter.category." + index
                                        width: parent ? parent.width : 0
                                        label: display
                                        count: index >= 0 && index < root.categoryCounts.length ? root.categoryCounts[index] : 0  // -1 while removed
                                        selected: root.categoryFilterIndex === index
                                        enabled: !root.busy
                                        onClicked: root.chooseCategory(index)
                                    }
                                }
                            }
                        }
                        RowLayout {
                            objectName: "manager.drop-hint"
                            Layout.fillWidth: true
                            spacing: Theme.space2
                            LineIcon {
                                Layout.preferredWidth: 14
                                Layout.preferredHeight: 14
                                Layout.alignment: Qt.AlignLeft | Qt.AlignVCenter
                                source: Icons.download
                                color: Theme.dark ? "#8a93a3" : "#6f7887"
                            }
                            Text {
                                Layout.fillWidth: true
                                wrapMode: Text.WordWrap
                                font.pixelSize: 11
                                color: Theme.dark ? "#8a93a3" : "#6f7887"
                                text: "把文件、文件夹或快捷方式拖进这个窗口，就能添加为命令。"
                                textFormat: Text.PlainText
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                        }
                        Loader {
                            objectName: "manager.account-divider-slot"
                            Layout.preferredWidth: 156
                            Layout.preferredHeight: 1
                            active: root.accountAvailable
                            visible: active
                            sourceComponent: Rectangle { width: 156; height: 1; color: Theme.border }
                        }
                        Loader {
                            id: accountSlot
                            objectName: "manager.account-slot"
                            Layout.preferredWidth: 156
                            Layout.preferredHeight: 40
                            active: root.accountAvailable
                            visible: active
                            sourceComponent: AccountChip { window: root }
                        }
                    }
                }

                Item {
                    objectName: "manager.center-pane"
                    Layout.preferredWidth: 400
                    Layout.minimumWidth: 400
                    Layout.maximumWidth: 400
                    Layout.fillHeight: true
                    ColumnLayout {
                        anchors.fill: parent
                        anchors.leftMargin: Theme.space3
                        anchors.rightMargin: Theme.space3
                        anchors.topMargin: Theme.space3
                        anchors.bottomMargin: Theme.space3
                        spacing: Theme.space2
                        TextField {
                            id: searchField
                            objectName: "manager.search"
                            Layout.fillWidth: true
                            Layout.minimumHeight: 32
                            placeholderText: "别名 / 名称 / 拼音 / 路径"
                            text: root.searchText
                            enabled: !root.busy
                            Accessible.name: "搜索命令库"
                            onTextEdited: {
                                root.searchText = text
                                root.setListScroll(0)
                                root.filterEdited(text)
                            }
                            Keys.onPressed: (event) => { if (root.handleArrowKey(event.key)) event.accepted = true }
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            Layout.preferredHeight: Theme.controlHeight
                            spacing: Theme.space2
                            CheckBox {
                                id: multi
                                objectName: "manager.multi"
                                text: "多选"
                                checked: root.batchMode
                                enabled: !root.busy
                                Accessible.name: text
                                onToggled: {
                                    root.toggleBatchMode()
                                    // The box shows the controller's decision, whichever way the click went.
                                    checked = Qt.binding(() => root.batchMode)
                                }
                            }
                            Item { Layout.fillWidth: true }
                            Text {
                                Layout.preferredHeight: Theme.controlHeight
                                verticalAlignment: Text.AlignVCenter
                                font.pixelSize: 12
                                color: Theme.dark ? "#8a93a3" : "#6f7887"
                                text: "按使用频率排序"
                                textFormat: Text.PlainText
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                        }
                        Text {
                            objectName: "manager.count-line"
                            Layout.fillWidth: true
                            Layout.preferredHeight: Theme.controlHeight
                            verticalAlignment: Text.AlignVCenter
                            font.pixelSize: 12
                            color: Theme.dark ? "#8a93a3" : "#6f7887"
                            text: root.rowCount + " 条命令 · 共 " + root.totalCount + " 条"
                            textFormat: Text.PlainText
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        Loader {
                            objectName: "manager.bulk-slot"
                            Layout.preferredWidth: 376
                            Layout.maximumWidth: 376
                            Layout.preferredHeight: 126
                            active: root.batchMode
                            visible: active
                            sourceComponent: BulkActionBar { window: root }
                        }
                        FocusScope {
                            id: listScope
                            objectName: "manager.list-scope"
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            enabled: !root.busy
                            activeFocusOnTab: true
                            // The focus of a row goes along with the current row.
                            // A key that switched nothing (batch mode, a switch waiting behind the
                            // prompt) leaves the focus where it is.
                            Keys.onPressed: (event) => {
                                root.switchFocusLike = null
                                const from = commandList.focusedRowIndex()
                                if (commandList.keepFocusAcross(() => root.handleArrowKey(event.key, from),
                                                                () => root.arrowReachedRow ? root.currentRow : -1))
                                    event.accepted = true
                            }
                            RowReuseListView {
                                id: commandList
                                objectName: "manager.list"
                                anchors.fill: parent
                                clip: true
                                focus: true
                                focusHolder: listScope
                                rows: root.rows
                                boundsBehavior: Flickable.StopAtBounds
                                // The current row is the controller's; the list keeps no item of its own alive.
                                // A new model makes the view's row 0 current (and keeps its delegate
                                // whatever the scroll position), so the index is cleared again.
                                currentIndex: -1
                                onModelChanged: currentIndex = -1
                                keyNavigationEnabled: false
                                // Rows keep nothing of their own beyond their record and index.
                                cacheBuffer: 0
                                Accessible.role: Accessible.List
                                ScrollBar.vertical: ScrollBar { width: 14 }
                                delegate: CommandListRow {
                                    width: commandList.width
                                    window: root
                                }
                            }
                        }
                        Loader {
                            objectName: "manager.empty-slot"
                            Layout.fillWidth: true
                            active: root.rowCount === 0
                            visible: active
                            sourceComponent: EmptyListMessage { window: root }
                        }
                        Text {
                            objectName: "manager.footer-hint"
                            Layout.fillWidth: true
                            font.pixelSize: 11
                            color: Theme.dark ? "#8a93a3" : "#6f7887"
                            text: root.batchMode ? "更改搜索或导航筛选会取消当前选择。" : "↑↓ 选择 · Ctrl+N 新建 · Ctrl+S 保存"
                            textFormat: Text.PlainText
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }

                Rectangle {
                    Layout.preferredWidth: 1
                    Layout.fillHeight: true
                    color: Theme.dark ? "#343a46" : "#dde1e7"
                }

                Item {
                    id: rightPane
                    objectName: "manager.right-pane"
                    Layout.fillWidth: true
                    Layout.minimumWidth: 340
                    Layout.fillHeight: true
                    Loader {
                        objectName: "manager.batch-hint-slot"
                        x: Theme.space4; y: Theme.space4
                        width: rightPane.width - 2 * Theme.space4
                        height: rightPane.height - 2 * Theme.space4
                        active: root.batchMode
                        sourceComponent: BatchSelectionSummary { window: root }
                    }
                    Loader {
                        objectName: "manager.edit-slot"
                        x: Theme.space4; y: Theme.space4
                        width: rightPane.width - 2 * Theme.space4
                        height: rightPane.height - 2 * Theme.space4
                        active: !root.batchMode
                        sourceComponent: CommandEditForm { window: root }
                    }
                }
            }
        }
    }

    // ---- overlays ----------------------------------------------------------------------------
    Loader {
        objectName: "manager.account-card-slot"
        active: root.accountAvailable && root.accountCardOpen
        // The card places itself (x 12, its bottom edge 56 px above the window's).
        sourceComponent: ManagerAccountPrompt { window: root }
    }
    Loader {
        objectName: "manager.toast-slot"
        active: root.toastVisible
        // The toast places itself above the lower right corner.
        sourceComponent: ManagerToast { window: root }
    }
    Loader {
        objectName: "manager.drop-slot"
        active: root.dropHover
        anchors.fill: parent
        sourceComponent: ManagerDropOverlay { window: root }
    }
    Loader {
        id: moreMenu
        objectName: "manager.more-slot"
        active: false
        sourceComponent: ManagerMoreMenu { window: root; anchor: moreButton }
    }
    // ---- focus around the confirm dialog: it takes the focus when it opens; once it is gone
    // the focus goes back to the element that held it (or the window's key scope).
    // A list row's item may stand for another record by then (the pool reuses it): a row's focus
    // goes back by the row's index, or to the row the prompt's answer switched to.
    property Item focusBeforeConfirm: null
    property int focusRowBeforeConfirm: -1
    property int currentRowAtConfirm: -1
    function insideKeyScope(item) {
        for (let at = item; at; at = at.parent) if (at === keyScope) return true
        return false
    }
    function insideListScope(item) {
        for (let at = item; at; at = at.parent) if (at === listScope) return true
        return false
    }
    // Set by the prompt's confirming answer while the switch it asked for may still come: the
    // focused row's control, whose like the row switched to takes.
    property Item switchFocusLike: null
    // The focused row's control when the prompt opened, or null.
    property Item rowFocusAtConfirm: null
    onActiveFocusItemChanged: {
        if (!confirmVisible && keyScope.enabled && insideKeyScope(activeFocusItem)) {
            focusBeforeConfirm = activeFocusItem
            focusRowBeforeConfirm = commandList.rowIndexOf(activeFocusItem)
            // The user took the focus to another control: it no longer follows the switch.
            if (!busy && activeFocusItem !== keyScope && !insideListScope(activeFocusItem)) switchFocusLike = null
        }
    }
    onCurrentRowChanged: {
        if (!switchFocusLike || confirmVisible || currentRow < 0) return
        Qt.callLater(() => {
            const like = switchFocusLike
            if (!like || confirmVisible || busy || currentRow < 0) return
            if (!commandList.focusRowLike(currentRow, like)) listScope.forceActiveFocus(Qt.OtherFocusReason)
        })
    }
    function restoreFocusAfterConfirm() {
        const f = focusBeforeConfirm
        if (f && focusRowBeforeConfirm >= 0) {
            const switched = currentRow !== currentRowAtConfirm && currentRow >= 0
            if (commandList.focusRowLike(switched ? currentRow : focusRowBeforeConfirm, f)) return
            listScope.forceActiveFocus(Qt.OtherFocusReason)
        } else if (f && f.visible && f.enabled) {
            f.forceActiveFocus(Qt.OtherFocusReason)
        } else {
            keyScope.forceActiveFocus(Qt.OtherFocusReason)
        }
    }
    onConfirmVisibleChanged: {
        if (confirmVisible) {
            currentRowAtConfirm = currentRow
            rowFocusAtConfirm = focusRowBeforeConfirm >= 0 ? focusBeforeConfirm : null
            switchFocusLike = null
            return
        }
        Qt.callLater(() => { if (!confirmVisible) restoreFocusAfterConfirm() })
    }
    Loader {
        objectName: "manager.confirm-slot"
        active: root.confirmVisible
        anchors.fill: parent
        focus: active
        sourceComponent: ManagerConfirmDialog { window: root }
    }
}
