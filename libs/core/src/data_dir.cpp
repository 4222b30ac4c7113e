#include "murvale/core/data_dir.h"

#include "murvale/core/text.h"

namespace murvale {

namespace fs = std::filesystem;

fs::path choose_data_directory(const DataDirProbe& probe) {
    if (probe.data_dir_option) return fs::path(*probe.data_dir_option);

    const fs::path& exe_dir = probe.executable_dir;
    if (probe.is_file && probe.is_file(exe_dir / kPortableMarker)) return exe_dir / kDataFolderName;

    const fs::path product = probe.local_app_data / kProductFolderName;
    const fs::path data = product / kDataFolderName;
    if (probe.is_file && probe.is_file(exe_dir / kInstalledMarker)) return data;

    if (probe.exists && probe.exists(data)) return data;
    const fs::path legacy = product / kLegacyDataFolderName;
    if (probe.exists && probe.exists(legacy)) return legacy;
    return data;
}

Result<fs::path> absolute_data_directory(const fs::path& chosen, const fs::path& current_dir,
                                         const PhysicalPath& physical) {
    // An empty --data-dir names no folder; it is refused later as before, never taken as ".".
    if (chosen.empty()) return chosen;
    const fs::path joined = chosen.is_absolute() ? chosen : current_dir / chosen;
    // The part that exists is walked one name at a time as the system walks it, so ".." after a
    // link goes up from where the link leads; only names below the first missing one are text.
    fs::path out = joined.root_path();
    fs::path rest;
    bool existing = true;
    for (const fs::path& part : joined.relative_path()) {
        if (part.empty() || part == ".") continue;
        if (existing) {
            auto found = physical(out / part);
            if (!found) return found.error();
            if (*found) {
                out = std::move(**found);
                continue;
            }
            existing = false;
        }
        rest /= part;
    }
    // `out` holds no link and no "..", so folding what follows it is what the system will do
    // once those folders are made.
    fs::path result = (out / rest).lexically_normal();
    if (result.has_relative_path() && result.filename().empty()) result = result.parent_path();
    return result;
}

std::size_t utf16_length(std::string_view text) {
    std::size_t units = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t cp = text::next_code_point(text, pos);
        units += cp > 0xFFFF ? 2 : 1;
    }
    return units;
}

bool needs_long_path_form(std::string_view path_text) { return utf16_length(path_text) >= kLongPathThreshold; }

}  // namespace murvale
