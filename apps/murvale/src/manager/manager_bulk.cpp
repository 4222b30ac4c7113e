// Deleting the edited command, and the bulk changes of a batch selection: enable or disable, one
// category, delete. The two deletions ask first; every change goes to the store queue, which backs
// the library up before it changes anything.

#include "manager/manager_internal.h"
#include "murvale/core/shell_helpers.h"
#include "murvale/platform/clock.h"
#include "murvale/runtime/command_index.h"

namespace murvale::app::manager_detail {

namespace {

using BatchReply = Result<runtime::BatchOutcome>;

// Travels with a request to its reply, so that on_bulk_done can serve all four changes and still
// choose the right wording and follow-up.
enum class BulkKind { enable, disable, category, remove };

// The store refuses a whole batch when a selected command changed since it was listed; its text
// asks the user to select again.
constexpr std::string_view kSelectAgain = "请重新选择";

// Unsaved edits block a bulk change because its success may reopen the edited command or reset the
// form, and either would replace what the user typed. The busy check keeps a second change from
// starting while one is still waiting for its reply.
bool bulk_guard_passes(const ManagerController& c) {
    const ManagerView& w = *c.window;
    return !w.busy() && w.batch_mode() && !draft_dirty(c);
}

// Without a baseline the form no longer stands for a stored command, so a confirmed
// delete_current_command sends nothing.
void reset_editor_to_new(ManagerController& c) {
    c.baseline.reset();
    c.window->set_editor_title(QStringLiteral("新建命令"));
    fill_edit_form(*c.window, empty_command());
}

// What every successful change does first and last.
void after_change_starts(ManagerView& w, const ManagerEnvironment& env) {
    w.set_notice_title(QString());
    if (env.send_local_change) env.send_local_change(platform::unix_time_millis());
}

// Handed back to the caller of the reply handler instead of being run inside it. The function is
// copied, so the closure does not depend on env staying alive, and it may be unset.
After refresh_launcher_after(const ManagerEnvironment& env) {
    return [refresh = env.refresh_launcher] {
        if (refresh) refresh();
    };
}

// The bulk results reopen the edited command when it is still in the library, so the form shows
// its new state and revision.
void reopen_baseline_if_listed(ManagerController& c, const ManagerEnvironment& env) {
    // No baseline means the form holds a new command, so there is nothing to reopen. A baseline
    // that is no longer listed leaves the form as it is.
    if (!c.baseline) return;
    for (auto& command : runtime::list_commands(env.service)) {
        if (command.id == c.baseline->id) {
            open_draft(c, std::move(command));
            return;
        }
    }
}

// Tells three endings apart: no reply, a refused or failed batch, and a finished one. Only the
// last announces the change, updates the form and returns the launcher refresh; the other two
// return an empty After.
After on_bulk_done(ManagerController& c, const ManagerEnvironment& env, std::optional<BatchReply> reply, BulkKind kind) {
    ManagerView& w = *c.window;
    // An empty reply is not an error from the store: the worker is gone, and whether the batch was
    // applied is unknown. The text therefore asks for a restart and a check of the data.
    if (!reply) {
        show_operation_failed(w, "操作未完成：工作线程已退出，请重启后核验数据");
        return {};
    }
    if (!reply->ok()) {
        // A stale selection would fail the same way forever: list again (which empties it).
        if (reply->message().find(kSelectAgain) != std::string::npos) apply_manager_filters(c, env);
        show_operation_failed(w, "操作未完成：" + reply->message());
        return {};
    }
    const runtime::BatchOutcome& outcome = **reply;
    const QString n = QString::number(static_cast<qulonglong>(outcome.count));
    after_change_starts(w, env);
    if (kind == BulkKind::remove) {
        // The selected commands no longer exist, so the selection and its count are emptied before
        // the list is filtered again.
        c.selection.clear();
        w.set_selected_count(0);
        // The command in the editor need not have been part of the selection. The library is read
        // again to find out, and the form is reset only when that command is really gone.
        bool still_there = false;
        if (c.baseline)
            for (const auto& command : runtime::list_commands(env.service))
                if (command.id == c.baseline->id) still_there = true;
        if (c.baseline && !still_there) reset_editor_to_new(c);
    } else {
        reopen_baseline_if_listed(c, env);
    }
    apply_manager_filters(c, env);
    QString status;
    QString toast;
    // Only the enable and disable cases below use this word; the other kinds ignore it.
    const QString verb = kind == BulkKind::enable ? QStringLiteral("启用") : QStringLiteral("停用");
    switch (kind) {
        case BulkKind::enable:
        case BulkKind::disable:
            status = QStringLiteral("已") + verb + QStringLiteral(" ") + n + QStringLiteral(" 条命令 · 操作前备份已保留");
            toast = QStringLiteral("已") + verb + QStringLiteral(" ") + n + QStringLiteral(" 条命令");
            break;
        case BulkKind::category:
            status = QStringLiteral("已为 ") + n + QStringLiteral(" 条命令应用分类 · 操作前备份已保留");
            toast = QStringLiteral("已为 ") + n + QStringLiteral(" 条命令应用分类");
            break;
        case BulkKind::remove:
            status = QStringLiteral("已删除 ") + n + QStringLiteral(" 条命令 · 删除前备份已保留");
            toast = QStringLiteral("已删除 ") + n + QStringLiteral(" 条命令");
            break;
    }
    // The change itself succeeded and only the backup after it failed, so the status is replaced
    // but the toast still reports success. With 3 commands deleted, the status starts with "已删除 3
    // 条；后续备份未完成：" and the toast stays "已删除 3 条命令".
    if (outcome.backup_warning) {
        const QString failure = qs(friendly_error_text(*outcome.backup_warning));
        status = kind == BulkKind::remove
                     ? QStringLiteral("已删除 ") + n + QStringLiteral(" 条；后续备份未完成：") + failure
                     : QStringLiteral("已处理 ") + n + QStringLiteral(" 条；后续备份未完成：") + failure;
    }
    w.set_status_text(status);
    show_manager_toast(w, toast);
    return refresh_launcher_after(env);
}

// Takes the result of queueing the request, not of the change. If queueing failed, the error is
// shown and the window never becomes busy. Otherwise busy is set before the wait begins, which
// makes bulk_guard_passes refuse further changes, and the reply timer later passes the answer to
// on_bulk_done.
void start_bulk(ManagerController& c, const WeakManagerSlot& weak, Result<runtime::Reply<runtime::BatchOutcome>> sent,
                BulkKind kind, const QString& progress) {
    ManagerView& w = *c.window;
    if (!sent.ok()) {
        show_operation_failed(w, sent.message());
        return;
    }
    w.set_busy(true);
    w.set_status_text(progress);
    // The callback captures only the kind; the controller and environment are handed to it when
    // the reply arrives, so no reference from this call is kept.
    start_reply_timer<BatchReply>(c, weak, std::move(*sent),
                                  [kind](ManagerController& ctl, const ManagerEnvironment& e, std::optional<BatchReply> r) {
                                      return on_bulk_done(ctl, e, std::move(r), kind);
                                  });
}

// Follows the same three endings as on_bulk_done. No look into the library is needed here, because
// the deleted command is the one the form was showing, so a success always returns the editor to a
// new command.
After on_command_delete_done(ManagerController& c, const ManagerEnvironment& env,
                             std::optional<Result<runtime::DeleteOutcome>> reply) {
    ManagerView& w = *c.window;
    if (!reply) {
        show_operation_failed(w, "操作未完成：工作线程已退出，请重启后核验数据");
        return {};
    }
    if (!reply->ok()) {
        show_operation_failed(w, "操作未完成：" + reply->message());
        return {};
    }
    after_change_starts(w, env);
    c.baseline.reset();
    c.pending = {};
    w.set_confirm_visible(false);
    w.set_editor_title(QStringLiteral("新建命令"));
    fill_edit_form(w, empty_command());
    apply_manager_filters(c, env);
    const auto& warning = (**reply).backup_warning;
    w.set_status_text(warning ? QStringLiteral("已删除；后续备份未完成：") + qs(friendly_error_text(*warning))
                              : QStringLiteral("已删除 · 删除前备份已保留"));
    show_manager_toast(w, QStringLiteral("已删除"));
    return refresh_launcher_after(env);
}

// Shared by both deletions. It only fills and shows the box, which is made visible after its texts
// are in place; the callers set the flag that says which deletion is being asked about.
void show_delete_confirmation(ManagerView& w, const QString& title, const QString& accept) {
    w.set_confirm_kind(4);
    w.set_confirm_title(title);
    w.set_confirm_message(QStringLiteral("删除前会自动备份，可以从备份还原。"));
    w.set_confirm_accept_text(accept);
    w.set_confirm_discard_text(QString());
    w.set_confirm_cancel_text(QStringLiteral("取消"));
    w.set_confirm_visible(true);
}

}  // namespace

// One deletion takes two calls. The first shows the question and sets delete_armed; the second,
// finding it set, clears it and sends the request. Whatever dismisses the question must clear the
// flag too, or the next call would delete without asking.
void delete_current_command(const WeakManagerSlot& weak) {
    with_controller(weak, [weak](ManagerController& c, const ManagerEnvironment& env) -> After {
        ManagerView& w = *c.window;
        if (w.busy()) return {};
        if (!c.delete_armed) {
            c.pending = {};
            // A command without a title is named by its alias in the question.
            const QString name = w.draft_title().isEmpty() ? w.draft_alias() : w.draft_title();
            show_delete_confirmation(w, QStringLiteral("删除「") + quoted_name(name) + QStringLiteral("」？"),
                                     QStringLiteral("删除"));
            c.delete_armed = true;
            return {};
        }
        c.delete_armed = false;
        w.set_confirm_visible(false);
        // A draft that was never saved has no stored command behind it, so the confirmed call ends
        // here.
        if (!c.baseline) return {};
        // The revision it had when it was loaded: edits in the form play no part.
        auto sent = runtime::request_delete_command(env.service, c.baseline->id, c.baseline->revision);
        if (!sent.ok()) {
            show_operation_failed(w, sent.message());
            return {};
        }
        w.set_busy(true);
        w.set_status_text(QStringLiteral("正在备份并删除…"));
        start_reply_timer<Result<runtime::DeleteOutcome>>(c, weak, std::move(*sent), on_command_delete_done);
        return {};
    });
}

// The request is queued while the arguments of start_bulk are evaluated, so the guard has to come
// first.
void start_bulk_enable(const WeakManagerSlot& weak, bool enabled) {
    with_controller(weak, [weak, enabled](ManagerController& c, const ManagerEnvironment& env) -> After {
        if (!bulk_guard_passes(c)) return {};
        start_bulk(c, weak, runtime::request_batch_set_enabled(env.service, selection_pairs(c), enabled),
                   enabled ? BulkKind::enable : BulkKind::disable, QStringLiteral("正在备份并提交所选命令…"));
        return {};
    });
}

void start_bulk_set_category(const WeakManagerSlot& weak) {
    with_controller(weak, [weak](ManagerController& c, const ManagerEnvironment& env) -> After {
        if (!bulk_guard_passes(c)) return {};
        // Read once, when the batch is sent; later edits of the field do not reach the running
        // request.
        const std::string category = ss(c.window->bulk_category());
        start_bulk(c, weak, runtime::request_batch_set_category(env.service, selection_pairs(c), category),
                   BulkKind::category, QStringLiteral("正在备份并提交所选命令…"));
        return {};
    });
}

// Uses the same two calls as delete_current_command, with its own flag. The guard and the check
// for an empty selection run on both calls, so nothing is sent if the state has stopped allowing
// it by the time the user confirms. With 3 commands selected, the question reads "删除所选的 3 条命令？"
// and its button "删除 3 条".
void start_bulk_delete(const WeakManagerSlot& weak) {
    with_controller(weak, [weak](ManagerController& c, const ManagerEnvironment& env) -> After {
        if (!bulk_guard_passes(c) || c.selection.empty()) return {};
        ManagerView& w = *c.window;
        if (!c.bulk_delete_armed) {
            const QString n = QString::number(static_cast<qulonglong>(c.selection.size()));
            c.pending = {};
            // Both deletions use the same confirmation box, so a pending question about a single
            // command is disarmed when this one takes its place.
            c.delete_armed = false;
            c.bulk_delete_armed = true;
            show_delete_confirmation(w, QStringLiteral("删除所选的 ") + n + QStringLiteral(" 条命令？"),
                                     QStringLiteral("删除 ") + n + QStringLiteral(" 条"));
            return {};
        }
        c.bulk_delete_armed = false;
        w.set_confirm_visible(false);
        start_bulk(c, weak, runtime::request_batch_delete(env.service, selection_pairs(c)), BulkKind::remove,
                   QStringLiteral("正在备份并删除所选命令…"));
        return {};
    });
}

}  // namespace murvale::app::manager_detail
