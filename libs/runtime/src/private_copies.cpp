/*
 * Sweeps a temporary folder for private work folders that carry either copy prefix and are no
 * longer held.
 */
#include "murvale/runtime/private_copies.h"

#include "murvale/platform/work_folder.h"

namespace murvale::runtime {

void remove_leftover_private_copies(const std::filesystem::path& temp_root) {
    for (const std::string_view prefix : {kRecoveryCopiesPrefix, kImportCopiesPrefix})
        platform::remove_unheld_work_folders(temp_root, prefix);
}

}  // namespace murvale::runtime
