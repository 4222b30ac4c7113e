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

inline constexpr std::string_view kIntegrationUnavailable = "此版本还没有 Windows 集成窗口";

// The windows the launcher opens that are not built yet: each says in the launcher's status line
// that it is not there.
LauncherNeighbours launcher_neighbours(QPointer<LauncherLink> launcher);


}  // namespace murvale::app::placeholder
