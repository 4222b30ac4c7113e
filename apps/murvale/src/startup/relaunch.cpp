/*
 * Restarts the running program with normal rights and, once the new process has taken over, ends
 * this one. The guard refuses while other work is unfinished, then starts a background job that
 * builds the request and hands it to the platform backend. The job's result is queued back to the
 * application's thread, where the program either quits or reports the failure and carries on. The
 * dependencies and the hand-over hook are process-wide; the dependencies have no lock, so they
 * must be set before a relaunch starts.
 */
#include "startup/relaunch.h"

#include "murvale/platform/fs.h"
#include "murvale/platform/known_folders.h"
#include "murvale/platform/thread.h"
#include "services/ui_state.h"
#include "startup/startup_steps.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

namespace murvale::app {

namespace {

// The view need not end in a null character, so its length is passed along.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Built on first use with an empty argument list, unless replaced. With that default the new
// process would get only `--relaunch-wait`.
RelaunchDependencies& deps() {
    static RelaunchDependencies d = default_relaunch_dependencies({});
    return d;
}

// The mutex is needed because the hook runs on the relaunch job's thread, while it may be set from
// another.
struct HandOverHook {
    std::mutex mutex;
    std::function<void()> hook;
};
HandOverHook& hand_over_hook() {
    static HandOverHook h;
    return h;
}

// A bare `--` counts as an option; an empty string or a single-dash word such as `-x` can still be
// a value.
bool looks_like_option(const std::string& arg) { return arg.size() > 1 && arg.rfind("--", 0) == 0; }

std::string with_advice(std::string text) { return text + std::string(kRelaunchAdvice); }

// `prefix` must end inside an open full-width bracket, which is closed here: code 5 gives "（错误
// 5）。" followed by the advice.
std::string coded(std::string_view prefix, int code) {
    return with_advice(std::string(prefix) + std::to_string(code) + "）。");
}

// `--data-dir` with `dir`, in place of the value passed on or in front of the list.
void with_data_dir(std::vector<std::string>& args, const std::string& dir) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--data-dir") {
            args[i + 1] = dir;
            return;
        }
    }
    args.insert(args.begin(), {"--data-dir", dir});
}

}  // namespace

// Only the options listed here are carried over; the program name and anything else is dropped.
// For example, `murvale --renderer x --foo --no-hotkey` becomes `--renderer x --no-hotkey
// --relaunch-wait`.
std::vector<std::string> relaunch_arguments(const cli::Args& args) {
    static const char* const kValued[] = {"--data-dir", "--renderer", "--sync-server", "--hotkey"};
    static const char* const kFlags[] = {"--no-hotkey", "--test-no-tray"};
    std::vector<std::string> out;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        bool valued = false;
        for (const char* v : kValued) valued = valued || arg == v;
        if (valued) {
            // A valued option without a value is dropped alone, and the next argument is still
            // examined: `--hotkey --no-hotkey` leaves just `--no-hotkey`.
            if (i + 1 < args.size() && !looks_like_option(args[i + 1])) {
                out.push_back(arg);
                out.push_back(args[i + 1]);
                ++i;
            }
            continue;
        }
        for (const char* f : kFlags) {
            if (arg == f) {
                out.push_back(arg);
                break;
            }
        }
    }
    out.emplace_back("--relaunch-wait");
    return out;
}

std::string relaunch_failure_text(const platform::NormalRightsFailure& failure, std::chrono::seconds take_over_wait) {
    using Step = platform::NormalRightsStep;
    switch (failure.step) {
        // Here the user to hand back to is the one sudo names.
        case Step::no_desktop_user:
            return with_advice("没有找到用 sudo 启动 Murvale 的普通用户（SUDO_UID、SUDO_USER），无法自动切换权限。");
        case Step::no_desktop_process:
            return with_advice("sudo 给出的普通用户信息无效或与用户数据库不符，无法自动切换权限。");
        case Step::read_session: return coded("无法读取普通权限会话（错误 ", failure.code);
        case Step::open_token: return coded("无法获取普通权限令牌（错误 ", failure.code);
        case Step::duplicate_token: return coded("无法复制普通权限令牌（错误 ", failure.code);
        case Step::folder_refused: {
            const std::string why = failure.code == 0 ? std::string("它不是该用户自己的文件夹，或是一个链接")
                                                      : platform::error_text(failure.code);
            return "以普通权限运行的 Murvale 无法使用数据文件夹中的 " + failure.detail + "（" + why +
                   "），所以没有重启；当前的 Murvale 继续运行。" + std::string(kFolderRefusedAdvice);
        }
        case Step::not_taken_over: {
            std::string why = failure.detail;
            // The backend's own detail wins, then a timeout, then the general wording. With no
            // detail, ETIMEDOUT and a 30-second wait, the reason reads "30 秒内没有接管".
            if (why.empty() && failure.code == ETIMEDOUT) why = std::to_string(take_over_wait.count()) + " 秒内没有接管";
            if (why.empty()) why = "它没有说明原因就结束了";
            return "以普通权限启动的 Murvale 未能接管（" + why + "）；当前的 Murvale 继续运行。" + std::string(kRelaunchAdvice);
        }
        case Step::create_process: break;
    }
    // Reached for `create_process`, and for a step value that matches no case.
    return coded("无法自动以普通权限重启（错误 ", failure.code);
}

std::string restarted_on_own_folder_text(const std::filesystem::path& data_dir) {
    return "已以普通权限重新启动：现在使用的是你自己的数据文件夹 " + data_dir.string() +
           "；以 root 身份运行时的命令仍在原来的数据文件夹中。";
}

RelaunchDependencies default_relaunch_dependencies(cli::Args args) {
    RelaunchDependencies d;
    if (is_test_mode(args)) {
        // Text that is not a number parses as 0 and, like a negative value, leaves the default
        // wait in place; "250" gives 250 ms.
        if (const char* ms = std::getenv("MURVALE_TEST_TAKE_OVER_WAIT_MS"); ms && *ms) {
            const long value = std::strtol(ms, nullptr, 10);
            if (value > 0) d.take_over_wait = std::chrono::milliseconds(value);
        }
    }
    // Moved only now, because the test-mode check above still reads `args`.
    d.args = std::move(args);
    d.executable = [] { return platform::executable_path(); };
    // Only a pointer is kept, so a substitute backend must outlive any running job.
    d.backend = &platform::system_normal_rights_backend();
    // The thread is detached and never joined, so a job must own what it uses. False means that no
    // thread could be created and the job will not run.
    d.start_thread = [](std::function<void()> job) {
        try {
            std::thread([job = std::move(job)] {
                platform::set_current_thread_name("murvale-relaunch");
                job();
            }).detach();
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    };
    return d;
}

// Not locked: a running job holds a reference to the old object, so call this before a relaunch
// starts.
void set_relaunch_dependencies(RelaunchDependencies d) { deps() = std::move(d); }

// An empty function removes the hook.
void set_relaunch_hand_over_hook(std::function<void()> hook) {
    std::lock_guard lock(hand_over_hook().mutex);
    hand_over_hook().hook = std::move(hook);
}

void dismiss_elevation_notice() {
    set_elevation_notice_dismissed();
    if (LauncherLink* launcher = remembered_launcher()) launcher->set_elevated_notice_visible(false);
    if (ManagerShellView* manager = current_manager_view()) manager->set_elevated_notice_visible(false);
}

void show_relaunch_message(const QString& text) {
    if (LauncherLink* launcher = remembered_launcher()) launcher->set_status_text(text);
    if (ManagerShellView* manager = current_manager_view()) {
        manager->show_notice(3, qs(kRelaunchFailedTitle), text, QString());
        manager->set_status_text(text);
    }
}

// Call on the UI thread. The refusals come before the in-progress flag is set, so they have
// nothing to undo.
void relaunch_guard() {
    if (dialog_helper_running().load()) {
        show_relaunch_message(QStringLiteral("系统文件窗口还没关闭。请先关闭文件选择窗口，再重新打开。"));
        return;
    }
    if (ReviewFlow* review = review_flow(); review && review->commit_in_progress()) {
        show_relaunch_message(QStringLiteral("数据库写入正在完成，请等候提交后再重启。"));
        return;
    }
    if (ManagerShellView* manager = current_manager_view(); manager && (manager->busy() || manager->has_unsaved_changes())) {
        show_relaunch_message(QStringLiteral("请先保存或处理未保存的修改，再重启 Murvale。"));
        return;
    }
    if (SettingsShellView* settings = current_settings_view(); settings && settings->saving()) {
        show_relaunch_message(QStringLiteral("设置正在保存，请稍候再重启。"));
        return;
    }
    // Testing and setting in one step lets a second request return quietly instead of starting
    // another process.
    if (relaunch_in_progress().exchange(true)) return;
    QPointer<LauncherLink> launcher = remembered_launcher();
    if (launcher) launcher->set_status_text(qs(kRelaunchStarting));
    const bool started = deps().start_thread && deps().start_thread([launcher] {
        Status result = relaunch_without_elevation(launcher);
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        // Windows may only be touched on the UI thread, so the result is queued there. `launcher`
        // is a QPointer and reads as null if the window has gone by then.
        QMetaObject::invokeMethod(app, [result, launcher] { finish_relaunch(result, launcher); }, Qt::QueuedConnection);
    });
    if (!started) {
        // Left set, the flag would block every later attempt.
        relaunch_in_progress().store(false);
        show_relaunch_message(qs(with_advice("无法启动重启任务。")));
    }
}

// Runs on the job's thread, so failures are returned as text rather than shown here.
Status relaunch_without_elevation(QPointer<LauncherLink>) {
    const RelaunchDependencies& d = deps();
    std::optional<std::filesystem::path> exe = d.executable ? d.executable() : std::nullopt;
    if (!exe || exe->empty()) return make_error(with_advice("无法定位当前程序路径。"));
    platform::NormalRightsRequest request;
    request.program = exe->string();
    request.args = relaunch_arguments(d.args);
    request.working_dir = exe->parent_path().string();
    // The new process starts in the program's folder: a folder named by --data-dir goes to it as
    // an absolute path, checked for the user it runs as. The default folder is not passed on: it
    // is the current user's own (root's, when root hands back), and the new process takes its
    // own user's default.
    if (!d.data_dir.empty() && cli::find_cli_option_value(d.args, "--data-dir")) {
        // Also marks that a folder was handed over, which decides below whether the hook runs.
        request.data_dir = d.data_dir.string();
        with_data_dir(request.args, request.data_dir);
    }
    request.take_over_wait = d.take_over_wait;
    if (!d.backend) return make_error(relaunch_failure_text({platform::NormalRightsStep::create_process, 0}));
    // An empty result means success. The wait is cut to whole seconds for the message, so 2500 ms
    // reads as 2.
    if (auto failure = d.backend->start_with_normal_rights(request))
        return make_error(
            relaunch_failure_text(*failure, std::chrono::duration_cast<std::chrono::seconds>(d.take_over_wait)));
    // The folder named by --data-dir is the new process's from now on.
    if (!request.data_dir.empty()) {
        // The lock is held while the hook runs, so the hook must not set a new one, or it would
        // deadlock.
        std::lock_guard lock(hand_over_hook().mutex);
        if (hand_over_hook().hook) hand_over_hook().hook();
    }
    return ok_status();
}

void finish_relaunch(const Status& result, QPointer<LauncherLink> launcher) {
    // On success the in-progress flag stays set, so no second relaunch can begin while this
    // process is quitting.
    if (result) {
        // The new process waits for this one to let go of the data directory.
        if (launcher) launcher->request_quit();
        else QCoreApplication::quit();
        return;
    }
    // Cleared so that the user can try again after the failure.
    relaunch_in_progress().store(false);
    show_relaunch_message(qs(result.message()));
}

}  // namespace murvale::app
