#pragma once
// The account and sync window as its controller sees it. The window itself is AccountWindow.qml
// with its pages in ui/account/; its adapter (account_window.h) implements this interface, and the
// controller's tests implement it with a recording fake. The controller talks to the window through
// nothing else. UI thread only.
//
// - Properties: one getter and one setter each, listed once in MURVALE_ACCOUNT_PROPERTIES below
//   (C++ name, QML name, type, start value); an implementation may expand the same list. A setter
//   changes nothing (and emits nothing) when the value is already there. Everything that must
//   survive a page switch lives here: a page is rebuilt from these values whenever it is shown.
// - Two values are bindings of the window (MURVALE_ACCOUNT_BINDINGS): read only.
// - Callbacks: one installer (on_...) and one invoker (invoke_...) each, kept in this base class so
//   that the adapter and the fake behave alike. The window's elements raise them through the
//   invokers; installing a handler replaces the previous one; a callback without a handler does
//   nothing. The window itself raises update_password_strength whenever setup_password changes,
//   also when the controller empties it (a fake should do the same).
// - Row lists: an immutable list shared by pointer. Setting the very same list again changes
//   nothing; any other list (null means empty) replaces the held one and every page reading it
//   follows.
// - The toast: to show a text, set notice_shown false, notice_text, then notice_shown true; the
//   window counts notice_remaining down from 2600 ms in 100 ms ticks and clears notice_shown.
// - The confirmation overlay: fill confirm_title/body/button_text/tone, then confirm_shown true.
//   The overlay clears confirm_shown itself before it raises run_confirmed_action or
//   cancel_confirmed_action (once per answer; Escape counts as cancel).
//
// Pages (`page`): 0 sign-in, 1 setup, 2 unlock, 3 overview, 4 restore, 5 devices, 6 history,
// 7 security. Tones (`*_tone`, `*_kind`): 0 neutral, 1 information, 2 success, 3 warning,
// 4 danger, 5 accent; other values are drawn neutral.

#include "murvale/core/result.h"
#include "ui/window_view.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace murvale::app {

// One row of device_rows (the devices page), in display order: this computer first.
struct DeviceItem {
    QString id;              // the device id
    QString name;
    QString platform_label;  // "Windows", "macOS" or the platform id unchanged
    QString last_sync_text;  // "还没有同步" or "最后同步 " + age
    int record_count = 0;    // capped at 2147483647
    QString joined_date;     // YYYY-MM-DD
    bool is_current = false;  // this computer
    bool is_removed = false;
    friend bool operator==(const DeviceItem&, const DeviceItem&) = default;
};

// One row of history_rows (the history page): one daily snapshot of one device.
struct HistoryRow {
    QString device;  // the device's name
    QString day;     // the snapshot's day as the cloud names it
    int count = 0;   // commands in the snapshot, capped at 2147483647
    friend bool operator==(const HistoryRow&, const HistoryRow&) = default;
};

// One row of restore_sources (the restore page, step 0).
struct RestoreSourceRow {
    QString name;       // the device name; this computer's with "（本机）" after it
    QString platform;   // "Windows", "macOS" or the platform id unchanged; may be empty
    QString last_sync;  // "还没有同步" or "最后同步 " + age
    int count = 0;      // commands the device holds in the cloud
    bool windows = false;  // the platform id is exactly "windows"
    friend bool operator==(const RestoreSourceRow&, const RestoreSourceRow&) = default;
};

// One row of restore_versions (the restore page, step 1): the live state first, then the days.
struct VersionRow {
    QString label;   // "最新状态" or "3 月 5 日"
    int count = -1;  // commands in that version; -1 when unknown
    friend bool operator==(const VersionRow&, const VersionRow&) = default;
};

using DeviceRows = std::shared_ptr<const std::vector<DeviceItem>>;
using HistoryRows = std::shared_ptr<const std::vector<HistoryRow>>;
using RestoreSourceRows = std::shared_ptr<const std::vector<RestoreSourceRow>>;
using VersionRows = std::shared_ptr<const std::vector<VersionRow>>;

// X(type, C++ name, "QML name", start value). Grouped by the page that uses them.
#define MURVALE_ACCOUNT_PROPERTIES(X)                                              \
    /* window */                                                                    \
    X(int, page, "page", 0)                                                         \
    X(bool, busy, "busy", false)                                                    \
    X(QString, account_email, "accountEmail", QString())                            \
    X(QString, account_initial, "accountInitial", QString())                        \
    X(QString, status_text, "statusText", QString())                                \
    X(int, status_tone, "statusTone", 0)                                            \
    X(bool, sync_paused_here, "syncPausedHere", false)                              \
    X(int, repaint_tick, "repaintTick", 0)                                          \
    /* message area: shown while message_title is not empty */                     \
    X(QString, message_title, "messageTitle", QString())                            \
    X(QString, message_detail, "messageDetail", QString())                          \
    X(int, message_kind, "messageKind", 1)                                          \
    /* toast */                                                                     \
    X(QString, notice_text, "noticeText", QString())                                \
    X(bool, notice_shown, "noticeShown", false)                                     \
    X(qint64, notice_remaining, "noticeRemaining", 0)                               \
    /* confirmation overlay; confirm_focus: -1 none, 0 cancel, 1 confirm */         \
    X(bool, confirm_shown, "confirmShown", false)                                   \
    X(QString, confirm_title, "confirmTitle", QString())                            \
    X(QString, confirm_body, "confirmBody", QString())                              \
    X(QString, confirm_button_text, "confirmButtonText", QString())                 \
    X(int, confirm_tone, "confirmTone", 3)                                          \
    X(int, confirm_focus, "confirmFocus", -1)                                       \
    /* sign-in page */                                                              \
    X(QString, login_email, "loginEmail", QString())                                \
    X(QString, login_code, "loginCode", QString())                                  \
    X(QString, login_password, "loginPassword", QString())                          \
    X(bool, password_login_mode, "passwordLoginMode", false)                        \
    X(bool, code_sent, "codeSent", false)                                           \
    X(QString, code_sent_email, "codeSentEmail", QString())                         \
    X(int, resend_seconds, "resendSeconds", 0)                                      \
    /* setup page */                                                                \
    X(QString, device_name, "deviceName", QString())                                \
    X(QString, setup_password, "setupPassword", QString())                          \
    X(QString, setup_password_confirm, "setupPasswordConfirm", QString())           \
    X(QString, password_strength_text, "passwordStrengthText", QString())           \
    X(int, password_strength_tone, "passwordStrengthTone", 0)                       \
    X(int, setup_step, "setupStep", 0)                                              \
    X(bool, regenerating_key, "regeneratingKey", false)                             \
    X(QString, recovery_key, "recoveryKey", QString())                              \
    X(QString, confirm_group_numbers, "confirmGroupNumbers", QString())             \
    X(QString, confirm_group_1, "confirmGroup1", QString())                         \
    X(QString, confirm_group_2, "confirmGroup2", QString())                         \
    X(QString, confirm_group_3, "confirmGroup3", QString())                         \
    X(QString, confirm_group_4, "confirmGroup4", QString())                         \
    /* unlock page */                                                               \
    X(QString, unlock_password, "unlockPassword", QString())                        \
    X(QString, unlock_recovery_key, "unlockRecoveryKey", QString())                 \
    X(bool, unlock_use_recovery_key, "unlockUseRecoveryKey", false)                 \
    X(bool, unlock_choice_pending, "unlockChoicePending", false)                    \
    X(QString, existing_commands_note, "existingCommandsNote", QString())           \
    /* restore page (the two row lists are below) */                                \
    X(int, restore_step, "restoreStep", 0)                                          \
    X(int, restore_source_index, "restoreSourceIndex", -1)                          \
    X(int, restore_version_index, "restoreVersionIndex", -1)                        \
    X(bool, restore_source_foreign, "restoreSourceForeign", false)                  \
    X(QString, restore_source_note, "restoreSourceNote", QString())                 \
    X(QString, restore_version_label, "restoreVersionLabel", QString())             \
    X(bool, restore_needs_identity, "restoreNeedsIdentity", true)                   \
    X(bool, restore_replace_all, "restoreReplaceAll", true)                         \
    X(bool, restore_takeover, "restoreTakeover", true)                              \
    X(int, local_command_count, "localCommandCount", 0)                             \
    /* true while the restore page's device list is being read */                  \
    X(bool, restore_sources_loading, "restoreSourcesLoading", false)                \
    /* devices page (rows below) */                                                 \
    X(bool, devices_loading, "devicesLoading", false)                               \
    X(bool, devices_loaded, "devicesLoaded", false)                                 \
    X(int, rename_index, "renameIndex", -1)                                         \
    X(QString, rename_text, "renameText", QString())                                \
    /* history page (rows below) */                                                 \
    X(bool, history_loading, "historyLoading", false)                               \
    X(bool, history_loaded, "historyLoaded", false)                                 \
    /* security page */                                                             \
    X(bool, identity_verified, "identityVerified", false)                           \
    X(QString, verify_password, "verifyPassword", QString())                        \
    X(QString, verify_recovery_key, "verifyRecoveryKey", QString())                 \
    X(bool, verify_use_recovery_key, "verifyUseRecoveryKey", false)                 \
    X(QString, new_password, "newPassword", QString())                              \
    X(QString, new_password_confirm, "newPasswordConfirm", QString())               \
    X(QString, delete_confirm_email, "deleteConfirmEmail", QString())               \
    X(bool, delete_open, "deleteOpen", false)

// Bindings of the window, read only: X(type, C++ name, "QML name").
// page_title: from page and regenerating_key; code_sent_matches: code_sent_email == login_email.
#define MURVALE_ACCOUNT_BINDINGS(X)            \
    X(QString, page_title, "pageTitle")        \
    X(bool, code_sent_matches, "codeSentMatches")

// Callbacks without an argument: X(C++ name, "QML signal").
#define MURVALE_ACCOUNT_CALLBACKS(X)                              \
    X(send_login_code, "sendLoginCode")                           \
    X(verify_login_code, "verifyLoginCode")                       \
    X(login_with_password, "loginWithPassword")                   \
    X(request_logout, "requestLogout")                            \
    X(advance_encryption_setup, "advanceEncryptionSetup")         \
    X(update_password_strength, "updatePasswordStrength")         \
    X(save_recovery_key_file, "saveRecoveryKeyFile")              \
    X(notify_recovery_key_copied, "notifyRecoveryKeyCopied")      \
    X(finish_encryption_setup, "finishEncryptionSetup")           \
    X(unlock_cloud_data, "unlockCloudData")                       \
    X(open_restore_page, "openRestorePage")                       \
    X(register_this_computer, "registerThisComputer")             \
    X(sync_now, "syncNow")                                        \
    X(ask_disable_sync, "askDisableSync")                         \
    X(advance_restore, "advanceRestore")                          \
    X(restore_step_back, "restoreStepBack")                       \
    X(save_device_name, "saveDeviceName")                         \
    X(verify_identity, "verifyIdentity")                          \
    X(change_encryption_password, "changeEncryptionPassword")     \
    X(ask_regenerate_recovery_key, "askRegenerateRecoveryKey")    \
    X(delete_cloud_account, "deleteCloudAccount")                 \
    X(run_confirmed_action, "runConfirmedAction")                 \
    X(cancel_confirmed_action, "cancelConfirmedAction")           \
    X(go_back_from_account_page, "goBackFromAccountPage")         \
    X(dismiss_account_error, "dismissAccountError")

// Callbacks with one int (a row index, a choice or a page): X(C++ name, "QML signal", argument).
#define MURVALE_ACCOUNT_INT_CALLBACKS(X)                          \
    X(select_restore_source, "selectRestoreSource", row)          \
    X(set_restore_choice, "setRestoreChoice", option)             \
    X(begin_rename_device, "beginRenameDevice", row)              \
    X(ask_remove_device, "askRemoveDevice", row)                  \
    X(ask_delete_device_data, "askDeleteDeviceData", row)         \
    X(restore_history_version, "restoreHistoryVersion", row)      \
    X(open_account_page, "openAccountPage", page)

// The window operations are WindowView's: its toolkit window is also the owner of the recovery
// key's save dialog, never null while the window exists (a fake may answer null).
class AccountView : public QObject, public WindowView {
    Q_OBJECT

public:
    using QObject::QObject;
    ~AccountView() override = default;

    // --- properties ----------------------------------------------------------------------------

#define MURVALE_ACCOUNT_DECLARE(Type, name, qml, start) \
    virtual Type name() const = 0;                      \
    virtual void set_##name(const Type& value) = 0;
    MURVALE_ACCOUNT_PROPERTIES(MURVALE_ACCOUNT_DECLARE)
#undef MURVALE_ACCOUNT_DECLARE

#define MURVALE_ACCOUNT_DECLARE_BINDING(Type, name, qml) virtual Type name() const = 0;
    MURVALE_ACCOUNT_BINDINGS(MURVALE_ACCOUNT_DECLARE_BINDING)
#undef MURVALE_ACCOUNT_DECLARE_BINDING

    // --- row lists -----------------------------------------------------------------------------

    virtual void set_account_devices_model(DeviceRows rows) = 0;
    virtual DeviceRows account_devices_model() const = 0;
    virtual void set_account_history_model(HistoryRows rows) = 0;
    virtual HistoryRows account_history_model() const = 0;
    virtual void set_account_restore_sources_model(RestoreSourceRows rows) = 0;
    virtual RestoreSourceRows account_restore_sources_model() const = 0;
    virtual void set_account_restore_versions_model(VersionRows rows) = 0;
    virtual VersionRows account_restore_versions_model() const = 0;

    // --- callbacks -----------------------------------------------------------------------------

#define MURVALE_ACCOUNT_CALLBACK(name, qml) MURVALE_VIEW_CALLBACK(name, void())
    MURVALE_ACCOUNT_CALLBACKS(MURVALE_ACCOUNT_CALLBACK)
#undef MURVALE_ACCOUNT_CALLBACK
#define MURVALE_ACCOUNT_INT_CALLBACK(name, qml, arg) MURVALE_VIEW_CALLBACK(name, void(int arg))
    MURVALE_ACCOUNT_INT_CALLBACKS(MURVALE_ACCOUNT_INT_CALLBACK)
#undef MURVALE_ACCOUNT_INT_CALLBACK

    // No element raises it: the adapter raises it for the toolkit window's close request and
    // refuses the close itself; the controller decides (it releases the window).
    MURVALE_VIEW_CALLBACK(close_requested, void())
};

// Builds a new account window, hidden, with every property at its start value; the toolkit's
// error when it cannot. The composition root installs the one that builds AccountWindow.qml.
using AccountViewFactory = std::function<Result<std::unique_ptr<AccountView>>()>;

}  // namespace murvale::app
