#pragma once
// The choice of the data directory as a pure rule over what the caller found on the system.

#include "murvale/core/result.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace murvale {

inline constexpr std::string_view kProductFolderName = "Murvale";
inline constexpr std::string_view kDataFolderName = "data";
// The folder an earlier release kept its data in; only the default layout still uses it.
inline constexpr std::string_view kLegacyDataFolderName = "userdata";
inline constexpr std::string_view kPortableMarker = "portable.flag";
inline constexpr std::string_view kInstalledMarker = "installed.flag";

// Paths of this many UTF-16 code units or more are replaced by the system's canonical form.
inline constexpr std::size_t kLongPathThreshold = 180;

struct DataDirProbe {
    std::optional<std::string> data_dir_option;  // the value after --data-dir, when one is given
    std::filesystem::path local_app_data;        // the user's local application data folder
    std::filesystem::path executable_dir;        // empty when the program's own path is unknown
    // A regular file (links followed); a folder or anything else does not count.
    std::function<bool(const std::filesystem::path&)> is_file;
    // Anything at that path, of any kind.
    std::function<bool(const std::filesystem::path&)> exists;
};

// Never fails: --data-dir unchanged, else portable, installed or the default layout.
std::filesystem::path choose_data_directory(const DataDirProbe& probe);

// What the system makes of a path whose folders above the last name are already resolved: that
// place with links followed (no link and no ".." left), nothing when it does not exist, or the
// system's text when it cannot be looked at.
using PhysicalPath = std::function<Result<std::optional<std::filesystem::path>>(const std::filesystem::path&)>;

// The chosen folder in the one form every later step uses (desktop entries, the instance key,
// Send To, the library's path length): resolved against `current_dir` when relative, the part
// that exists as the system resolves it (a ".." after a link leads up from the link's target),
// what does not exist yet appended as text, without a trailing separator; an empty text stays
// empty. A folder typed relative would otherwise be looked up again wherever a desktop entry
// starts the program.
Result<std::filesystem::path> absolute_data_directory(const std::filesystem::path& chosen,
                                                      const std::filesystem::path& current_dir,
                                                      const PhysicalPath& physical);

// Length of a UTF-8 text in UTF-16 code units (invalid bytes count as one unit each).
std::size_t utf16_length(std::string_view text);
bool needs_long_path_form(std::string_view path_text);

}  // namespace murvale
