#pragma once
// The account and sync window's controller: its context, its window slot, the one-call runner
// that every account action goes through, the outcome helpers and the page state machine. The
// window is reached only through AccountView. Everything here runs on the UI thread unless it
// says otherwise; the background work itself is in account_calls.h.
//
// The actions are free functions of the window; each file of this folder adds the handlers of
// one page: sign-in and sign-out (account_signin.cpp), unlock (account_unlock.cpp), encryption
// setup (account_setup.cpp), registration (account_register.cpp); devices, history, restore,
// security and the confirmed actions in their own files.

#include "account/account_calls.h"
#include "account/account_view.h"

#include "murvale/platform/thread.h"
#include "services/dialog_client.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

class QWindow;

namespace murvale::app {
struct SyncStatusSnapshot;
}

namespace murvale::app::account {

inline constexpr std::string_view kAccountThreadName = "murvale-account";

// ---- What the composition root installs ----------------------------------------------------------

struct AccountEnvironment {
    // Builds a new, hidden window; the toolkit's error when it cannot.
    AccountViewFactory make_window;
    // Sets the window's scheme now and keeps it following later theme changes.
    std::function<void(AccountView&)> follow_theme;
    // The shared per-window event hook (the repaint nudge).
    std::function<void(AccountView&)> install_event_hook;
    // Placement: false only while the native window does not exist yet.
    std::function<bool(QWindow*, bool centre)> fit_window;
    std::function<void(QWindow*)> bring_to_front;
    // The save pick of the recovery key file (owner, title, default path, filter).
    std::function<Result<PendingPick>(QWindow*, std::string_view, std::string_view, std::string_view)> choose_save_file;
    // The secret clipboard: a copy the clipboard histories are told not to keep (the failure's
    // sentence when it did not take), and its clearing.
    std::function<Status(const QString&)> copy_secret;
    std::function<void()> clear_secret_clipboard;
    // Starts one detached thread; false when it cannot. Empty: a std::thread.
    std::function<bool(std::function<void()>)> start_thread;
};

// Installed once by start-up (tests install their own); nothing opens without one.
void set_account_environment(std::shared_ptr<const AccountEnvironment> env);
std::shared_ptr<const AccountEnvironment> account_environment();

// ---- The context and window slots -------------------------------------------------------------

// Start-up's call, after the runtime data service is open. Replaces an earlier context.
void set_account_context(AccountContext context);
// A clone of the installed context, or none.
std::optional<AccountContext> account_context();

// The one account window. The slot holds the entry; a result carries a weak reference to it, so
// a result for a released window finds nothing and is dropped.
struct AccountWindowEntry {
    std::unique_ptr<AccountView> view;
};
using AccountWindowToken = std::weak_ptr<AccountWindowEntry>;
AccountView* current_account_window();
// The token of `window` when it is the one in the slot; an empty token otherwise.
AccountWindowToken account_window_token(const AccountView& window);

// ---- Opening, closing, releasing --------------------------------------------------------------

void open_account_window();
void wire_account_window_callbacks(AccountView& window);
void handle_account_window_close(AccountView& window);
void release_account_window();
// For tests and the end of the program: drops the window and every UI-thread slot at once.
void forget_account_window_for_tests();

// ---- Background calls (Part of every action) -------------------------------------------------

namespace detail {
// Runs `body` on a new detached thread named murvale-account; false when it cannot start.
bool start_account_thread(std::function<void()> body);
// Posts `job` to the UI thread; dropped when no event loop takes it.
void post_account_result(std::function<void()> job);
// Changes only when the window slots are forgotten: an outcome of before is dropped.
std::uint64_t outcome_generation();
}  // namespace detail

// The start sequence: refused while busy; else busy, the message hidden, and `job` on its own
// thread. The result comes back to `on_result` on the UI thread while the window still exists.
template <class R>
void spawn_account_call(AccountView& window, std::function<R()> job, std::function<void(AccountView&, R)> on_result);
// The same, but `on_result` also runs (with a null window) when the window is gone: for results
// whose effects outside the window (the status line, the tray) must be applied anyway.
template <class R>
void spawn_account_call_always(AccountView& window, std::function<R()> job,
                               std::function<void(AccountView*, R)> on_result);

// An action's outcome (what the user asked for is done or failed): shown in the account window.
// A window closed or closing meanwhile is opened again; the outcome waits for its status read, and
// for any call it runs.
void show_in_account_window(std::function<void(AccountView&)> outcome);

// The start sequence of an action whose result must reach the user: like spawn_account_call, but
// a result for a window that is gone or hidden is shown in the window opened again. `on_gone`, when
// given, runs at once in that case (the status line, the tray).
template <class R>
void spawn_account_action(AccountView& window, std::function<R()> job, std::function<void(AccountView&, R)> on_result,
                          std::function<void(const R&)> on_gone = nullptr);

// ---- Outcomes --------------------------------------------------------------------------------

void show_account_error(AccountView& window, std::string_view title, std::string_view detail);
void show_account_info(AccountView& window, std::string_view title, std::string_view detail);
void show_account_notice(AccountView& window, std::string_view text);

QString qs(std::string_view text);
std::string utf8(const QString& text);

// ---- Status and pages ------------------------------------------------------------------------

void apply_initial_status(AccountView& window, InitialStatus result);
void apply_account_status(AccountView& window, const AccountStatus& status);
// The snapshot, tray and status lines from a status; also used when the window is gone.
void apply_status_to_snapshot(const AccountStatus& status);
void reset_account_inputs(AccountView& window);
void clear_account_secret_inputs(AccountView& window);
// The window's own status line from a snapshot (the sync host's hook).
void refresh_account_window_status(const SyncStatusSnapshot& snapshot);

// ---- Navigation and the small callbacks -----------------------------------------------------

void go_back_from_account_page(AccountView& window);
void dismiss_account_error(AccountView& window);
void open_account_page(AccountView& window, int page);
void update_password_strength(AccountView& window);
void notify_recovery_key_copied(AccountView& window);
void set_restore_choice(AccountView& window, int row);
void cancel_confirmed_action(AccountView& window);

// ---- The confirmation dialog ----------------------------------------------------------------

struct ConfirmAction {
    enum class Kind { RemoveDevice, DeleteDeviceData, DisableSync, RegenerateRecoveryKey, Logout };
    Kind kind = Kind::Logout;
    std::string device_id;    // RemoveDevice
    std::string device_name;  // RemoveDevice, DeleteDeviceData
    bool this_computer = false;  // RemoveDevice
    std::string space_id;     // DeleteDeviceData
};
// Fills the dialog, records the action (replacing a waiting one) and shows it.
void show_confirm_dialog(AccountView& window, ConfirmAction action, int tone, std::string_view title,
                         std::string_view body, std::string_view button);
std::optional<ConfirmAction>& pending_confirm_action();

// ---- Sign-in and sign-out -------------------------------------------------------------------

void send_login_code(AccountView& window);
void verify_login_code(AccountView& window);
void login_with_password(AccountView& window);
void request_logout(AccountView& window);
void logout_account(AccountView& window);
void tick_resend_countdown(const AccountWindowToken& token);
void reset_device_and_history_views(AccountView& window);
// After every way of signing out (sign-out, this computer removed, the account deleted), window
// or not: the snapshot back to its empty state, then the tray, the main status line and the
// window's; and a copied recovery key taken off the clipboard.
void reset_after_sign_out();

// ---- Unlock ---------------------------------------------------------------------------------

void unlock_cloud_data(AccountView& window);

// ---- Encryption setup and the recovery key ---------------------------------------------------

// The key waiting for its confirmation. It belongs to the controller, not to the window: a window
// closed before the key was confirmed comes back to it.
struct PendingRecoveryKey {
    std::string key;
    std::array<std::size_t, 4> groups{};
    bool regenerating = false;
    int step = 1;  // 1 shown, 2 groups asked
};
std::optional<PendingRecoveryKey>& pending_recovery_key();
// The window shows the pending key again (a newly built window, or a status read meanwhile).
void restore_pending_key_step(AccountView& window);

void advance_encryption_setup(AccountView& window);
void save_recovery_key_file(AccountView& window);
void finish_encryption_setup(AccountView& window);
void show_recovery_key_step(AccountView& window, const std::string& key);
// The security page's confirmed new key: the call and its result.
void start_new_recovery_key(AccountView& window);
void apply_new_recovery_key(AccountView& window, SyncOutcome<std::string> result);
// Four bytes from the clock through the process's seeded hash.
std::array<std::uint8_t, 4> recovery_group_random_bytes();

// ---- Registration and sync ------------------------------------------------------------------

void register_this_computer(AccountView& window);
void sync_now(AccountView& window);
void apply_sync_enabled(AccountView& window, const std::string& device_name);
void show_registration_error(AccountView& window, std::string_view title, const SyncError& error);
void apply_restore_sync_start(AccountView& window, SyncTurnedOn result);

// ---- The other pages' handlers (devices, history, restore, security, confirmed actions) --------

void open_restore_page(AccountView& window);
void ask_disable_sync(AccountView& window);
void advance_restore(AccountView& window);
void restore_step_back(AccountView& window);
void select_restore_source(AccountView& window, int row);
void open_devices_page(AccountView& window, bool oldest_sync_first);
void begin_rename_device(AccountView& window, int row);
void save_device_name(AccountView& window);
void ask_remove_device(AccountView& window, int row);
void ask_delete_device_data(AccountView& window, int row);
// The history page's load, started when the page opens and no call runs.
void start_history_load(AccountView& window);
void restore_history_version(AccountView& window, int row);
void verify_identity(AccountView& window);
void change_encryption_password(AccountView& window);
void ask_regenerate_recovery_key(AccountView& window);
void delete_cloud_account(AccountView& window);
void run_confirmed_action(AccountView& window);
// Empties what the devices and history pages keep on the UI thread.
void clear_device_and_version_caches();

// ---- Template definitions --------------------------------------------------------------------

template <class R>
void spawn_account_call_always(AccountView& window, std::function<R()> job,
                               std::function<void(AccountView*, R)> on_result) {
    if (window.busy()) return;
    AccountWindowToken token = account_window_token(window);
    window.set_busy(true);
    window.set_message_title(QString());
    auto body = [token, job = std::move(job), on_result = std::move(on_result)]() mutable {
        auto result = std::make_shared<R>(job());
        // The job's inputs (passwords among them) go with the thread, not with the result.
        job = nullptr;
        detail::post_account_result([token, result, on_result] {
            auto entry = token.lock();
            on_result(entry ? entry->view.get() : nullptr, std::move(*result));
        });
    };
    if (!detail::start_account_thread(std::move(body))) {
        window.set_busy(false);
        show_account_error(window, "操作没能开始", "无法启动后台任务，请稍后再试。");
    }
}

template <class R>
void spawn_account_call(AccountView& window, std::function<R()> job, std::function<void(AccountView&, R)> on_result) {
    spawn_account_call_always<R>(window, std::move(job), [on_result = std::move(on_result)](AccountView* w, R r) {
        if (w) on_result(*w, std::move(r));
    });
}

bool account_window_shown(const AccountView& window);

template <class R>
void spawn_account_action(AccountView& window, std::function<R()> job, std::function<void(AccountView&, R)> on_result,
                          std::function<void(const R&)> on_gone) {
    spawn_account_call_always<R>(
        window, std::move(job),
        [on_result = std::move(on_result), on_gone = std::move(on_gone),
         generation = detail::outcome_generation()](AccountView* w, R r) {
            if (generation != detail::outcome_generation()) return;
            if (w && account_window_shown(*w)) {
                on_result(*w, std::move(r));
                return;
            }
            // Closed before the result came: the call that held it is over.
            if (w) w->set_busy(false);
            if (on_gone) on_gone(r);
            auto held = std::make_shared<R>(std::move(r));
            show_in_account_window([on_result, held](AccountView& shown) { on_result(shown, std::move(*held)); });
        });
}

}  // namespace murvale::app::account
