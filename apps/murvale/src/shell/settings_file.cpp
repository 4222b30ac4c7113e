#include "shell/settings_file.h"

#include "murvale/platform/clock.h"
#include "murvale/platform/fs.h"

#include <unistd.h>

namespace murvale::app {

namespace fs = std::filesystem;

Result<AppSettings> load_settings(const fs::path& data_dir) {
    const fs::path path = data_dir / kSettingsFileName;
    auto bytes = platform::read_file(path);
    if (!bytes) {
        // Only "not there" means defaults; look again to tell it from a failure to read.
        auto state = platform::path_state(path);
        if (state && *state == platform::PathState::missing) return default_app_settings();
        return make_error(std::string(kSettingsUnreadablePrefix) + bytes.message());
    }
    return parse_settings_text(*bytes);
}

Status write_settings_file(const fs::path& data_dir, const AppSettings& settings) {
    MURVALE_TRY(check_settings_for_write(settings));
    // A file that does not load is the user's to repair; never write over it.
    auto existing = load_settings(data_dir);
    if (!existing) return existing.error();
    auto text = serialize_settings_text(settings);
    if (!text) return text.error();
    const fs::path temp = data_dir / settings_file_temp_name(static_cast<std::uint64_t>(::getpid()),
                                                             platform::unix_time_nanos());
    return platform::replace_file_atomically(temp, data_dir / kSettingsFileName, *text);
}

}  // namespace murvale::app
