/*
 * Turns the settings JSON text into an AppSettings value and back. Reading runs through strict
 * JSON parsing, a key check that can name a line and column, a field-by-field read laid over the
 * defaults, and last the version and hotkey checks; the first failure ends it. Enum fields travel
 * as strings, and the same name tables serve both directions. Writing leaves out some fields under
 * certain conditions, and reading then takes them from default_app_settings, so the two sides have
 * to agree on those values.
 */
#include "murvale/core/settings.h"

#include "murvale/core/hotkey.h"
#include "murvale/core/json.h"
#include "murvale/core/text.h"

#include <algorithm>
#include <array>
#include <limits>

namespace murvale {

namespace {

// The index of a name is the numeric value of its enumerator: parse_enum casts the index to the
// enum, and the *_name functions index with the enum. Reordering a table or its enum would change
// what stored files mean.
constexpr std::array<std::string_view, 3> kPositionNames{"center_active", "center_primary", "remember"};
constexpr std::array<std::string_view, 3> kThemeNames{"system", "light", "dark"};
constexpr std::array<std::string_view, 2> kPickerNames{"built_in", "system"};

// Exact, case-sensitive match that gives the index back as the enum: "dark" is found at index 2 of
// kThemeNames and becomes static_cast<ThemeMode>(2). Empty or unknown text gives nullopt.
template <class E, std::size_t N>
std::optional<E> parse_enum(const std::array<std::string_view, N>& names, std::string_view text) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == text) return static_cast<E>(i);
    }
    return std::nullopt;
}

constexpr std::size_t kPlacedKeyChars = 64;

// Built once, on the first call. The key list serves both Record::open and the placed key check in
// parse_settings_text, so a new setting has to be added here as well as in read_record and
// serialize_settings_text; otherwise its key is refused as unknown.
const json::RecordSpec& settings_spec() {
    static const json::RecordSpec spec{
        "struct AppSettings",
        {"version", "hotkey", "clear_on_hide", "launcher_position", "theme", "sound_enabled", "show_app_icons",
         "file_picker", "max_results", "account_entry_hidden", "auto_check_updates", "last_update_check_ms"},
        json::UnknownKeys::refuse,
        json::ArrayForm::refuse,
    };
    return spec;
}

// Has three outcomes: an error, an empty optional when the reader yields no text, so that the
// caller keeps its default, or the parsed value.
template <class E, std::size_t N>
Result<std::optional<E>> read_enum(const json::Record& rec, std::string_view key,
                                   const std::array<std::string_view, N>& names) {
    auto text = rec.opt_string(key);
    if (!text) return text.error();
    if (!*text) return std::optional<E>();
    auto value = parse_enum<E>(names, **text);
    if (!value) {
        std::string expected;
        // For kPickerNames the list reads `built_in`、`system`.
        for (std::size_t i = 0; i < N; ++i) expected += (i == 0 ? "`" : "、`") + std::string(names[i]) + "`";
        return rec.field_error(key, "未知的取值「" + text::quoted_value(**text) + "」，应为 " + expected + " 之一");
    }
    return std::optional<E>(*value);
}

// Starts from the defaults and overwrites them field by field. version, hotkey and clear_on_hide
// must yield a value or the read fails; the other readers can also yield nothing. Errors leave
// here without the damage prefix, which parse_settings_text adds.
Result<AppSettings> read_record(const json::Json& doc) {
    auto opened = json::Record::open(doc, settings_spec());
    if (!opened) return opened.error();
    const json::Record& rec = *opened;
    // Passed as the upper bound to the readers, which makes the later casts to 32 bits lossless.
    constexpr std::uint64_t u32_max = std::numeric_limits<std::uint32_t>::max();

    AppSettings out = default_app_settings();
    // Takes any 32-bit version, since parse_settings_text compares it with 1 and has a separate
    // message for that case.
    auto version = rec.u64("version", 0, u32_max);
    if (!version) return version.error();
    out.version = static_cast<std::uint32_t>(*version);

    auto hotkey = rec.string("hotkey");
    if (!hotkey) return hotkey.error();
    out.hotkey = std::move(*hotkey);

    auto clear = rec.boolean("clear_on_hide");
    if (!clear) return clear.error();
    out.clear_on_hide = *clear;

    auto position = read_enum<LauncherPosition>(rec, "launcher_position", kPositionNames);
    if (!position) return position.error();
    // The outer Result was tested above; here *position asks whether the key had a value, and
    // **position is that value.
    if (*position) out.launcher_position = **position;

    auto theme = read_enum<ThemeMode>(rec, "theme", kThemeNames);
    if (!theme) return theme.error();
    if (*theme) out.theme = **theme;

    auto sound = rec.opt_boolean("sound_enabled");
    if (!sound) return sound.error();
    if (*sound) out.sound_enabled = **sound;

    auto icons = rec.opt_boolean("show_app_icons");
    if (!icons) return icons.error();
    if (*icons) out.show_app_icons = **icons;

    auto picker = read_enum<FilePickerMode>(rec, "file_picker", kPickerNames);
    if (!picker) return picker.error();
    if (*picker) out.file_picker = **picker;

    auto max_results = rec.opt_u64("max_results", 0, u32_max);
    if (!max_results) return max_results.error();
    if (*max_results) out.max_results = static_cast<std::uint32_t>(**max_results);

    auto hidden = rec.opt_boolean("account_entry_hidden");
    if (!hidden) return hidden.error();
    if (*hidden) out.account_entry_hidden = **hidden;

    auto auto_check = rec.opt_boolean("auto_check_updates");
    if (!auto_check) return auto_check.error();
    if (*auto_check) out.auto_check_updates = **auto_check;

    auto last_check = rec.opt_i64("last_update_check_ms", std::numeric_limits<std::int64_t>::min(),
                                  std::numeric_limits<std::int64_t>::max(), json::NullIs::absent);
    if (!last_check) return last_check.error();
    // Stored as the optional it came in, so "no check recorded" stays distinct from a time of 0.
    out.last_update_check_ms = *last_check;
    return out;
}

}  // namespace

// at() throws std::out_of_range for an enum value outside the table, for instance one cast from an
// arbitrary number.
std::string_view launcher_position_name(LauncherPosition value) {
    return kPositionNames.at(static_cast<std::size_t>(value));
}
std::string_view theme_mode_name(ThemeMode value) { return kThemeNames.at(static_cast<std::size_t>(value)); }
std::string_view file_picker_mode_name(FilePickerMode value) {
    return kPickerNames.at(static_cast<std::size_t>(value));
}
std::optional<LauncherPosition> parse_launcher_position(std::string_view text) {
    return parse_enum<LauncherPosition>(kPositionNames, text);
}
std::optional<ThemeMode> parse_theme_mode(std::string_view text) { return parse_enum<ThemeMode>(kThemeNames, text); }
std::optional<FilePickerMode> parse_file_picker_mode(std::string_view text) {
    return parse_enum<FilePickerMode>(kPickerNames, text);
}

AppSettings default_app_settings() { return AppSettings{}; }

// Failures carry different texts: the damaged prefix for JSON, key and field errors, a message of
// its own for a foreign version, and the plain parse_hotkey error for a bad hotkey.
Result<AppSettings> parse_settings_text(std::string_view bytes) {
    auto doc = json::parse_strict(bytes);
    if (!doc) return make_error(std::string(kSettingsDamagedPrefix) + doc.message());
    // An unknown key is named where it stands, like the reader's own errors; the record below
    // only sees the keys in byte order. With its place named, a long key is echoed shorter, so
    // that the message with its twelve expected keys stays readable.
    if (doc->is_object()) {
        const auto& fields = settings_spec().fields;
        // Reports the first unknown key that top_level_keys yields and stops there.
        for (const json::KeyPlace& place : json::top_level_keys(bytes)) {
            if (std::find(fields.begin(), fields.end(), place.key) != fields.end()) continue;
            return make_error(std::string(kSettingsDamagedPrefix) + "第 " + std::to_string(place.line) + " 行第 " +
                              std::to_string(place.column) + " 列，" +
                              json::unknown_field_text(settings_spec(), place.key, kPlacedKeyChars));
        }
    }
    // A document that is not an object skipped the key check and is handed to read_record as it
    // is.
    auto settings = read_record(*doc);
    if (!settings) return make_error(std::string(kSettingsDamagedPrefix) + settings.message());
    // Compared only after the keys and fields have passed, so a file of another version with an
    // unknown key is reported for the key.
    if (settings->version != 1) return make_error(std::string(kSettingsForeignVersion));
    // Parsed only as a check: the result is dropped and the settings keep the text they were read
    // with.
    auto hotkey = parse_hotkey(settings->hotkey);
    if (!hotkey) return hotkey.error();
    return settings;
}

// Drops the error, so a caller that wants to show it has to look at loaded itself.
AppSettings app_settings_or_default(const Result<AppSettings>& loaded) {
    return loaded.ok() ? loaded.value() : default_app_settings();
}

// Applies the hotkey and version rules of parse_settings_text before a write, the hotkey first
// when both are wrong. serialize_settings_text does not call it, so that is up to the caller.
Status check_settings_for_write(const AppSettings& settings) {
    auto hotkey = parse_hotkey(settings.hotkey);
    if (!hotkey) return hotkey.error();
    if (settings.version != 1) return make_error(std::string(kSettingsInvalidVersion));
    return {};
}

// Assigns the keys in the order settings_spec lists them. An enum value outside its table makes
// the name lookup throw.
Result<std::string> serialize_settings_text(const AppSettings& s) {
    json::OrderedJson doc = json::OrderedJson::object();
    doc["version"] = s.version;
    doc["hotkey"] = s.hotkey;
    doc["clear_on_hide"] = s.clear_on_hide;
    doc["launcher_position"] = std::string(launcher_position_name(s.launcher_position));
    doc["theme"] = std::string(theme_mode_name(s.theme));
    doc["sound_enabled"] = s.sound_enabled;
    doc["show_app_icons"] = s.show_app_icons;
    doc["file_picker"] = std::string(file_picker_mode_name(s.file_picker));
    // A missing key is read back as the default, so the 8 here has to equal the default
    // max_results, or a stored 8 would change on the next load.
    if (s.max_results != 8) doc["max_results"] = s.max_results;
    // The two flags are written only when true; a false one comes back as whatever
    // default_app_settings holds.
    if (s.account_entry_hidden) doc["account_entry_hidden"] = true;
    if (s.auto_check_updates) doc["auto_check_updates"] = true;
    if (s.last_update_check_ms) doc["last_update_check_ms"] = *s.last_update_check_ms;
    return json::write(doc, json::WriteOptions{true, false});
}

// The process id and the time keep the names of parallel or repeated writes apart: pid 12 at 34
// gives the base name followed by "-12-34.tmp".
std::string settings_file_temp_name(std::uint64_t pid, std::uint64_t unix_nanos) {
    return std::string(kSettingsFileName) + "-" + std::to_string(pid) + "-" + std::to_string(unix_nanos) + ".tmp";
}

// Limits the value to 1..50 at the point of use: 0 becomes 1, 8 stays 8, 200 becomes 50. The
// reader does not clamp, so a loaded 200 remains in the settings.
std::uint32_t effective_max_results(std::uint32_t stored) {
    if (stored == 0) return 1;
    return stored > 50 ? 50 : stored;
}

}  // namespace murvale
