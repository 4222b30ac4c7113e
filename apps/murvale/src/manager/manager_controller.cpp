/*
 * Owns the life of the command manager window: opening it, lending its controller to handlers, and
 * closing it. A window callback holds a weak slot and passes its work to with_controller, which
 * sets the slot's borrowed flag for the length of the body and runs the returned After once the
 * flag is cleared. Opening builds window, callbacks, timer and shell in locals and stores them in
 * the slot last; closing decides under a borrow but tears down outside it. The shell's questions
 * go through peek() and take no borrow. Everything shares the slot and relies on running on the UI
 * thread.
 */
#include "manager/manager_controller.h"

#include "manager/manager_internal.h"
#include "services/drop_entry.h"
#include "services/event_hooks.h"
#include "shell/theme.h"
#include "ui/repaint_hook.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWindow>

#include <cassert>

namespace murvale::app {

using namespace manager_detail;

namespace {

// Goes up in with_controller each time the slot is found borrowed, so work that is deferred twice
// counts twice.
int g_reentrant_takes = 0;
// Read only by the debug assert in with_controller: setting it lets a debug build reach the
// deferral that a release build takes anyway.
bool g_defer_reentry = false;

// Holds the slot weakly, so registering it does not prolong its life; once the last strong owner
// is gone, lock() gives null.
WeakManagerSlot& registered_slot() {
    static WeakManagerSlot slot;  // UI thread only
    return slot;
}

}  // namespace

// Exclusive access to the controller for one handler.
class ManagerBorrow {
public:
    // Does not test the flag itself. Borrows must not nest, because the inner destructor would
    // clear the flag while the outer handler still runs; callers check borrowed() first.
    explicit ManagerBorrow(ManagerSlot& slot) : slot_(slot) { slot_.borrowed_ = true; }
    ~ManagerBorrow() { slot_.borrowed_ = false; }
    // A copy would clear the flag at its own end, while the first borrow is still in use.
    ManagerBorrow(const ManagerBorrow&) = delete;
    ManagerBorrow& operator=(const ManagerBorrow&) = delete;
    // Needs an open slot: the pointer is dereferenced unchecked, so callers test is_open() before
    // they borrow.
    ManagerController& controller() { return *slot_.controller_; }

private:
    ManagerSlot& slot_;
};

// Timer and window are QObjects that may be in the middle of a signal, so both are released from
// their unique_ptr and left to the event loop. They outlive the controller by a turn, and nothing
// they still call may rely on it.
ManagerController::~ManagerController() {
    if (reply_timer) {
        reply_timer->stop();
        // The timer object lives until deleteLater runs, so all its timeout receivers are cut off
        // now; none is called for a controller that no longer exists.
        QObject::disconnect(reply_timer.get(), &QTimer::timeout, nullptr, nullptr);
        // The timer may be the sender of the signal being delivered right now.
        reply_timer.release()->deleteLater();
    }
    shell.reset();
    // The window may be inside one of its own signals (the close button): deleted on a later turn.
    if (window) window.release()->deleteLater();
}

int manager_reentrant_takes() { return g_reentrant_takes; }
void set_manager_reentry_deferral_for_tests(bool defer) { g_defer_reentry = defer; }

namespace manager_detail {

// Runs body with exclusive access, or drops it silently when the slot is null or closed. If the
// slot is borrowed, body is posted to a later turn and this call returns first, so a body must not
// capture locals by reference unless the caller has ruled that case out.
void with_controller(const SharedManagerSlot& slot, Body body) {
    if (!slot || !slot->is_open()) return;
    if (slot->borrowed()) {
        ++g_reentrant_takes;
#ifndef NDEBUG
        assert(g_defer_reentry && "the manager controller was taken while a handler held it");
#endif
        // The waiting timer keeps only a weak reference, so deferred work does not keep the slot
        // alive. When it fires, all checks are made again: a manager closed meanwhile drops the
        // work, one still borrowed defers it once more.
        WeakManagerSlot weak = slot;
        QTimer::singleShot(0, QCoreApplication::instance(), [weak, body = std::move(body)] { with_controller(weak, body); });
        return;
    }
    // Declared outside the borrow's block so that it outlives the borrow. The After can therefore
    // take the controller again, as the close request in discard_draft does.
    After after;
    {
        ManagerBorrow borrow(*slot);
        after = body(borrow.controller(), slot->env());
    }
    if (after) after();
}

// The temporary strong reference lasts until the call returns, which keeps the slot alive while
// body runs. An expired weak reference becomes null and ends in the other overload's first check.
void with_controller(const WeakManagerSlot& weak, Body body) { with_controller(weak.lock(), std::move(body)); }

// An environment without this entry counts as having no review, so the manager is not held busy by
// it.
bool review_pending(const ManagerEnvironment& env) { return env.review_batch_pending && env.review_batch_pending(); }

}  // namespace manager_detail

// ---- The shell's view ------------------------------------------------------------------------

ManagerView* ManagerShell::view() const {
    // Looks the window up afresh on each call and returns null when the slot is gone or closed.
    // That is why the methods below do nothing, or answer false or empty text, for a closed
    // manager. No borrow is taken, so this also works while a handler runs.
    SharedManagerSlot slot = slot_.lock();
    const ManagerController* c = slot ? slot->peek() : nullptr;
    return c ? c->window.get() : nullptr;
}

bool ManagerShell::busy() const {
    ManagerView* w = view();
    return w && w->busy();
}

// Compares the form with the baseline directly instead of trusting the window's dirty flag.
bool ManagerShell::has_unsaved_changes() const {
    SharedManagerSlot slot = slot_.lock();
    const ManagerController* c = slot ? slot->peek() : nullptr;
    return c && c->window && draft_has_unsaved_changes(*c->window, c->baseline);
}

QString ManagerShell::alias_text() const {
    ManagerView* w = view();
    return w ? w->draft_alias() : QString();
}

QString ManagerShell::title_text() const {
    ManagerView* w = view();
    return w ? w->draft_title() : QString();
}

// The fourth argument is ignored; kind, title and message are passed on.
void ManagerShell::show_notice(int kind, const QString& title, const QString& message, const QString&) {
    if (ManagerView* w = view()) show_manager_notice(*w, kind, title, message);
}

void ManagerShell::set_notice_title(const QString& title) {
    if (ManagerView* w = view()) w->set_notice_title(title);
}

void ManagerShell::set_notice_action(const QString& label, bool flag) {
    if (ManagerView* w = view()) {
        w->set_notice_action_text(label);
        w->set_notice_opens_review(flag);
    }
}

void ManagerShell::set_status_text(const QString& text) {
    if (ManagerView* w = view()) w->set_status_text(text);
}

void ManagerShell::set_elevated_notice_visible(bool visible) {
    if (ManagerView* w = view()) w->set_show_elevated_warning(visible);
}

void ManagerShell::invoke_discard() {
    if (ManagerView* w = view()) w->invoke_discard_draft();
}

// ---- Registration ----------------------------------------------------------------------------

void register_manager_slot(const SharedManagerSlot& slot) {
    registered_slot() = slot;
    // The lambda resolves the slot at each call. One registration therefore serves the manager
    // through closing and reopening, and yields null in between.
    set_current_manager_view([weak = WeakManagerSlot(slot)]() -> ManagerShellView* {
        SharedManagerSlot s = weak.lock();
        const ManagerController* c = s ? s->peek() : nullptr;
        return c ? c->shell.get() : nullptr;
    });
}

SharedManagerSlot current_manager_controller() { return registered_slot().lock(); }

void update_manager_busy_from_review(const SharedManagerSlot& slot) {
    with_controller(slot, [](ManagerController& c, const ManagerEnvironment& env) -> After {
        // Both sources are evaluated together, so the end of a review does not unlock the window
        // while a reply is still awaited: no review but an active timer still gives true.
        c.window->set_busy(review_pending(env) || (c.reply_timer && c.reply_timer->isActive()));
        return {};
    });
}

void refresh_manager_rows(const SharedManagerSlot& slot) {
    with_controller(slot, [](ManagerController& c, const ManagerEnvironment& env) -> After {
        refresh_rows(c, env);
        return {};
    });
}

void refresh_manager_list(const SharedManagerSlot& slot) {
    with_controller(slot, [](ManagerController& c, const ManagerEnvironment& env) -> After {
        apply_manager_filters(c, env);
        return {};
    });
}

IconRows* manager_icon_rows(const SharedManagerSlot& slot) {
    const ManagerController* c = slot ? slot->peek() : nullptr;
    return c && c->window ? c->window->rows() : nullptr;
}

// ---- Opening ---------------------------------------------------------------------------------

namespace {

// The closures capture the slot weakly because the window stores them and the slot owns the window
// through its controller; a strong capture would close that circle and keep both alive.
void install_callbacks(ManagerView& w, const WeakManagerSlot& weak, const SharedManagerSlot& slot) {
    // Worked out once as text, so the backup callback needs no environment when it is clicked.
    const std::string backups = (slot->env().service.data_dir() / "backups").string();
    w.on_filter_changed([weak](const QString&) { on_manager_filter_changed(weak); });
    w.on_draft_edited([weak] { on_draft_edited(weak); });
    w.on_apply_alias_suggestion([weak] { apply_alias_replacement(weak); });
    w.on_discard_requested([weak] { confirm_discard_draft(weak); });
    w.on_duplicate_command([weak] { duplicate_to_draft(weak); });
    w.on_toggle_batch_mode([weak] { toggle_batch_mode(weak); });
    w.on_row_checked([weak](int row, bool checked) { set_row_selected(weak, row, checked); });
    w.on_select_all([weak](bool checked) { set_all_rows_selected(weak, checked); });
    w.on_bulk_set_enabled([weak](bool enabled) { start_bulk_enable(weak, enabled); });
    w.on_bulk_delete([weak] { start_bulk_delete(weak); });
    w.on_bulk_set_category([weak] { start_bulk_set_category(weak); });
    w.on_export_selected([weak] { export_selected_commands(weak); });
    w.on_row_clicked([weak](int row) { select_command_row(weak, row); });
    w.on_new_command([weak] { start_new_command(weak); });
    w.on_pick_target_file([weak] { choose_target_file(weak); });
    w.on_locate_target([weak] { locate_target(weak); });
    w.on_open_backups([weak, backups] { open_backup_folder(weak, backups); });
    w.on_save([weak] { submit_draft_save(weak); });
    w.on_add_extra_alias([weak] { add_extra_alias_row(weak); });
    w.on_edit_extra_alias([weak](int row, const QString& text) { edit_extra_alias_row(weak, row, text); });
    w.on_remove_extra_alias([weak](int row) { remove_extra_alias_row(weak, row); });
    w.on_add_arg([weak] { add_arg_row(weak); });
    w.on_edit_arg([weak](int row, const QString& text) { edit_arg_row(weak, row, text); });
    w.on_remove_arg([weak](int row) { remove_arg_row(weak, row); });
    w.on_delete_command([weak] { delete_current_command(weak); });
    w.on_export_all([weak] { export_all_commands(weak); });
    w.on_import([weak] { open_import_review(weak); });
    w.on_open_integration([weak] { open_integration_window(weak); });
    w.on_add_system_commands([weak] { add_system_commands(weak); });
    w.on_resume_editing([weak] { resume_editing(weak); });
    w.on_discard_draft([weak] { discard_draft_handler(weak); });
    w.on_confirm_accepted([weak] { confirm_pending_action(weak); });
    // Only a weak window handle (and the environment, which is not the slot).
    w.on_notice_action([window = QPointer<ManagerView>(&w), env = slot->shared_env()] { on_notice_action(window, *env); });
    w.on_close_requested([weak] {
        if (SharedManagerSlot s = weak.lock()) handle_manager_close_request(s);
    });
    // The window system's close request: the window stays shown and the decision is taken on a
    // later turn, holding the slot strongly for that one call.
    if (QWindow* toolkit = w.toolkit_window()) {
        install_close_guard(toolkit, [weak] {
            QTimer::singleShot(0, QCoreApplication::instance(), [weak] {
                if (SharedManagerSlot s = weak.lock()) handle_manager_close_request(s);
            });
            return CloseResponse::keep_shown;
        });
    }
    w.on_discover_from_folder([weak] { start_folder_discovery(weak); });
}

// These closures copy the environment's functions and so depend on neither slot nor controller. An
// empty function is tested at the click and then does nothing.
void install_stateless_callbacks(ManagerView& w, const ManagerEnvironment& env) {
    w.on_open_about([f = env.open_about_window] {
        if (f) f();
    });
    w.on_open_account([f = env.open_account_window] {
        if (f) f();
    });
    w.set_show_elevated_warning(env.elevated_notice_wanted && env.elevated_notice_wanted());
    w.on_elevated_warning_closed([f = env.dismiss_elevated_notices] {
        if (f) f();
    });
    w.on_restart_with_normal_rights([f = env.relaunch_guard] {
        if (f) f();
    });
}

void fit(const ManagerEnvironment& env, ManagerView& w, bool centre) {
    if (QWindow* toolkit = w.toolkit_window()) place_window_with_retries(toolkit, centre, env.fit);
}

}  // namespace

// Has two phases: create the window if the slot is closed, then refresh, fill and show it under a
// borrow. An error in the first phase returns before the slot is touched, leaving it closed.
Status open_command_manager(const SharedManagerSlot& slot, std::optional<Command> prefill) {
    if (!slot) return make_error("命令管理器未初始化");
    const ManagerEnvironment& env = slot->env();
    bool created = false;
    if (!slot->is_open()) {
        if (!env.make_view) return make_error("无法创建命令管理器窗口");
        auto made = env.make_view();
        if (!made.ok()) return made.error();
        std::unique_ptr<ManagerView> window = std::move(*made);

        // Theme: applied now and on every later change, through a weak handle.
        register_theme_hook([weak = QPointer<ManagerView>(window.get())](bool dark) {
            // False reports that the window is gone; the QPointer turns null by itself when the
            // window is destroyed.
            if (!weak) return false;
            weak->set_theme_dark(dark);
            return true;
        });

        WeakManagerSlot weak = slot;
        if (QWindow* toolkit = window->toolkit_window()) {
            install_repaint_hook(toolkit);
            // Drop hover needs only the window, so it gets a window handle, while the dropped
            // paths go to a handler that takes the weak slot.
            QPointer<ManagerView> hover_target(window.get());
            std::vector<WindowEventHook> hooks;
            hooks.push_back(install_drop_collector(
                [hover_target](bool hovering, std::size_t count) {
                    set_drop_hover(hover_target, hovering, static_cast<int>(count));
                },
                [weak](std::vector<std::string> paths) { handle_manager_drop(weak, std::move(paths)); }));
            new LauncherEventHooks(toolkit, std::move(hooks));  // owned by the toolkit window
        }
        install_callbacks(*window, weak, slot);
        install_stateless_callbacks(*window, env);
        if (env.apply_status_line) env.apply_status_line(*window);

        auto controller = std::make_unique<ManagerController>();
        controller->window = std::move(window);
        controller->reply_timer = std::make_unique<QTimer>();
        controller->shell = std::make_unique<ManagerShell>(weak);
        slot->controller_.reset();
        // From here is_open() is true and callbacks can reach the controller; everything they use
        // has been built by now.
        slot->controller_ = std::move(controller);
        created = true;
    }
    if (slot->borrowed()) return make_error("命令管理器正忙");  // never from inside a handler

    Status result = ok_status();
    {
        // While this borrow lasts, a callback fired by the calls below cannot run its body on the
        // controller, so c and w stay valid to the end of the block.
        ManagerBorrow borrow(*slot);
        ManagerController& c = borrow.controller();
        ManagerView& w = *c.window;
        if (w.busy()) {
            // A running action keeps its state: the prefill is dropped and the window not raised.
            result = w.show_window();
            if (result.ok()) fit(env, w, created);
            return result;
        }
        apply_manager_filters(c, env);
        // A review can already be waiting when a window is newly created, so its busy state is set
        // here from the environment.
        if (review_pending(env)) w.set_busy(true);
        if (prefill) {
            // Batch mode is left first because the prefill goes into the edit form. If that form
            // has unsaved edits, the prefill waits in c.pending behind the prompt and the window
            // is still shown.
            w.set_batch_mode(false);
            switch_draft_guarded(c, std::move(*prefill));
        }
        if (env.apply_status_line) env.apply_status_line(w);
        result = w.show_window();
        // The controller stays in the slot after a failed show, so the next call finds the manager
        // open and tries the same window again.
        if (!result.ok()) return result;
        fit(env, w, created);
        if (env.bring_to_front) {
            env.bring_to_front(w.toolkit_window());
        } else if (QWindow* toolkit = w.toolkit_window()) {
            toolkit->raise();
            toolkit->requestActivate();
        }
    }
    return result;
}

// ---- Closing ---------------------------------------------------------------------------------

void handle_manager_close_request(const SharedManagerSlot& slot) {
    if (!slot || !slot->is_open()) return;
    if (slot->borrowed()) {
        // Never inside a handler: decided again once that handler let go.
        with_controller(slot, [weak = WeakManagerSlot(slot)](ManagerController&, const ManagerEnvironment&) -> After {
            // The body does no more than return this After. By the time it runs the borrow has
            // ended, so the repeated request takes the normal path below.
            return [weak] { handle_manager_close_request(weak.lock()); };
        });
        return;
    }
    // Captured by reference below, which is valid only because the borrowed() check above makes
    // with_controller run the body before it returns, not from a timer.
    bool close_now = false;
    with_controller(slot, [&](ManagerController& c, const ManagerEnvironment&) -> After {
        ManagerView& w = *c.window;
        if (w.busy()) {
            show_manager_notice(w, 3, QStringLiteral("Murvale 正在处理上一项操作"), QStringLiteral("完成后就可以关闭。"));
            return {};
        }
        if (draft_dirty(c)) {
            // Must be set before the prompt, which reads the pending kind to choose the accept
            // text for closing.
            c.pending = PendingDraftAction::close();
            prompt_save_or_discard(c);
            w.set_status_text(QStringLiteral("关闭前请保存，或选择「不保存」放弃修改。"));
            return {};
        }
        close_now = true;
        return {};
    });
    if (!close_now || slot->borrowed() || !slot->is_open()) return;
    // The controller leaves the slot before the window is hidden. Callbacks fired by hiding then
    // see a closed slot and return, instead of entering a controller that is being taken apart.
    std::unique_ptr<ManagerController> controller = std::move(slot->controller_);
    (void)controller->window->hide_window();  // an error of hiding changes nothing: it closes anyway
    controller.reset();
}

}  // namespace murvale::app
