/*
 * Keeps the one account window and moves it through its pages. An opening builds or shows the
 * window, then reads the account's status on a worker thread; the result comes back through the
 * event loop and is turned into a page number, with a status snapshot for the tray and status
 * lines. Slots kept per thread hold the environment, the context, the window, a waiting
 * confirmation and an unconfirmed recovery key, so they must be set and read on the UI thread.
 * Outcomes that must reach the user reopen a closed window and wait until it is idle.
 */
#include "account/account_controller.h"
#include "account/account_key_file.h"
#include "account/secret_clipboard.h"

#include "murvale/sync_host/account_texts.h"
#include "shell/tray.h"
#include "sync/sync_status.h"

#include <QTimer>
#include <QWindow>

#include <system_error>

namespace murvale::app::account {

namespace {

// Bounds the timer tries in schedule_fit_retry, which counts from 1 and goes on while attempt <=
// 9: tries 1 to 10 can run, after the direct one in open_account_window.
constexpr int kMaxFitRetries = 9;

// The key and the confirmation sit beside the window entry, not in it, so releasing the window
// leaves them alone. Only forget_account_window_for_tests clears all three together.
struct ControllerState {
    std::shared_ptr<const AccountEnvironment> env;
    std::optional<AccountContext> context;
    std::shared_ptr<AccountWindowEntry> window;
    std::optional<ConfirmAction> confirm;
    std::optional<PendingRecoveryKey> pending_key;
    // Outcomes waiting for a window belong to this generation; forgetting the window starts another.
    std::uint64_t outcome_generation = 0;
};

// One instance per thread: a worker that calls this, or an accessor built on it, gets its own
// empty state. What a job needs must therefore be captured before its thread starts.
ControllerState& state() {
    thread_local ControllerState s;
    return s;
}

// Tries the placement again on the next turn of the event loop, for a native window that does not
// exist yet. The weak pointer ends the chain when the view is destroyed between two tries.
void schedule_fit_retry(QPointer<AccountView> weak, bool centre, int attempt) {
    QTimer::singleShot(0, QCoreApplication::instance(), [weak, centre, attempt] {
        if (!weak) return;
        auto env = account_environment();
        if (!env || !env->fit_window) return;
        if (!env->fit_window(weak->toolkit_window(), centre) && attempt <= kMaxFitRetries)
            schedule_fit_retry(weak, centre, attempt + 1);
    });
}

// The tones do not follow the order of the levels, so a level cannot be passed on as it is: level
// 3 gives tone 1 and level 4 gives tone 2. A level outside 1 to 4 gives 0.
int tone_for_strength_level(int level) {
    switch (level) {
        case 1: return 4;
        case 2: return 3;
        case 3: return 1;
        case 4: return 2;
        default: return 0;
    }
}

}  // namespace

// ---- Environment and slots -------------------------------------------------------------------

void set_account_environment(std::shared_ptr<const AccountEnvironment> env) { state().env = std::move(env); }
// Hands out shared ownership: a caller that holds the result can go on using it even when another
// environment is set meanwhile.
std::shared_ptr<const AccountEnvironment> account_environment() { return state().env; }

void set_account_context(AccountContext context) { state().context = std::move(context); }
std::optional<AccountContext> account_context() { return state().context; }

// The pointer is borrowed from the slot and null when the slot is empty. Read it again after a
// step that may open or release the window, as deliver_outcome does.
AccountView* current_account_window() { return state().window ? state().window->view.get() : nullptr; }

// The token does not keep the window alive. For a view outside the slot it is empty, so the result
// of a call started there finds no window.
AccountWindowToken account_window_token(const AccountView& window) {
    auto& slot = state().window;
    if (slot && slot->view.get() == &window) return slot;
    return {};
}

// A reference to the slot itself: callers replace or reset the waiting action through it.
std::optional<ConfirmAction>& pending_confirm_action() { return state().confirm; }
std::optional<PendingRecoveryKey>& pending_recovery_key() { return state().pending_key; }

// ---- Threads ---------------------------------------------------------------------------------

namespace detail {

bool start_account_thread(std::function<void()> body) {
    // Mutable, because the body is emptied after its run.
    auto run = [body = std::move(body)]() mutable {
        platform::set_current_thread_name(kAccountThreadName);
        body();
        // Destroys what the body captured here on the worker, as soon as it has run, instead of
        // whenever the thread's starter lets go of the function.
        body = nullptr;
    };
    // Read on the calling thread; inside the new thread the state would be empty.
    auto env = account_environment();
    if (env && env->start_thread) return env->start_thread(std::move(run));
    try {
        std::thread(std::move(run)).detach();
        return true;
    } catch (const std::system_error&) {
        // The system refused a thread. The false lets spawn_account_call_always clear the busy
        // flag and show an error; an exception passing through would leave the window busy.
        return false;
    }
}

std::uint64_t outcome_generation() { return state().outcome_generation; }

// Called from the worker threads. The application object is the receiver, so the job runs on its
// thread, and the queued connection makes it wait for the event loop even when the caller is
// already there.
void post_account_result(std::function<void()> job) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, std::move(job), Qt::QueuedConnection);
}

}  // namespace detail

// ---- Outcomes --------------------------------------------------------------------------------

bool account_window_shown(const AccountView& window) {
    // A view whose native window has not been created yet counts as not shown.
    const QWindow* handle = window.toolkit_window();
    return handle && handle->isVisible();
}

namespace {

// The pause between two looks at a busy window in deliver_outcome.
constexpr int kOutcomeRetryMs = 100;

// One try: the window opened when it is not shown, the outcome once no call runs in it.
// A window that would not show after one opening takes the outcome all the same.
void deliver_outcome(std::function<void(AccountView&)> outcome, bool opened, std::uint64_t generation) {
    // The slots were forgotten after this outcome was queued, so it must not open a window again.
    if (generation != state().outcome_generation) return;
    AccountView* w = current_account_window();
    // A missing window is opened on each try, a hidden one only while `opened` is false. Without
    // that flag a window that refuses to show would be opened again on each retry.
    if (!w || (!opened && !account_window_shown(*w))) {
        open_account_window();
        opened = true;
        w = current_account_window();
        // No window can be made: there is nowhere to show it.
        if (!w) return;
    }
    // Opening usually starts the status read, so a window just opened is often busy here. An
    // outcome shown now could be overwritten by that read's result, which sets page and message
    // itself.
    if (w->busy()) {
        QTimer::singleShot(kOutcomeRetryMs, QCoreApplication::instance(),
                           [outcome = std::move(outcome), opened, generation]() mutable {
                               // `opened` and the first generation travel along, so a retry
                               // neither repeats the opening of a hidden window nor outlives a
                               // forget.
                               deliver_outcome(std::move(outcome), opened, generation);
                           });
        return;
    }
    outcome(*w);
}

}  // namespace

// Takes the generation at the time of the call. An idle, visible window gets the outcome before
// this returns; otherwise it may come later from a timer, so the function must own what it uses.
void show_in_account_window(std::function<void(AccountView&)> outcome) {
    deliver_outcome(std::move(outcome), false, state().outcome_generation);
}

// Passes the length along, so the view needs no terminating null.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
std::string utf8(const QString& text) { return text.toStdString(); }

void show_account_error(AccountView& window, std::string_view title, std::string_view detail) {
    window.set_message_kind(4);
    window.set_message_title(qs(title));
    window.set_message_detail(qs(detail));
}

void show_account_info(AccountView& window, std::string_view title, std::string_view detail) {
    window.set_message_kind(1);
    window.set_message_title(qs(title));
    window.set_message_detail(qs(detail));
}

void show_account_notice(AccountView& window, std::string_view text) {
    // Off and on again, so that a repeated text is shown for its full time.
    window.set_notice_shown(false);
    window.set_notice_text(qs(text));
    window.set_notice_shown(true);
}

// ---- Opening ---------------------------------------------------------------------------------

void open_account_window() {
    auto env = account_environment();
    bool built = false;
    // An existing entry is reused, shown or hidden. Without an environment or a factory nothing is
    // built, and the steps below cope with an empty slot.
    if (!state().window && env && env->make_window) {
        auto made = env->make_window();
        if (made) {
            AccountView& w = **made;
            if (env->follow_theme) env->follow_theme(w);
            if (env->install_event_hook) env->install_event_hook(w);
            wire_account_window_callbacks(w);
            // Filled only after the callbacks are wired. Until then account_window_token gives an
            // empty token for this view, so a call started earlier would lose its result.
            state().window = std::make_shared<AccountWindowEntry>(AccountWindowEntry{std::move(*made)});
            built = true;
            // A key still waiting for its confirmation comes back with the new window.
            if (pending_recovery_key()) restore_pending_key_step(w);
        }
    }
    if (AccountView* w = current_account_window()) {
        if (w->show_window().ok()) {
            QWindow* handle = w->toolkit_window();
            // `built` doubles as the centre flag: a new window is centred, one that was already
            // there is not. The same value goes to the retries.
            if (env && env->fit_window && !env->fit_window(handle, built))
                schedule_fit_retry(QPointer<AccountView>(w), built, 1);
            if (env && env->bring_to_front) env->bring_to_front(handle);
        }
    }
    // The paused restart is lifted so that the next call may start the component again.
    if (auto context = account_context()) {
        context->sync->reset_restart_pause();
        AccountView* w = current_account_window();
        // A call that is already running keeps the window; spawn_account_call would refuse a
        // second one anyway.
        if (!w || w->busy()) return;
        // The job gets its own copy of the context, because the worker cannot read this thread's
        // slot and the context may be replaced while it runs.
        spawn_account_call<InitialStatus>(*w, [c = *context] { return check_account_status_job(c); },
                                          &apply_initial_status);
    }
}

void wire_account_window_callbacks(AccountView& window) {
    // Each binding holds the window weakly: a callback of a released window does nothing.
    QPointer<AccountView> weak(&window);
    // Turns a plain handler into a callback without arguments that checks the window first.
    auto bind = [weak](void (*handler)(AccountView&)) {
        return [weak, handler] {
            if (weak) handler(*weak);
        };
    };
    // The same for callbacks that carry a number, such as a row or a page.
    auto bind_int = [weak](void (*handler)(AccountView&, int)) {
        return [weak, handler](int value) {
            if (weak) handler(*weak, value);
        };
    };
    window.on_send_login_code(bind(&send_login_code));
    window.on_verify_login_code(bind(&verify_login_code));
    window.on_login_with_password(bind(&login_with_password));
    window.on_request_logout(bind(&request_logout));
    window.on_advance_encryption_setup(bind(&advance_encryption_setup));
    window.on_update_password_strength(bind(&update_password_strength));
    window.on_save_recovery_key_file(bind(&save_recovery_key_file));
    window.on_notify_recovery_key_copied(bind(&notify_recovery_key_copied));
    window.on_finish_encryption_setup(bind(&finish_encryption_setup));
    window.on_unlock_cloud_data(bind(&unlock_cloud_data));
    window.on_open_restore_page(bind(&open_restore_page));
    window.on_register_this_computer(bind(&register_this_computer));
    window.on_sync_now(bind(&sync_now));
    window.on_ask_disable_sync(bind(&ask_disable_sync));
    window.on_advance_restore(bind(&advance_restore));
    window.on_restore_step_back(bind(&restore_step_back));
    window.on_select_restore_source(bind_int(&select_restore_source));
    window.on_set_restore_choice(bind_int(&set_restore_choice));
    window.on_begin_rename_device(bind_int(&begin_rename_device));
    window.on_save_device_name(bind(&save_device_name));
    window.on_ask_remove_device(bind_int(&ask_remove_device));
    window.on_ask_delete_device_data(bind_int(&ask_delete_device_data));
    window.on_restore_history_version(bind_int(&restore_history_version));
    window.on_verify_identity(bind(&verify_identity));
    window.on_change_encryption_password(bind(&change_encryption_password));
    window.on_ask_regenerate_recovery_key(bind(&ask_regenerate_recovery_key));
    window.on_delete_cloud_account(bind(&delete_cloud_account));
    window.on_run_confirmed_action(bind(&run_confirmed_action));
    window.on_cancel_confirmed_action(bind(&cancel_confirmed_action));
    window.on_open_account_page(bind_int(&open_account_page));
    window.on_go_back_from_account_page(bind(&go_back_from_account_page));
    window.on_dismiss_account_error(bind(&dismiss_account_error));
    window.on_close_requested(bind(&handle_account_window_close));
}

void handle_account_window_close(AccountView& window) {
    // A view that is no longer in the slot is only hidden; its fields are left alone.
    if (current_account_window() == &window) clear_account_secret_inputs(window);
    // The answer to the toolkit is always to hide.
    (void)window.hide_window();
    // Released on a later turn, because this handler runs inside a callback of the very window
    // that would be destroyed.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { release_account_window(); });
}

void stop_resend_timer();  // account_signin.cpp

void release_account_window() {
    // Looks the window up again instead of taking it from the close handler: by now the slot may
    // be empty or hold another window.
    AccountView* w = current_account_window();
    if (!w) return;
    // Opened again in the meantime: it stays with its state.
    if (QWindow* handle = w->toolkit_window(); handle && handle->isVisible()) return;
    // The countdown belongs to the window that is about to go.
    stop_resend_timer();
    // The pending recovery key stays with the controller until it is confirmed, reset or the
    // user signs out: closing the window must not drop the only copy.
    auto entry = std::move(state().window);
    // The slot is already empty when the view is destroyed, so code that runs during the
    // destruction finds no current window. Tokens for it expire, and late results get a null
    // window.
    entry.reset();
}

// Unlike release_account_window this drops a visible window too, along with the pending key. The
// environment and the context stay installed.
void forget_account_window_for_tests() {
    ++state().outcome_generation;
    stop_resend_timer();
    state().window.reset();
    state().confirm.reset();
    state().pending_key.reset();
}

// ---- Status and pages ------------------------------------------------------------------------

void apply_initial_status(AccountView& window, InitialStatus result) {
    // The call runner sets busy and leaves it to the result handler to clear it, so this comes
    // before either path.
    window.set_busy(false);
    if (result.status) {
        apply_account_status(window, *result.status);
        return;
    }
    // The component cannot say where the account stands; the library knows whether it is signed
    // in here. A signed-in account keeps the page the window shows, or gets the overview when sync
    // is on here and the unlock page when not, with the failure above it.
    const std::optional<RecordedAccount>& recorded = result.recorded;
    // A record without an email counts as signed out and leads to the sign-in page.
    if (!recorded || recorded->email.empty()) {
        window.set_page(0);
    } else {
        window.set_account_email(qs(recorded->email));
        window.set_account_initial(qs(sync_host::avatar_letter(recorded->email)));
        // Only a window still on page 0 is moved. With sync on here it goes to page 3, otherwise
        // to 2; a window on page 5 stays there.
        if (window.page() == 0) window.set_page(recorded->sync_enabled ? 3 : 2);
    }
    show_account_error(window, "同步组件没能启动", result.status.error().message);
}

void apply_status_to_snapshot(const AccountStatus& status) {
    SyncStatusSnapshot& s = sync_status_snapshot();
    // Signed out, the names are emptied, so no earlier account's email stays in the snapshot.
    s.email = status.logged_in ? status.email : std::string();
    s.device_name = status.logged_in ? status.device_name : std::string();
    s.sync_enabled = status.sync_enabled;
    // Only sync off and a locked account rewrite the status text. Signed in, unlocked and with
    // sync on, the text, state and last sync time stay as they were.
    if (!status.sync_enabled) {
        s.text = "同步未开启";
        s.state = SyncStatusState::idle;
        s.last_sync_ms = 0;
        s.minute_refresh = false;
    } else if (status.logged_in && !status.unlocked) {
        s.text = "同步暂停（未解锁）";
        s.state = SyncStatusState::paused;
        s.last_sync_ms = 0;
        s.minute_refresh = false;
    }
    // Tray, the manager's card and the account window's line, in this order.
    publish_status_line();
}

void apply_account_status(AccountView& window, const AccountStatus& status) {
    // The checks go from the earliest missing step to the last, and the first that fails decides.
    // Signed in with a key envelope but locked gives page 2; unlocked with sync off gives page 2
    // too, but with `choice` set; with sync on it is page 3.
    int page = 0;
    bool choice = false;
    if (!status.logged_in) {
        page = 0;
    } else if (!status.has_key_envelope) {
        page = 1;
    } else if (!status.unlocked) {
        page = 2;
    } else if (!status.sync_enabled) {
        page = 2;
        choice = true;
    } else {
        page = 3;
    }
    // The session ended elsewhere: its unconfirmed key cannot be used any more.
    if (!status.logged_in) pending_recovery_key().reset();
    // A key waiting for its confirmation keeps the setup page, whatever the status says.
    const bool key_pending = status.logged_in && pending_recovery_key().has_value();
    if (key_pending) {
        page = 1;
        choice = false;
    }

    window.set_account_email(qs(status.email));
    window.set_account_initial(qs(sync_host::avatar_letter(status.email)));
    window.set_unlock_choice_pending(choice);
    // True when sync is off but this computer's device id is known; with no known id the flag
    // stays false.
    window.set_sync_paused_here(!status.sync_enabled && status.device_id_known);
    // window.page() is still the page from before this status, so the setup fields are prepared
    // only on entering page 1. A status read while the user is already there does not wipe what
    // was typed; set_page must stay below these checks.
    if (key_pending) {
        if (window.page() != 1) restore_pending_key_step(window);
    } else if (page == 1 && window.page() != 1) {
        // This also resets the pending key, which is harmless only because this branch is reached
        // with none waiting.
        reset_account_inputs(window);
        window.set_regenerating_key(false);
        window.set_setup_step(0);
        window.set_password_strength_text(QString());
        // A name already entered or loaded is kept; the default fills only an empty field.
        if (window.device_name().isEmpty()) window.set_device_name(qs(default_device_name()));
    } else if (page == 2 && !choice) {
        window.set_unlock_use_recovery_key(false);
    }
    // Runs for each status applied, so a verified identity does not carry over and has to be
    // proved again.
    clear_account_secret_inputs(window);
    window.set_page(page);
    apply_status_to_snapshot(status);
}

// Empties sign-in, setup, unlock and security fields together and drops the pending key, the
// controller's own copy. Do not call it while a key still waits for its confirmation. A setter
// added to the list must have the same signature as the others.
void reset_account_inputs(AccountView& window) {
    for (auto setter : {&AccountView::set_setup_password, &AccountView::set_setup_password_confirm,
                        &AccountView::set_confirm_group_1, &AccountView::set_confirm_group_2,
                        &AccountView::set_confirm_group_3, &AccountView::set_confirm_group_4,
                        &AccountView::set_recovery_key, &AccountView::set_unlock_password,
                        &AccountView::set_unlock_recovery_key, &AccountView::set_login_password,
                        &AccountView::set_login_code, &AccountView::set_verify_password,
                        &AccountView::set_verify_recovery_key, &AccountView::set_new_password,
                        &AccountView::set_new_password_confirm, &AccountView::set_delete_confirm_email})
        (window.*setter)(QString());
    window.set_identity_verified(false);
    window.set_verify_use_recovery_key(false);
    window.set_delete_open(false);
    pending_recovery_key().reset();
}

// The narrower clearing for page changes and closing: only the security page's fields and flags.
// Login, setup and unlock fields and the pending key survive it.
void clear_account_secret_inputs(AccountView& window) {
    window.set_verify_password(QString());
    window.set_verify_recovery_key(QString());
    window.set_new_password(QString());
    window.set_new_password_confirm(QString());
    window.set_delete_confirm_email(QString());
    window.set_identity_verified(false);
    window.set_verify_use_recovery_key(false);
    window.set_delete_open(false);
}

// The command count stays 0 without a context, and it is used only in the synced state.
void refresh_account_window_status(const SyncStatusSnapshot& snapshot) {
    std::uint64_t count = 0;
    if (auto context = account_context()) count = runtime::count_commands(context->service).total;
    AccountView* w = current_account_window();
    if (!w) return;
    std::string text = snapshot.text;
    // A synced state always carries its last sync time.
    if (snapshot.state == SyncStatusState::synced)
        text += " · " + std::to_string(clamp_count(count)) + " 条命令";
    w->set_status_text(qs(text));
    // The enum's numeric value is the tone the view receives, so reordering SyncStatusState
    // changes what is displayed.
    w->set_status_tone(static_cast<int>(snapshot.state));
}

// ---- Navigation ------------------------------------------------------------------------------

void go_back_from_account_page(AccountView& window) {
    clear_account_secret_inputs(window);
    // With the choice still open, sync is not on here yet, so the way back is page 2 and not the
    // overview.
    window.set_page(window.unlock_choice_pending() ? 2 : 3);
}

// An empty title is what hides the message; the call runner does the same when a call starts. Kind
// and detail stay until the next message.
void dismiss_account_error(AccountView& window) { window.set_message_title(QString()); }

// Leaving for another page first drops the security page's input. Pages 4 and 5 go through their
// own handlers; numbers without a case are set directly.
void open_account_page(AccountView& window, int page) {
    clear_account_secret_inputs(window);
    switch (page) {
        case 4: open_restore_page(window); return;
        case 5: open_devices_page(window, false); return;
        case 6:
            window.set_page(6);
            // The page is already switched at this point; without a context, or while a call runs,
            // only the load is left out.
            if (!account_context() || window.busy()) return;
            start_history_load(window);
            return;
        default: window.set_page(page); return;
    }
}

// Rates the text now in the setup field, so it has to run after each change of that field.
void update_password_strength(AccountView& window) {
    const sync_host::PasswordStrength s = sync_host::password_strength(utf8(window.setup_password()));
    window.set_password_strength_text(qs(s.label));
    window.set_password_strength_tone(tone_for_strength_level(s.level));
}

void notify_recovery_key_copied(AccountView& window) {
    // With the secret clipboard the copy is made here, marked for the clipboard managers.
    auto env = account_environment();
    if (env && env->copy_secret && pending_recovery_key()) {
        Status copied = env->copy_secret(qs(pending_recovery_key()->key));
        if (!copied) {
            // Returns before the notice below, so a failed copy is not reported as done.
            show_account_error(window, SecretClipboard::kCopyFailedTitle, copied.message());
            return;
        }
    }
    show_account_notice(window, "恢复密钥已复制");
}

void set_restore_choice(AccountView& window, int row) { window.set_restore_version_index(row); }

// Drops only the recorded action and leaves the dialog's own state untouched.
void cancel_confirmed_action(AccountView&) { pending_confirm_action().reset(); }

void show_confirm_dialog(AccountView& window, ConfirmAction action, int tone, std::string_view title,
                         std::string_view body, std::string_view button) {
    window.set_confirm_title(qs(title));
    window.set_confirm_body(qs(body));
    window.set_confirm_button_text(qs(button));
    window.set_confirm_tone(tone);
    // Stored before the dialog is shown, so a confirmation finds its action. An action still
    // waiting is replaced, because there is one slot for one dialog.
    pending_confirm_action() = std::move(action);
    window.set_confirm_shown(true);
}

}  // namespace murvale::app::account
