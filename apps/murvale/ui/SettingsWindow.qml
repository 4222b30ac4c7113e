import QtQuick
import QtQuick.Controls
import Murvale

// The settings window: a 170 px sidebar with five entries beside one scrolling page of six cards.
// The controller talks to it only through the properties and signals below (C++: SettingsWindow
// in src/settings/settings_window.h). A control writes its own property and then raises
// saveSetting(code) once; a write by the controller raises nothing. The window never undoes a
// change: the controller restores the properties when a save fails.
//
// Setting codes: 0 theme, 1 launcher position, 2 clear on hide, 3 sound, 4 app icons,
// 5 file picker, 6 hotkey, 7 result count, 8 account entry hidden, 9 automatic update check.
MurvaleWindow {
    id: root

    objectName: "settings-window"
    title: "Murvale · 设置"
    visible: false
    minimumWidth: 640
    minimumHeight: 520
    width: 760
    height: 720

    // ---- written by the controller ------------------------------------------------------------
    property string hotkeyText: ""
    property string hotkeyStatus: ""
    property bool hotkeyRecording: false
    property bool saving: false
    property bool clearOnHide: false
    property bool soundEnabled: true
    property bool showAppIcons: false
    property bool accountEntryHidden: false
    property bool autoCheckUpdates: false
    property int launcherPositionIndex: 0
    property int maxResultsIndex: 1
    property int filePickerIndex: 0
    property int themeIndex: 0
    property string errorText: ""
    property string noticeTitle: ""
    property string noticeMessage: ""
    property int noticeSerial: 0
    property bool toastVisible: false
    property string toastText: ""
    property string appVersion: ""
    property bool updateAvailable: false
    property bool updateChecking: false
    property string updateStatusText: ""
    property string updateVersion: ""
    property string updateDetail: ""
    property string updateDownloadUrl: ""
    property string updateCommand: ""

    // ---- the window's own state ---------------------------------------------------------------
    property int currentSection: 0
    property bool hotkeyEdited: false
    readonly property string hotkeyHint: hotkeyRecording ? "请按 Alt / Ctrl / Shift + 字母或数字；按 Esc 取消。" : Shown.line(hotkeyStatus)
    readonly property bool hotkeyHintShown: hotkeyHint.length > 0
    readonly property string hotkeyButtonText: hotkeyRecording ? "取消录入" : (hotkeyEdited ? "重新录入" : "修改")
    readonly property string versionText: appVersion.length > 0 ? "版本 " + appVersion : ""
    readonly property string updateButtonText: updateChecking ? "检查中…" : "检查更新"
    readonly property bool updateButtonEnabled: !saving && !updateChecking
    property int toastRemaining: 0

    // The page's scrolling, for the controller.
    readonly property real pageContentHeight: page.contentHeight
    readonly property real pageVisibleHeight: page.height
    readonly property real updateSectionTop: stack.y + aboutCard.y + 16 + autoRow.y
    property alias pageScrollY: page.contentY

    signal saveSetting(int code)
    signal checkHotkey()
    signal openAbout()
    signal checkUpdate()
    signal copyUpdateCommand()
    signal openAccount()
    signal openDownloadPage()
    signal openIntegration()
    // The close button: the controller decides whether the window hides.
    signal closeRequested()

    onClosing: (close) => {
        close.accepted = false
        root.closeRequested()
    }

    // ---- user changes -------------------------------------------------------------------------
    function changeBool(code, value) {
        switch (code) {
        case 2: clearOnHide = value; break
        case 3: soundEnabled = value; break
        case 4: showAppIcons = value; break
        case 8: accountEntryHidden = value; break
        case 9: autoCheckUpdates = value; break
        default: return
        }
        saveSetting(code)
    }
    function changeIndex(code, value) {
        switch (code) {
        case 0: themeIndex = value; break
        case 1: launcherPositionIndex = value; break
        case 5: filePickerIndex = value; break
        case 7: maxResultsIndex = value; break
        default: return
        }
        saveSetting(code)
    }
    function toggleHotkeyRecording() {
        hotkeyEdited = true
        hotkeyRecording = !hotkeyRecording
    }
    function hotkeyButtonClicked() {
        if (!saving) toggleHotkeyRecording()
    }

    // ---- navigation ---------------------------------------------------------------------------
    readonly property var sectionCards: [generalCard, appearanceCard, soundCard, filesCard, aboutCard]
    function activateSection(k) {
        currentSection = k
        const y = stack.y + sectionCards[k].y
        const room = page.contentHeight - page.height
        let t = Math.min(y, room)
        if (isNaN(t)) t = y
        page.contentY = Math.max(t, 0)
    }

    // ---- the notice rule and the toast countdown ----------------------------------------------
    // Both look at their inputs once per turn of the event loop and compare with what they saw the
    // last time: setting a value and setting it back in one handler is no change, and the
    // controller's "hide, set text, show" shows a hidden toast but does not extend a shown one.
    property string seenErrorText: ""
    property bool seenToastVisible: false
    property string seenToastText: ""

    function lookAtErrorText() {
        if (errorText === seenErrorText) return
        seenErrorText = errorText
        if (errorText.length === 0) {
            noticeTitle = ""
            noticeMessage = ""
        } else {
            noticeTitle = "操作未完成"
            noticeMessage = errorText
            noticeSerial = noticeSerial + 1
        }
    }
    function lookAtToast() {
        if (toastVisible === seenToastVisible && toastText === seenToastText) return
        seenToastVisible = toastVisible
        seenToastText = toastText
        if (toastVisible) toastRemaining = 2600
    }
    onErrorTextChanged: Qt.callLater(root.lookAtErrorText)
    onToastVisibleChanged: Qt.callLater(root.lookAtToast)
    onToastTextChanged: Qt.callLater(root.lookAtToast)

    Timer {
        id: toastTimer
        objectName: "toastTimer"
        interval: 100
        repeat: true
        running: root.toastVisible && root.toastRemaining > 0
        onTriggered: {
            root.toastRemaining -= 100
            if (root.toastRemaining <= 0) root.toastVisible = false
        }
    }

    // The theme chooser is a copy of themeIndex, written whenever it changes.
    onThemeIndexChanged: themeChooser.currentIndex = themeIndex

    // ---- the frame ----------------------------------------------------------------------------
    Rectangle {
        id: sidebar
        objectName: "sidebar"
        width: 170
        height: root.height
        color: Theme.surfaceMuted

        Column {
            x: 12
            y: 12
            width: 146
            spacing: 4

            Text {
                objectName: "sidebarTitle"
                width: 146
                text: "设置"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeTitle
                font.weight: Theme.fontWeightBold
                color: Theme.text
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Item { width: 146; height: 8 }

            SettingsNavEntry {
                objectName: "settings.nav.general"
                text: "常规"
                current: root.currentSection === 0
                onActivated: root.activateSection(0)
            }
            SettingsNavEntry {
                objectName: "settings.nav.appearance"
                text: "外观"
                current: root.currentSection === 1
                onActivated: root.activateSection(1)
            }
            SettingsNavEntry {
                objectName: "settings.nav.sound"
                text: "声音与图标"
                current: root.currentSection === 2
                onActivated: root.activateSection(2)
            }
            SettingsNavEntry {
                objectName: "settings.nav.files"
                text: "文件与集成"
                current: root.currentSection === 3
                onActivated: root.activateSection(3)
            }
            SettingsNavEntry {
                objectName: "settings.nav.about"
                text: "关于"
                current: root.currentSection === 4
                onActivated: root.activateSection(4)
            }
        }
    }

    Item {
        id: contentColumn
        objectName: "contentColumn"
        x: 170
        width: root.width - 170
        height: root.height

        Loader {
            id: noticeSlot
            width: contentColumn.width
            active: root.noticeTitle.length > 0
            height: active && item ? Math.max(76, item.implicitHeight) : 0
            sourceComponent: SettingsNotice {
                width: contentColumn.width
                title: root.noticeTitle
                message: root.noticeMessage
                serial: root.noticeSerial
            }
        }

        Flickable {
            id: page
            objectName: "settings.scroll"
            y: noticeSlot.height
            width: contentColumn.width
            height: contentColumn.height - noticeSlot.height
            contentWidth: width
            contentHeight: Math.max(height, stack.implicitHeight)
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Accessible.role: Accessible.Pane
            Accessible.name: "设置内容"
            ScrollBar.vertical: ScrollBar { objectName: "pageScrollBar" }

            Column {
                id: stack
                objectName: "pageStack"
                x: 20
                y: 20
                width: page.width - 40
                spacing: 12
                bottomPadding: 20
                readonly property real cardWidth: width

                // 1. 常规
                SettingsCard {
                    id: generalCard
                    objectName: "card.general"
                    width: stack.cardWidth
                    title: "常规"
                    hint: "启动器设置会在保存后立即生效。"

                    SettingsRow {
                        id: hotkeyRow
                        objectName: "row.hotkey"
                        width: generalCard.innerWidth
                        iconSource: Icons.keyboard
                        title: "唤出热键"
                        description: root.hotkeyHint
                        descriptionShown: root.hotkeyHintShown
                        controlWidth: hotkeyControls.width

                        Row {
                            id: hotkeyControls
                            spacing: 8
                            KeyCap {
                                objectName: "hotkeyHint"
                                anchors.verticalCenter: parent.verticalCenter
                                text: Shown.line(root.hotkeyText)
                            }
                            SettingsButton {
                                id: hotkeyChange
                                accessibleId: "settings.hotkey.change"
                                text: root.hotkeyButtonText
                                buttonHeight: 28
                                paddingX: 8
                                minimumWidth: 28
                                active: !root.saving
                                onActivated: root.toggleHotkeyRecording()
                            }
                        }
                    }

                    Loader {
                        id: hotkeyEditorSlot
                        width: generalCard.innerWidth
                        active: root.hotkeyEdited
                        visible: active
                        height: active && item ? item.implicitHeight : 0
                        sourceComponent: HotkeyEditorCard {
                            width: generalCard.innerWidth
                            hotkeyText: root.hotkeyText
                            saving: root.saving
                            onEdited: (text) => {
                                root.hotkeyText = text
                                root.checkHotkey()
                            }
                            onSaveRequested: root.saveSetting(6)
                        }
                    }

                    SettingsRow {
                        width: generalCard.innerWidth
                        iconSource: Icons.layers
                        title: "打开位置"
                        description: "移除显示器时会自动回到可见区域。"
                        controlWidth: 180
                        SettingsChoice {
                            accessibleId: "settings.position"
                            label: "主窗口打开位置"
                            model: ["当前屏幕居中（默认）", "主屏幕居中", "记住上次位置"]
                            currentIndex: root.launcherPositionIndex
                            onChosenByUser: (index) => root.changeIndex(1, index)
                        }
                    }

                    SettingsRow {
                        width: generalCard.innerWidth
                        iconSource: Icons.listChecks
                        title: "最多显示结果"
                        description: "启动器列表最多列出的命令数；超过窗口高度时可滚动查看。"
                        controlWidth: 180
                        SettingsChoice {
                            accessibleId: "settings.max-results"
                            label: "启动器最多显示结果"
                            model: ["5 条", "8 条（默认）", "12 条", "20 条", "30 条", "50 条"]
                            currentIndex: root.maxResultsIndex
                            onChosenByUser: (index) => root.changeIndex(7, index)
                        }
                    }

                    SettingsRow {
                        width: generalCard.innerWidth
                        iconSource: Icons.x
                        title: "隐藏时清空输入"
                        description: "下次打开时得到干净的输入框。"
                        controlWidth: clearSwitch.width
                        SettingsSwitch {
                            id: clearSwitch
                            accessibleId: "settings.clear-on-hide"
                            label: "隐藏时清空输入"
                            on: root.clearOnHide
                            onToggledByUser: (value) => root.changeBool(2, value)
                        }
                    }
                }

                // 2. 外观
                SettingsCard {
                    id: appearanceCard
                    objectName: "card.appearance"
                    width: stack.cardWidth
                    title: "外观"
                    hint: "主题修改后立即生效，并保存到下次启动。"

                    SettingsRow {
                        width: appearanceCard.innerWidth
                        iconSource: Icons.sparkles
                        title: "主题"
                        description: "跟随系统时会自动响应 Windows 明暗模式变化。"
                        controlWidth: 300
                        SegmentedControl {
                            id: themeChooser
                            objectName: "settings.theme"
                            width: 300
                            height: Theme.controlHeight
                            idPrefix: "settings.theme"
                            model: ["跟随系统", "浅色", "深色"]
                            Component.onCompleted: currentIndex = root.themeIndex
                            onSelected: (index) => {
                                if (index === root.themeIndex) return
                                root.changeIndex(0, index)
                            }
                        }
                    }
                }

                // 3. 声音与图标
                SettingsCard {
                    id: soundCard
                    objectName: "card.sound"
                    width: stack.cardWidth
                    title: "声音与图标"

                    SettingsRow {
                        width: soundCard.innerWidth
                        iconSource: Icons.volume2
                        title: "唤出和隐藏提示音"
                        description: "播放短促的提示音，隐藏时音量更轻。"
                        controlWidth: soundSwitch.width
                        SettingsSwitch {
                            id: soundSwitch
                            accessibleId: "settings.sound"
                            label: "唤出和隐藏提示音"
                            on: root.soundEnabled
                            onToggledByUser: (value) => root.changeBool(3, value)
                        }
                    }
                    SettingsRow {
                        width: soundCard.innerWidth
                        iconSource: Icons.image
                        title: "显示应用真实图标"
                        description: "更易辨认；首次显示会多读取一些文件。"
                        controlWidth: iconsSwitch.width
                        SettingsSwitch {
                            id: iconsSwitch
                            accessibleId: "settings.app-icons"
                            label: "显示应用真实图标"
                            on: root.showAppIcons
                            onToggledByUser: (value) => root.changeBool(4, value)
                        }
                    }
                }

                // 4. 文件与集成
                SettingsCard {
                    id: filesCard
                    objectName: "card.files"
                    width: stack.cardWidth
                    title: "文件与集成"

                    SettingsRow {
                        width: filesCard.innerWidth
                        iconSource: Icons.folderOpen
                        title: "文件选择方式"
                        description: "内置浏览器不自动浏览网络位置；也可选择熟悉的系统对话框。"
                        controlWidth: 200
                        SettingsChoice {
                            accessibleId: "settings.file-picker"
                            label: "文件选择方式"
                            listWidth: 200
                            model: ["内置浏览器（推荐）", "系统文件对话框"]
                            currentIndex: root.filePickerIndex
                            onChosenByUser: (index) => root.changeIndex(5, index)
                        }
                    }

                    Rectangle {
                        id: pickerNote
                        objectName: "settings.file-picker.info"
                        width: filesCard.innerWidth
                        height: Math.max(80, noteTexts.implicitHeight + 22)
                        radius: Theme.radiusMedium
                        color: Theme.infoSoft
                        border.width: 1
                        border.color: Qt.rgba(Theme.info.r, Theme.info.g, Theme.info.b, 0.35)
                        Accessible.role: Accessible.StaticText
                        Accessible.name: "系统文件对话框在独立进程中运行：即使它变慢，也不会卡住 Murvale 主窗口；如果它还没结束，Murvale 会在退出时提示你。"

                        LineIcon {
                            x: 12
                            y: 10 + Math.max(0, (pickerNote.height - 22 - 18) / 2)
                            width: 18
                            height: 18
                            source: Icons.info
                            color: Theme.info
                        }
                        Column {
                            id: noteTexts
                            x: 12 + 18 + 10
                            y: 10 + Math.max(0, (pickerNote.height - 22 - implicitHeight) / 2)
                            width: pickerNote.width - 12 - 18 - 10 - 12
                            topPadding: 2
                            bottomPadding: 2
                            spacing: 4
                            Text {
                                width: noteTexts.width
                                text: "系统文件对话框在独立进程中运行"
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontSizeBody
                                font.weight: Theme.fontWeightSemibold
                                color: Theme.info
                            }
                            Text {
                                width: noteTexts.width
                                text: "即使它变慢，也不会卡住 Murvale 主窗口；如果它还没结束，Murvale 会在退出时提示你。"
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontSizeSmall
                                color: Theme.textSecondary
                            }
                        }
                    }

                    SettingsRow {
                        width: filesCard.innerWidth
                        iconSource: Icons.link
                        title: "Windows 集成"
                        description: "管理开始菜单快捷方式、开机启动与应用发现。"
                        controlWidth: integrationButton.width
                        SettingsButton {
                            id: integrationButton
                            accessibleId: "settings.integration.open"
                            text: "Windows 集成…"
                            active: !root.saving
                            onActivated: root.openIntegration()
                        }
                    }
                }

                // 5. 账户与同步 (no sidebar entry: reached by scrolling)
                SettingsCard {
                    id: accountCard
                    objectName: "card.account"
                    width: stack.cardWidth
                    title: "账户与同步"

                    SettingsRow {
                        width: accountCard.innerWidth
                        iconSource: Icons.circleUser
                        title: "隐藏账户入口"
                        description: "不在命令管理器和托盘菜单里显示账户入口。账户中心仍可从下面打开。"
                        controlWidth: accountSwitch.width
                        SettingsSwitch {
                            id: accountSwitch
                            accessibleId: "settings.account-entry-hidden"
                            label: "隐藏账户入口"
                            on: root.accountEntryHidden
                            onToggledByUser: (value) => root.changeBool(8, value)
                        }
                    }
                    SettingsRow {
                        width: accountCard.innerWidth
                        iconSource: Icons.circleUser
                        title: "账户中心"
                        description: "登录、加密同步、设备与历史版本。"
                        controlWidth: accountButton.width
                        SettingsButton {
                            id: accountButton
                            accessibleId: "settings.account.open"
                            text: "打开账户中心"
                            active: !root.saving
                            onActivated: root.openAccount()
                        }
                    }
                }

                // 6. 关于
                SettingsCard {
                    id: aboutCard
                    objectName: "card.about"
                    width: stack.cardWidth
                    title: "关于"

                    SettingsRow {
                        objectName: "productRow"
                        width: aboutCard.innerWidth
                        iconSource: Icons.info
                        title: "Murvale"
                        description: root.versionText
                        controlWidth: aboutButton.width
                        SettingsButton {
                            id: aboutButton
                            accessibleId: "settings.about"
                            text: "关于"
                            active: !root.saving
                            onActivated: root.openAbout()
                        }
                    }
                    SettingsRow {
                        id: autoRow
                        width: aboutCard.innerWidth
                        iconSource: Icons.download
                        title: "自动检查更新"
                        description: "默认关闭。开启后每天至多拉取一次公开版本清单，不上传任何账户或设备信息。"
                        controlWidth: autoSwitch.width
                        SettingsSwitch {
                            id: autoSwitch
                            accessibleId: "settings.update.auto"
                            label: "自动检查更新"
                            on: root.autoCheckUpdates
                            onToggledByUser: (value) => root.changeBool(9, value)
                        }
                    }
                    SettingsRow {
                        id: checkRow
                        width: aboutCard.innerWidth
                        iconSource: Icons.rotateCcw
                        title: "检查更新"
                        description: "手动核对公开签名版本清单，不会自动下载或替换程序。"
                        controlWidth: checkButton.width
                        SettingsButton {
                            id: checkButton
                            accessibleId: "settings.update.check"
                            text: root.updateButtonText
                            active: root.updateButtonEnabled
                            onActivated: root.checkUpdate()
                        }
                    }

                    Loader {
                        width: aboutCard.innerWidth
                        active: root.updateStatusText.length > 0 && !root.updateAvailable
                        visible: active
                        height: active && item ? item.implicitHeight : 0
                        sourceComponent: Text {
                            objectName: "settings.update.status"
                            width: aboutCard.innerWidth
                            text: Shown.line(root.updateStatusText)
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSizeSmall
                            color: Theme.textSecondary
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }

                    Loader {
                        width: aboutCard.innerWidth
                        active: root.updateAvailable
                        visible: active
                        height: active && item ? item.implicitHeight : 0
                        sourceComponent: UpdatePanel {
                            width: aboutCard.innerWidth
                            version: root.updateVersion
                            notes: root.updateDetail
                            command: root.updateCommand
                            downloadUrl: root.updateDownloadUrl
                            onCopied: root.copyUpdateCommand()
                            onOpenDownloadPage: root.openDownloadPage()
                        }
                    }
                }
            }
        }
    }

    SettingsToast {
        id: toast
        width: Math.min(root.width - 24, 480)
        height: 40
        x: root.width - 16 - width
        y: root.height - 16 - height
        shown: root.toastVisible
        text: root.toastText
    }
}
