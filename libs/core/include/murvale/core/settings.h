#pragma once
// AppSettings and the exact text of settings.json: the strict reader and the fixed-order writer.
// File access lives with the callers; everything here works on bytes.

#include "murvale/core/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murvale {

enum class LauncherPosition : std::uint8_t { center_active = 0, center_primary = 1, remember = 2 };
enum class ThemeMode : std::uint8_t { system = 0, light = 1, dark = 2 };
enum class FilePickerMode : std::uint8_t { built_in = 0, system = 1 };

std::string_view launcher_position_name(LauncherPosition value);
std::string_view theme_mode_name(ThemeMode value);
std::string_view file_picker_mode_name(FilePickerMode value);
std::optional<LauncherPosition> parse_launcher_position(std::string_view text);
std::optional<ThemeMode> parse_theme_mode(std::string_view text);
std::optional<FilePickerMode> parse_file_picker_mode(std::string_view text);

struct AppSettings {
    std::uint32_t version = 1;
    std::string hotkey = "Alt+R";
    bool clear_on_hide = false;
    LauncherPosition launcher_position = LauncherPosition::center_active;
    ThemeMode theme = ThemeMode::system;
    bool sound_enabled = true;
    bool show_app_icons = false;
    FilePickerMode file_picker = FilePickerMode::built_in;
    std::uint32_t max_results = 8;  // kept as stored; see effective_max_results
    bool account_entry_hidden = false;
    bool auto_check_updates = false;
    std::optional<std::int64_t> last_update_check_ms;

    bool operator==(const AppSettings&) const = default;
};

inline constexpr std::string_view kSettingsFileName = "settings.json";

inline constexpr std::string_view kSettingsUnreadablePrefix = "无法读取设置：";
inline constexpr std::string_view kSettingsDamagedPrefix = "设置格式错误，保留原文件：";
inline constexpr std::string_view kSettingsForeignVersion = "设置由其他版本创建，拒绝覆盖";
inline constexpr std::string_view kSettingsInvalidVersion = "设置版本无效";

AppSettings default_app_settings();

// Reads the bytes of an existing settings.json: strict JSON object, the twelve keys only, each at
// most once, version 1, and a hotkey the hotkey grammar accepts. Errors are the user sentences.
Result<AppSettings> parse_settings_text(std::string_view bytes);

// The loaded record, or the defaults when loading failed.
AppSettings app_settings_or_default(const Result<AppSettings>& loaded);

// What a writer checks before touching anything: the hotkey parses and the version is 1.
Status check_settings_for_write(const AppSettings& settings);

// The file text: two-space pretty print in field order, defaults of the optional members left
// out, no line feed at the end. Fails only for a hotkey text that is not valid UTF-8.
Result<std::string> serialize_settings_text(const AppSettings& settings);

// "settings.json-<pid>-<nanos>.tmp"
std::string settings_file_temp_name(std::uint64_t pid, std::uint64_t unix_nanos);

// The result limit the launcher uses: 0 counts as 1, anything above 50 as 50.
std::uint32_t effective_max_results(std::uint32_t stored);

}  // namespace murvale
