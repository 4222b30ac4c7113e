#pragma once
// Stand-ins for the services of subsystems this build does not contain yet. Each does the least
// that is still sound: refuse with a clear sentence, or do nothing where doing nothing is what
// the running program would do without that subsystem. Each is replaced by its subsystem.

#include "murvale/core/cli.h"
#include "murvale/core/result.h"
#include "murvale/runtime/service.h"
#include "launcher/launcher_context.h"
#include "manager/manager_view.h"
#include "shell/launcher_link.h"

#include <QPointer>

#include <QString>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::app::placeholder {

inline constexpr std::string_view kReviewUnavailable = "此版本还不能检查要添加的项目";
inline constexpr std::string_view kIntegrationUnavailable = "此版本还没有 Windows 集成窗口";
inline constexpr std::string_view kSystemCommandsUnavailable = "此版本还没有系统常用命令目录";
// This build never enabled the Windows integration, so no Send To shortcut can belong to it.
inline constexpr std::string_view kSendToNotEnabled = "当前数据目录没有启用过 Murvale Windows 集成";

// The integration manifest: whether windows-integration.json is there (its contents are not read).
enum class IntegrationManifest { absent, present };
IntegrationManifest read_integration_manifest(const std::filesystem::path& data_dir);
// --cleanup-windows-integration with a manifest: no shortcut of this build exists to remove.
Status remove_managed_shortcuts(const std::filesystem::path& data_dir);

// --sendto: nothing without it; every request is refused.
Result<std::optional<std::vector<std::string>>> parse_sendto_request(const std::filesystem::path& data_dir,
                                                                     const cli::Args& args);
// The launcher's collect request: checks the list and says why it cannot be reviewed.
void sendto_intake(LauncherLink& launcher, const QString& list);
// The first-run integration window (80 ms after start when onboarding is pending).
void open_integration_window();

// The windows the launcher opens that are not built yet: each says in the launcher's status line
// that it is not there.
LauncherNeighbours launcher_neighbours(QPointer<LauncherLink> launcher);


}  // namespace murvale::app::placeholder
