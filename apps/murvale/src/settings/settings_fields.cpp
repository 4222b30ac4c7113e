/*
 * Translates between the settings window's control values and AppSettings fields.
 * take_field_from_window copies one control into a record, so a save changes just the field it is
 * about, and put_controls_back shows a whole record in the controls. Choice controls carry list
 * indexes; the index functions map any index, even one outside the list, to a valid value, so a
 * stray index cannot put an invalid value in the record.
 */
#include "settings/settings_fields.h"

#include "settings/settings_view.h"

#include <algorithm>

namespace murvale::app {

// Any index but 1 and 2 gives system, including the -1 of a list without a selection.
ThemeMode theme_from_index(int index) {
    return index == 1 ? ThemeMode::light : index == 2 ? ThemeMode::dark : ThemeMode::system;
}

LauncherPosition position_from_index(int index) {
    return index == 1   ? LauncherPosition::center_primary
           : index == 2 ? LauncherPosition::remember
                        : LauncherPosition::center_active;
}

FilePickerMode file_picker_from_index(int index) {
    return index == 1 ? FilePickerMode::system : FilePickerMode::built_in;
}

// Index 3 gives 20, while -1 and 6 both give 8. The sign must be tested before the cast to size_t,
// which would turn -1 into a huge subscript.
std::uint32_t max_results_from_index(int index) {
    if (index < 0 || index >= static_cast<int>(kMaxResultsChoices.size())) return 8;
    return kMaxResultsChoices[static_cast<std::size_t>(index)];
}

// A record holding 10 shows as the entry 8. The record keeps its 10 until the result count itself
// is saved, because other saves do not read this control.
int max_results_index(std::uint32_t value) {
    const auto* it = std::find(kMaxResultsChoices.begin(), kMaxResultsChoices.end(), value);
    return it == kMaxResultsChoices.end() ? 1 : static_cast<int>(it - kMaxResultsChoices.begin());
}

void take_field_from_window(const SettingsView& window, SettingField field, AppSettings& s) {
    // There is no default branch: a code outside the enumerators leaves the record as it was.
    switch (field) {
        case SettingField::theme: s.theme = theme_from_index(window.theme_index()); break;
        case SettingField::launcher_position:
            s.launcher_position = position_from_index(window.launcher_position_index());
            break;
        case SettingField::clear_on_hide: s.clear_on_hide = window.clear_on_hide(); break;
        case SettingField::sound_enabled: s.sound_enabled = window.sound_enabled(); break;
        case SettingField::show_app_icons: s.show_app_icons = window.show_app_icons(); break;
        case SettingField::file_picker: s.file_picker = file_picker_from_index(window.file_picker_index()); break;
        case SettingField::hotkey: break;
        case SettingField::max_results: s.max_results = max_results_from_index(window.max_results_index()); break;
        case SettingField::account_entry_hidden: s.account_entry_hidden = window.account_entry_hidden(); break;
        case SettingField::auto_check_updates: s.auto_check_updates = window.auto_check_updates(); break;
    }
}

void put_controls_back(SettingsView& window, const AppSettings& s) {
    window.set_clear_on_hide(s.clear_on_hide);
    window.set_show_app_icons(s.show_app_icons);
    window.set_sound_enabled(s.sound_enabled);
    // These casts need the enumerators to be numbered like the list entries that the matching
    // from_index functions read, for example 2 for remember. Renumbering an enum would make the
    // window show another entry than the one stored.
    window.set_launcher_position_index(static_cast<int>(s.launcher_position));
    window.set_theme_index(static_cast<int>(s.theme));
    window.set_file_picker_index(static_cast<int>(s.file_picker));
    window.set_max_results_index(max_results_index(s.max_results));
    window.set_account_entry_hidden(s.account_entry_hidden);
    window.set_auto_check_updates(s.auto_check_updates);
}

}  // namespace murvale::app
