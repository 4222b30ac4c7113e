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

// The arguments the restarted program gets (the program path left out): the four valued options
// with their value, the two test flags, and --relaunch-wait.
std::vector<std::string> relaunch_arguments(const cli::Args& args);

// The user sentence of a failed step.
std::string relaunch_failure_text(const platform::NormalRightsFailure& failure);

struct RelaunchDependencies {
    cli::Args args;  // the process's arguments, program path first
    std::function<std::optional<std::filesystem::path>()> executable;
    platform::NormalRightsBackend* backend = nullptr;
    // The data folder in use (absolute); the new process gets it. Empty: the arguments' own.
    std::filesystem::path data_dir;
    // Runs the job on a new thread; false when the thread cannot be started.
    std::function<bool(std::function<void()>)> start_thread;
};
// Start-up installs the real ones; tests their fakes.
void set_relaunch_dependencies(RelaunchDependencies deps);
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
