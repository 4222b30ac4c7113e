/*
 * Checks how a command becomes a JSON record body and how such a body is read back, then how
 * snapshot records are sorted into restore candidates and how targets are assigned to a platform.
 * Writing may start from an earlier body, from which it keeps unknown fields, the creation time
 * and, if no new usage is given, the old usage. Reading separates a damaged record from one made
 * by a newer version, and gives some optional fields a default instead of failing.
 */
#include "murvale/sync/record_body.h"

#include <gtest/gtest.h>

namespace murvale::sync {
namespace {

Command sample() {
    Command c;
    // Not zero, so that the round trip can show that id and revision are not part of the record:
    // they come back as 0.
    c.id = 12;
    c.revision = 4;
    c.alias = "vs";
    c.extra_aliases = {"code", "编辑器"};
    c.category = "开发";
    c.title = "Visual Studio Code";
    c.target = "C:\\Program Files\\Code\\Code.exe";
    c.kind = CommandKind::program;
    c.args = {"--new-window", "%USERPROFILE%"};
    c.working_dir = "C:\\src";
    c.env = {{"B", "2"}, {"A", "1"}};
    c.enabled = false;
    return c;
}

// The smallest readable record, with places to add members at the top, in the intent and in the
// binding. Each extra text must bring its own leading comma, for example ",\"title\":5".
std::string body_with(std::string_view top_extra, std::string_view intent_extra = "", std::string_view binding_extra = "") {
    return "{\"v\":1,\"type\":\"command\",\"intent\":{\"alias\":\"a\",\"kind\":\"open\"" + std::string(intent_extra) +
           "},\"binding\":{\"target\":\"t\"" + std::string(binding_extra) + "}" + std::string(top_extra) + "}";
}

TEST(RecordBody, WritesCompactSortedJsonAndReadsItBack) {
    const std::string body = record_from_command(sample(), CommandUsage{7, 1700000000000}, 1700000001234, std::nullopt);
    // Names are sorted at all levels, so "binding" comes first and "v" last. With no earlier body,
    // the creation time is the change time passed in.
    EXPECT_EQ(body,
              "{\"binding\":{\"args\":[\"--new-window\",\"%USERPROFILE%\"],\"env\":{\"A\":\"1\",\"B\":\"2\"},"
              "\"target\":\"C:\\\\Program Files\\\\Code\\\\Code.exe\",\"workingDir\":\"C:\\\\src\"},"
              "\"createdAtMs\":1700000001234,\"enabled\":false,"
              "\"intent\":{\"alias\":\"vs\",\"category\":\"开发\",\"extraAliases\":[\"code\",\"编辑器\"],\"kind\":\"program\","
              "\"title\":\"Visual Studio Code\"},\"type\":\"command\",\"updatedAtMs\":1700000001234,"
              "\"usage\":{\"lastLaunchMs\":1700000000000,\"launchCount\":7},\"v\":1}");

    auto decoded = command_from_record(body);
    ASSERT_TRUE(decoded.ok()) << decoded.message();
    Command expected = sample();
    expected.id = 0;
    expected.revision = 0;
    EXPECT_EQ(decoded->command, expected);
    EXPECT_EQ(decoded->usage, (LaunchCounters{7, 1700000000000}));
    EXPECT_EQ(decoded->updated_at_ms, 1700000001234);
    // The creation time is written but has no field checked here; it counts as a known name and
    // must not turn up among the extra fields.
    EXPECT_TRUE(decoded->extra_fields.empty());
}

TEST(RecordBody, WritingKeepsWhatOtherVersionsAddedAndTheCreationTime) {
    // Holds an unknown member at four places: the top, the usage, the intent and the binding. The
    // known members differ from the sample, so it shows which side wins.
    const std::string base = "{\"v\":1,\"type\":\"command\",\"createdAtMs\":-5,\"future\":{\"x\":[1]},"
                             "\"usage\":{\"launchCount\":3,\"lastLaunchMs\":9,\"more\":true},"
                             "\"intent\":{\"alias\":\"old\",\"kind\":\"open\",\"icon\":\"star\"},"
                             "\"binding\":{\"target\":\"old\",\"shell\":\"pwsh\"}}";
    // No usage is passed, which means "keep the old one", not "clear it": 3 launches and the time
    // 9 come from the earlier body.
    auto without_usage = command_from_record(record_from_command(sample(), std::nullopt, 100, base));
    ASSERT_TRUE(without_usage.ok());
    EXPECT_EQ(without_usage->command.alias, "vs");
    ASSERT_TRUE(without_usage->usage.has_value());
    EXPECT_EQ(*without_usage->usage, (LaunchCounters{3, 9}));
    ASSERT_EQ(without_usage->extra_fields.count("future"), 1u);
    EXPECT_EQ(without_usage->extra_fields.at("future").dump(), "{\"x\":[1]}");

    const std::string rewritten = record_from_command(sample(), CommandUsage{1, 2}, 100, base);
    EXPECT_NE(rewritten.find("\"createdAtMs\":-5"), std::string::npos);
    EXPECT_NE(rewritten.find("\"icon\":\"star\""), std::string::npos);
    EXPECT_NE(rewritten.find("\"shell\":\"pwsh\""), std::string::npos);
    // New usage replaces the old object as a whole. The closing brace right after the count shows
    // that "more" is gone, unlike the unknown members of the intent and the binding.
    EXPECT_NE(rewritten.find("\"usage\":{\"lastLaunchMs\":2,\"launchCount\":1}"), std::string::npos);

    // An earlier body that cannot be used must not stop the write. The last two are valid objects,
    // but their creation time is a fraction or too large for a signed 64-bit number, so the change
    // time 77 is used instead.
    for (const char* unusable : {"not json", "[1,2]", "{\"createdAtMs\":1.5}", "{\"createdAtMs\":18446744073709551615}"}) {
        const std::string b = record_from_command(sample(), std::nullopt, 77, std::string_view(unusable));
        EXPECT_NE(b.find("\"createdAtMs\":77"), std::string::npos) << unusable;
        EXPECT_TRUE(command_from_record(b).ok());
    }
    // Negative change times are written as they are; launch times before 1970 cannot be.
    const std::string negative = record_from_command(sample(), CommandUsage{1, -10}, -3, std::nullopt);
    EXPECT_NE(negative.find("\"updatedAtMs\":-3"), std::string::npos);
    EXPECT_NE(negative.find("\"lastLaunchMs\":0"), std::string::npos);
}

TEST(RecordBody, ReadingFailsWithTheRightTextInTheRightOrder) {
    const std::string format(kRecordFormatError);
    const std::string newer(kRecordNewerVersion);
    struct Case {
        std::string body;
        std::string expected;  // empty: readable
    };
    // The order of the checks decides the text. The version comes first, so version 2 with a
    // numeric type is still "newer". Next come the type and then the kind: the unknown kind "url"
    // gives "newer" although the alias and the environment are malformed too. Null passes for the
    // optional members but not for the alias, and 1.0 is not accepted as the integer 1.
    const Case cases[] = {
        {"{\"v\":2}", newer},
        {"{\"v\":2,\"type\":5,\"intent\":[]}", newer},
        {"{\"v\":0,\"type\":\"command\"}", format},
        {"{\"type\":\"command\"}", format},
        {"{\"v\":-1}", format},
        {"{\"v\":1.0}", format},
        {"{\"v\":\"1\"}", format},
        {"{\"v\":1,\"type\":\"snippet\"}", newer},
        {"{\"v\":1,\"type\":3}", format},
        {"{\"v\":1,\"type\":\"command\",\"intent\":{},\"binding\":[]}", format},
        {"{\"v\":1,\"type\":\"command\",\"intent\":{\"kind\":\"url\",\"alias\":5},\"binding\":{\"env\":1}}", newer},
        {"{\"v\":1,\"type\":\"command\",\"intent\":{\"alias\":\"a\"},\"binding\":{\"target\":\"t\"}}", format},
        {body_with("", "", ",\"env\":{\"A\":1}"), format},
        {body_with("", "", ",\"env\":null"), ""},
        {body_with("", "", ",\"env\":[]"), format},
        {"{\"v\":1,\"type\":\"command\",\"intent\":{\"alias\":\"\",\"kind\":\"open\"},\"binding\":{\"target\":\"t\"}}", format},
        {"{\"v\":1,\"type\":\"command\",\"intent\":{\"alias\":\"a\",\"kind\":\"open\"},\"binding\":{}}", format},
        {"{\"v\":1,\"type\":\"command\",\"intent\":{\"alias\":null,\"kind\":\"open\"},\"binding\":{\"target\":\"t\"}}", format},
        {body_with("", ",\"extraAliases\":[\"x\",1]"), format},
        {body_with("", ",\"title\":5"), format},
        {body_with("", "", ",\"args\":\"x\""), format},
        {body_with("", "", ",\"workingDir\":false"), format},
        {body_with("", ",\"extraAliases\":null,\"title\":null,\"category\":null", ",\"args\":null,\"workingDir\":null"), ""},
        {"not json", format},
        {"[1]", format},
        {"{\"v\":1,\"v\":1}", format},
    };
    for (const auto& c : cases) {
        auto r = command_from_record(c.body);
        if (c.expected.empty()) {
            // The message is only asked for on a failure, since a successful result may have none
            // to give.
            EXPECT_TRUE(r.ok()) << c.body << " " << (r.ok() ? "" : r.message());
        } else {
            ASSERT_FALSE(r.ok()) << c.body;
            EXPECT_EQ(r.message(), c.expected) << c.body;
        }
    }
}

TEST(RecordBody, LenientFieldsReadAsTheirDefaults) {
    // Wrong types are forgiven here: "enabled" given as text reads as true, and a change time with
    // a fraction reads as 0.
    auto r = command_from_record(body_with(",\"enabled\":\"no\",\"updatedAtMs\":1.5"));
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->command.enabled);
    EXPECT_FALSE(r->usage.has_value());
    EXPECT_EQ(r->updated_at_ms, 0);
    EXPECT_EQ(r->command.kind, CommandKind::open);

    // The change time is 2 to the power of 63, one more than a signed 64-bit number holds, and
    // reads as 0. An empty usage object is still usage, with both counters at zero, whereas a
    // missing one gives no usage at all.
    r = command_from_record(body_with(",\"usage\":{},\"updatedAtMs\":9223372036854775808"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->usage, (LaunchCounters{0, 0}));
    EXPECT_EQ(r->updated_at_ms, 0);

    // A negative count and a time given as text both read as zero, but a negative change time is
    // valid and is kept.
    r = command_from_record(body_with(",\"usage\":{\"launchCount\":-1,\"lastLaunchMs\":\"5\"},\"updatedAtMs\":-42"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->usage, (LaunchCounters{0, 0}));
    EXPECT_EQ(r->updated_at_ms, -42);

    // Usage that is not an object counts as absent. Only "x" is an extra field, and it is kept
    // although its value is null.
    r = command_from_record(body_with(",\"usage\":[1,2],\"createdAtMs\":1,\"x\":null"));
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->usage.has_value());
    EXPECT_EQ(r->extra_fields.size(), 1u);
    EXPECT_EQ(r->extra_fields.count("x"), 1u);

    // Nothing is trimmed.
    r = command_from_record("{\"v\":1,\"type\":\"command\",\"intent\":{\"alias\":\" a \",\"kind\":\"open\"},\"binding\":{\"target\":\" t\"}}");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->command.alias, " a ");
    EXPECT_EQ(r->command.target, " t");
}

TEST(RestoreList, SkipsDeletedAndEmptyRecordsAndCountsUnreadableOnes) {
    const std::string good = record_from_command(sample(), std::nullopt, 1, std::nullopt);
    // r1 has a readable body but is marked deleted, and r2 has no body; both are left out without
    // being counted. r3 has a version that cannot be read, so it alone raises the count, which
    // leaves r4.
    const std::vector<SnapshotRecord> records = {
        {"r1", 3, true, good},
        {"r2", 1, false, std::nullopt},
        {"r3", 2, false, std::string("{\"v\":9}")},
        {"r4", 5, false, good},
    };
    RestoreList list = commands_from_snapshot_records(records);
    ASSERT_EQ(list.candidates.size(), 1u);
    EXPECT_EQ(list.unreadable, 1u);
    EXPECT_EQ(list.candidates[0].record_id, "r4");
    EXPECT_EQ(list.candidates[0].command.alias, "vs");
    EXPECT_EQ(list.candidates[0].platform, TargetPlatform::windows_only);
}

TEST(TargetPlatform, ClassifiesTargetsByTheFirstRuleThatApplies) {
    struct Case {
        const char* target;
        TargetPlatform expected;
    };
    const Case cases[] = {
        {"https://example.com", TargetPlatform::web_link},
        {"  HTTP://Example.com  ", TargetPlatform::web_link},
        {"mailto:a@b.c", TargetPlatform::web_link},
        {"ftps://x", TargetPlatform::web_link},
        {"notepad", TargetPlatform::plain},
        {"docs/readme.txt", TargetPlatform::plain},
        {"C:", TargetPlatform::windows_only},
        {"c:/x", TargetPlatform::windows_only},
        {"D:\\Tools", TargetPlatform::windows_only},
        {"C:foo", TargetPlatform::plain},
        {"tools\\run", TargetPlatform::windows_only},
        {"\\\\server\\share", TargetPlatform::windows_only},
        {"%APPDATA%\\x", TargetPlatform::windows_only},
        {"%APPDATA%", TargetPlatform::windows_only},
        {"100% sure", TargetPlatform::plain},
        {"%%", TargetPlatform::plain},
        {"ms-settings:display", TargetPlatform::windows_only},
        {"Shell:startup", TargetPlatform::windows_only},
        {"setup.EXE", TargetPlatform::windows_only},
        {"run.cmd", TargetPlatform::windows_only},
        {"https://x/a.exe", TargetPlatform::windows_only},
        {"/Applications/Safari.app", TargetPlatform::macos_only},
        {"~/bin/tool", TargetPlatform::macos_only},
        {"/usr/bin/env", TargetPlatform::macos_only},
        {"Safari.APP", TargetPlatform::macos_only},
        {"x.app/Contents", TargetPlatform::macos_only},
        {"shortcuts://run", TargetPlatform::macos_only},
        {"https://x.app/page", TargetPlatform::macos_only},
    };
    for (const auto& c : cases) EXPECT_EQ(classify_target_platform(c.target), c.expected) << c.target;
    // A reference needs two percent signs with something between them: "50%" has one sign, "%%%"
    // has nothing between its signs, and "a%b%c%" contains "%b%".
    EXPECT_FALSE(has_env_reference("50%"));
    EXPECT_FALSE(has_env_reference("%%%"));
    EXPECT_TRUE(has_env_reference("a%b%c%"));
}

}  // namespace
}  // namespace murvale::sync
