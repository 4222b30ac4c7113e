#pragma once
// A fixed catalogue of eight Windows tools a new user usually wants as commands, offered through
// the import review (nothing is written here), and the check and hand-off of web links.

#include "murvale/core/command.h"
#include "murvale/core/result.h"
#include "murvale/runtime/import_review.h"
#include "services/ui_state.h"

#include <QObject>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::app::integration {

inline constexpr std::string_view kNoSystemRoot = "无法确定 Windows 系统目录";
inline constexpr std::string_view kSystemCommandLabel = "系统常用命令";
inline constexpr std::string_view kAliasTakenNote = "别名与现有命令重复；未自动覆盖，请取消后在管理器自定义别名";
inline constexpr std::string_view kCatalogueNote = "目录只提供系统入口；目标可用性以当前 Windows 安装和启动结果为准";
// The same note where the rows are programs found in this session rather than Windows' own tools.
inline constexpr std::string_view kStandInCatalogueNote = "目录只提供系统入口；目标可用性以本机安装的程序和启动结果为准";

// Follows kNoSystemRoot when no stand-in was found either, then every name looked for.
inline constexpr std::string_view kNoStandInPrefix = "；PATH 中也没有找到可代替的程序：";

// The candidates for the system root (the value of "SystemRoot", nothing when it is unset)
// against the library's commands; "无法确定 Windows 系统目录" when it is missing or not absolute.
Result<std::vector<import::ReviewCandidate>> system_command_candidates(const std::optional<std::string>& system_root,
                                                                       const std::vector<Command>& library);
// The same, and without a system root (a Linux session) the stand-ins of
// murvale/platform/system_tools.h found on `path_env`: each row started as a program with the
// Linux program's kind as its title, a row without a counterpart left out. With none at all,
// "无法确定 Windows 系统目录" followed by kNoStandInPrefix and the names looked for.
Result<std::vector<import::ReviewCandidate>> system_command_candidates(const std::optional<std::string>& system_root,
                                                                       const std::optional<std::string>& path_env,
                                                                       const std::vector<Command>& library);

// Opens the review of the catalogue (source system_commands); the refusal's text otherwise.
Status build_system_commands_batch(const std::vector<Command>& library, const ReviewContext& context, QObject* owner);

// Only plain https links; the link goes to the desktop's opener on its own thread, unchanged.
Status open_https_link(std::string_view link);
// The link rules alone.
bool is_openable_https_link(std::string_view link);

}  // namespace murvale::app::integration
