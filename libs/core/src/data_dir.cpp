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

fs::path absolute_data_directory(const fs::path& chosen, const fs::path& current_dir) {
    // An empty --data-dir names no folder; it is refused later as before, never taken as ".".
    if (chosen.empty()) return chosen;
    fs::path out = (chosen.is_absolute() ? chosen : current_dir / chosen).lexically_normal();
    if (out.has_relative_path() && out.filename().empty()) out = out.parent_path();
    return out;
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
