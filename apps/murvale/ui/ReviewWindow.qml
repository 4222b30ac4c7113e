import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murvale

// The import review window: the user checks a batch before anything is written. It holds no review
// logic: the review session (C++: ReviewWindow in src/review/review_window.h) writes the properties
// and the row model and handles the signals. The window itself writes only the user's own edits
// (search text, the four detail texts, the import mode), confirmVisible and toastVisible (to close
// the dialog and the toast), confirmFocusIndex and toastRemainingMs.
MurvaleWindow {
    id: root

    objectName: "review-window"
    title: "Murvale · " + headerTitle
    visible: false
    width: 1080
    height: 760
    minimumWidth: 960
    minimumHeight: 600

    // ---- header and source ------------------------------------------------------------------
    property string headerTitle: ""
    property string headerSubtitle: ""
    property bool sourcePanelVisible: false
    property string sourceFileName: ""
    property string sourceFileDetail: ""
    property int importMode: 0

    // ---- filter, search, selection ----------------------------------------------------------
    property int filterIndex: 0
    property int allCount: 0
    property int readyCount: 0
    property int conflictCount: 0
    property int blockedCount: 0
    property string searchText: ""
    property int checkedCount: 0
    // The counted default until the session writes a text of its own (checkedTextOverride).
    readonly property string checkedText: checkedTextWritten ? checkedTextOverride : "已选 " + checkedCount + " 条"
    property string checkedTextOverride: ""
    property bool checkedTextWritten: false
    property bool allChecked: false
    // The adapter's list model (ReviewRowsModel); the window never filters it.
    property QtObject rows: null
    property int selectedRow: -1

    // ---- detail panel -----------------------------------------------------------------------
    property string detailHeading: ""
    property string detailStatus: ""
    property int detailStatusTone: 0
    property string detailAlias: ""
    property string detailTitle: ""
    property string detailTarget: ""
    property string detailCategory: ""
    property int detailChoice: 0
    property string detailMessage: ""
    property string detailNote: ""
    property string detailExisting: ""
    property string detailIncoming: ""
    property string detailError: ""
    property string detailHint: ""

    // ---- footer, commit, busy ---------------------------------------------------------------
    property string summaryText: ""
    property string commitHint: ""
    property string commitText: ""
    property string cancelText: "取消"
    property bool canCommit: false
    property bool busy: false

    // ---- confirm dialog ---------------------------------------------------------------------
    property bool confirmVisible: false
    property string confirmTitle: ""
    property string confirmMessage: ""
    property string confirmOkText: ""
    property int confirmFocusIndex: -1

    // ---- banner and toast -------------------------------------------------------------------
    property string bannerTitle: ""
    property string bannerText: ""
    property string bannerActionText: ""
    property int bannerTone: 0
    property int bannerSerial: 0
    property alias toastText: toastTimer.text
    property alias toastVisible: toastTimer.shown
    property alias toastRemainingMs: toastTimer.remainingMs

    // ---- the list's keyboard position (written by the rows' Up and Down) ---------------------
    property int focusedRowIndex: -1
    property int rowFocusSerial: 0
    // The last focus request a row has honoured.
    property int rowFocusServed: 0

    // ---- derived ----------------------------------------------------------------------------
    readonly property bool detailEnabled: !busy && selectedRow >= 0
    readonly property bool commitEnabled: canCommit && !busy
    readonly property var choiceCaptions: ["新增", "跳过", "覆盖现有", "保留两者"]

    signal searchChanged(string text)
    signal filterChanged(int index)
    signal modeChanged(int mode)
    signal chooseFile()
    signal checkAllChanged(bool checked)
    signal rowChecked(int row, bool checked)
    signal rowSelected(int row)
    signal rowChoiceChanged(int row, int choice)
    signal bulkChoice(int choice)
    signal removeChecked()
    signal resetDetail()
    // Only the user's own edits of the four detail fields (typing, paste, an accessibility set
    // value); the session writing a detail text is not an edit.
    signal detailEdited()
    signal bannerAction()
    signal commitClicked()
    signal confirmCommit()
    signal cancelClicked()

    // Up and Down on a row: clamped to the list, a fresh focus request on every move (also when
    // it stays), and nothing while busy.
    function moveRowSelection(index: int, delta: int) {
        if (!rows || rows.count === 0 || busy) return
        const target = Math.max(0, Math.min(rows.count - 1, Math.max(-2147483648, Math.min(2147483647, index + delta))))
        focusedRowIndex = target
        list.positionViewAtIndex(target, ListView.Contain)
        rowFocusSerial += 1
        rowSelected(rows.rowIdAt(target))
    }

    function openDialogFocus() {
        confirmFocusIndex = -1
        dialogFocus.takeEmpty(dialogKeys)
    }
    DialogFocus { id: dialogFocus }

    onConfirmVisibleChanged: if (confirmVisible) openDialogFocus()
    Component.onCompleted: if (confirmVisible) openDialogFocus()

    // A theme switch repaints the whole window, also where no colour binding changed.
    Connections {
        target: Theme
        function onDarkChanged() { root.repaintTick += 1 }
    }

    ToastTimer { id: toastTimer }

    component SmallCaption: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeCaption
        color: Theme.textMuted
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    // A detail field writes each of the user's changes into its window property and reports it.
    component DetailField: TextField {
        id: field
        property string value
        signal userEdited(string text)
        Layout.fillWidth: true
        Layout.minimumWidth: 160
        Layout.minimumHeight: 32
        Layout.maximumHeight: Math.max(32, implicitHeight)
        enabled: root.detailEnabled
        selectByMouse: true
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeBody
        text: value
        onTextChanged: if (text !== value) userEdited(text)
    }

    component BulkButton: ReviewActionButton {
        Layout.alignment: Qt.AlignVCenter
        Layout.preferredHeight: 28
        Layout.minimumWidth: 28
        implicitHeight: 28
        minimumWidth: 28
        paddingX: 8
        captionHeight: 28
        active: !root.busy
        normalColor: Theme.surface
        hoverColor: Theme.surfaceMuted
        borderWidth: 1
    }

    ColumnLayout {
        id: column
        objectName: "review.column"
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        // ---- header ---------------------------------------------------------------------------
        RowLayout {
            objectName: "review.header"
            Layout.fillWidth: true
            spacing: 16

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4

                Text {
                    objectName: "review.title"
                    Layout.fillWidth: true
                    text: Shown.line(root.headerTitle)
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSizeTitle
                    font.weight: Theme.fontWeightBold
                    color: Theme.text
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }

                Text {
                    objectName: "review.subtitle"
                    Layout.fillWidth: true
                    text: Shown.line(root.headerSubtitle)
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSizeSmall
                    color: Theme.textMuted
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            Repeater {
                model: ["1 选择文件", "2 检查与处理", "3 完成"]

                RowBadge {
                    required property int index
                    required property string modelData
                    objectName: "review.step" + (index + 1)
                    Layout.alignment: Qt.AlignVCenter
                    Layout.preferredHeight: 22
                    text: modelData
                    tone: index === 1 ? ToneKind.Accent : ToneKind.Neutral
                }
            }
        }

        // ---- source panel (place 0) and banner (place 1) -----------------------------------
        Loader {
            objectName: "review.sourcePlace"
            Layout.fillWidth: true
            Layout.minimumHeight: active ? 70 : 0
            Layout.preferredHeight: item ? item.implicitHeight : 0
            active: root.sourcePanelVisible
            visible: active
            sourceComponent: ReviewSourcePanel { view: root }
        }

        Loader {
            objectName: "review.bannerPlace"
            Layout.fillWidth: true
            Layout.minimumHeight: item ? item.implicitHeight : 0
            Layout.preferredHeight: item ? item.implicitHeight : 0
            active: root.bannerTitle !== ""
            visible: active
            sourceComponent: ReviewInfoBanner { view: root }
        }

        // ---- filter row ---------------------------------------------------------------------
        RowLayout {
            objectName: "review.filters"
            Layout.fillWidth: true
            spacing: 8

            Repeater {
                model: [
                    { id: "review.filter.all", label: "全部", tone: ToneKind.Neutral },
                    { id: "review.filter.ready", label: "可导入", tone: ToneKind.Success },
                    { id: "review.filter.conflict", label: "冲突", tone: ToneKind.Warning },
                    { id: "review.filter.blocked", label: "已阻止", tone: ToneKind.Danger }
                ]

                ReviewFilterChip {
                    required property int index
                    required property var modelData
                    Layout.alignment: Qt.AlignVCenter
                    Layout.preferredHeight: 30
                    chipId: modelData.id
                    chipLabel: modelData.label
                    chipTone: modelData.tone
                    chipCount: [root.allCount, root.readyCount, root.conflictCount, root.blockedCount][index]
                    chipChecked: root.filterIndex === index
                    onClicked: root.filterChanged(index)
                }
            }

            Item { Layout.fillWidth: true }

            TextField {
                id: search
                objectName: "review.search"
                Layout.preferredWidth: 220
                Layout.minimumWidth: 220
                Layout.maximumWidth: 220
                Layout.minimumHeight: 32
                placeholderText: "在结果中搜索…"
                selectByMouse: true
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeBody
                text: root.searchText
                Accessible.name: "在结果中搜索"
                onTextChanged: {
                    if (text === root.searchText) return
                    root.searchText = text
                    root.searchChanged(text)
                }
            }
        }

        // ---- bulk bar -----------------------------------------------------------------------
        RowLayout {
            objectName: "review.bulk"
            Layout.fillWidth: true
            spacing: 8

            CheckBox {
                id: checkAll
                objectName: "review.check-all"
                Layout.alignment: Qt.AlignVCenter
                Layout.minimumHeight: 18
                text: "全选当前列表"
                Accessible.name: text
                Accessible.checkable: true
                Accessible.checked: checked
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeBody
                checked: root.allChecked
                enabled: !root.busy
                focusPolicy: Qt.TabFocus
                onToggled: {
                    root.checkAllChanged(checked)
                    checked = Qt.binding(() => root.allChecked)
                }
            }

            Text {
                objectName: "review.checked-text"
                Layout.alignment: Qt.AlignVCenter
                text: root.checkedText
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeSmall
                color: Theme.textSecondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Text {
                Layout.alignment: Qt.AlignVCenter
                text: "对所选："
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeSmall
                color: Theme.textMuted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            BulkButton {
                accessibleId: "review.bulk.skip"
                caption: "跳过"
                onActivated: root.bulkChoice(1)
            }
            BulkButton {
                accessibleId: "review.bulk.overwrite"
                caption: "覆盖现有"
                captionColor: Theme.danger
                normalColor: Theme.dangerSoft
                hoverColor: Qt.darker(Theme.dangerSoft, 1.05)
                borderWidth: 0
                onActivated: root.bulkChoice(2)
            }
            BulkButton {
                accessibleId: "review.bulk.keep-both"
                caption: "保留两者"
                onActivated: root.bulkChoice(3)
            }
            BulkButton {
                accessibleId: "review.remove"
                caption: "从列表移除"
                captionColor: Theme.textSecondary
                iconSource: Icons.trash2
                iconColor: Theme.textSecondary
                normalColor: Qt.rgba(Theme.surfaceMuted.r, Theme.surfaceMuted.g, Theme.surfaceMuted.b, 0)
                borderWidth: 0
                onActivated: root.removeChecked()
            }

            Item { Layout.fillWidth: true }
        }

        // ---- body: the list beside the detail panel -----------------------------------------
        RowLayout {
            objectName: "review.body"
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 12

            RowReuseListView {
                id: list
                objectName: "review.list"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumWidth: 50
                Layout.minimumHeight: 50
                clip: true
                rows: root.rows
                boundsBehavior: Flickable.StopAtBounds
                keyNavigationEnabled: false
                currentIndex: -1
                // A row scrolled away left the focus to the list: Up and Down go on from its index.
                listArrow: (delta) => {
                    const from = list.keyFocus.lastIndex >= 0 ? list.keyFocus.lastIndex : root.focusedRowIndex
                    root.moveRowSelection(from, delta)
                    return true
                }
                Accessible.role: Accessible.List
                ScrollBar.vertical: ScrollBar { objectName: "review.list.vbar" }
                ScrollBar.horizontal: ScrollBar { objectName: "review.list.hbar" }

                delegate: ReviewListRow { view: root }
            }

            Rectangle {
                id: detail
                objectName: "review.detail"
                Layout.preferredWidth: 340
                Layout.minimumWidth: 340
                Layout.maximumWidth: 340
                Layout.fillHeight: true
                Layout.minimumHeight: 50
                color: Theme.surface
                border.width: 1
                border.color: Theme.border
                radius: Theme.radiusLarge

                ScrollView {
                    id: detailScroll
                    objectName: "review.detail.scroll"
                    anchors.fill: parent
                    anchors.margins: 1
                    clip: true
                    // Fields never narrower than 160: below that the panel scrolls sideways.
                    contentWidth: Math.max(availableWidth, 160 + 32)
                    contentHeight: form.implicitHeight + 32

                    ColumnLayout {
                        id: form
                        objectName: "review.detail.form"
                        x: 16
                        y: 16
                        width: detailScroll.contentWidth - 32
                        spacing: 8

                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 8

                            Text {
                                id: detailHeadingText
                                objectName: "review.detail.heading"
                                Layout.fillWidth: true
                                // Never wider than its cell: a long word breaks, and more than two
                                // lines end in "…" with the whole title on hover.
                                Layout.minimumWidth: 0
                                Layout.preferredWidth: 0
                                Layout.alignment: Qt.AlignVCenter
                                text: Shown.line(root.detailHeading)
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontSizeLarge
                                font.weight: Theme.fontWeightSemibold
                                color: Theme.text
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text

                                WholeTextHover { textItem: detailHeadingText }
                            }

                            RowBadge {
                                objectName: "review.detail.status"
                                Layout.alignment: Qt.AlignVCenter
                                Layout.preferredHeight: 22
                                text: root.detailStatus
                                tone: root.detailStatusTone
                                showIcon: true
                                // Before a row is chosen there is no status to show, not an empty pill.
                                visible: text !== ""
                            }
                        }

                        Loader {
                            objectName: "review.detail.messagePlace"
                            Layout.fillWidth: true
                            Layout.preferredHeight: item ? item.implicitHeight : 0
                            active: root.detailMessage !== ""
                            visible: active
                            sourceComponent: ReviewDetailMessage { view: root }
                        }
                        Loader {
                            objectName: "review.detail.notePlace"
                            Layout.fillWidth: true
                            Layout.preferredHeight: item ? item.implicitHeight : 0
                            active: root.detailNote !== ""
                            visible: active
                            sourceComponent: ReviewDetailNote { view: root }
                        }
                        Loader {
                            objectName: "review.detail.comparisonPlace"
                            Layout.fillWidth: true
                            Layout.preferredHeight: item ? item.implicitHeight : 0
                            active: root.detailExisting !== ""
                            visible: active
                            sourceComponent: ReviewDetailComparison { view: root }
                        }

                        SmallCaption { text: "别名" }
                        DetailField {
                            objectName: "review.detail.alias"
                            Accessible.name: "别名"
                            value: root.detailAlias
                            onUserEdited: (text) => { root.detailAlias = text; root.detailEdited() }
                        }
                        SmallCaption { text: "名称" }
                        DetailField {
                            objectName: "review.detail.title"
                            Accessible.name: "名称"
                            value: root.detailTitle
                            onUserEdited: (text) => { root.detailTitle = text; root.detailEdited() }
                        }
                        SmallCaption { text: "目标" }
                        DetailField {
                            objectName: "review.detail.target"
                            Accessible.name: "目标"
                            value: root.detailTarget
                            onUserEdited: (text) => { root.detailTarget = text; root.detailEdited() }
                        }
                        SmallCaption { text: "分类" }
                        DetailField {
                            objectName: "review.detail.category"
                            Accessible.name: "分类"
                            value: root.detailCategory
                            onUserEdited: (text) => { root.detailCategory = text; root.detailEdited() }
                        }

                        Loader {
                            objectName: "review.detail.errorPlace"
                            Layout.fillWidth: true
                            Layout.preferredHeight: item ? item.implicitHeight : 0
                            active: root.detailError !== ""
                            visible: active
                            sourceComponent: ReviewDetailError { view: root }
                        }

                        SmallCaption { text: "处理方式" }
                        ComboBox {
                            id: resolution
                            objectName: "review.detail.resolution"
                            Layout.fillWidth: true
                            Layout.minimumWidth: 160
                            Layout.minimumHeight: 32
                            Layout.maximumHeight: Math.max(32, implicitHeight)
                            model: root.choiceCaptions
                            currentIndex: root.detailChoice
                            enabled: root.detailEnabled
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSizeBody
                            Accessible.name: "处理方式"
                            onActivated: (index) => {
                                root.rowChoiceChanged(root.selectedRow, index)
                                // The session's answer decides what the box shows.
                                currentIndex = Qt.binding(() => root.detailChoice)
                            }
                        }

                        ReviewActionButton {
                            objectName: "review.detail.resetLayer"
                            Layout.fillWidth: true
                            Layout.minimumWidth: 64
                            Layout.preferredHeight: 34
                            Layout.minimumHeight: 34
                            Layout.maximumHeight: 34
                            accessibleId: "review.detail.reset"
                            caption: "恢复原值"
                            captionAlways: true
                            captionColor: Theme.textSecondary
                            active: root.detailEnabled
                            normalColor: Qt.rgba(Theme.surfaceMuted.r, Theme.surfaceMuted.g, Theme.surfaceMuted.b, 0)
                            hoverColor: Theme.surfaceMuted
                            onActivated: root.resetDetail()
                        }

                        SmallCaption {
                            objectName: "review.detail.hint"
                            text: Shown.line(root.detailHint)
                            wrapMode: Text.WordWrap
                        }
                    }
                }
            }
        }

        // ---- footer -------------------------------------------------------------------------
        Rectangle {
            objectName: "review.footer"
            Layout.fillWidth: true
            Layout.minimumHeight: Math.max(72, footerRow.implicitHeight + 24)
            Layout.preferredHeight: Math.max(72, footerRow.implicitHeight + 24)
            color: Theme.surface
            border.width: 1
            border.color: Theme.border
            radius: Theme.radiusLarge

            RowLayout {
                id: footerRow
                anchors.fill: parent
                anchors.margins: 12
                spacing: 8

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    spacing: 4

                    Text {
                        objectName: "review.summary"
                        Layout.fillWidth: true
                        text: Shown.line(root.summaryText)
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSizeBody
                        font.weight: Theme.fontWeightMedium
                        color: Theme.text
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Text {
                        objectName: "review.backup-note"
                        Layout.fillWidth: true
                        text: "导入前会自动备份当前命令。"
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSizeSmall
                        color: Theme.textMuted
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Loader {
                        objectName: "review.hintPlace"
                        Layout.fillWidth: true
                        active: !root.canCommit
                        visible: active
                        sourceComponent: Text {
                            objectName: "review.commit-hint"
                            text: Shown.line(root.commitHint)
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSizeSmall
                            color: Theme.warning
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }

                ReviewActionButton {
                    objectName: "review.cancelLayer"
                    Layout.alignment: Qt.AlignVCenter
                    Layout.minimumWidth: 64
                    Layout.preferredHeight: 34
                    accessibleId: "review.cancel"
                    caption: root.cancelText
                    captionColor: Theme.textSecondary
                    normalColor: Qt.rgba(Theme.surfaceMuted.r, Theme.surfaceMuted.g, Theme.surfaceMuted.b, 0)
                    hoverColor: Theme.surfaceMuted
                    onActivated: root.cancelClicked()
                }

                ReviewActionButton {
                    objectName: "review.commitLayer"
                    Layout.alignment: Qt.AlignVCenter
                    Layout.minimumWidth: 64
                    Layout.preferredHeight: 34
                    accessibleId: "review.commit"
                    caption: root.commitText
                    captionWeight: Theme.fontWeightSemibold
                    captionColor: Theme.textOnSolid
                    active: root.commitEnabled
                    normalColor: Theme.accentSolid
                    hoverColor: Theme.accentHover
                    onActivated: root.commitClicked()
                }
            }
        }
    }

    // ---- confirm layer ----------------------------------------------------------------------
    Item {
        id: confirmLayer
        objectName: "review.confirmLayer"
        anchors.fill: parent
        visible: root.confirmVisible
        enabled: root.confirmVisible
        clip: true

        readonly property real cardWidth: Math.min(root.width - 48, 440)
        readonly property int tone: root.importMode === 1 ? ToneKind.Danger : ToneKind.Warning

        Rectangle {
            objectName: "review.confirm"
            anchors.fill: parent
            color: Theme.overlay
            Accessible.role: Accessible.Grouping
            Accessible.name: Shown.line(root.confirmTitle)

            FocusScope {
                id: dialogKeys
                objectName: "review.confirm.keys"
                anchors.fill: parent

                Keys.onPressed: (event) => {
                    const back = event.key === Qt.Key_Backtab
                               || (event.key === Qt.Key_Tab && (event.modifiers & Qt.ShiftModifier))
                    if (event.key === Qt.Key_Escape) {
                        root.confirmVisible = false
                    } else if (back) {
                        root.confirmFocusIndex = root.confirmFocusIndex <= 0 ? 1 : root.confirmFocusIndex - 1
                    } else if (event.key === Qt.Key_Tab) {
                        root.confirmFocusIndex = root.confirmFocusIndex > 0 ? 0 : root.confirmFocusIndex + 1
                    } else {
                        return
                    }
                    event.accepted = true
                }

                // Clicks outside the card do nothing and never reach the window below.
                MouseArea {
                    objectName: "review.confirm.blocker"
                    anchors.fill: parent
                    hoverEnabled: true
                    acceptedButtons: Qt.AllButtons
                    onPressed: dialogKeys.forceActiveFocus(Qt.MouseFocusReason)
                    onWheel: (wheel) => wheel.accepted = true
                }

                SoftShadow {
                    x: card.x
                    y: card.y
                    width: card.width
                    height: card.height
                    radius: 16
                    blur: 32
                    offsetY: 12
                    shadowColor: "#55000000"
                }

                Rectangle {
                    id: card
                    objectName: "review.confirm.card"
                    width: confirmLayer.cardWidth
                    height: cardColumn.implicitHeight + 44
                    x: (root.width - width) / 2
                    y: (root.height - height) / 2 - 20
                    radius: 16
                    color: Theme.surface

                    ColumnLayout {
                        id: cardColumn
                        x: 22
                        y: 22
                        width: card.width - 44
                        spacing: 14

                        RowLayout {
                            Layout.fillWidth: true
                            Layout.minimumHeight: 32
                            spacing: 10

                            Rectangle {
                                objectName: "review.confirm.iconFrame"
                                Layout.preferredWidth: 32
                                Layout.preferredHeight: 32
                                Layout.alignment: Qt.AlignVCenter
                                radius: 16
                                color: Theme.toneBackgroundColors(confirmLayer.tone)

                                LineIcon {
                                    objectName: "review.confirm.icon"
                                    x: 7
                                    width: 18
                                    height: 18
                                    anchors.verticalCenter: parent.verticalCenter
                                    source: root.importMode === 1 ? Icons.circleAlert : Icons.triangleAlert
                                    color: Theme.toneForegroundColor(confirmLayer.tone)
                                    Accessible.role: Accessible.Graphic
                                }
                            }

                            Text {
                                objectName: "review.confirm.title"
                                Layout.fillWidth: true
                                Layout.alignment: Qt.AlignVCenter
                                text: Shown.line(root.confirmTitle)
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                font.family: Theme.fontFamily
                                font.pixelSize: 17
                                font.weight: Theme.fontWeightSemibold
                                color: Theme.text
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                        }

                        Text {
                            objectName: "review.confirm.message"
                            Layout.fillWidth: true
                            text: Shown.block(root.confirmMessage)
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            maximumLineCount: 12
                            elide: Text.ElideRight
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSizeBody
                            color: Theme.textSecondary
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }

                        RowLayout {
                            objectName: "review.confirm.buttons"
                            Layout.fillWidth: true
                            spacing: 8

                            Item { Layout.fillWidth: true }

                            Repeater {
                                model: [0, 2]
                                ReviewDialogButton { view: root }
                            }
                        }
                    }
                }
            }
        }
    }

    // ---- toast ------------------------------------------------------------------------------
    Item {
        id: toast
        objectName: "review.toastLayer"
        x: root.width - 380
        y: root.height - 60
        width: 360
        height: 40
        opacity: root.toastVisible ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: Theme.durationNormal; easing.type: Easing.Linear } }

        SoftShadow {
            anchors.fill: parent
            radius: 12
            blur: 18
            offsetY: 6
            shadowColor: "#33000000"
        }

        Rectangle {
            objectName: "review.toast"
            anchors.fill: parent
            color: Theme.surface
            border.width: 1
            border.color: Theme.border
            radius: 12
            Accessible.role: Accessible.StaticText
            Accessible.name: Shown.line(root.toastText)

            Row {
                x: 12
                width: parent.width - 28
                height: parent.height
                spacing: 8

                LineIcon {
                    objectName: "review.toast.icon"
                    width: 18
                    height: 40
                    source: Icons.circleCheck
                    color: Theme.success
                    Accessible.role: Accessible.Graphic
                }

                Text {
                    objectName: "review.toast.text"
                    width: parent.width - 26
                    height: 40
                    text: Shown.line(root.toastText)
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSizeBody
                    color: Theme.text
                    verticalAlignment: Text.AlignVCenter
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }
}
