/*
 * Checks how a command library becomes an export document, how such a document is read back, and
 * how the commands to export are chosen. One set of sample commands is compared with a golden file
 * in both directions, so writer and reader are held to the same bytes. Reading goes from text to a
 * WireCommand, where an absent optional key can still be told from an empty one, and from there to
 * a Command, where it cannot. Refusal tests start from a good entry or document, introduce a fault
 * and look for pieces of the message. The last tests match selected ids and revisions against the
 * current commands and expect a single mismatch to refuse the whole selection.
 */
#include "murvale/core/export_document.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <unordered_map>
#include <sstream>
#include <string>

namespace murvale {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;

// Opens in binary mode so that line ends are not translated on Windows, which would spoil a
// byte-for-byte comparison. A file that cannot be opened gives an empty string rather than an
// error, so a caller has to check for that.
std::string read_test_file(const std::string& name) {
    std::ifstream in(std::string(MURVALE_TEST_DATA) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The three commands of export-golden.json.
std::vector<Command> golden_commands() {
    // This command sets its fields to values that differ from one another in form: quotes and
    // backslashes to escape, a tab inside an argument, an empty argument that must not be dropped,
    // and `enabled` false. The order of the returned list matters, because the read-back test
    // compares by index.
    Command full;
    full.id = 7;
    full.alias = "np";
    full.extra_aliases = {"记事本", "notepad"};
    full.category = "工具";
    full.title = "记事本 \"Notepad\"";
    full.target = "C:\\Windows\\notepad.exe";
    full.kind = CommandKind::program;
    full.args = {"--tab", "a\tb", ""};
    full.working_dir = "C:\\Users\\me";
    // Added out of order: the writer sorts by bytes.
    full.env = {{"éA", "v"}, {"_x", "1"}, {"Path", "C:\\bin"}, {"LANG", "zh_CN"}};
    full.enabled = false;
    full.revision = 42;

    Command bare;
    // The largest 64-bit id, which a reader going through a double would round. The fields not set
    // here keep their defaults, so this command also covers how defaults are written.
    bare.id = INT64_MAX;
    bare.alias = "g";
    bare.target = "https://example.com/?q=a&b=c";

    Command raw;  // written unchanged: no trimming, no normalizing
    raw.id = -5;
    raw.alias = "  Ｃｔｌ ";
    raw.extra_aliases = {"ctl2"};
    raw.category = " 杂项 ";
    // Mixes control characters that JSON must escape with DEL, a slash, U+2028 and a character
    // outside the 16-bit range. A hex escape in C++ takes in as many hex digits as follow it, so
    // the character after \x01, \x1f and \x7f must not be one.
    raw.title = std::string("line1\nline2\r\x01\x1f\b\f\x7f/\u2028\U0001F600");
    raw.target = "\\\\server\\share\\";
    raw.revision = -1;
    return {full, bare, raw};
}

TEST(ExportWriter, MatchesTheGoldenFileByteForByte) {
    const std::string golden = read_test_file("export-golden.json");
    // An unreadable golden file would arrive here as an empty string, so this stops the test with
    // a clear cause instead of a long text difference.
    ASSERT_FALSE(golden.empty());
    auto written = write_export_document(golden_commands());
    ASSERT_TRUE(written.ok()) << written.message();
    EXPECT_EQ(*written, golden);
    // Equality alone would pass if the golden file itself gained a final newline or a byte order
    // mark. These two checks pin both down on their own.
    EXPECT_NE(written->back(), '\n');
    // 0xEF is the first byte of a UTF-8 byte order mark. Where char is signed that byte reads as
    // -17, so without the cast the comparison with 239 would hold for any text.
    EXPECT_NE(static_cast<unsigned char>(written->front()), 0xEF);
}

// With no commands the document still carries the `commands` key with an empty array, which the
// reader requires. The expected text also fixes the two-space indent and the key order.
TEST(ExportWriter, EmptyLibrary) {
    EXPECT_EQ(*write_export_document({}),
              "{\n  \"commands\": [],\n  \"format\": \"murvale-command-export\",\n  \"version\": 2\n}");
}

// Sets just alias and target, so the other keys show what an untouched command writes. Empty lists
// and maps must come out as [] and {}, since the reader refuses null for args, category and env
// values.
TEST(ExportWriter, EveryCommandCarriesAllTwelveKeys) {
    Command c;
    c.alias = "a";
    c.target = "t";
    const json::Json v = export_command_value(c);
    std::vector<std::string> keys;
    for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"alias", "args", "category", "enabled", "env", "extra_aliases", "id",
                                              "kind", "revision", "target", "title", "working_dir"}));
    EXPECT_TRUE(v["args"].is_array());
    EXPECT_TRUE(v["extra_aliases"].is_array());
    EXPECT_TRUE(v["env"].is_object());
    EXPECT_EQ(v["category"], "");
    EXPECT_EQ(v["working_dir"], "");
    EXPECT_EQ(v["kind"], "open");
    EXPECT_EQ(v["enabled"], true);
}

// The byte 0xFF cannot occur anywhere in UTF-8. The failure has to come back as a result with a
// message, so the caller learns of it before there is a file to write.
TEST(ExportWriter, TextThatIsNotUtf8FailsInsteadOfWritingABrokenFile) {
    Command c;
    c.alias = "a";
    c.target = "C:\\\xff.exe";
    auto written = write_export_document({c});
    ASSERT_FALSE(written.ok());
    EXPECT_THAT(written.message(), HasSubstr("UTF-8"));
}

TEST(ExportReader, ReadsBackWhatTheWriterWrote) {
    const auto commands = golden_commands();
    // Reads the golden file rather than fresh writer output, so a change made to writer and reader
    // alike still shows up here.
    auto doc = deserialize_export_document(read_test_file("export-golden.json"));
    ASSERT_TRUE(doc.ok()) << doc.message();
    EXPECT_EQ(doc->format, "murvale-command-export");
    EXPECT_EQ(doc->version, 2u);
    // A fatal check, because the loop below indexes both lists with the same counter.
    ASSERT_EQ(doc->commands.size(), commands.size());
    for (std::size_t i = 0; i < commands.size(); ++i) {
        // The writer puts out these two keys even when they are empty, as for the second sample
        // command, so the reader must report them as present and empty, not as absent.
        EXPECT_TRUE(doc->commands[i].extra_aliases.has_value());
        EXPECT_TRUE(doc->commands[i].category.has_value());
        EXPECT_EQ(wire_command_to_command(doc->commands[i]), commands[i]) << i;
    }
}

// A version-2 command object with every key; tests replace or drop one.
json::Json full_entry() {
    // Each value is valid and none is empty, so a test that edits one key leaves that edit as the
    // sole reason for a refusal.
    return json::Json::parse(R"({"id":1,"alias":"a","extra_aliases":["b"],"category":"c","title":"t",
        "target":"x.exe","kind":"program","args":["-v"],"working_dir":"w","env":{"K":"V"},"enabled":true,
        "revision":3})");
}

// The version is passed as JSON text and placed unquoted. The entry may be any JSON value, which
// lets a case put a plain string where a command belongs.
std::string document_with(const json::Json& entry, const std::string& version = "2") {
    return R"({"format":"murvale-command-export","version":)" + version + R"(,"commands":[)" + entry.dump() + "]}";
}

TEST(ExportReader, OptionalKeysMayBeAbsent) {
    json::Json e = full_entry();
    // These five of the twelve keys may be missing; the refusal test below covers the other seven,
    // one by one.
    for (const char* k : {"extra_aliases", "category", "args", "working_dir", "env"}) e.erase(k);
    auto doc = deserialize_export_document(document_with(e, "1"));
    ASSERT_TRUE(doc.ok()) << doc.message();
    const WireCommand& w = doc->commands.at(0);
    EXPECT_FALSE(w.extra_aliases.has_value());  // the import engine tells version 1 by this
    EXPECT_FALSE(w.category.has_value());
    EXPECT_TRUE(w.args.empty());
    EXPECT_TRUE(w.working_dir.empty());
    EXPECT_TRUE(w.env.empty());
    EXPECT_EQ(w.kind, CommandKind::program);
    EXPECT_EQ(doc->version, 1u);
    // The conversion turns an absent list or category into an empty one, so code that needs to
    // know whether the key was there must look at the WireCommand before this step.
    const Command c = wire_command_to_command(w);
    EXPECT_TRUE(c.extra_aliases.empty());
    EXPECT_TRUE(c.category.empty());
}

TEST(ExportReader, RefusesBadCommandEntries) {
    // `change` edits a good entry in place, and every string in `message_parts` must occur in the
    // message, in any order.
    struct Case {
        const char* name;
        std::function<void(json::Json&)> change;
        std::vector<std::string> message_parts;
    };
    // An unknown key must be answered with the known ones, so that case looks for the first, 「id」,
    // and the last, 「revision」. Positions are counted in two ways: commands[0] starts from zero,
    // while 第 2 项 for the args ["a", 2] starts from one. The pair STRASSE and straße needs full
    // upper-casing, where ß becomes SS; mapping one character to one character would miss the
    // clash.
    const std::vector<Case> cases = {
        {"extra key", [](json::Json& e) { e["icon"] = "x"; },
         {"commands[0]", "未知字段「icon」", "「id」", "「revision」"}},
        {"null category", [](json::Json& e) { e["category"] = nullptr; }, {"字段「category」", "null"}},
        {"null args", [](json::Json& e) { e["args"] = nullptr; }, {"字段「args」", "null"}},
        {"missing id", [](json::Json& e) { e.erase("id"); }, {"缺少字段「id」"}},
        {"missing alias", [](json::Json& e) { e.erase("alias"); }, {"缺少字段「alias」"}},
        {"missing title", [](json::Json& e) { e.erase("title"); }, {"缺少字段「title」"}},
        {"missing target", [](json::Json& e) { e.erase("target"); }, {"缺少字段「target」"}},
        {"missing kind", [](json::Json& e) { e.erase("kind"); }, {"缺少字段「kind」"}},
        {"missing enabled", [](json::Json& e) { e.erase("enabled"); }, {"缺少字段「enabled」"}},
        {"missing revision", [](json::Json& e) { e.erase("revision"); }, {"缺少字段「revision」"}},
        {"capital kind", [](json::Json& e) { e["kind"] = "Program"; },
         {"字段「kind」", "未知的取值「Program」", "`open` 或 `program`"}},
        {"numeric kind", [](json::Json& e) { e["kind"] = 1; }, {"字段「kind」", "类型不对"}},
        {"kind object with value", [](json::Json& e) { e["kind"] = json::Json::object({{"open", 1}}); },
         {"字段「kind」"}},
        {"kind object two keys",
         [](json::Json& e) { e["kind"] = json::Json::object({{"open", nullptr}, {"program", nullptr}}); },
         {"字段「kind」"}},
        {"kind object unknown", [](json::Json& e) { e["kind"] = json::Json::object({{"run", nullptr}}); },
         {"字段「kind」", "未知的取值「run」"}},
        {"kind empty object", [](json::Json& e) { e["kind"] = json::Json::object(); }, {"字段「kind」"}},
        {"fractional id", [](json::Json& e) { e["id"] = 1.5; }, {"字段「id」", "小数"}},
        {"string revision", [](json::Json& e) { e["revision"] = "3"; }, {"字段「revision」"}},
        {"string enabled", [](json::Json& e) { e["enabled"] = "true"; }, {"字段「enabled」"}},
        {"args not strings", [](json::Json& e) { e["args"] = json::Json::array({"a", 2}); }, {"字段「args」", "第 2 项"}},
        {"extra alias not string", [](json::Json& e) { e["extra_aliases"] = json::Json::array({nullptr}); },
         {"字段「extra_aliases」"}},
        {"env array", [](json::Json& e) { e["env"] = json::Json::array(); },
         {"字段「env」", "类型不对，应为对象（环境变量名互不重复），实际为数组"}},
        {"env string", [](json::Json& e) { e["env"] = "PATH=x"; },
         {"类型不对，应为对象（环境变量名互不重复），实际为字符串"}},
        {"env value number", [](json::Json& e) { e["env"] = json::Json::object({{"N", 1}}); },
         {"字段「env」", "「N」", "应为字符串"}},
        {"env value null", [](json::Json& e) { e["env"] = json::Json::object({{"N", nullptr}}); },
         {"字段「env」", "「N」"}},
        {"env names differ only in case",
         [](json::Json& e) { e["env"] = json::Json::object({{"Path", "a"}, {"PATH", "b"}}); },
         {"字段「env」", "重复的环境变量名称"}},
        {"env names equal after full upper-casing",
         [](json::Json& e) { e["env"] = json::Json::object({{"STRASSE", "a"}, {"straße", "b"}}); },
         {"重复的环境变量名称"}},
        {"entry not an object", [](json::Json& e) { e = "cmd"; }, {"commands[0]", "应为对象（一条命令）"}},
    };
    for (const auto& c : cases) {
        json::Json e = full_entry();
        c.change(e);
        auto doc = deserialize_export_document(document_with(e));
        // Fatal, so the test ends at the first bad entry that is accepted; the message is looked
        // at only after a refusal.
        ASSERT_FALSE(doc.ok()) << c.name;
        for (const auto& part : c.message_parts) EXPECT_THAT(doc.message(), HasSubstr(part)) << c.name;
    }
}

// A kind may also be an object whose single key is the kind's name and whose value is null, such
// as {"open": null}. The refusal cases cover the near misses: another value, no key, two keys or
// an unknown name.
TEST(ExportReader, KindObjectFormIsAccepted) {
    for (const char* kind : {"open", "program"}) {
        json::Json e = full_entry();
        e["kind"] = json::Json::object({{kind, nullptr}});
        auto doc = deserialize_export_document(document_with(e));
        ASSERT_TRUE(doc.ok()) << doc.message();
        EXPECT_EQ(doc->commands[0].kind, std::string(kind) == "open" ? CommandKind::open : CommandKind::program);
    }
}

// The counterpart of the name clash cases: names that stay different after upper-casing are kept
// with their spelling, including one in a script without letter case.
TEST(ExportReader, EnvNamesDistinctAfterUpperCasingAreKept) {
    json::Json e = full_entry();
    e["env"] = json::Json::object({{"A", "1"}, {"B", "2"}, {"中", "3"}});
    auto doc = deserialize_export_document(document_with(e));
    ASSERT_TRUE(doc.ok()) << doc.message();
    EXPECT_EQ(doc->commands[0].env, (std::map<std::string, std::string>{{"A", "1"}, {"B", "2"}, {"中", "3"}}));
}

TEST(ExportReader, RefusesBadDocuments) {
    struct Case {
        std::string text;
        std::vector<std::string> message_parts;
    };
    // The version must fit in 32 unsigned bits, so 4294967296, which is 2^32, is one too many. In
    // the case expecting 第 4 行 the stray comma stands after three line breaks, which shows that
    // the line is counted and not fixed at 1. A repeated key inside a command is reported with its
    // path, commands[0].
    const std::vector<Case> cases = {
        {R"({"format":"murvale-command-export","version":-1,"commands":[]})", {"字段「version」"}},
        {R"({"format":"murvale-command-export","version":1.5,"commands":[]})", {"字段「version」", "小数"}},
        {R"({"format":"murvale-command-export","version":4294967296,"commands":[]})", {"字段「version」"}},
        {R"({"format":"murvale-command-export","version":"2","commands":[]})", {"字段「version」"}},
        {R"({"format":"murvale-command-export","version":2,"commands":[],"extra":1})",
         {"未知字段「extra」", "「format」、「version」、「commands」"}},
        {R"({"format":"murvale-command-export","version":2})", {"缺少字段「commands」"}},
        {R"({"version":2,"commands":[]})", {"缺少字段「format」"}},
        {R"({"format":null,"version":2,"commands":[]})", {"字段「format」", "null"}},
        {R"({"format":"murvale-command-export","version":2,"commands":{}})", {"字段「commands」"}},
        {R"({"format":"x","format":"y","version":2,"commands":[]})", {"字段「format」重复"}},
        {R"({"format":"x","version":2,"commands":[{"id":1,"id":2}]})", {"commands[0] 中的字段「id」重复"}},
        {"\xEF\xBB\xBF{}", {"第 1 行"}},
        {R"({"format":"x","version":2,"commands":[]} [])", {"第 1 行"}},
        {"{\n\"format\": \"x\",\n\"version\": 2,\n\"commands\": [,]\n}", {"第 4 行"}},
        {R"("murvale-command-export")", {"应为对象（命令导出文件）"}},
        {R"(["murvale-command-export", 2])", {"数组长度为 2", "含 3 个元素的数组（命令导出文件）"}},
        {R"(["murvale-command-export", 2, [], 0])", {"数组长度为 4"}},
    };
    for (const auto& c : cases) {
        auto doc = deserialize_export_document(c.text);
        ASSERT_FALSE(doc.ok()) << c.text;
        for (const auto& part : c.message_parts) EXPECT_THAT(doc.message(), HasSubstr(part)) << c.text;
    }
}

TEST(ExportReader, UnknownVersionAndFormatPassTheShapeCheck) {
    // Format and version are the import engine's checks, not the reader's.
    auto doc = deserialize_export_document(R"({"format":"other","version":3,"commands":[]})");
    ASSERT_TRUE(doc.ok()) << doc.message();
    EXPECT_EQ(doc->version, 3u);
    EXPECT_EQ(doc->format, "other");
    // 2^32 - 1 is the largest version that passes the shape check, one below the value refused
    // above.
    EXPECT_EQ(deserialize_export_document(R"({"format":"f","version":4294967295,"commands":[]})")->version,
              4294967295u);
}

TEST(ExportReader, ArrayFormOfDocumentAndCommand) {
    // In array form the values are matched by position, in the order id, alias, extra_aliases,
    // category, title, target, kind, args, working_dir, env, enabled, revision. The second command
    // is an object, so the two forms may be mixed in one document. The raw string keeps both
    // backslashes, and the JSON parser turns them into one.
    const std::string text = R"(["murvale-command-export", 2, [
        [5, "a", ["b"], "cat", "title", "C:\\x.exe", "program", ["-v"], "C:\\", {"K": "V"}, false, 9],
        {"id": 6, "alias": "o", "title": "", "target": "https://a", "kind": {"open": null}, "enabled": true,
         "revision": 0}
    ]])";
    auto doc = deserialize_export_document(text);
    ASSERT_TRUE(doc.ok()) << doc.message();
    ASSERT_EQ(doc->commands.size(), 2u);
    const WireCommand& w = doc->commands[0];
    EXPECT_EQ(w.id, 5);
    EXPECT_EQ(w.alias, "a");
    EXPECT_EQ(w.extra_aliases, std::vector<std::string>{"b"});
    EXPECT_EQ(w.category, "cat");
    EXPECT_EQ(w.target, "C:\\x.exe");
    EXPECT_EQ(w.kind, CommandKind::program);
    EXPECT_EQ(w.working_dir, "C:\\");
    EXPECT_EQ(w.env.at("K"), "V");
    EXPECT_FALSE(w.enabled);
    EXPECT_EQ(w.revision, 9);
    EXPECT_EQ(doc->commands[1].kind, CommandKind::open);
}

TEST(ExportReader, ShortOrLongCommandArraysGiveTheLength) {
    // Everything up to `enabled` is here and just the revision is missing. The array form has no
    // optional fields: a shorter array is refused, not filled up with defaults.
    const std::string eleven = R"([1, "a", [], "", "t", "x", "open", [], "", {}, true])";
    auto doc = deserialize_export_document(R"({"format":"f","version":2,"commands":[)" + eleven + "]}");
    ASSERT_FALSE(doc.ok());
    EXPECT_THAT(doc.message(), AllOf(HasSubstr("commands[0]"), HasSubstr("数组长度为 11"),
                                     HasSubstr("含 12 个元素的数组（一条命令）")));

    const std::string thirteen = R"([1, "a", [], "", "t", "x", "open", [], "", {}, true, 0, "more"])";
    doc = deserialize_export_document(R"({"format":"f","version":2,"commands":[)" + thirteen + "]}");
    ASSERT_FALSE(doc.ok());
    EXPECT_THAT(doc.message(), HasSubstr("数组长度为 13"));
}

TEST(ExportReader, ErrorsNameTheFaultyCommandsPosition) {
    // Two good entries stand before the bad one, so the expected index is 2, and a reader that
    // reported the first entry, or counted from one, would fail.
    json::Json bad = full_entry();
    bad.erase("target");
    const std::string text = R"({"format":"f","version":2,"commands":[)" + full_entry().dump() + "," +
                             full_entry().dump() + "," + bad.dump() + "]}";
    auto doc = deserialize_export_document(text);
    ASSERT_FALSE(doc.ok());
    EXPECT_THAT(doc.message(), AllOf(HasSubstr("commands[2]"), HasSubstr("缺少字段「target」")));
}

// The alias serves as a label by which a test can tell which command came back; id and revision
// are what the selection is matched on.
Command stored(std::int64_t id, std::int64_t revision, const char* alias) {
    Command c;
    c.id = id;
    c.revision = revision;
    c.alias = alias;
    c.target = "t";
    return c;
}

TEST(CollectSelected, KeepsSelectionOrderAndCopiesCommands) {
    std::map<std::int64_t, Command> current{{1, stored(1, 4, "a")}, {2, stored(2, 1, "b")}, {3, stored(3, 7, "c")}};
    // The selection is a list of id and revision pairs. The map would be walked as 1, 2, 3, so
    // getting c before a proves that the order comes from the selection.
    auto got = collect_selected_for_export({{3, 7}, {1, 4}}, current);
    ASSERT_TRUE(got.ok());
    ASSERT_EQ(got->size(), 2u);
    EXPECT_EQ((*got)[0].alias, "c");
    EXPECT_EQ((*got)[1].alias, "a");
    EXPECT_TRUE(collect_selected_for_export({}, current)->empty());
}

TEST(CollectSelected, AChangedOrMissingCommandRefusesTheWholeExport) {
    // A hash map here and an ordered map above show that the function takes either kind.
    const std::unordered_map<std::int64_t, Command> current{{1, stored(1, 4, "a")}, {2, stored(2, 2, "b")}};
    // The second command was saved again (revision 1 -> 2) after it was selected.
    auto saved_again = collect_selected_for_export({{1, 4}, {2, 1}}, current);
    ASSERT_FALSE(saved_again.ok());
    // Command 1 still has revision 4 and would be fine by itself, yet nothing is exported: the
    // whole selection is refused. A missing id gets the same message as a changed revision.
    EXPECT_EQ(saved_again.message(), "所选命令已变化，请重新选择后导出");
    auto deleted = collect_selected_for_export({{9, 0}}, current);
    ASSERT_FALSE(deleted.ok());
    EXPECT_EQ(deleted.message(), "所选命令已变化，请重新选择后导出");

    // The third way to supply the current commands is a function that returns a pointer, null for
    // an unknown id. Counting its calls shows how far the selection was walked: id 9 fails first,
    // so id 1 is not looked up.
    int lookups = 0;
    auto stopped = collect_selected_for_export({{9, 0}, {1, 4}}, [&](std::int64_t id) -> const Command* {
        ++lookups;
        auto it = current.find(id);
        return it == current.end() ? nullptr : &it->second;
    });
    EXPECT_FALSE(stopped.ok());
    EXPECT_EQ(lookups, 1);  // the walk stops at the first change
}

}  // namespace
}  // namespace murvale
