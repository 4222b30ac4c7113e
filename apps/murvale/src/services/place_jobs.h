#pragma once
// Showing a path in the file manager off the UI thread: the launcher's quick locate (Ctrl+D) and
// the two jobs of the command manager that show a draft's target and open the backup folder,
// which answer through a reply channel.

#include "murvale/core/channel.h"
#include "murvale/core/result.h"
#include "services/launcher_platform.h"

#include <string>
#include <string_view>

namespace murvale::app {

inline constexpr std::string_view kBackupFolderFailedPrefix = "无法创建备份目录：";

// The body of "murvale-quick-locate": the resolved path, shown in the file manager.
Result<std::string> quick_locate_job(LauncherPlatform& platform, const std::string& target,
                                     const std::string& working_dir);

// The command manager's jobs (on its own threads "murvale-locate" and "murvale-backups"): each
// sends exactly one outcome, the path or an error sentence; a closed channel drops it.
using PathReply = ReplySender<Result<std::string>>;
void locate_target_job(LauncherPlatform& platform, const std::string& target, const std::string& working_dir,
                       PathReply reply);
void open_backup_folder_job(LauncherPlatform& platform, const std::string& folder, PathReply reply);

}  // namespace murvale::app
