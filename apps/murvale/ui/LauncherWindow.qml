import QtQuick
import QtQuick.Controls
import Murvale

// The launcher: brand and two header buttons, the search row, a body column (elevated-rights
// notice, failure bar, extra-arguments panel, result list or empty panel) and a footer with key
// hints or the status line and the result count. The application talks to it only through the
// properties and signals below (C++: LauncherWindow in src/launcher/launcher_window.h); the
// window computes its own layout and routes every key.
//
// Lengths are logical pixels. Parts that come and go are Loaders, so each one starts with fresh
// state when it appears and keeps nothing once it is gone.
MurvaleWindow {
    id: root

    objectName: "launcher-window"
    title: "Murvale"
    flags: Qt.Window | Qt.FramelessWindowHint
    visible: false
    width: windowWidth
    minimumWidth: windowWidth
    maximumWidth: windowWidth

    // ---- written by the application -------------------------------------------------------
    property QtObject results: null         // LauncherRowModel; null while there is no model
    // The same rows, in one model kept for the window's lifetime and changed in place, so the
    // list keeps its row items across refreshes.
    property QtObject shownRows: null
    property int selectedIndex: 0
    property real listViewportY: 0          // 0 shows the first row; negative scrolls down
    property string statusText: ""
    property string statusDetails: ""       // the status line's tooltip: an error code, say
    property bool libraryEmpty: true
    property bool allDisabled: false
    property bool launching: false
    property bool showElevatedWarning: false
    property var failedRow: ({})
    property string infoTitle: ""
    property string infoDetails: ""
    property bool infoDetailsOpen: false
    property int infoSerial: 0
    property bool extraArgsOpen: false
    property bool playHideCue: false
    property bool inputSuspended: false
    property QtObject menuEntries: null     // LauncherMenuModel
    property bool menuOpen: false
    property int menuRow: 0
    property real menuLeft: 0
    property real menuAnchorTop: 0
    property real menuAnchorBottom: 0
    property real menuHeight: 0
    property bool menuFromKeyboard: false
    property int menuFocusIndex: 0
    property real maxWindowHeight: 680
    property string query: ""
    property string extraArgsText: ""
    property string clipboardText: ""

    // ---- application callbacks --------------------------------------------------------------
    signal launchRow(int row)
    signal launchRowAsAdmin(int row)
    signal openTerminalRow(int row)
    signal locateRow(int row)
    signal copyRow(int row)
    signal editRow(int row)
    signal openMenu(int row, real x, real anchorTop, real anchorBottom, bool alignRight)
    signal menuAction(string action, int row)
    signal openExtraArgs()
    // The search text was edited (the C++ side calls it query_changed; QML already has a
    // queryChanged signal for the property).
    signal queryEdited(string query)
    signal createFromQuery()
    signal editFailedCommand()
    signal openManager()
    signal openSettings()
    signal importCommands()
    signal discoverApps()
    signal addSystemCommands()
    signal hideLauncher()
    signal resizeToContent()
    signal dragWindow()
    signal dismissElevatedNotice()
    signal restartNormalRights()

    // ---- computed ---------------------------------------------------------------------------
    readonly property real windowWidth: 680
    readonly property real contentWidth: windowWidth - 28
    readonly property int resultCount: results ? results.count : 0
    readonly property int menuEntryCount: menuEntries ? menuEntries.count : 0
    readonly property real noticeHeight: showElevatedWarning ? 92 : 0
    readonly property real infoHeight: infoDetails.length === 0 ? 0 : (infoDetailsOpen ? 136 : 86)
    readonly property real argsHeight: extraArgsOpen ? 120 : 0
    readonly property real listPreferredHeight: resultCount === 0 ? 210 : 54 * Math.min(resultCount, 5)
    // 108: padding 14, header 22, spacing 10, search row 52, spacing 10.
    // 46: spacing 10, footer 22, padding 14.
    readonly property real contentHeightWithoutList: 108 + noticeHeight + infoHeight + argsHeight + 46
    readonly property real contentHeight: contentHeightWithoutList + listPreferredHeight
    readonly property real menuOverflowHeight: menuOpen ? Math.max(0, menuHeight + 16 - contentHeight) : 0
    readonly property real windowTargetHeight: Math.min(maxWindowHeight, contentHeight + menuOverflowHeight)
    readonly property real bodyMaxHeight: menuOverflowHeight + noticeHeight + infoHeight + argsHeight + listPreferredHeight
    readonly property real bodyMinHeight: menuOverflowHeight + noticeHeight + infoHeight + argsHeight + (resultCount >= 1 ? 54 : 0)
    readonly property real listViewportHeight: Math.min(listPreferredHeight, Math.max(0, height - contentHeightWithoutList))
    readonly property bool canLaunch: resultCount >= 1 && selectedIndex >= 0 && !launching
    readonly property bool launchWithArgsHover: launchWithArgsTouch.pointerInside && canLaunch
    readonly property bool launchWithArgsPressed: launchWithArgsTouch.pressed && canLaunch
    readonly property int statusTone: infoDetails.length === 0 ? ToneKind.Info : ToneKind.Danger
    readonly property string countText: resultCount + " 个结果"
    readonly property point listOrigin: Qt.point(body.x + listArea.x, body.y + listArea.y)
    readonly property bool textFocus: searchInput.textInput.activeFocus
    readonly property bool imeComposing: searchInput.textInput.preeditText.length > 0
                                         || extraArgsInput.preeditText.length > 0

    // Main column: the body takes what the window height leaves, within its limits.
    readonly property real bodyHeight: Math.max(bodyMinHeight, Math.min(bodyMaxHeight, height - 154))
    readonly property real listAreaHeight: Math.max(resultCount >= 1 ? 54 : 0,
                                                    Math.min(listPreferredHeight, bodyHeight - noticeHeight - infoHeight - argsHeight))

    Component.onCompleted: height = windowTargetHeight

    onMaxWindowHeightChanged: scrollToSelected()
    onExtraArgsOpenChanged: {
        scrollToSelected()
        // A panel that closes under the keyboard focus hands it back to the search box.
        if (!extraArgsOpen && extraArgsPanel.containsFocus()) focusInput()
    }
    onWindowTargetHeightChanged: resizeToContent()
    onInputSuspendedChanged: if (inputSuspended) menuOpen = false

    // The text fields and this window keep one query; neither side binds to the other, so a
    // write from either end survives.
    onQueryChanged: if (searchInput.query !== query) searchInput.query = query
    onExtraArgsTextChanged: if (extraArgsInput.text !== extraArgsText) extraArgsInput.text = extraArgsText

    // ---- what the window's own buttons do ----------------------------------------------------
    function manageClicked() { manageRequested() }
    function manageRequested() { openManager() }
    function settingsClicked() { settingsRequested() }
    function settingsRequested() { openSettings() }
    function dragHandlePressed() { dragWindow() }
    function acceptInput() { if (canLaunch) launchSelected() }
    function launchSelected() { launchRow(selectedIndex) }

    function focusInput() { searchInput.focusInput() }
    function focusExtraArgs() { extraArgsInput.forceActiveFocus(Qt.OtherFocusReason) }

    function copyClipboardSelection() {
        clipboardInput.selectAll()
        clipboardInput.copy()
        clipboardInput.deselect()
    }

    // The clear button: empty the query, scroll to the top, search again, back to typing.
    function clearQuery() {
        query = ""
        listViewportY = 0
        queryEdited("")
        focusInput()
    }

    // The notice's close button: gone at once, then the application records the dismissal.
    function closeElevatedNotice() {
        showElevatedWarning = false
        dismissElevatedNotice()
    }

    // ---- keys ------------------------------------------------------------------------------

    // Keys that reach the window's focus scope, i.e. every key the focused element left alone, and
    // the window's own keys that a text field or a button hands over first (KeyShim.isWindowKey).
    function mainKeyHandler(key, modifiers, text) {
        if (inputSuspended) return false
        if (menuOpen) return handleMenuKey(key, modifiers)
        if (handleShortcutKey(key, modifiers)) return true
        if (KeyShim.control(modifiers)) {
            if (extraArgsOpen && KeyShim.isReturn(key)) {
                launchRow(selectedIndex)
                return true
            }
            if (KeyShim.isLetter(key, "n")) { createFromQuery(); return true }
            if (KeyShim.isLetter(key, "d")) { locateRow(selectedIndex); return true }
        }
        if (KeyShim.isTab(key)) {
            const back = KeyShim.isBacktab(key, modifiers)
            if (extraArgsOpen) {
                if (!back) return false  // focus navigation takes it
                extraArgsOpen = false
                focusInput()
                return true
            }
            // Tab opens the arguments only from the search box and only for a row; anywhere else,
            // and with no rows, it moves the focus on like in any other window.
            if (!back && resultCount > 0 && searchInput.textInput.activeFocus) {
                openExtraArgs()
                return true
            }
            return false
        }
        if (KeyShim.isDown(key)) { moveSelection(1); return true }
        if (KeyShim.isUp(key)) { moveSelection(-1); return true }
        if (KeyShim.isF2(key)) {
            if (resultCount > 0) editRow(selectedIndex)
            return true
        }
        if (KeyShim.isEscape(key)) {
            if (query.length > 0) {
                query = ""
                queryEdited("")
            } else {
                playHideCue = true
                hideLauncher()
            }
            return true
        }
        // Typing while a button or the window itself holds the focus still types into the search
        // box: a launcher never drops what the user types.
        if (text !== undefined && KeyShim.isTypedText(text, modifiers) && !searchInput.textInput.activeFocus
                && !extraArgsInput.activeFocus) {
            typeIntoSearch(text)
            return true
        }
        return false
    }

    function typeIntoSearch(text) {
        const input = searchInput.textInput
        focusInput()
        if (input.selectedText.length > 0) input.remove(input.selectionStart, input.selectionEnd)
        input.insert(input.cursorPosition, text)
    }

    // A text field claims the window's keys at the shortcut-override stage, so that they arrive as
    // key presses (no shortcut takes them) and go to its key handler below before any editing.
    function claimsKey(key, modifiers) {
        return !inputSuspended && (menuOpen || KeyShim.isWindowKey(key, modifiers))
    }

    // Every key press in the search box, before the text input acts on it. The window's keys go to
    // the window first: Ctrl+D must locate, not delete the next character.
    function searchKeyPressed(key, modifiers) {
        if (inputSuspended) return false
        if (menuOpen) return handleMenuKey(key, modifiers)
        if (KeyShim.isWindowKey(key, modifiers)) return mainKeyHandler(key, modifiers, "")
        if (KeyShim.isDown(key)) { moveSelection(1); return true }
        if (KeyShim.isUp(key)) { moveSelection(-1); return true }
        return false
    }

    // Releases of the menu-opening keys never reach the text input.
    function searchKeyReleased(key, modifiers) {
        return KeyShim.isMenuOpeningKey(key, modifiers)
    }

    // Keys of the extra-arguments box: the window's keys, and everything while the row menu is
    // open, win over the box's own editing.
    function extraArgsKeyPressed(key, modifiers) {
        if (menuOpen) return mainKeyHandler(key, modifiers, "")
        if (!KeyShim.isWindowKey(key, modifiers)) return false
        if (mainKeyHandler(key, modifiers, "")) return true
        if (KeyShim.isTab(key)) {
            // The box would insert a tab character; move the focus instead.
            const forward = !KeyShim.isBacktab(key, modifiers)
            const next = extraArgsInput.nextItemInFocusChain(forward)
            if (next) next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
            return true
        }
        // Ctrl+Enter with the panel closed, or a row shortcut without rows: the box keeps it.
        return false
    }

    // Row shortcuts and the keys that open the row menu.
    function handleShortcutKey(key, modifiers) {
        if (KeyShim.isMenuOpeningKey(key, modifiers)) {
            if (resultCount === 0 || selectedIndex < 0) return true
            scrollToSelected()
            menuFromKeyboard = true
            const top = listOrigin.y + 54 * selectedIndex + listViewportY
            openMenu(selectedIndex, 654, top + 6, top + 48, true)
            return true
        }
        if (resultCount === 0) return false
        const ctrl = KeyShim.control(modifiers)
        const shift = KeyShim.shift(modifiers)
        if (KeyShim.isReturn(key) && ctrl && shift) { launchRowAsAdmin(selectedIndex); return true }
        if (KeyShim.isLetter(key, "c") && ctrl && shift) { copyRow(selectedIndex); return true }
        if (KeyShim.isLetter(key, "t") && ctrl && !shift && !KeyShim.alt(modifiers)) {
            openTerminalRow(selectedIndex)
            return true
        }
        return false
    }

    // Keys while the row menu is open; the menu closes on any key it does not use.
    function handleMenuKey(key, modifiers) {
        if (KeyShim.isBareModifier(key)) return true
        if (KeyShim.isDown(key)) { moveMenuFocus(1); return true }
        if (KeyShim.isUp(key)) { moveMenuFocus(-1); return true }
        if (KeyShim.isReturn(key) || KeyShim.isSpace(key)) { activateMenuEntry(menuFocusIndex); return true }
        if (KeyShim.isEscape(key) || KeyShim.isTab(key) || KeyShim.isMenuOpeningKey(key, modifiers)) {
            menuOpen = false
            return true
        }
        menuOpen = false
        return false
    }

    // Space and Enter click a focused button. The window's keys go to the window first (Ctrl+Enter
    // launches with the arguments, it does not click); what the window declines, Tab among them,
    // goes on to focus navigation. Everything else travels on to the window's focus scope.
    function buttonKeyPressed(key, modifiers, click) {
        if (KeyShim.isWindowKey(key, modifiers)) return mainKeyHandler(key, modifiers, "")
        if (KeyShim.isSpace(key) || KeyShim.isReturn(key)) {
            click()
            return true
        }
        return false
    }

    // For buttons that do their own Space and Enter: the window's keys, handed over first.
    function passButtonKey(key, modifiers) {
        return KeyShim.isWindowKey(key, modifiers) ? mainKeyHandler(key, modifiers, "") : false
    }

    // A result row that holds the keyboard focus is where the move starts, and hands the focus on
    // to the newly selected row.
    function moveSelection(delta) {
        const n = resultCount
        if (n === 0) return
        const list = resultListLoader.item
        const focusedRow = list ? list.focusedRowIndex() : -1
        const move = () => {
            selectedIndex = Math.max(0, Math.min(n - 1, (focusedRow >= 0 ? focusedRow : selectedIndex) + delta))
            scrollToSelected()
            return true
        }
        if (list) list.keepFocusAcross(move, () => selectedIndex)
        else move()
    }

    // The selected row ends up on screen; beyond the first screen it sits on the last visible row.
    function scrollToSelected() {
        const n = resultCount
        if (n === 0 || listViewportHeight < 54) {
            listViewportY = 0
            return
        }
        const visible = Math.min(5, Math.floor(listViewportHeight / 54))
        const first = Math.max(0, Math.min(selectedIndex, n - 1) - visible + 1)
        listViewportY = -54 * first
    }

    function moveMenuFocus(delta) {
        const m = menuEntryCount
        if (m === 0) return
        let i = menuFocusIndex + delta
        if (i < 0) i = m - 1
        else if (i >= m) i = 0
        if (menuEntries.isSeparator(i)) i += delta
        menuFocusIndex = i
    }

    function activateMenuEntry(index) {
        const m = menuEntryCount
        if (index < 0 || index >= m || menuEntries.isSeparator(index)) return
        const action = menuEntries.actionAt(index)
        menuOpen = false
        menuAction(action, menuRow)
    }

    // ---- elements --------------------------------------------------------------------------

    // The ring a focused button shows 3 px outside its surface.
    component FocusRing: Rectangle {
        property real surfaceWidth: 0
        property real surfaceHeight: 0
        x: -3
        y: -3
        width: surfaceWidth + 6
        height: surfaceHeight + 6
        radius: 11
        color: "transparent"
        border.width: 2
        border.color: Theme.focusRing
    }

    // A 32 px wide header button: an icon, a hover surface, a pointer area and a key scope.
    component HeaderButton: Item {
        id: headerButton
        property QtObject launcher
        property url icon
        property string accessibleId
        property string label
        property alias keyScope: scope
        signal clicked()
        signal keyActivated()

        implicitWidth: 32
        implicitHeight: 22

        Rectangle {
            id: surface
            objectName: headerButton.accessibleId
            anchors.fill: parent
            radius: Theme.radiusMedium
            color: touch.pointerInside ? Theme.surfaceMuted : "transparent"
            Behavior on color { ColorAnimation { duration: Theme.durationFast } }

            Accessible.role: Accessible.Button
            Accessible.name: headerButton.label
            Accessible.onPressAction: headerButton.clicked()

            LineIcon {
                x: 8
                width: 16
                height: 22
                source: headerButton.icon
                color: Theme.textSecondary
            }

            Loader {
                active: scope.activeFocus
                sourceComponent: FocusRing { surfaceWidth: surface.width; surfaceHeight: surface.height }
            }

            PointerArea {
                id: touch
                anchors.fill: parent
                pointerCursor: Qt.PointingHandCursor
                onClicked: headerButton.clicked()
            }

            Item {
                id: scope
                anchors.fill: parent
                activeFocusOnTab: true
                Keys.onPressed: (event) => {
                    event.accepted = headerButton.launcher.buttonKeyPressed(event.key, event.modifiers,
                                                                            () => headerButton.keyActivated())
                }
            }
        }
    }

    Rectangle {
        id: windowFrame
        objectName: "window-frame"
        anchors.fill: parent
        color: Theme.windowBackground
        radius: Theme.radiusLarge
        border.width: 1
        border.color: root.textFocus ? Qt.rgba(Theme.focusRing.r, Theme.focusRing.g, Theme.focusRing.b, 140 / 255)
                                     : Theme.border
    }

    FocusScope {
        id: keyScope
        objectName: "key-scope"
        anchors.fill: parent
        focus: true

        Keys.onPressed: (event) => { event.accepted = root.mainKeyHandler(event.key, event.modifiers, event.text) }

        // A click on the window's background keeps the keyboard in the window.
        MouseArea {
            anchors.fill: parent
            onPressed: (mouse) => { keyScope.forceActiveFocus(Qt.MouseFocusReason); mouse.accepted = false }
        }

        Item {
            id: headerRow
            objectName: "header-row"
            x: 14
            y: 14
            width: root.contentWidth
            height: 22

            Item {
                id: brandArea
                objectName: "launcher.brand"
                width: manageButtonFade.x - Theme.space2
                height: 22

                Accessible.role: Accessible.Button
                Accessible.name: "拖动启动器窗口"
                Accessible.onPressAction: root.dragHandlePressed()

                Item {
                    id: brandIconBox
                    width: 18
                    height: 22
                    Image {
                        id: brandIcon
                        y: 2
                        width: 18
                        height: 18
                        source: Qt.resolvedUrl("ui/launcher/murvale-mark.svg")
                        sourceSize: Qt.size(36, 36)
                        smooth: true
                        Accessible.role: Accessible.Graphic
                    }
                }

                Text {
                    id: brandName
                    x: brandIconBox.width + Theme.space2
                    height: 22
                    text: "Murvale"
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    font.weight: Theme.fontWeightBold
                    color: Theme.text
                    verticalAlignment: Text.AlignVCenter
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }

                Text {
                    id: brandHint
                    x: brandName.x + brandName.implicitWidth + Theme.space2
                    width: Math.max(0, brandArea.width - x)
                    height: 22
                    text: "搜索后按 Enter 启动"
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    color: Theme.textMuted
                    verticalAlignment: Text.AlignVCenter
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }

                MouseArea {
                    id: brandDragArea
                    anchors.fill: parent
                    acceptedButtons: Qt.LeftButton
                    cursorShape: Qt.SizeAllCursor
                    onPressed: {
                        brandKeyScope.forceActiveFocus(Qt.MouseFocusReason)
                        root.dragWindow()
                    }
                }

                Item {
                    id: brandKeyScope
                    objectName: "brand-key-scope"
                    anchors.fill: parent
                    activeFocusOnTab: true
                    Keys.onPressed: (event) => {
                        event.accepted = root.buttonKeyPressed(event.key, event.modifiers, () => root.dragWindow())
                    }
                }
            }

            Item {
                id: manageButtonFade
                objectName: "manage-button-fade"
                x: settingsButtonFade.x - Theme.space2 - width
                width: Math.max(28, manageButton.implicitWidth)
                height: 22
                opacity: 1

                HeaderButton {
                    id: manageButton
                    anchors.fill: parent
                    launcher: root
                    icon: Icons.listChecks
                    accessibleId: "launcher.manage"
                    label: "命令管理"
                    keyScope.objectName: "manage-key-scope"
                    onClicked: root.manageClicked()
                    onKeyActivated: root.manageRequested()
                }
            }

            Item {
                id: settingsButtonFade
                objectName: "settings-button-fade"
                x: headerRow.width - width
                width: Math.max(28, settingsButton.implicitWidth)
                height: 22
                opacity: 1

                HeaderButton {
                    id: settingsButton
                    anchors.fill: parent
                    launcher: root
                    icon: Icons.settings
                    accessibleId: "launcher.settings"
                    label: "设置"
                    keyScope.objectName: "settings-key-scope"
                    onClicked: root.settingsClicked()
                    onKeyActivated: root.settingsRequested()
                }
            }
        }

        SoftShadow {
            id: inputCardShadow
            objectName: "input-card-shadow"
            x: 14
            y: 46
            width: root.contentWidth
            height: Theme.controlHeightLarge
            radius: Theme.radiusLarge
            shadowColor: Qt.rgba(Theme.focusRing.r, Theme.focusRing.g, Theme.focusRing.b, 0.22)
            blur: root.textFocus ? 14 : 0
            Behavior on blur { NumberAnimation { duration: Theme.durationNormal } }
        }

        Rectangle {
            id: inputCard
            objectName: "input-card"
            x: 14
            y: 46
            width: root.contentWidth
            height: Theme.controlHeightLarge
            radius: Theme.radiusLarge
            color: Theme.surface
            border.width: 2
            border.color: root.textFocus ? Theme.focusRing : Theme.borderStrong
            Behavior on border.color { ColorAnimation { duration: Theme.durationNormal } }

            LineIcon {
                id: searchIcon
                objectName: "search-icon"
                x: Theme.space4
                width: 22
                height: Theme.controlHeightLarge
                source: Icons.search
                color: root.textFocus ? Theme.focusRing : Theme.textMuted
                Accessible.role: Accessible.Graphic
            }

            LauncherSearchInput {
                id: searchInput
                objectName: "search-input"
                x: searchIcon.x + searchIcon.width + Theme.space3
                width: (clearButtonLoader.active ? clearButtonLoader.x - Theme.space3 : inputCard.width - Theme.space3) - x
                height: Math.max(Theme.controlHeightLarge, implicitHeight)
                focus: true
                fontSize: 22
                placeholder: "输入别名、名称或拼音…"
                accessibleLabel: "搜索命令"

                Component.onCompleted: {
                    textInput.objectName = "launcher.input"
                    textInput.activeFocusOnTab = true
                    textInput.focus = true
                }

                onQueryChanged: if (root.query !== query) root.query = query
                onEdited: root.queryEdited(root.query)
                onAccepted: if (!root.inputSuspended) root.launchRow(root.selectedIndex)
                onKeyPressed: (event) => { event.accepted = root.searchKeyPressed(event.key, event.modifiers) }
                onKeyReleased: (event) => { event.accepted = root.searchKeyReleased(event.key, event.modifiers) }
                onShortcutOverride: (event) => { event.accepted = root.claimsKey(event.key, event.modifiers) }
            }

            Loader {
                id: clearButtonLoader
                objectName: "clear-button-cell"
                active: root.query.length > 0
                x: inputCard.width - Theme.space3 - width
                width: Math.max(28, item ? item.implicitWidth : 32)
                height: Theme.controlHeightLarge
                sourceComponent: LauncherClearButton {
                    onActivated: root.clearQuery()
                    onPassKey: (event) => { event.accepted = root.passButtonKey(event.key, event.modifiers) }
                }
            }
        }

        Item {
            id: body
            objectName: "body"
            x: 14
            y: 108
            width: root.contentWidth
            height: root.bodyHeight

            Loader {
                id: elevatedNoticeLoader
                objectName: "elevated-notice-cell"
                active: root.showElevatedWarning
                width: root.contentWidth
                height: 92
                sourceComponent: ElevatedWarningNotice {
                    launcher: root
                    onRestart: root.restartNormalRights()
                    onClose: root.closeElevatedNotice()
                }
            }

            Loader {
                id: infoBarLoader
                objectName: "info-bar-cell"
                active: root.infoDetails.length > 0
                y: root.noticeHeight
                width: root.contentWidth
                height: root.infoHeight
                sourceComponent: LauncherInfoBar { launcher: root }
            }

            // A zero-size clip: it cuts the panel off while the panel is closed.
            Item {
                id: extraArgsClip
                objectName: "extra-args-clip"
                width: 0
                height: 0
                clip: !root.extraArgsOpen

                Item {
                    id: extraArgsPanel
                    objectName: "extra-args-panel"
                    y: root.noticeHeight + root.infoHeight
                    width: root.contentWidth
                    height: root.argsHeight
                    // Closed, nothing in it can be reached with Tab.
                    visible: root.extraArgsOpen

                    function containsFocus() {
                        return extraArgsInput.activeFocus || launchWithArgsKeyScope.activeFocus
                    }

                    Text {
                        id: extraArgsHint
                        objectName: "extra-args-hint"
                        width: parent.width
                        height: 20
                        text: "本次附加参数 · 每行一项 · Ctrl+Enter 启动 · Shift+Tab 返回搜索"
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                        color: Theme.textSecondary
                        verticalAlignment: Text.AlignVCenter
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }

                    // The frame of the shared text input, left-aligned with the hint: it stays
                    // put while the lines scroll inside it.
                    Rectangle {
                        id: extraArgsFrame
                        objectName: "extra-args-frame"
                        y: 26
                        width: parent.width
                        height: 54
                        radius: Theme.radiusSmall
                        color: Theme.surface
                        border.width: 1
                        border.color: extraArgsInput.activeFocus ? Theme.focusRing : Theme.border
                        Behavior on border.color { ColorAnimation { duration: Theme.durationFast } }
                    }

                    ScrollView {
                        id: extraArgsScroll
                        y: 26
                        width: parent.width
                        height: 54
                        // Two lines show at a time; the bar says when there are more.
                        ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded

                        TextArea {
                            id: extraArgsInput
                            objectName: "launcher.extra-args"
                            wrapMode: TextEdit.NoWrap
                            selectByMouse: true
                            persistentSelection: true
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSizeBody
                            color: Theme.text
                            placeholderText: "每行一个参数，例如 --verbose"
                            placeholderTextColor: Theme.textMuted
                            leftPadding: Theme.space2
                            // Room for the scroll bar, so that it never covers the text.
                            rightPadding: 18
                            topPadding: 6
                            bottomPadding: 6
                            background: null
                            Accessible.name: "一次性附加参数"
                            Accessible.description: placeholderText

                            onTextChanged: if (root.extraArgsText !== text) root.extraArgsText = text
                            Keys.onShortcutOverride: (event) => {
                                event.accepted = root.claimsKey(event.key, event.modifiers)
                            }
                            Keys.onPressed: (event) => {
                                event.accepted = root.extraArgsKeyPressed(event.key, event.modifiers)
                            }
                        }
                    }

                    Item {
                        id: launchWithArgsFade
                        objectName: "launch-with-args-fade"
                        y: 86
                        width: parent.width
                        height: Theme.controlHeight
                        opacity: root.canLaunch ? 1 : 0.42

                        Rectangle {
                            id: launchWithArgsButton
                            objectName: "launcher.launch-with-args"
                            anchors.fill: parent
                            radius: Theme.radiusMedium
                            enabled: root.canLaunch
                            color: root.launchWithArgsPressed || root.launchWithArgsHover ? Theme.accentHover : Theme.accentSolid
                            Behavior on color { ColorAnimation { duration: Theme.durationFast } }

                            Accessible.role: Accessible.Button
                            Accessible.name: "使用参数启动"
                            Accessible.onPressAction: root.acceptInput()

                            Text {
                                id: launchWithArgsLabel
                                objectName: "launch-with-args-label"
                                anchors.centerIn: parent
                                height: Theme.controlHeight
                                text: "使用参数启动"
                                textFormat: Text.PlainText
                                font.family: Theme.fontFamily
                                font.pixelSize: 13
                                font.weight: Theme.fontWeightSemibold
                                color: Theme.textOnSolid
                                verticalAlignment: Text.AlignVCenter
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }

                            Loader {
                                active: launchWithArgsKeyScope.activeFocus
                                sourceComponent: FocusRing {
                                    objectName: "launch-with-args-focus-ring"
                                    surfaceWidth: launchWithArgsButton.width
                                    surfaceHeight: launchWithArgsButton.height
                                }
                            }

                            PointerArea {
                                id: launchWithArgsTouch
                                anchors.fill: parent
                                pointerCursor: root.canLaunch ? Qt.PointingHandCursor : Qt.ArrowCursor
                                onClicked: root.acceptInput()
                            }

                            Item {
                                id: launchWithArgsKeyScope
                                objectName: "launch-with-args-key-scope"
                                anchors.fill: parent
                                activeFocusOnTab: true
                                Keys.onPressed: (event) => {
                                    event.accepted = root.buttonKeyPressed(event.key, event.modifiers, () => root.launchSelected())
                                }
                            }
                        }
                    }
                }
            }

            Item {
                id: listArea
                objectName: "list-area"
                y: root.noticeHeight + root.infoHeight + root.argsHeight
                width: root.contentWidth
                height: root.listAreaHeight

                Item {
                    id: listClip
                    objectName: "list-clip"
                    anchors.fill: parent
                    clip: true

                    Loader {
                        id: resultListLoader
                        objectName: "result-list-cell"
                        active: root.resultCount > 0
                        anchors.fill: parent
                        sourceComponent: LauncherResultList { launcher: root }
                    }

                    Loader {
                        id: emptyPanelLoader
                        objectName: "empty-panel-cell"
                        active: root.resultCount === 0
                        anchors.fill: parent
                        sourceComponent: LauncherEmptyPanel { launcher: root }
                    }
                }
            }
        }

        Item {
            id: footerRow
            objectName: "footer-row"
            x: 14
            y: body.y + body.height + 10
            width: root.contentWidth
            height: 22

            Loader {
                id: hintBarLoader
                objectName: "hint-bar-cell"
                active: root.statusText.length === 0
                width: dividerBox.x - 6
                height: 22
                sourceComponent: LauncherHintBar {
                    launcher: root
                    hints: [
                        { key: "↑↓", label: "选择", accessibleId: "launcher.hint.select" },
                        { key: "Enter", label: "打开" },
                        { key: "Esc", label: "清空 / 隐藏" },
                        { key: "Ctrl+K", label: "更多…", accessibleId: "launcher.hint.actions" }
                    ]
                }
            }

            Loader {
                id: statusLineLoader
                objectName: "status-line-cell"
                active: root.statusText.length > 0
                width: dividerBox.x - 6
                height: 22
                sourceComponent: LauncherStatusLine { launcher: root }
            }

            Item {
                id: dividerBox
                objectName: "divider-box"
                x: countBadge.x - 6 - width
                width: 1
                height: 22
                Rectangle {
                    id: divider
                    y: 5
                    width: 1
                    height: 12
                    color: Theme.border
                }
            }

            RowBadge {
                id: countBadge
                objectName: "launcher.count"
                x: footerRow.width - width
                width: implicitWidth
                height: 22
                text: root.countText
                tone: ToneKind.Neutral
                showIcon: false
            }
        }
    }

    // The copy action's text input: never visible, never in the layout.
    Item {
        id: clipboardHolder
        width: 0
        height: 0
        clip: true

        TextInput {
            id: clipboardInput
            objectName: "clipboard-input"
            x: 340
            y: root.height / 2
            width: 0
            height: 0
            text: root.clipboardText
            // The palette's colours (MurvaleWindow binds them to the Theme).
            color: Theme.text
            selectionColor: Theme.accentSolid
            selectedTextColor: Theme.textOnSolid
            activeFocusOnTab: false
            Accessible.ignored: true
        }
    }

    Loader {
        id: menuBackdropLoader
        objectName: "menu-backdrop-cell"
        active: root.menuOpen
        anchors.fill: parent
        z: 10
        sourceComponent: LauncherMenuBackdrop { launcher: root }
    }

    Loader {
        id: rowMenuLoader
        objectName: "row-menu-cell"
        active: root.menuOpen
        anchors.fill: parent
        z: 11
        sourceComponent: LauncherRowMenu { launcher: root }
    }
}
