#pragma once
// The folders in the temporary folder that hold private copies while they are read: a backup's
// check copies and an import's SQLite snapshot. Each is held while its work runs (see
// murvale/platform/work_folder.h).

#include <filesystem>
#include <string_view>

namespace murvale::runtime {

inline constexpr std::string_view kRecoveryCopiesPrefix = "murvale-recovery-preview-";
inline constexpr std::string_view kImportCopiesPrefix = "murvale-import-preview-";

// At start: removes from `temp_root` the copy folders that programs which ended (killed, or
// gone before their work ended) left behind; folders in use are left alone.
void remove_leftover_private_copies(const std::filesystem::path& temp_root);

}  // namespace murvale::runtime
