// The doors through which outside things become commands: dropped files, the import review, the
// common system commands, the folder discovery and the Windows integration window. None of them
// writes the library; each only decides whether its flow may start now and reports a refusal.

#include "manager/manager_internal.h"
#include "murvale/core/shell_helpers.h"
#include "services/drop_entry.h"

#include <QCoreApplication>
#include <QTimer>

namespace murvale::app::manager_detail {

void set_drop_hover(QPointer<ManagerView> window, bool hovering, int count) {
    if (!window) return;
    // The count first, so the overlay is created with it.
    window->set_drop_count(count);
    window->set_drop_hover(hovering);
}

void handle_manager_drop(const WeakManagerSlot& weak, std::vector<std::string> paths) {
    SharedManagerSlot slot = weak.lock();
    if (!slot || !slot->is_open()) return;
    // The gate asks the shell's view, which only reads the controller: no take here.
    ManagerShell* shell = slot->peek()->shell.get();
    const DropOutcome outcome = accept_dropped_paths(paths, slot->env().review_context, shell, shell);
    if (slot->is_open() && slot->peek()->shell) explain_drop_refused(*slot->peek()->shell, outcome);
}

void open_import_review(const WeakManagerSlot& weak) {
    with_controller(weak, [](ManagerController& c, const ManagerEnvironment& env) -> After {
        ManagerView& w = *c.window;
        if (w.busy()) {
            show_manager_busy_notice(w, QStringLiteral("导入"));
            return {};
        }
        if (draft_dirty(c)) {
            show_unsaved_draft_notice(w, QStringLiteral("导入"));
            return {};
        }
        // The review's opener asks the manager itself (busy, unsaved): after the release.
        QPointer<ManagerView> window(&w);
        return [window, open = env.open_import_review_window] {
            Status opened = open ? open() : Status(make_error("此版本还没有导入窗口"));
            if (!opened.ok() && window)
                window->set_status_text(QStringLiteral("无法打开导入窗口：") + qs(friendly_error_text(opened.message())));
        };
    });
}

void add_system_commands(const WeakManagerSlot& weak) {
    // Neither busy nor the draft is tested here: the review's opener refuses for both.
    with_controller(weak, [](ManagerController& c, const ManagerEnvironment& env) -> After {
        QPointer<ManagerView> window(c.window.get());
        return [window, build = env.build_system_commands_batch] {
            Status built = build ? build() : Status(make_error("此版本还没有系统常用命令目录"));
            if (!built.ok() && window) window->set_status_text(qs(friendly_error_text(built.message())));
        };
    });
}

void open_integration_window(const WeakManagerSlot& weak) {
    with_controller(weak, [](ManagerController& c, const ManagerEnvironment& env) -> After {
        if (c.window->busy()) return {};
        QPointer<ManagerView> window(c.window.get());
        return [window, show = env.show_integration_window] {
            Status shown = show ? show() : Status(make_error("此版本还没有 Windows 集成窗口"));
            if (!shown.ok() && window)
                window->set_status_text(QStringLiteral("无法打开 Windows 集成：") + qs(friendly_error_text(shown.message())));
        };
    });
}

namespace {

// The folder choice's own 40 ms poll (not the reply timer: the manager stays usable meanwhile).
// The timer is the application's, not the window's: a manager closed meanwhile skips only the
// status writes, and the chosen folder is still scanned and reviewed.
void poll_folder_choice(PathChoiceReply reply, QPointer<ManagerView> window,
                        std::shared_ptr<const ManagerEnvironment> env) {
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, timer, [timer, reply, window, env]() mutable {
        std::optional<Result<std::optional<std::string>>> value;
        if (reply.poll(value) == ReplyPoll::pending) return;
        timer->stop();
        timer->deleteLater();
        auto status = [&window](const QString& text) {
            if (window) window->set_status_text(text);
        };
        if (!value) {
            status(QStringLiteral("文件夹选择器意外退出"));
        } else if (!value->ok()) {
            status(QStringLiteral("文件夹选择失败：") + qs(friendly_error_text(value->message())));
        } else if (**value) {
            if (env->start_folder_scan)
                env->start_folder_scan(***value, window);
            else
                status(QStringLiteral("无法启动文件夹扫描：此版本还没有程序发掘功能"));
        } else {
            status(QStringLiteral("已取消选择文件夹。"));
        }
    });
    timer->start(40);
}

}  // namespace

void start_folder_discovery(const WeakManagerSlot& weak) {
    SharedManagerSlot slot = weak.lock();
    if (!slot) return;
    std::shared_ptr<const ManagerEnvironment> env = slot->shared_env();
    with_controller(slot, [env](ManagerController& c, const ManagerEnvironment&) -> After {
        ManagerView& w = *c.window;
        if (w.busy()) return {};
        QPointer<ManagerView> window(&w);
        QWindow* owner = w.toolkit_window();
        return [window, owner, env, weak_shell = QPointer<ManagerShellView>(c.shell.get())] {
            if (!window) return;
            if (env->bring_review_window_forward && env->bring_review_window_forward()) {
                auto text = env->review_detached_work_message ? env->review_detached_work_message() : std::nullopt;
                window->set_status_text(text ? qs(*text) : QStringLiteral("已经有一批项目在等你检查"));
                return;
            }
            if (weak_shell && weak_shell->has_unsaved_changes()) {
                show_unsaved_draft_notice(*window, QStringLiteral("从文件夹发掘程序"));
                window->set_status_text(QStringLiteral("命令还有未保存的修改，请先保存后再试。"));
                return;
            }
            Result<PathChoiceReply> sent = env->choose_discovery_folder
                                               ? env->choose_discovery_folder(owner)
                                               : Result<PathChoiceReply>(make_error("此版本还没有文件夹选择器"));
            if (!sent.ok()) {
                window->set_status_text(QStringLiteral("无法打开文件夹选择器：") + qs(friendly_error_text(sent.message())));
                return;
            }
            window->set_status_text(QStringLiteral("请选择要扫描程序的本地文件夹…"));
            poll_folder_choice(std::move(*sent), window, env);
        };
    });
}

}  // namespace murvale::app::manager_detail
