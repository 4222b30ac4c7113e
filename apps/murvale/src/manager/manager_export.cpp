// The manager's actions that leave the library unchanged: the two exports, opening the automatic
// backup folder, choosing the target file and showing the target in the file manager.

#include "manager/manager_internal.h"
#include "murvale/core/command_rules.h"
#include "murvale/core/shell_helpers.h"
#include "murvale/core/text.h"
#include "services/place_jobs.h"

#include <QWindow>

namespace murvale::app::manager_detail {

namespace {

// Paths as text: whatever cannot be shown is replaced.
QString display_path(const std::filesystem::path& path) { return qs(text::to_valid_utf8(path.string())); }
// Separate from the path overload because the path jobs answer with a plain std::string.
QString display_path(const std::string& path) { return qs(text::to_valid_utf8(path)); }

using PathResult = Result<std::string>;

// The start of every handler here: open and not busy.
template <class F>
void when_idle(const WeakManagerSlot& weak, F&& f) {
    // `f` runs while the controller is taken, so it must not call anything that takes it again. It
    // returns nothing and the After handed back is empty: an action with work for after the
    // release needs with_controller directly.
    with_controller(weak, [f = std::forward<F>(f)](ManagerController& c, const ManagerEnvironment& env) -> After {
        // The controller has one reply timer, and start_reply_timer disconnects whatever it was
        // polling for. Starting a second action while busy would lose the first one's answer, so
        // the request is dropped silently.
        if (c.window->busy()) return {};
        f(c, env);
        return {};
    });
}

// A failed action: the notice and the status line.
void report_failure(ManagerView& w, const std::string& error) { show_operation_failed(w, "操作未完成：" + error); }

// Shown when the sender went away without answering. Whether the work was done is then unknown,
// hence the advice to check the data after a restart.
constexpr std::string_view kWorkerGone = "工作线程已退出，请重启后核验数据";

// The tick of an action whose success is one status line.
template <class T>
void start_status_tick(ManagerController& c, const WeakManagerSlot& weak, ReplyReceiver<Result<T>> reply,
                       std::function<QString(const T&)> success) {
    // The callers name T themselves, since it cannot be deduced from a lambda passed as a
    // std::function.
    start_reply_timer<Result<T>>(
        c, weak, std::move(reply),
        [success = std::move(success)](ManagerController& ctl, const ManagerEnvironment&, std::optional<Result<T>> r) -> After {
            ManagerView& view = *ctl.window;
            // The outer optional tells whether an answer came at all, the Result inside it whether
            // the action succeeded. No branch resets busy, because start_reply_timer has already
            // set it from the pending review.
            if (!r) {
                report_failure(view, std::string(kWorkerGone));
            } else if (!r->ok()) {
                report_failure(view, r->message());
            } else {
                // Clears the title a previous failure may have left, so that it does not stand
                // beside a success.
                view.set_notice_title(QString());
                view.set_status_text(success(**r));
            }
            return {};
        });
}

// Starts `job` on a named worker thread that answers once through `PathReply`.
Result<ReplyReceiver<PathResult>> start_path_job(const ManagerEnvironment& env, const std::string& name,
                                                 std::function<void(LauncherPlatform&, PathReply)> job) {
    if (!env.platform) return make_error("没有可用的系统服务");
    auto [sender, receiver] = make_reply_slot<PathResult>();
    // The closure below is not mutable, so its captures are const. Through the shared_ptr the
    // sender itself can still be moved out.
    auto shared_sender = std::make_shared<PathReply>(std::move(sender));
    // The thread's own share keeps the platform alive for as long as the job runs, whatever
    // happens to the environment.
    std::shared_ptr<LauncherPlatform> platform = env.platform;
    Status started = platform->start_thread(name, [platform, shared_sender, job = std::move(job)] {
        // The sender is moved away here, so this closure can serve one run only.
        job(*platform, std::move(*shared_sender));
    });
    // The caller gets the error before it has set busy or started a timer, so it only has to show
    // the text.
    if (!started.ok()) return started.error();
    return receiver;
}

}  // namespace

void export_all_commands(const WeakManagerSlot& weak) {
    when_idle(weak, [weak](ManagerController& c, const ManagerEnvironment& env) {
        ManagerView& w = *c.window;
        auto sent = runtime::request_export_library(env.service);
        // A refused request leaves the window idle. Busy is set only once there is a receiver to
        // poll, because the reply timer is what lifts it again.
        if (!sent.ok()) {
            w.set_status_text(qs(friendly_error_text(sent.message())));
            return;
        }
        w.set_busy(true);
        w.set_status_text(QStringLiteral("正在导出命令与备份…"));
        start_status_tick<runtime::LibraryExportOutcome>(c, weak, std::move(*sent), [](const runtime::LibraryExportOutcome& o) {
            // The second line names the export folder, not the file.
            return QStringLiteral("已导出 ") + QString::number(static_cast<qulonglong>(o.count)) +
                   QStringLiteral(" 条命令（包含环境变量）\n") + display_path(o.json_path.parent_path());
        });
    });
}

void export_selected_commands(const WeakManagerSlot& weak) {
    when_idle(weak, [weak](ManagerController& c, const ManagerEnvironment& env) {
        ManagerView& w = *c.window;
        // Outside batch mode there is no selection to export, and the call ends without a message.
        if (!w.batch_mode()) return;
        // An empty selection is sent too: the service refuses it with its own sentence.
        auto sent = runtime::request_export_selected(env.service, selection_pairs(c));
        if (!sent.ok()) {
            w.set_status_text(qs(friendly_error_text(sent.message())));
            return;
        }
        w.set_busy(true);
        w.set_status_text(QStringLiteral("正在导出所选命令…"));
        // Unlike the full export, the second line is the written file itself: for /a/b/x.json this
        // shows /a/b/x.json, the other /a/b.
        start_status_tick<runtime::SelectedExportOutcome>(c, weak, std::move(*sent), [](const runtime::SelectedExportOutcome& o) {
            return QStringLiteral("已导出 ") + QString::number(static_cast<qulonglong>(o.count)) +
                   QStringLiteral(" 条选中命令（包含环境变量）\n") + display_path(o.json_path);
        });
    });
}

void open_backup_folder(const WeakManagerSlot& weak, const std::string& folder) {
    when_idle(weak, [weak, folder](ManagerController& c, const ManagerEnvironment& env) {
        ManagerView& w = *c.window;
        // The job runs on the worker thread, so it captures its own copy of the folder and nothing
        // of the window or the controller.
        auto started = start_path_job(env, "murvale-backups", [folder](LauncherPlatform& platform, PathReply reply) {
            open_backup_folder_job(platform, folder, std::move(reply));
        });
        if (!started.ok()) {
            w.set_status_text(QStringLiteral("无法打开备份目录：") + qs(friendly_error_text(started.message())));
            return;
        }
        w.set_busy(true);
        w.set_status_text(QStringLiteral("正在打开备份目录…"));
        // The path shown is the one the job answered with, not the `folder` passed in.
        start_status_tick<std::string>(c, weak, std::move(*started), [](const std::string& path) {
            return QStringLiteral("已打开自动备份目录：") + display_path(path);
        });
    });
}

void locate_target(const WeakManagerSlot& weak) {
    when_idle(weak, [weak](ManagerController& c, const ManagerEnvironment& env) {
        ManagerView& w = *c.window;
        // Read from the draft, so an unsaved target can be located too. Both texts are copied here
        // because the worker thread must not touch the window.
        const std::string target = ss(w.draft_target());
        const std::string dir = ss(w.draft_workdir());
        auto started = start_path_job(env, "murvale-locate", [target, dir](LauncherPlatform& platform, PathReply reply) {
            locate_target_job(platform, target, dir, std::move(reply));
        });
        if (!started.ok()) {
            w.set_status_text(QStringLiteral("无法定位目标：") + qs(friendly_error_text(started.message())));
            return;
        }
        w.set_busy(true);
        w.set_status_text(QStringLiteral("正在定位目标…"));
        start_status_tick<std::string>(c, weak, std::move(*started), [](const std::string& path) {
            return qs(kLocatedPrefix) + display_path(path);
        });
    });
}

namespace {

// Tells which stored command, at which revision, the draft started from. Id 7 at revision 3 and id
// 7 at revision 4 are different identities, so a save in between is noticed.
struct DraftIdentity {
    std::int64_t id = 0;
    std::int64_t revision = 0;
    bool operator==(const DraftIdentity&) const = default;
};

// Without a baseline there is no identity. Two empty results compare equal, so for such a draft
// the field snapshot alone decides whether it changed.
std::optional<DraftIdentity> identity_of(const ManagerController& c) {
    if (!c.baseline) return std::nullopt;
    return DraftIdentity{c.baseline->id, c.baseline->revision};
}

void bring_forward(const ManagerEnvironment& env, ManagerView& w) {
    if (env.bring_to_front) env.bring_to_front(w.toolkit_window());
}

}  // namespace

// The draft is recorded before the file chooser opens and compared when the answer arrives. The
// picked path goes into the draft only if both records still match, and nothing is saved here.
void choose_target_file(const WeakManagerSlot& weak) {
    when_idle(weak, [weak](ManagerController& c, const ManagerEnvironment& env) {
        ManagerView& w = *c.window;
        const DraftSnapshot snapshot = snapshot_draft_fields(w);
        const std::optional<DraftIdentity> identity = identity_of(c);
        using namespace std::string_literals;
        // Label and pattern alternate, separated by NUL characters. The `s` suffix keeps them:
        // built from a plain literal, the string would end at the first NUL and hold only the
        // first label.
        const std::string filters = "所有文件\0*.*\0程序与快捷方式\0*.exe;*.com;*.bat;*.cmd;*.lnk"s;
        // A missing chooser becomes an error Result, so it is reported the same way as a chooser
        // that could not be opened.
        Result<PathChoiceReply> sent = env.choose_file
                                           ? env.choose_file(w.toolkit_window(), "选择命令目标", filters, ss(w.draft_target()))
                                           : Result<PathChoiceReply>(make_error("此版本还没有文件选择器"));
        if (!sent.ok()) {
            w.set_status_text(qs(friendly_error_text(sent.message())));
            return;
        }
        w.set_busy(true);
        w.set_status_text(QStringLiteral("正在选择命令目标…"));
        using Reply = Result<std::optional<std::string>>;
        // The answer has three layers: no value when the sender is gone, an error when choosing
        // failed, and an empty inner optional when the user cancelled. `***r` is the path and may
        // be read only after all three are tested.
        start_reply_timer<Reply>(
            c, weak, std::move(*sent),
            [snapshot, identity](ManagerController& ctl, const ManagerEnvironment& e, std::optional<Reply> r) -> After {
                ManagerView& view = *ctl.window;
                if (!r || !r->ok()) {
                    report_failure(view, r ? r->message() : std::string(kWorkerGone));
                    return {};
                }
                view.set_notice_title(QString());
                // Edited meanwhile (changed and changed back counts as unchanged): the choice is dropped.
                if (identity_of(ctl) != identity || snapshot_draft_fields(view) != snapshot) {
                    view.set_status_text(QStringLiteral("你已经修改了草稿，未用先前选择的文件覆盖它。"));
                    return {};
                }
                // Tested after the comparison above, so the message that the draft is unchanged is
                // not shown for one edited meanwhile.
                if (!**r) {
                    view.set_status_text(QStringLiteral("已取消选择，草稿保持不变。"));
                    bring_forward(e, view);
                    return {};
                }
                // The picked path is the target exactly as it is, or it is refused here.
                if (auto problem = unstorable_path_problem(***r)) {
                    view.set_status_text(qs(*problem));
                    bring_forward(e, view);
                    return {};
                }
                view.set_draft_target(qs(***r));
                // Asked after the new target is in the window, so that the dirty mark takes it
                // into account.
                view.set_dirty(draft_dirty(ctl));
                view.set_status_text(QStringLiteral("已选择目标，请核对后保存。"));
                bring_forward(e, view);
                return {};
            });
    });
}

}  // namespace murvale::app::manager_detail
