/*
 * Writes time-stamped database copies into the data folder's backups directory and trims the
 * automatic ones. A library snapshot is written first and old files are pruned only once that has
 * succeeded, so a failed backup removes nothing. Named backups share the folder and the stamp but
 * skip the pruning.
 */
#include "murvale/runtime/backups.h"

#include "murvale/core/text.h"
#include "murvale/platform/clock.h"

#include <algorithm>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace murvale::runtime {

namespace fs = std::filesystem;

fs::path backups_folder(const fs::path& data_dir) { return data_dir / "backups"; }

std::string file_time_stamp() { return std::to_string(platform::unix_time_nanos()); }

// The name must be the prefix, at least one digit, nothing but digits after it, and ".db". A
// renamed copy such as one ending in "-old.db" fails the test, so pruning leaves it alone.
bool is_automatic_backup_name(const fs::path& path) {
    const std::string name = path.filename().string();
    if (!text::is_valid_utf8(name)) return false;
    if (path.extension() != ".db") return false;
    const std::string stem = path.stem().string();
    if (stem.size() <= kAutomaticBackupPrefix.size() || !stem.starts_with(kAutomaticBackupPrefix)) return false;
    return std::all_of(stem.begin() + static_cast<std::ptrdiff_t>(kAutomaticBackupPrefix.size()), stem.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

void prune_automatic_backups(const fs::path& folder, std::size_t keep) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    std::vector<fs::path> automatic;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return;
        if (is_automatic_backup_name(it->path())) automatic.push_back(it->path());
    }
    if (automatic.size() <= keep) return;
    // Same folder, so the byte order of the paths is that of the names, oldest stamp first.
    std::sort(automatic.begin(), automatic.end(),
              [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    // With 12 automatic backups and a keep of 10 this is 2, and the first two in sorted order go.
    // Text order equals age only while the stamps have the same number of digits.
    const std::size_t excess = automatic.size() - keep;
    for (std::size_t i = 0; i < excess; ++i) {
        // unlink, not remove: a folder that happens to carry such a name is left alone.
        (void)::unlink(automatic[i].c_str());
    }
}

Status write_library_snapshot(ServiceStore& store, const fs::path& data_dir) {
    const fs::path folder = backups_folder(data_dir);
    MURVALE_TRY(store.backup_to(folder / (std::string(kAutomaticBackupPrefix) + file_time_stamp() + ".db")));
    prune_automatic_backups(folder);
    return {};
}

// Pruning ignores these files as long as the prefix does not begin with the automatic one.
Result<fs::path> write_named_backup(ServiceStore& store, const fs::path& data_dir, std::string_view prefix) {
    fs::path path = backups_folder(data_dir) / (std::string(prefix) + file_time_stamp() + ".db");
    MURVALE_TRY(store.backup_to(path));
    return path;
}

}  // namespace murvale::runtime
