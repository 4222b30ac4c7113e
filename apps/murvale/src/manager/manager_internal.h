#pragma once
// The controller's own helpers, shared by its source files: taking the controller, the reply
// polling every background action uses, the notices, the drafts, and the installers of each
// group of window callbacks.

#include "manager/manager_controller.h"
#include "services/ui_state.h"

#include "murvale/core/text.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace murvale::app {

// The shell's view of the open manager (ui_state.h). It only reads the controller; its writes go
// to the window.
class ManagerShell final : public ManagerShellView {
    Q_OBJECT
public:
    explicit ManagerShell(WeakManagerSlot slot) : slot_(std::move(slot)) {}
    bool busy() const override;
    bool has_unsaved_changes() const override;
    QString alias_text() const override;
    QString title_text() const override;
    void show_notice(int kind, const QString& title, const QString& message, const QString& detail) override;
    void set_notice_title(const QString& title) override;
    void set_notice_action(const QString& label, bool flag) override;
    void set_status_text(const QString& text) override;
    void set_elevated_notice_visible(bool visible) override;
    void invoke_discard() override;

private:
    ManagerView* view() const;
    WeakManagerSlot slot_;
};

namespace manager_detail {

inline QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
inline std::string ss(const QString& s) { return s.toStdString(); }
// A name as a notice or a question quotes it: never so long that the card outgrows the window.
inline QString quoted_name(const QString& s) { return qs(text::quoted_value(ss(s))); }

// Work that runs after the controller was released (invoking another window callback, closing).
using After = std::function<void()>;
using Body = std::function<After(ManagerController&, const ManagerEnvironment&)>;

// Takes the controller for one handler; nothing when the manager is closed. A take while another
// one is running is a fault (see manager_reentrant_takes).
void with_controller(const WeakManagerSlot& weak, Body body);
void with_controller(const SharedManagerSlot& slot, Body body);

bool review_pending(const ManagerEnvironment& env);

// The reply timer: a repeating 20 ms poll of `reply`. The first answer (or the sender going away:
// nothing) stops the timer, sets busy from the review, and goes to `done` with the controller.
template <class T>
void start_reply_timer(ManagerController& c, const WeakManagerSlot& weak, ReplyReceiver<T> reply,
                       std::function<After(ManagerController&, const ManagerEnvironment&, std::optional<T>)> done) {
    if (!c.reply_timer) c.reply_timer = std::make_unique<QTimer>();
    QTimer* timer = c.reply_timer.get();
    timer->stop();
    QObject::disconnect(timer, &QTimer::timeout, nullptr, nullptr);
    QObject::connect(timer, &QTimer::timeout, timer, [weak, reply, done]() mutable {
        SharedManagerSlot slot = weak.lock();
        if (!slot || !slot->is_open() || slot->borrowed()) return;  // taken: try again on the next tick
        std::optional<T> value;
        if (reply.poll(value) == ReplyPoll::pending) return;
        with_controller(slot, [&](ManagerController& ctl, const ManagerEnvironment& env) -> After {
            if (ctl.reply_timer) ctl.reply_timer->stop();
            ctl.window->set_busy(review_pending(env));
            return done(ctl, env, std::move(value));
        });
    });
    timer->start(20);
}

// Notices, toast, confirm dialog.
void show_manager_notice(ManagerView& w, int kind, const QString& title, const QString& message);
void show_operation_failed(ManagerView& w, std::string_view error);
void show_manager_busy_notice(ManagerView& w, const QString& action);
void show_unsaved_draft_notice(ManagerView& w, const QString& action);
void show_manager_toast(ManagerView& w, const QString& text);

// Drafts.
bool draft_dirty(const ManagerController& c);
void open_draft(ManagerController& c, Command command);
bool switch_draft_guarded(ManagerController& c, Command command);
void prompt_save_or_discard(ManagerController& c);
After discard_draft(ManagerController& c, const ManagerEnvironment& env, const WeakManagerSlot& weak);
Command empty_command();

// List.
void refresh_rows(ManagerController& c, const ManagerEnvironment& env);
// The list row of the stored command `id`, or -1 (a new draft, or not listed).
int listed_row_of(const ManagerController& c, std::int64_t id);
std::unique_ptr<IconRows> build_manager_rows(const ManagerController& c, const ManagerEnvironment& env);
store::Selection selection_pairs(const ManagerController& c);

// The handlers of the window callbacks, in the order the opening installs them.
void on_manager_filter_changed(const WeakManagerSlot& weak);
void on_draft_edited(const WeakManagerSlot& weak);
void apply_alias_replacement(const WeakManagerSlot& weak);
void confirm_discard_draft(const WeakManagerSlot& weak);
void duplicate_to_draft(const WeakManagerSlot& weak);
void toggle_batch_mode(const WeakManagerSlot& weak);
void set_row_selected(const WeakManagerSlot& weak, int row, bool checked);
void set_all_rows_selected(const WeakManagerSlot& weak, bool checked);
void start_bulk_enable(const WeakManagerSlot& weak, bool enabled);
void start_bulk_delete(const WeakManagerSlot& weak);
void start_bulk_set_category(const WeakManagerSlot& weak);
void export_selected_commands(const WeakManagerSlot& weak);
void select_command_row(const WeakManagerSlot& weak, int row);
void start_new_command(const WeakManagerSlot& weak);
void choose_target_file(const WeakManagerSlot& weak);
void locate_target(const WeakManagerSlot& weak);
void open_backup_folder(const WeakManagerSlot& weak, const std::string& folder);
void submit_draft_save(const WeakManagerSlot& weak);
void add_extra_alias_row(const WeakManagerSlot& weak);
void edit_extra_alias_row(const WeakManagerSlot& weak, int row, const QString& text);
void remove_extra_alias_row(const WeakManagerSlot& weak, int row);
void add_arg_row(const WeakManagerSlot& weak);
void edit_arg_row(const WeakManagerSlot& weak, int row, const QString& text);
void remove_arg_row(const WeakManagerSlot& weak, int row);
void delete_current_command(const WeakManagerSlot& weak);
void export_all_commands(const WeakManagerSlot& weak);
void open_import_review(const WeakManagerSlot& weak);
void open_integration_window(const WeakManagerSlot& weak);
void add_system_commands(const WeakManagerSlot& weak);
void resume_editing(const WeakManagerSlot& weak);
void discard_draft_handler(const WeakManagerSlot& weak);
void confirm_pending_action(const WeakManagerSlot& weak);
void on_notice_action(QPointer<ManagerView> window, const ManagerEnvironment& env);
void start_folder_discovery(const WeakManagerSlot& weak);

// The drop hook's two callbacks.
void set_drop_hover(QPointer<ManagerView> window, bool hovering, int count);
void handle_manager_drop(const WeakManagerSlot& weak, std::vector<std::string> paths);

}  // namespace manager_detail
}  // namespace murvale::app
