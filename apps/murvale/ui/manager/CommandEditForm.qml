import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murvale

// The edit form of the right pane: heading with "复制", the unsaved badge and "定位"; the three
// cards in a scroll area; the status line; the action bar. It holds no data: every field shows a
// window property and, on an edit by the user, writes it back and then reports draftEdited once; a
// write by the controller only updates the field. A line break or tab that comes into a one-line
// field becomes a space there first. Every other action is one window signal, sent only while
// the button's rule holds. The form checks no field: the controller does on save.
ColumnLayout {
    id: form

    property var window
    // The edit sections' two editors; the form only decides where and when they exist. Each is
    // made at the width of a card's column (the cards' width less 16 on each side) rather than at
    // its own natural width first: being laid out twice while being made costs more than making it.
    readonly property real sectionWidth: cards.width - 32
    property Component extraAliasesEditor: ExtraAliasEditor { window: form.window; width: form.sectionWidth }
    property Component argumentsEditor: ArgumentsEnvironmentEditor { window: form.window; width: form.sectionWidth }

    // A section opened while the window shows waits until the form is laid out with everything
    // the controller wrote (filling the form opens the cards before writing their lists, so
    // positions read then are stale); a section whose card then lies below the visible part is
    // made right after the next frame, any other one at once, before that frame is polished.
    // Sections still waiting add no height, so a card read then is never lower than it ends up.
    property bool extraAliasesReleased: false
    property bool advancedReleased: false
    property bool extraAliasesAfterFrame: false
    property bool advancedAfterFrame: false
    readonly property bool sectionsHeld: (window.extraAliasesExpanded && !extraAliasesReleased && !extraAliasesSlot.item)
                                         || (window.advancedExpanded && !advancedReleased && !advancedSlot.item)
    function placeSections() {
        const w = form.window
        const holdAliases = w.extraAliasesExpanded && !extraAliasesReleased && !extraAliasesAfterFrame
        const holdAdvanced = w.advancedExpanded && !advancedReleased && !advancedAfterFrame
        if (!holdAliases && !holdAdvanced) return
        form.ensurePolished()
        basicCard.settle()
        extraAliasesCard.settle()
        cards.forceLayout()
        const bottom = scroller.contentItem.contentY + scroller.height
        if (holdAliases) {
            if (extraAliasesCard.y >= bottom) extraAliasesAfterFrame = true
            else extraAliasesReleased = true
        }
        if (holdAdvanced) {
            if (advancedCard.y >= bottom) advancedAfterFrame = true
            else advancedReleased = true
        }
    }
    function releaseSections() {
        if (extraAliasesAfterFrame) { extraAliasesAfterFrame = false; extraAliasesReleased = true }
        if (advancedAfterFrame) { advancedAfterFrame = false; advancedReleased = true }
    }
    Connections {
        target: form.window
        function onExtraAliasesExpandedChanged() {
            form.extraAliasesReleased = false
            form.extraAliasesAfterFrame = false
            if (form.window.extraAliasesExpanded) Qt.callLater(form.placeSections)
        }
        function onAdvancedExpandedChanged() {
            form.advancedReleased = false
            form.advancedAfterFrame = false
            if (form.window.advancedExpanded) Qt.callLater(form.placeSections)
        }
    }
    Connections {
        target: form.sectionsHeld ? form.window : null
        // Emitted before the frame is polished: an undecided section is placed now; one that
        // lies below comes right after this frame.
        function onAfterAnimating() {
            form.placeSections()
            if (form.extraAliasesAfterFrame || form.advancedAfterFrame) Qt.callLater(form.releaseSections)
        }
    }

    // What the window lays out by: the rows it cannot squeeze, at the form's own width.
    readonly property real minimumHeight: Math.max(28, header.implicitHeight) + 50 + statusLine.implicitHeight + 52 + 36

    spacing: 12

    // ---- header row -------------------------------------------------------------------------
    // Placed by hand from the right edge rather than by a row layout: a layout that was never
    // polished yet (the window opened with a draft that already has changes) left the badge
    // unplaced, over the heading and the buttons. The heading takes what the cells leave and,
    // in a form too narrow for its whole text, is cut rather than drawn under them.
    Item {
        id: header
        objectName: "manager.edit.header"
        Layout.fillWidth: true
        Layout.minimumHeight: 28
        readonly property real gap: 8
        implicitWidth: heading.implicitWidth + gap + duplicateButton.implicitWidth
                       + (unsavedSlot.active ? unsavedSlot.width + gap : 0) + gap + locateButton.implicitWidth
        implicitHeight: Math.max(28, heading.implicitHeight)

        Text {
            id: heading
            objectName: "editHeading"
            width: Math.max(0, duplicateButton.x - header.gap)
            height: header.height
            text: Shown.line(form.window.editorTitle)
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: 20
            font.weight: Theme.fontWeightBold
            color: Theme.dark ? "#eef1f6" : "#151a22"
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        FormButton {
            id: duplicateButton
            objectName: "manager.duplicate"
            x: (unsavedSlot.active ? unsavedSlot.x : locateButton.x) - header.gap - width
            y: Math.round((header.height - height) / 2)  // on the pixel grid, as a layout places it
            width: implicitWidth
            height: 28
            compact: true
            label: "复制"
            icon: Icons.copy
            canAct: form.window.draftIsSaved && !form.window.busy
            onActivated: form.window.duplicateCommand()
        }
        Loader {
            id: unsavedSlot
            objectName: "manager.edit.unsaved-slot"
            active: form.window.dirty
            visible: active
            x: locateButton.x - header.gap - width
            y: Math.round((header.height - height) / 2)
            width: item ? Math.ceil(item.implicitWidth) : 0  // whole pixels, so every cell sits on the grid
            height: 22
            sourceComponent: RowBadge {
                objectName: "unsavedBadge"
                text: "未保存"
                tone: ToneKind.Warning
            }
        }
        FormButton {
            id: locateButton
            objectName: "manager.edit.locate-target"
            x: header.width - width
            y: Math.round((header.height - height) / 2)
            width: implicitWidth
            height: 28
            compact: true
            label: "定位"
            icon: Icons.folderOpen
            canAct: !form.window.busy && form.window.draftTarget !== ""
            onActivated: form.window.locateTarget()
        }
    }

    // ---- cards ------------------------------------------------------------------------------
    ScrollView {
        id: scroller
        objectName: "manager.edit.scroll"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumWidth: 50
        Layout.minimumHeight: 50
        Layout.preferredWidth: 0
        Layout.preferredHeight: 0
        clip: true
        // No sideways bar (the form's pane is wider than the inputs' minimum): Fusion's bar, hidden
        // until used, would still take the clicks along the view's bottom edge.
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        ScrollBar.vertical.policy: ScrollBar.AsNeeded
        // Inputs keep 160 px, so a narrower pane scrolls sideways instead of squeezing them.
        contentWidth: Math.max(availableWidth, 160 + 2 * 16)
        contentHeight: cards.implicitHeight

        // The window holds the offset (the adapter turns it into the controller's 0-or-below);
        // each side writes only a real change, so the two never chase each other. A write to
        // contentY stops a glide, so the offset the glide itself reported is not written back
        // (a binding would, and a wheel notch would end after its first frame).
        function applyEditorScroll() {
            const flick = scroller.contentItem
            if (flick && flick.contentY !== form.window.editorScroll) flick.contentY = form.window.editorScroll
        }
        Component.onCompleted: applyEditorScroll()
        Connections {
            target: form.window
            function onEditorScrollChanged() { scroller.applyEditorScroll() }
        }
        Connections {
            target: scroller.contentItem
            function onContentYChanged() {
                if (form.window.editorScroll !== scroller.contentItem.contentY)
                    form.window.editorScroll = scroller.contentItem.contentY
            }
        }

        Column {
            id: cards
            objectName: "manager.edit.cards"
            width: scroller.contentWidth
            spacing: 12

            EditFormCard {
                id: basicCard
                objectName: "manager.edit.basic-card"
                width: cards.width
                caption: "基本信息"
                hint: "填写命令的别名和目标；显示名称可选。带 * 的项目必须填写。"

                EditFormLabel { Layout.fillWidth: true; text: "别名 *" }
                TextField {
                    id: aliasField
                    objectName: "manager.edit.alias"
                    Layout.fillWidth: true
                    Layout.minimumWidth: 160
                    Layout.minimumHeight: 32
                    Binding on text { value: form.window.draftAlias }
                    OneLineInputGuard { id: aliasFieldGuard; field: aliasField }
                    placeholderText: "唯一别名，可输入中文"
                    enabled: !form.window.busy
                    Accessible.name: "别名"
                    onTextEdited: {
                        aliasFieldGuard.foldInPlace()
                        form.window.draftAlias = text
                        form.window.draftEdited()
                    }
                }
                Loader {
                    objectName: "manager.edit.alias-hint-slot"
                    Layout.fillWidth: true
                    active: form.window.aliasSuggestion !== ""
                    visible: active
                    sourceComponent: EditFormAliasHint { window: form.window }
                }
                EditFormLabel { Layout.fillWidth: true; text: "显示名称" }
                TextField {
                    id: titleField
                    objectName: "manager.edit.title"
                    Layout.fillWidth: true
                    Layout.minimumWidth: 160
                    Layout.minimumHeight: 32
                    Binding on text { value: form.window.draftTitle }
                    OneLineInputGuard { id: titleFieldGuard; field: titleField }
                    enabled: !form.window.busy
                    Accessible.name: "显示名称"
                    onTextEdited: {
                        titleFieldGuard.foldInPlace()
                        form.window.draftTitle = text
                        form.window.draftEdited()
                    }
                }
                EditFormLabel { Layout.fillWidth: true; text: "目标 * · 应用 / 文件 / 文件夹 / 网址" }
                TextField {
                    id: targetField
                    objectName: "manager.edit.target"
                    Layout.fillWidth: true
                    Layout.minimumWidth: 160
                    Layout.minimumHeight: 32
                    Binding on text { value: form.window.draftTarget }
                    OneLineInputGuard { id: targetFieldGuard; field: targetField }
                    enabled: !form.window.busy
                    Accessible.name: "目标"
                    onTextEdited: {
                        targetFieldGuard.foldInPlace()
                        form.window.draftTarget = text
                        form.window.draftEdited()
                    }
                }
                FormButton {
                    objectName: "manager.edit.pick-file"
                    Layout.fillWidth: true
                    kind: "outlined"
                    label: "文件…"
                    icon: Icons.file
                    canAct: !form.window.busy
                    onActivated: form.window.pickTargetFile()
                }
                EditFormLabel { Layout.fillWidth: true; text: "分类 · 可选，留空为未分类" }
                TextField {
                    id: categoryField
                    objectName: "manager.edit.category"
                    Layout.fillWidth: true
                    Layout.minimumWidth: 160
                    Layout.minimumHeight: 32
                    Binding on text { value: form.window.draftCategory }
                    OneLineInputGuard { id: categoryFieldGuard; field: categoryField }
                    placeholderText: "单级分类，例如：工作"
                    enabled: !form.window.busy
                    Accessible.name: "分类"
                    onTextEdited: {
                        categoryFieldGuard.foldInPlace()
                        form.window.draftCategory = text
                        form.window.draftEdited()
                    }
                }
                CheckBox {
                    objectName: "manager.edit.enabled"
                    Layout.fillWidth: true
                    Layout.minimumHeight: 18
                    text: "启用此命令"
                    checked: form.window.draftEnabled
                    enabled: !form.window.busy
                    Accessible.role: Accessible.CheckBox
                    Accessible.name: text
                    onToggled: {
                        form.window.draftEnabled = checked
                        form.window.draftEdited()
                    }
                }
            }

            EditFormCard {
                id: extraAliasesCard
                objectName: "manager.edit.extra-aliases-card"
                width: cards.width
                caption: "附加别名"
                hint: "多个别名指向同一命令，最多 16 个。"

                EditFormAliasChips {
                    objectName: "manager.edit.extra-aliases-summary"
                    Layout.fillWidth: true
                    window: form.window
                }
                Loader {
                    id: extraAliasesSlot
                    objectName: "manager.edit.extra-aliases-slot"
                    Layout.fillWidth: true
                    active: form.window.extraAliasesExpanded
                            && (form.extraAliasesReleased || !form.window.visible || status === Loader.Ready)
                    visible: active
                    sourceComponent: form.extraAliasesEditor
                }
            }

            EditFormCard {
                id: advancedCard
                objectName: "manager.edit.advanced-card"
                width: cards.width
                caption: "高级"
                hint: "参数、工作目录、环境变量（可选）。"

                FormButton {
                    objectName: "manager.edit.advanced-toggle"
                    Layout.fillWidth: true
                    label: form.window.advancedExpanded ? "收起高级选项" : "展开高级选项"
                    canAct: !form.window.busy
                    onActivated: form.window.advancedExpanded = !form.window.advancedExpanded
                }
                Loader {
                    id: advancedSlot
                    objectName: "manager.edit.advanced-slot"
                    Layout.fillWidth: true
                    active: form.window.advancedExpanded
                            && (form.advancedReleased || !form.window.visible || status === Loader.Ready)
                    visible: active
                    sourceComponent: EditFormLaunchOptions {
                        width: form.sectionWidth
                        window: form.window
                        argumentsEditor: form.argumentsEditor
                    }
                }
            }
        }
    }

    // ---- status line and action bar ---------------------------------------------------------
    Text {
        id: statusLine
        objectName: "editStatusLine"
        // A long message wraps at the form's width; the window gives the form its width.
        Layout.fillWidth: true
        text: Shown.block(form.window.statusText)
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: 12
        color: Theme.dark ? "#b4bcc9" : "#4a5463"
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    EditFormActionBar {
        objectName: "manager.edit.action-bar"
        Layout.fillWidth: true
        Layout.minimumHeight: 52
        Layout.maximumHeight: 52
        window: form.window
    }
}
