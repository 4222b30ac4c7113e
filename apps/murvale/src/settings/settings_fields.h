#pragma once
// The settings window's controls and the AppSettings fields they stand for: the codes its
// save_setting callback passes, and the two mappings between control values and fields.

#include "murvale/core/settings.h"

#include <array>
#include <cstdint>
#include <optional>

namespace murvale::app {

class SettingsView;

enum class SettingField : std::uint32_t {
    theme = 0,
    launcher_position = 1,
    clear_on_hide = 2,
    sound_enabled = 3,
    show_app_icons = 4,
    file_picker = 5,
    hotkey = 6,
    max_results = 7,
    account_entry_hidden = 8,
    auto_check_updates = 9,
};
inline constexpr std::uint32_t kSettingFieldCount = 10;

// The entries of the result count choice.
inline constexpr std::array<std::uint32_t, 6> kMaxResultsChoices{5, 8, 12, 20, 30, 50};

ThemeMode theme_from_index(int index);
LauncherPosition position_from_index(int index);
FilePickerMode file_picker_from_index(int index);
std::uint32_t max_results_from_index(int index);
// The position of the value in kMaxResultsChoices; 1 (the entry 8) for any other value.
int max_results_index(std::uint32_t value);

// Writes the window's value for `field` into `settings` (not the hotkey: its save checks first).
void take_field_from_window(const SettingsView& window, SettingField field, AppSettings& settings);
// Every control but the hotkey field, from `settings`.
void put_controls_back(SettingsView& window, const AppSettings& settings);

}  // namespace murvale::app
