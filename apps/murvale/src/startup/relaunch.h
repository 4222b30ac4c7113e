#pragma once
// The elevated-rights notice and the restart with normal rights: the notice's two actions, the
// guards that refuse a restart while work would be lost, the restart job on its own thread and
// how its outcome is shown.

#include "murvale/core/cli.h"
#include "murvale/core/result.h"
#include "murvale/platform/normal_rights.h"
#include "shell/launcher_link.h"

#include <QPointer>
#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::app {

inline constexpr std::string_view kRelaunchAdvice =
    "请先从托盘退出 Murvale，再双击桌面或开始菜单图标以普通权限重新打开。";
inline constexpr std::string_view kRelaunchStarting = "正在以普通权限重新启动 Murvale…";
inline constexpr std::string_view kRelaunchFailedTitle = "未能以普通权限重启";
// After a data folder the user cannot use: what would let the restart go through.
inline constexpr std::string_view kFolderRefusedAdvice =
    "请把该文件夹及其中的文件交给该用户（例如 sudo chown -R 用户名 文件夹），"
    "或者退出后以该用户身份用 --data-dir 另选一个属于自己的数据文件夹。";

// The arguments the restarted program gets (the program path left out): the four valued options
// with their value, the two test flags, and --relaunch-wait.
std::vector<std::string> relaunch_arguments(const cli::Args& args);

// The user sentence of a failed step; a take-over that timed out names `take_over_wait`.
std::string relaunch_failure_text(const platform::NormalRightsFailure& failure,
                                  std::chrono::seconds take_over_wait = std::chrono::seconds(platform::kTakeOverWaitSeconds));

// The launcher's status line in a program restarted by another user (root) on its own default
// data folder: which folder it uses.
std::string restarted_on_own_folder_text(const std::filesystem::path& data_dir);

struct RelaunchDependencies {
    cli::Args args;  // the process's arguments, program path first
    std::function<std::optional<std::filesystem::path>()> executable;
    platform::NormalRightsBackend* backend = nullptr;
    // The data folder in use (absolute); the new process gets it when the arguments named one.
    // Without --data-dir the new process uses its user's own default folder.
    std::filesystem::path data_dir;
    // How long the new process may take to take over; a test run (the test flags) may shorten it
    // with MURVALE_TEST_TAKE_OVER_WAIT_MS.
    std::chrono::milliseconds take_over_wait{std::chrono::seconds(platform::kTakeOverWaitSeconds)};
    // Runs the job on a new thread; false when the thread cannot be started.
    std::function<bool(std::function<void()>)> start_thread;
};
// Start-up installs the real ones; tests their fakes.
void set_relaunch_dependencies(RelaunchDependencies deps);
// Runs on the restart's thread the moment the new process has taken over the folder named by
// --data-dir: from then on it is the new process's, and this one writes nothing more into it.
void set_relaunch_hand_over_hook(std::function<void()> hook);
RelaunchDependencies default_relaunch_dependencies(cli::Args args);

// UI thread: the notice's close action.
void dismiss_elevation_notice();
// UI thread: the notice's restart action; shows its own outcome.
void relaunch_guard();
// The job of "murvale-relaunch"; posts its result to the UI thread.
Status relaunch_without_elevation(QPointer<LauncherLink> launcher);
// UI thread.
void finish_relaunch(const Status& result, QPointer<LauncherLink> launcher);
void show_relaunch_message(const QString& text);

}  // namespace murvale::app
