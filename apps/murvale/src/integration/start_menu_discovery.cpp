/*
 * Collects the shortcuts of the applications menu as paths, leaving out the entry that this data
 * directory manages itself. The scan walks the user's programs folder first and the common folders
 * after it; a failed folder lookup, walk or manifest read ends it with that error. The job variant
 * runs the same scan on a detached thread and returns a receiver at once, through which the list
 * or the error arrives later.
 */
#include "integration/start_menu_discovery.h"

#include "murvale/platform/thread.h"
#include "murvale/runtime/program_scan.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace murvale::app::integration {

namespace fs = std::filesystem;

StartMenuMessage scan_start_menu_shortcuts(const fs::path& data_dir, const fs::path& exe, const EntryIo& io) {
    platform::DesktopEntryLayer& layer = io.layer ? *io.layer : platform::system_desktop_entry_layer();
    auto programs = layer.folder(platform::DesktopFolder::programs);
    if (!programs) return programs.error();
    std::vector<fs::path> roots{*programs};
    for (auto& common : layer.common_folders()) roots.push_back(std::move(common));
    auto found = import::scan_start_menu_roots(roots);
    if (!found) return found.error();
    auto manifest = read_integration_manifest(data_dir, io.manifest);
    if (!manifest) return manifest.error();
    if (*manifest) {
        // Only the entry this data directory manages is left out; a same-named one of another
        // program stays a candidate.
        const fs::path own = *programs / entry_kind_info(IntegrationEntryKind::StartMenu).file_name;
        const auto state = read_managed_shortcut(own, exe, data_dir, (*manifest)->owner, IntegrationEntryKind::StartMenu, io);
        // Any other state leaves the file at this path among the candidates.
        if (state == IntegrationEntryState::Verified || state == IntegrationEntryState::NeedsRepair) {
            const fs::path own_normal = own.lexically_normal();
            std::erase_if(*found, [&](const fs::path& p) { return p.lexically_normal() == own_normal; });
        }
    }
    // Cut after the removal, so the own entry does not take up a place under this cap.
    if (found->size() > import::kMenuResultCap) found->resize(import::kMenuResultCap);
    return found;
}

Result<ReplyReceiver<StartMenuMessage>> start_start_menu_scan_job(fs::path data_dir, fs::path exe, EntryIo io) {
    auto [tx, rx] = make_reply_slot<StartMenuMessage>();
    try {
        // The thread is detached and outlives this call, so it owns its paths and the sender; a
        // layer that `io` points to must live until the scan ends.
        std::thread([data_dir = std::move(data_dir), exe = std::move(exe), io = std::move(io), tx = std::move(tx)]() mutable {
            platform::set_current_thread_name(kStartMenuThreadName);
            (void)tx.send(scan_start_menu_shortcuts(data_dir, exe, io));
        }).detach();
    } catch (const std::system_error& e) {
        return make_error(e.what());
    }
    return std::move(rx);
}

}  // namespace murvale::app::integration
