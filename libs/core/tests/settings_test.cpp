/*
 * Checks how settings become JSON text and how such text is read back or refused. The writer tests
 * compare whole files byte for byte, and the round trip feeds the writer's output to the reader.
 * The reader tests then cover defaults, boundary values, and the wording and position of error
 * messages. The last tests cover the check before a write and small helpers. Results are tested
 * with ok() before their value is used.
 */
#include "murvale/core/settings.h"

#include <gtest/gtest.h>

namespace murvale {
namespace {

// The exact bytes expected for default settings: two-space indent, this member order, and no line
// break after the closing brace. A change to any of these fails the comparison.
constexpr std::string_view kDefaultsFile =
    "{\n"
    "  \"version\": 1,\n"
    "  \"hotkey\": \"Alt+R\",\n"
    "  \"clear_on_hide\": false,\n"
    "  \"launcher_position\": \"center_active\",\n"
    "  \"theme\": \"system\",\n"
    "  \"sound_enabled\": true,\n"
    "  \"show_app_icons\": false,\n"
    "  \"file_picker\": \"built_in\"\n"
    "}";

TEST(SettingsWriter, DefaultsAreTheEightAlwaysWrittenMembersByteForByte) {
    auto text = serialize_settings_text(default_app_settings());
    // ASSERT leaves the test at once on failure, so the next line does not dereference a result
    // that holds an error.
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, kDefaultsFile);
}

TEST(SettingsWriter, OptionalMembersFollowInFieldOrderOnlyWhenNotDefault) {
    AppSettings s = default_app_settings();
    s.max_results = 12;
    s.account_entry_hidden = true;
    s.auto_check_updates = true;
    s.last_update_check_ms = -1;
    s.hotkey = "Ctrl+Alt+\xE4\xB8\xAD";  // not a valid hotkey, but the writer lays out any text
    s.theme = ThemeMode::dark;
    s.launcher_position = LauncherPosition::remember;
    s.file_picker = FilePickerMode::system;
    auto text = serialize_settings_text(s);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text,
              "{\n"
              "  \"version\": 1,\n"
              "  \"hotkey\": \"Ctrl+Alt+\xE4\xB8\xAD\",\n"
              "  \"clear_on_hide\": false,\n"
              "  \"launcher_position\": \"remember\",\n"
              "  \"theme\": \"dark\",\n"
              "  \"sound_enabled\": true,\n"
              "  \"show_app_icons\": false,\n"
              "  \"file_picker\": \"system\",\n"
              "  \"max_results\": 12,\n"
              "  \"account_entry_hidden\": true,\n"
              "  \"auto_check_updates\": true,\n"
              "  \"last_update_check_ms\": -1\n"
              "}");
}

TEST(SettingsRoundTrip, EveryWrittenRecordLoadsBackUnchanged) {
    // Record 0 stays at the defaults, and the others each change several fields. The timestamps
    // take both ends of the 64-bit range, where a detour through floating point would lose digits.
    std::vector<AppSettings> records(4, default_app_settings());
    records[1].max_results = 0;
    // The spacing and lower case must come back as typed: the reader accepts this spelling but
    // does not rewrite it into a standard form such as "Shift+1".
    records[1].hotkey = "shift + 1";
    records[1].clear_on_hide = true;
    records[2].max_results = 500;
    records[2].last_update_check_ms = std::numeric_limits<std::int64_t>::min();
    records[2].sound_enabled = false;
    records[2].show_app_icons = true;
    records[3].last_update_check_ms = std::numeric_limits<std::int64_t>::max();
    records[3].theme = ThemeMode::light;
    records[3].launcher_position = LauncherPosition::center_primary;
    records[3].hotkey = "Ctrl+\"Q\"";  // escaped in the file, refused by the grammar
    // Stops before record 3, whose hotkey the reader would refuse. That record is only written, to
    // look at its escaping.
    for (std::size_t i = 0; i < 3; ++i) {
        auto text = serialize_settings_text(records[i]);
        ASSERT_TRUE(text.ok());
        auto back = parse_settings_text(*text);
        ASSERT_TRUE(back.ok()) << back.message();
        EXPECT_EQ(*back, records[i]) << i;
    }
    auto text = serialize_settings_text(records[3]);
    ASSERT_TRUE(text.ok());
    // Without the C++ escapes, the text searched for is "Ctrl+\"Q\"", with a backslash before each
    // inner quote and plain quotes around the whole value.
    EXPECT_NE(text->find("\"Ctrl+\\\"Q\\\"\""), std::string::npos);
}

TEST(SettingsReader, MinimalFileTakesDefaultsForTheOptionalKeys) {
    // Blank space before and after the object is allowed, including a carriage return and a tab.
    // Other trailing text is not, as the "} x" case in Refusals shows.
    auto s = parse_settings_text("  {\"version\": 1, \"hotkey\": \"Alt+R\", \"clear_on_hide\": true}\r\n\t");
    ASSERT_TRUE(s.ok()) << s.message();
    AppSettings expected = default_app_settings();
    expected.clear_on_hide = true;
    EXPECT_EQ(*s, expected);
}

TEST(SettingsReader, AcceptedEdgeValues) {
    struct Case {
        const char* extra;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*check)(const AppSettings&);
    };
    // The reader keeps 0, 500 and 4294967295 as written; limiting the count for use is left to
    // effective_max_results. A null timestamp reads as no value, which differs from -1, a value
    // that is kept.
    const Case cases[] = {
        {"\"max_results\": 0", [](const AppSettings& s) { EXPECT_EQ(s.max_results, 0u); }},
        {"\"max_results\": 500", [](const AppSettings& s) { EXPECT_EQ(s.max_results, 500u); }},
        {"\"max_results\": 4294967295", [](const AppSettings& s) { EXPECT_EQ(s.max_results, 4294967295u); }},
        {"\"max_results\": 8", [](const AppSettings& s) { EXPECT_EQ(s.max_results, 8u); }},
        {"\"last_update_check_ms\": null", [](const AppSettings& s) { EXPECT_FALSE(s.last_update_check_ms); }},
        {"\"last_update_check_ms\": -1", [](const AppSettings& s) { EXPECT_EQ(s.last_update_check_ms, -1); }},
        {"\"last_update_check_ms\": 9223372036854775807",
         [](const AppSettings& s) { EXPECT_EQ(s.last_update_check_ms, std::numeric_limits<std::int64_t>::max()); }},
        {"\"last_update_check_ms\": -9223372036854775808",
         [](const AppSettings& s) { EXPECT_EQ(s.last_update_check_ms, std::numeric_limits<std::int64_t>::min()); }},
        {"\"theme\": \"dark\", \"launcher_position\": \"remember\", \"file_picker\": \"system\"",
         [](const AppSettings& s) {
             EXPECT_EQ(s.theme, ThemeMode::dark);
             EXPECT_EQ(s.launcher_position, LauncherPosition::remember);
             EXPECT_EQ(s.file_picker, FilePickerMode::system);
         }},
    };
    for (const auto& c : cases) {
        // The extra text lands after a comma, so each case must supply at least one complete
        // member.
        const std::string text = std::string("{\"version\":1,\"hotkey\":\"Alt+R\",\"clear_on_hide\":false,") + c.extra + "}";
        auto s = parse_settings_text(text);
        ASSERT_TRUE(s.ok()) << c.extra << ": " << s.message();
        c.check(*s);
    }
}

TEST(SettingsReader, Refusals) {
    const std::string damaged(kSettingsDamagedPrefix);
    // Holds the three required members without braces, so a case can append another member or wrap
    // it as it stands.
    const std::string base = "\"version\":1,\"hotkey\":\"Alt+R\",\"clear_on_hide\":false";
    struct Case {
        std::string text;
        std::string prefix;      // the message starts with it
        std::string mentions;    // and contains it (may be empty)
    };
    // The cases also fix the order of checks: format first, then version, then hotkey. Version 2
    // with the hotkey "nonsense" therefore reports the foreign version. The numeric cases sit just
    // past a limit, such as 4294967296 for a 32-bit count, and 8.0 is refused although its value
    // is whole.
    const Case cases[] = {
        {"\xEF\xBB\xBF{" + base + "}", damaged, "字节顺序标记"},
        {"", damaged, "第 1 行"},
        {" \n\t ", damaged, ""},
        {"[1, \"Alt+R\", false]", damaged, "类型不对，应为对象，实际为数组"},
        {"{" + base + "} x", damaged, ""},
        {"{" + base + ",\"extra\":1}", damaged, "未知字段「extra」"},
        {"{" + base + ",\"theme\":\"dark\",\"theme\":\"light\"}", damaged, "字段「theme」重复"},
        {"{\"hotkey\":\"Alt+R\",\"clear_on_hide\":false}", damaged, "缺少字段「version」"},
        {"{\"version\":1,\"clear_on_hide\":false}", damaged, "缺少字段「hotkey」"},
        {"{\"version\":1,\"hotkey\":\"Alt+R\"}", damaged, "缺少字段「clear_on_hide」"},
        {"{" + base + ",\"theme\":\"Dark\"}", damaged, "Dark"},
        {"{" + base + ",\"launcher_position\":\"centre\"}", damaged, "centre"},
        {"{" + base + ",\"file_picker\":1}", damaged, "file_picker"},
        {"{" + base + ",\"sound_enabled\":\"yes\"}", damaged, "sound_enabled"},
        {"{" + base + ",\"sound_enabled\":null}", damaged, "sound_enabled"},
        {"{" + base + ",\"max_results\":-1}", damaged, "max_results"},
        {"{" + base + ",\"max_results\":4294967296}", damaged, "max_results"},
        {"{" + base + ",\"max_results\":8.0}", damaged, "max_results"},
        {"{" + base + ",\"last_update_check_ms\":9223372036854775808}", damaged, "last_update_check_ms"},
        {"{" + base + ",\"last_update_check_ms\":1.5}", damaged, "last_update_check_ms"},
        {"{\"version\":\"1\",\"hotkey\":\"Alt+R\",\"clear_on_hide\":false}", damaged, "version"},
        {"{\"version\":1,\"hotkey\":7,\"clear_on_hide\":false}", damaged, "hotkey"},
        {"{\"version\":4294967296,\"hotkey\":\"Alt+R\",\"clear_on_hide\":false}", damaged, "version"},
        // Parsing comes first: a foreign version with an unknown key is a format error.
        {"{\"version\":2,\"hotkey\":\"Alt+R\",\"clear_on_hide\":false,\"new\":1}", damaged, "未知字段「new」"},
        {"{\"version\":2,\"hotkey\":\"Alt+R\",\"clear_on_hide\":false}", std::string(kSettingsForeignVersion), ""},
        {"{\"version\":0,\"hotkey\":\"Alt+R\",\"clear_on_hide\":false}", std::string(kSettingsForeignVersion), ""},
        {"{\"version\":2,\"hotkey\":\"nonsense\",\"clear_on_hide\":false}", std::string(kSettingsForeignVersion), ""},
        {"{\"version\":1,\"hotkey\":\"R\",\"clear_on_hide\":false}", "热键需要 Alt、Ctrl 或 Shift 修饰键", ""},
        {"{\"version\":1,\"hotkey\":\"Alt+F1\",\"clear_on_hide\":false}", "热键格式应为", ""},
    };
    for (const auto& c : cases) {
        auto s = parse_settings_text(c.text);
        ASSERT_FALSE(s.ok()) << c.text;
        // Searching backwards from position 0 can match only at the very start, so the result is 0
        // exactly when the message begins with the prefix.
        EXPECT_EQ(s.message().rfind(c.prefix, 0), 0u) << c.text << " -> " << s.message();
        if (!c.mentions.empty()) {
            EXPECT_NE(s.message().find(c.mentions), std::string::npos) << s.message();
        }
    }
}

TEST(SettingsReader, ADamagedFileNamesTheLineAndColumnInChinese) {
    const std::string text = "{\n  \"version\": 1,\n  \"hotkey\": \"Alt+R\",\n  \"clear_on_hide\": fals,\n  \"theme\": \"dark\"\n}";
    auto s = parse_settings_text(text);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.message().rfind(std::string(kSettingsDamagedPrefix) + "第 4 行第 24 列解析值时出现语法错误，无效的字面量", 0), 0u)
        << s.message();
}

TEST(SettingsReader, AnUnknownKeyIsNamedWithItsLineAndColumn) {
    const std::string damaged(kSettingsDamagedPrefix);
    // The list names all accepted keys in the order the writer puts them, so adding a setting
    // means extending this text too.
    const std::string expected =
        "未知字段「bogus」，应为「version」、「hotkey」、「clear_on_hide」、「launcher_position」、「theme」、"
        "「sound_enabled」、「show_app_icons」、「file_picker」、「max_results」、「account_entry_hidden」、"
        "「auto_check_updates」、「last_update_check_ms」之一";
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"{\n  \"version\": 1,\n  \"hotkey\": \"Alt+R\",\n  \"clear_on_hide\": false,\n  \"bogus\": 1\n}",
         damaged + "第 5 行第 9 列，" + expected},
        // The first unknown key as written, not the first in byte order; escapes and nested
        // objects before it do not move the place.
        {"{\"version\":1,\"hotkey\":\"A\\\"{,\",\"clear_on_hide\":false,\"zz\":{\"bogus\":0},\"bo\\u0067us\":2}",
         damaged + "第 1 行第 56 列，未知字段「zz」" + expected.substr(std::string("未知字段「bogus」").size())},
        {"{\"version\":1,\"hotkey\":\"Alt+R\",\"clear_on_hide\":false,\"bo\\u0067us\":2}",
         damaged + "第 1 行第 64 列，" + expected},
    };
    for (const auto& c : cases) {
        auto s = parse_settings_text(c.text);
        ASSERT_FALSE(s.ok()) << c.text;
        EXPECT_EQ(s.message(), c.message) << c.text;
    }
}

// The writer's check runs in the opposite order to the reader's. The version is still 2 when the
// hotkey is broken, yet the second message is about the hotkey.
TEST(SettingsWriter, ChecksHotkeyFirstThenVersion) {
    AppSettings s = default_app_settings();
    s.version = 2;
    EXPECT_EQ(check_settings_for_write(s).message(), kSettingsInvalidVersion);
    s.hotkey = "Ctrl+Alt";
    EXPECT_EQ(check_settings_for_write(s).message(), "热键缺少字母/数字键");
    EXPECT_TRUE(check_settings_for_write(default_app_settings()).ok());
}

TEST(SettingsHelpers, TempNameAndResultLimit) {
    // The two numbers go into the name in argument order, in plain decimal. The second needs 64
    // bits.
    EXPECT_EQ(settings_file_temp_name(4242, 1700000000123456700ULL), "settings.json-4242-1700000000123456700.tmp");
    // The limit is held between 1 and 50: 0 rises to 1, 80 drops to 50, and values inside the
    // range pass through.
    EXPECT_EQ(effective_max_results(0), 1u);
    EXPECT_EQ(effective_max_results(1), 1u);
    EXPECT_EQ(effective_max_results(50), 50u);
    EXPECT_EQ(effective_max_results(80), 50u);
    // A failed load yields the defaults, and the error message is not passed on.
    EXPECT_EQ(app_settings_or_default(Result<AppSettings>(make_error("x"))), default_app_settings());
}

}  // namespace
}  // namespace murvale
