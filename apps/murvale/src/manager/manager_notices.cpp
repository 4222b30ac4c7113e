// The manager's notice, the failure, busy and unsaved-draft notices, the toast, and the confirm
// dialog's accept and cancel answers.

#include "manager/manager_internal.h"
#include "murvale/core/shell_helpers.h"
#include "murvale/core/text.h"

namespace murvale::app::manager_detail {

void show_manager_notice(ManagerView& w, int kind, const QString& title, const QString& message) {
    w.set_notice_kind(kind);
    w.set_notice_title(title);
    w.set_notice_message(message);
    w.set_notice_action_text(QString());
    w.set_notice_opens_review(false);
    // A new serial even for an identical notice, so that the window presents it again.
    w.set_notice_serial(w.notice_serial() + 1);
}

void show_operation_failed(ManagerView& w, std::string_view error) {
    constexpr std::string_view kTitle = "操作未完成";
    constexpr std::string_view kTitlePrefix = "操作未完成：";
    const std::string sentence = friendly_error_text(error);
    // The notice's heading says it already; the card reads heading and message as one.
    std::string_view message = sentence;
    if (message.starts_with(kTitlePrefix)) message.remove_prefix(kTitlePrefix.size());
    show_manager_notice(w, 4, qs(kTitle), qs(message));
    w.set_status_text(qs(sentence));
}

void show_manager_busy_notice(ManagerView& w, const QString& action) {
    show_manager_notice(w, 3, QStringLiteral("暂时不能") + action, QStringLiteral("命令管理器正在处理上一项操作，完成后再试。"));
}

void show_unsaved_draft_notice(ManagerView& w, const QString& action) {
    const QString name = qs(unsaved_draft_name(ss(w.draft_title()), ss(w.draft_alias())));
    show_manager_notice(w, 3, QStringLiteral("「") + quoted_name(name) + QStringLiteral("」还没保存"),
                        QStringLiteral("保存后再") + action + QStringLiteral("。也可以先放弃修改。"));
    w.set_notice_action_text(QStringLiteral("立即保存"));
}

void show_manager_toast(ManagerView& w, const QString& text) {
    w.set_notice_title(QString());
    // Hidden and shown again, so that a toast already showing starts over.
    w.set_toast_visible(false);
    w.set_toast_text(text);
    w.set_toast_visible(true);
}

void confirm_pending_action(const WeakManagerSlot& weak) {
    with_controller(weak, [](ManagerController& c, const ManagerEnvironment&) -> After {
        ManagerView& w = *c.window;
        if (w.busy()) return {};
        w.set_confirm_visible(false);
        const bool bulk = c.bulk_delete_armed;
        const bool single = c.delete_armed;
        c.continue_after_save = !bulk && !single;
        // The invoked handler takes the controller itself: only after this one released it.
        QPointer<ManagerView> window(&w);
        return [window, bulk, single] {
            if (!window) return;
            if (bulk)
                window->invoke_bulk_delete();
            else if (single)
                window->invoke_delete_command();
            else
                window->invoke_save();
        };
    });
}

void resume_editing(const WeakManagerSlot& weak) {
    // Runs while busy too: cancelling is always possible.
    with_controller(weak, [](ManagerController& c, const ManagerEnvironment&) -> After {
        c.pending = {};
        c.continue_after_save = false;
        c.delete_armed = false;
        c.bulk_delete_armed = false;
        c.window->set_confirm_visible(false);
        c.window->set_status_text(QStringLiteral("继续编辑，修改已保留。"));
        return {};
    });
}

void on_notice_action(QPointer<ManagerView> window, const ManagerEnvironment& env) {
    if (!window) return;
    if (window->notice_opens_review()) {
        if (env.bring_review_window_forward) (void)env.bring_review_window_forward();
        return;
    }
    window->invoke_save();
}

}  // namespace murvale::app::manager_detail
