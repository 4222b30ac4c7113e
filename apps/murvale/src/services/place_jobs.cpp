#include "services/place_jobs.h"

#include "murvale/platform/fs.h"
#include "murvale/platform/target_path.h"

namespace murvale::app {

Result<std::string> quick_locate_job(LauncherPlatform& platform, const std::string& target,
                                     const std::string& working_dir) {
    auto resolved = platform::resolve_target_path(target, working_dir);
    if (!resolved.ok()) return resolved.error();
    if (Status shown = platform.show_in_explorer(*resolved); !shown.ok()) return shown.error();
    return *resolved;
}

void locate_target_job(LauncherPlatform& platform, const std::string& target, const std::string& working_dir,
                       PathReply reply) {
    reply.send(quick_locate_job(platform, target, working_dir));
}

void open_backup_folder_job(LauncherPlatform& platform, const std::string& folder, PathReply reply) {
    if (Status made = platform::ensure_private_dir(folder); !made.ok()) {
        reply.send(make_error(std::string(kBackupFolderFailedPrefix) + made.message()));
        return;
    }
    if (Status shown = platform.show_in_explorer(folder); !shown.ok()) {
        reply.send(shown.error());
        return;
    }
    reply.send(folder);
}

}  // namespace murvale::app
