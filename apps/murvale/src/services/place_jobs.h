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
inline constexpr std::string_view kLocateFailedPrefix = "无法定位目标：";
inline constexpr std::string_view kLocatedPrefix = "已在文件管理器中定位：";
inline constexpr std::string_view kOpenBackupFolderFailedPrefix = "无法打开备份目录：";

// A failed locate (or folder opening) as the status line shows it: after kLocateFailedPrefix a sentence the
// user can act on, and the file manager layer's error code, when there is one, kept for the
// details only.
struct LocateFailure {
    std::string sentence;
    std::string details;
};
LocateFailure describe_locate_failure(std::string_view error);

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
