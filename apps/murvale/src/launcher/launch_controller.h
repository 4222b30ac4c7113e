#pragma once
// Launching from the launcher: Enter (or a row's activation) and run as administrator. The cheap
// checks run on the UI thread; the command is fetched again, started and counted on a short-lived
// thread ("murvale-launch", "murvale-launch-admin") that holds only a weak window handle and
// posts its outcome back. At most one launch of either kind is in flight (`launching`).

#include "launcher/launcher_context.h"
#include "murvale/core/command.h"
#include "murvale/core/result.h"
#include "services/launcher_row.h"

#include <QPointer>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::app {

class LauncherWindow;

inline constexpr std::string_view kLaunchStarting = "正在启动…";
inline constexpr std::string_view kAdminStarting = "正在请求管理员权限…";
inline constexpr std::string_view kLaunchFailedStatus = "启动未完成，你可以编辑命令或查看详情。";
inline constexpr std::string_view kBadRowId = "这条命令的信息无效，请重新选择。";
inline constexpr std::string_view kBadRowRevision = "这条命令的保存信息无效，请重新选择。";
inline constexpr std::string_view kAdminProgramsOnly = "只有程序类命令可以以管理员身份运行。";
inline constexpr std::string_view kAdminNoEnvironment = "这条命令设置了环境变量，以管理员身份运行时无法传递；请直接启动。";
inline constexpr std::string_view kAdminDeclined = "没有以管理员身份运行：已取消，或 pkexec 没有得到授权。";
inline constexpr std::string_view kAdminFailedPrefix = "未能以管理员身份运行：";
inline constexpr std::string_view kUsageNotRecordedPrefix = "usage-not-recorded: ";

// A signed 64-bit decimal: an optional "+" or "-", at least one digit, nothing else, no overflow.
std::optional<std::int64_t> parse_row_number(std::string_view text);

// The row's command as the library holds it now (same revision, enabled).
Result<Command> load_command_for_row(const runtime::RuntimeService& service, const LauncherRow& row);

// The extra-arguments panel's lines, when it is open; none when closed.
std::vector<std::string> extra_args_from_panel(const LauncherWindow& window);

// The draft a new command starts from when the input matched nothing.
Command draft_from_launcher_input(std::string_view input);

// The failure state: summary, details, serial, row, scroll and status line.
void show_launch_failure(LauncherWindow& window, const LauncherRow& row, std::string_view error);

// Handlers.
void launch_row(const SharedLauncherContext& context, QPointer<LauncherWindow> window, int row);
void launch_row_as_admin(const SharedLauncherContext& context, QPointer<LauncherWindow> window, int row);
void on_query_changed(const SharedLauncherContext& context, QPointer<LauncherWindow> window, const QString& text);

// The body of "murvale-launch-admin": what the elevation is asked for, and its outcome.
platform::ElevatedStart admin_start_request(const Command& command, const std::vector<std::string>& extra_args);
Status admin_outcome(int shell_result);

}  // namespace murvale::app
