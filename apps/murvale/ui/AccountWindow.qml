import QtQuick
import QtQuick.Layouts
import Murvale

// The account and sync window. Its state item (`root`, objectName "account.root", also the
// window's `account`) holds every piece of account state as a property and raises every user
// action as a signal; the controller (src/account/) writes the properties and answers the signals
// through the adapter (account_window.h), and nothing else. It draws the header (back, title,
// "正在处理…", the signed-in bar), the message area, exactly one page chosen by `page`, the filler
// under the short pages, the confirmation overlay and the toast above all.
//
// Pages are files in ui/account/ loaded by URL (the module is flat: Qt.resolvedUrl("SignInPage.qml")).
// Each page's root declares `property Item account: null`, which the page area sets to the state
// item when it creates the page; the page reads and writes the properties through it and raises
// its signals (`account.sendLoginCode()`). A page keeps nothing that must outlive a page switch:
// every switch destroys the page and builds the next one afresh. A page whose file is not in the
// program yet shows nothing.
//
// One set of names. Other names used for the same property or signal, and the one used here
// (C++: the same names in snake_case, account_view.h):
//
//   page, AccountPage                          -> page (0 sign-in, 1 setup, 2 unlock, 3 overview,
//                                                 4 restore, 5 devices, 6 history, 7 security)
//   page_title, page-title                     -> pageTitle (binding)
//   busy                                       -> busy
//   account_email, signed_in_email             -> accountEmail
//   account_initial, avatar_letter             -> accountInitial
//   status_text, sync_status_text              -> statusText
//   status_tone, sync_status_tone              -> statusTone
//   sync_paused_here, can_reenable_sync        -> syncPausedHere
//   repaint_tick, repaint_count                -> repaintTick (MurvaleWindow)
//   message_title, notice_title                -> messageTitle   (the message area; piece "notice
//   message_detail, notice_text (banner)       -> messageDetail   banner" = message area)
//   message_kind, notice_kind                  -> messageKind (starts at 1)
//   notice_text (toast), toast_message         -> noticeText     ("notice" = the toast)
//   notice_shown, toast_visible                -> noticeShown
//   notice_remaining, toast_remaining_ms       -> noticeRemaining
//   confirm_shown, confirm_dialog_open,
//     confirm_open                             -> confirmShown
//   confirm_title                              -> confirmTitle
//   confirm_body, confirm_message              -> confirmBody
//   confirm_button_text                        -> confirmButtonText
//   confirm_tone                               -> confirmTone (starts at 3)
//   confirm_focus, confirm_focus_index         -> confirmFocus (starts at -1)
//   login_email / login_code / login_password  -> loginEmail / loginCode / loginPassword
//   password_login_mode                        -> passwordLoginMode
//   code_sent, login_code_sent                 -> codeSent
//   code_sent_email                            -> codeSentEmail
//   code_sent_matches, code_sent_to_login_email-> codeSentMatches (binding)
//   resend_seconds, resend_seconds_left        -> resendSeconds
//   device_name                                -> deviceName
//   setup_password, encryption-password        -> setupPassword (each change raises
//                                                 updatePasswordStrength)
//   setup_password_confirm,
//     encryption-password-confirm              -> setupPasswordConfirm
//   password_strength_text / _tone             -> passwordStrengthText / passwordStrengthTone
//   setup_step                                 -> setupStep
//   regenerating_key, regenerating_recovery_key,
//     replacing-recovery-key,
//     regenerate_key_mode                      -> regeneratingKey
//   recovery_key, recovery-key-text            -> recoveryKey
//   confirm_group_numbers                      -> confirmGroupNumbers
//   confirm_group_1 .. confirm_group_4         -> confirmGroup1 .. confirmGroup4
//   unlock_password / unlock_recovery_key      -> unlockPassword / unlockRecoveryKey
//   unlock_use_recovery_key,
//     unlock_with_recovery_key                 -> unlockUseRecoveryKey
//   unlock_choice_pending                      -> unlockChoicePending
//   existing_commands_note                     -> existingCommandsNote
//   restore_sources                            -> restoreSources (rows: name, platform, lastSync,
//                                                 count, windows; platform-label -> platform,
//                                                 last-sync-text -> lastSync, record-count -> count,
//                                                 is-windows -> windows)
//   restore_versions                           -> restoreVersions (rows: label, count;
//                                                 record-count -> count)
//   restore_step                               -> restoreStep
//   restore_source_index / _version_index      -> restoreSourceIndex / restoreVersionIndex (-1)
//   restore_source_foreign,
//     restore-other-platform,
//     restore_browse_only                      -> restoreSourceForeign
//   restore_source_note, restore-source-notice,
//     restore_notice                           -> restoreSourceNote
//   restore_version_label, restore_summary     -> restoreVersionLabel
//   restore_needs_identity, restore-ask-mode,
//     restore_mode_offered                     -> restoreNeedsIdentity (starts true)
//   restore_replace_all / restore_takeover     -> restoreReplaceAll / restoreTakeover (start true)
//   local_command_count, restore-local-count   -> localCommandCount
//   device_rows (DeviceItem, DeviceListRow)    -> deviceRows (rows: id, name, platformLabel,
//                                                 lastSyncText, recordCount, joinedDate, isCurrent,
//                                                 isRemoved; platform -> platformLabel,
//                                                 last_sync -> lastSyncText, current -> isCurrent,
//                                                 removed -> isRemoved)
//   devices_loading / devices_loaded           -> devicesLoading / devicesLoaded
//   rename_index / rename_text                 -> renameIndex (-1) / renameText
//   history_rows, history_versions
//     (HistoryRow, HistoryVersionRow)          -> historyRows (rows: device, day, count;
//                                                 device_label -> device, record_count -> count)
//   history_loading / history_loaded           -> historyLoading / historyLoaded
//   identity_verified                          -> identityVerified
//   verify_password / verify_recovery_key      -> verifyPassword / verifyRecoveryKey
//   verify_use_recovery_key,
//     verify_with_recovery_key                 -> verifyUseRecoveryKey
//   new_password / new_password_confirm        -> newPassword / newPasswordConfirm
//   delete_confirm_email                       -> deleteConfirmEmail
//   delete_open, delete_confirm_open           -> deleteOpen
//
//   signals (snake_case in C++, the same names in camelCase here):
//   send_login_code, verify_login_code, login_with_password, request_logout,
//   advance_encryption_setup, update_password_strength, save_recovery_key_file,
//   notify_recovery_key_copied, finish_encryption_setup, unlock_cloud_data, open_restore_page,
//   register_this_computer, sync_now, ask_disable_sync, advance_restore, restore_step_back,
//   select_restore_source(row), set_restore_choice(option), begin_rename_device(row),
//   save_device_name, ask_remove_device(row), ask_delete_device_data(row),
//   restore_history_version(row), verify_identity, change_encryption_password,
//   ask_regenerate_recovery_key, delete_cloud_account, run_confirmed_action,
//   cancel_confirmed_action, open_account_page(page), go_back_from_account_page,
//   dismiss_account_error.
//   confirm_dismissed, confirm_cancelled       -> the overlay's cancel path (raises
//                                                 cancelConfirmedAction)
//   confirm_accepted                           -> the overlay's confirm path (raises
//                                                 runConfirmedAction)
//
//   parts
//   AccountActionButton, ActionButton, OverviewButton, NoticeCloseButton,
//     the page button pattern                  -> AccountActionButton (style primary, secondary
//                                                 (outline), link (plain, ghost, quiet), danger,
//                                                 softDanger; compact for the 28 px size)
//   ConfirmDialogButton                        -> ConfirmDialogButton (its face is an
//                                                 AccountActionButton that busy never dims)
//   AccountNoticeBanner, message area          -> AccountMessageArea
//   ConfirmOverlay, confirmation layer         -> ConfirmOverlay
//   AccountToast, notice layer                 -> AccountToast (+ ToastTimer)
//   AccountBackButton                          -> the header's AccountActionButton account.back
//   SignedInBar, signed-in strip               -> AccountSignedInBar
//   PageColumnFiller, spacer, vertical filler  -> AccountColumnFiller
//   AccountOverviewPage, OverviewPage          -> OverviewPage
//   LoadingIndicator                           -> LoadingNotice (text -> message)
//   StepIndicator                              -> StepBar (step_labels -> stepLabels,
//                                                 current_step -> currentStep)
MurvaleWindow {
    id: window

    // The account state, for the adapter and the pages (a page's `account`).
    readonly property Item account: root

    // The window's close button; the window never closes by itself.
    signal closeRequested()

    title: "Murvale · 账户与同步"
    minimumWidth: 640
    minimumHeight: 480
    width: 760
    height: 560
    visible: false

    onClosing: (close) => {
        close.accepted = false
        window.closeRequested()
    }

    // The root of the account window's state and content. Its properties and signals are the
    // window's: the adapter reads and writes them here, and every page gets this item as
    // `account`.
    Item {
        id: root
        objectName: "account.root"
        anchors.fill: parent


        // ---- window-wide ------------------------------------------------------------------------
        property int page: 0
        property bool busy: false
        property string accountEmail: ""
        property string accountInitial: ""
        property string statusText: ""
        property int statusTone: 0
        property bool syncPausedHere: false
        // Raised by the window's redraw hook; drives MurvaleWindow's RepaintNudge.
        property alias repaintTick: window.repaintTick
        readonly property string pageTitle: root.titleFor(page, regeneratingKey)

        // ---- message area (present while messageTitle is not empty) ------------------------------
        property string messageTitle: ""
        property string messageDetail: ""
        property int messageKind: 1

        // ---- toast: 2600 ms after its last show or change, in 100 ms ticks -----------------------
        property alias noticeText: toastTimer.text
        property alias noticeShown: toastTimer.shown
        property alias noticeRemaining: toastTimer.remainingMs

        // ---- confirmation overlay ---------------------------------------------------------------
        property bool confirmShown: false
        property string confirmTitle: ""
        property string confirmBody: ""
        property string confirmButtonText: ""
        property int confirmTone: 3
        property int confirmFocus: -1

        // ---- sign-in page -----------------------------------------------------------------------
        property string loginEmail: ""
        property string loginCode: ""
        property string loginPassword: ""
        property bool passwordLoginMode: false
        property bool codeSent: false
        property string codeSentEmail: ""
        readonly property bool codeSentMatches: codeSentEmail === loginEmail
        property int resendSeconds: 0

        // ---- setup page -------------------------------------------------------------------------
        property string deviceName: ""
        property string setupPassword: ""
        property string setupPasswordConfirm: ""
        property string passwordStrengthText: ""
        property int passwordStrengthTone: 0
        property int setupStep: 0
        property bool regeneratingKey: false
        property string recoveryKey: ""
        property string confirmGroupNumbers: ""
        property string confirmGroup1: ""
        property string confirmGroup2: ""
        property string confirmGroup3: ""
        property string confirmGroup4: ""

        // ---- unlock page ------------------------------------------------------------------------
        property string unlockPassword: ""
        property string unlockRecoveryKey: ""
        property bool unlockUseRecoveryKey: false
        property bool unlockChoicePending: false
        property string existingCommandsNote: ""

        // ---- restore page -----------------------------------------------------------------------
        // List models set by the adapter; null until the controller gives rows.
        property var restoreSources: null
        property var restoreVersions: null
        property int restoreStep: 0
        property int restoreSourceIndex: -1
        property int restoreVersionIndex: -1
        property bool restoreSourceForeign: false
        property string restoreSourceNote: ""
        property string restoreVersionLabel: ""
        property bool restoreNeedsIdentity: true
        property bool restoreReplaceAll: true
        property bool restoreTakeover: true
        property int localCommandCount: 0

        // ---- devices page -----------------------------------------------------------------------
        property var deviceRows: null
        property bool devicesLoading: false
        property bool devicesLoaded: false
        property int renameIndex: -1
        property string renameText: ""

        // ---- history page -----------------------------------------------------------------------
        property var historyRows: null
        property bool historyLoading: false
        property bool historyLoaded: false

        // ---- security page ----------------------------------------------------------------------
        property bool identityVerified: false
        property string verifyPassword: ""
        property string verifyRecoveryKey: ""
        property bool verifyUseRecoveryKey: false
        property string newPassword: ""
        property string newPasswordConfirm: ""
        property string deleteConfirmEmail: ""
        property bool deleteOpen: false

        // ---- the page files ---------------------------------------------------------------------
        // Per page number, true when its file is in the program; the adapter fills it once.
        property var pageAvailable: []
        readonly property var pageFiles: ["SignInPage.qml", "SetupPage.qml", "UnlockPage.qml", "OverviewPage.qml",
                                          "RestorePage.qml", "DevicesPage.qml", "HistoryPage.qml", "SecurityPage.qml"]
        // The page item on show, or null (no page for this number, or its file is missing).
        readonly property Item pageItem: pageLoader.item
        readonly property bool subPage: page >= 4 && page <= 7

        // ---- signals ----------------------------------------------------------------------------
        signal sendLoginCode()
        signal verifyLoginCode()
        signal loginWithPassword()
        signal requestLogout()
        signal advanceEncryptionSetup()
        signal updatePasswordStrength()
        signal saveRecoveryKeyFile()
        signal notifyRecoveryKeyCopied()
        signal finishEncryptionSetup()
        signal unlockCloudData()
        signal openRestorePage()
        signal registerThisComputer()
        signal syncNow()
        signal askDisableSync()
        signal advanceRestore()
        signal restoreStepBack()
        signal selectRestoreSource(int row)
        signal setRestoreChoice(int option)
        signal beginRenameDevice(int row)
        signal saveDeviceName()
        signal askRemoveDevice(int row)
        signal askDeleteDeviceData(int row)
        signal restoreHistoryVersion(int row)
        signal verifyIdentity()
        signal changeEncryptionPassword()
        signal askRegenerateRecoveryKey()
        signal deleteCloudAccount()
        signal runConfirmedAction()
        signal cancelConfirmedAction()
        signal openAccountPage(int page)
        signal goBackFromAccountPage()
        signal dismissAccountError()

        function titleFor(p, regenerating) {
            switch (p) {
            case 0: return "登录"
            case 1: return regenerating ? "重新生成恢复密钥" : "开通加密同步"
            case 2: return "解锁云端数据"
            case 3: return "账户与同步"
            case 4: return "从云端恢复"
            case 5: return "设备"
            case 6: return "历史版本"
            default: return "安全"
            }
        }

        // The overlay's two answers: hidden first, so that a handler opening a new question keeps the
        // overlay up with its new texts.
        function confirmCancelled() {
            confirmShown = false
            cancelConfirmedAction()
        }
        function confirmAccepted() {
            confirmShown = false
            runConfirmedAction()
        }

        function loadPage() {
            const file = page >= 0 && page < pageFiles.length && pageAvailable[page] === true ? pageFiles[page] : ""
            // Always through setSource, also for the same file: a page is rebuilt on every switch.
            if (file === "") pageLoader.setSource("")
            else pageLoader.setSource(Qt.resolvedUrl(file), { "account": root })
        }


        onPageChanged: loadPage()
        onPageAvailableChanged: loadPage()
        onSetupPasswordChanged: updatePasswordStrength()

        ToastTimer {
            id: toastTimer
        }

        // ---- the page column --------------------------------------------------------------------
        ColumnLayout {
            id: column
            objectName: "account.column"
            x: 20
            y: 20
            width: root.width - 40
            height: root.height - 40
            spacing: 12

            AccountHeader {
                id: header
                account: root
                Layout.fillWidth: true
                Layout.preferredHeight: Theme.controlHeight
                Layout.minimumHeight: Theme.controlHeight
                Layout.maximumHeight: Theme.controlHeight
            }

            Loader {
                id: messageLoader
                active: root.messageTitle !== ""
                visible: active
                Layout.fillWidth: true
                Layout.preferredHeight: item ? item.implicitHeight : 0
                sourceComponent: AccountMessageArea {
                    account: root
                }
            }

            Loader {
                id: pageLoader
                objectName: "account.pageArea"
                visible: item !== null
                Layout.fillWidth: true
                // The four sub-pages fill the height themselves; the others keep their own height.
                Layout.fillHeight: root.subPage
                Layout.preferredHeight: item ? (root.subPage ? -1 : item.implicitHeight) : 0
                Layout.minimumHeight: item && root.page === 7 ? 50 : 0
            }

            Loader {
                id: fillerLoader
                active: !root.subPage
                visible: active
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredHeight: 0
                sourceComponent: AccountColumnFiller {}
            }
        }

        // ---- above everything -------------------------------------------------------------------
        ConfirmOverlay {
            id: overlay
            account: root
            anchors.fill: parent
        }

        AccountToast {
            account: root
            x: root.width - 340
            y: root.height - 60
        }
    }
}
