// Opening the service on a data directory: the checks before anything is read, the demo seed
// and fixture-index.json, and the demo options start-up reads from its arguments.

#include "murvale/core/json.h"
#include "murvale/platform/fs.h"
#include "murvale/runtime/demo.h"
#include "service_test_support.h"

#include <gmock/gmock.h>

#include <fstream>

namespace murvale::runtime {
namespace {

using namespace test_support;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// What a later start finds in the folder's murvale.db.
std::vector<Command> stored_in(const fs::path& data_dir) {
    // The file is opened through the store alone, so the result doesn't depend on the service's
    // index. Callers shut the service down first. The checks are EXPECT because GoogleTest's fatal
    // ASSERT can't be used in a function that returns a value; a failed open therefore returns an
    // empty list but has already marked the test as failed.
    auto conn = store::open_store(data_dir / "murvale.db");
    EXPECT_TRUE(conn.ok()) << conn.message();
    if (!conn.ok()) return {};
    auto commands = store::load_commands(*conn);
    EXPECT_TRUE(commands.ok()) << commands.message();
    return commands.ok() ? *commands : std::vector<Command>{};
}

// Joins argument parsing to opening, so a test can start from a command line. The folder comes
// from `data_dir`; a `--data-dir` among the arguments has no effect here.
Result<RuntimeService> open_with_args(const cli::Args& args, const fs::path& data_dir) {
    const DemoOptions demo = demo_options(args);
    return open_runtime_service(data_dir, demo.count, demo.aliases_per_command);
}

// Zero stands for no demo and is also the answer to every value that can't be parsed, so a bad
// number never stops the parsing with an error.
TEST(DemoOptions, CountAndAliasesFromTheCommandLine) {
    struct Case {
        cli::Args args;
        std::uint64_t count;
    };
    // The whole value has to be a decimal number that fits 64 bits. A leading plus is accepted,
    // but a sign alone, a leading blank or trailing letters give 0. 18446744073709551615 is the
    // largest value that fits, and one more gives 0 instead of wrapping round.
    const Case cases[] = {
        {{"murvale", "--demo", "5"}, 5},
        {{"murvale", "--demo", "+7"}, 7},
        {{"murvale", "--demo", "0"}, 0},
        {{"murvale", "--demo", "-3"}, 0},
        {{"murvale", "--demo", "12a"}, 0},
        {{"murvale", "--demo", " 12"}, 0},
        {{"murvale", "--demo", "+"}, 0},
        {{"murvale", "--demo", ""}, 0},
        {{"murvale", "--demo"}, 0},
        {{"murvale", "--demo", "18446744073709551615"}, 18446744073709551615ull},
        {{"murvale", "--demo", "18446744073709551616"}, 0},
        {{"murvale", "--demo", "x", "--demo", "5"}, 0},  // only the first counts
        {{"murvale", "--demo-aliases3", "5"}, 0},
        {{"murvale", "--data-dir", "D"}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_demo_count(c.args), c.count) << ::testing::PrintToString(c.args);
    // The alias flag stands alone without a value; when it is absent the count of aliases per
    // command falls back to 1.
    EXPECT_EQ(demo_options({"murvale", "--demo", "25", "--demo-aliases3"}), (DemoOptions{25, 3}));
    EXPECT_EQ(demo_options({"murvale", "--demo", "25"}), (DemoOptions{25, 1}));
}

TEST(OpenRuntimeService, ANewFolderGetsAnEmptyLibrary) {
    TempDir dir;
    // Neither of the two folder levels exists yet, so opening has to create the whole path.
    const fs::path data = dir / "nested" / "data";
    auto service = open_runtime_service(data, 0, 1);
    ASSERT_TRUE(service.ok()) << service.message();
    EXPECT_EQ(count_commands(*service), (CommandCounts{0, 0}));
    EXPECT_TRUE(fs::exists(data / "murvale.db"));
    shutdown_runtime_service(*service);
    EXPECT_TRUE(stored_in(data).empty());
}

TEST(OpenRuntimeService, AThreeAliasDemoIsOnlyForANewIsolatedLibrary) {
    TempDir dir;
    // The alias count is refused even though the folder is new and the demo count is valid.
    EXPECT_EQ(open_runtime_service(dir.path(), 5, 2).message(), "示例别名数量仅支持 1 或 3");
    // Three aliases without a demo count are refused as well: there is nothing to create.
    EXPECT_EQ(open_runtime_service(dir.path(), 0, 3).message(), "三别名示例仅允许显式创建新的隔离测试库");
    // Both refusals come before the database file is created.
    EXPECT_FALSE(fs::exists(dir / "murvale.db"));

    // Refused before the file is read: even a file that is no database at all.
    std::ofstream(dir / "murvale.db") << "not sqlite";
    // The sentence is about the three-alias rule and not about a broken database, which shows that
    // the file's presence alone decides.
    EXPECT_EQ(open_runtime_service(dir.path(), 5, 3).message(), "三别名示例仅允许显式创建新的隔离测试库");
    EXPECT_EQ(*platform::read_file(dir / "murvale.db"), "not sqlite");
    EXPECT_FALSE(fs::exists(dir / "fixture-index.json"));
}

TEST(OpenRuntimeService, AFileThatCannotBeOpenedEndsTheOpeningWithItsSentence) {
    TempDir dir;
    // A full 4096 bytes of the same letter, so the refusal can't be put down to a file that is
    // merely too short for a header.
    std::ofstream(dir / "murvale.db") << std::string(4096, 'x');
    auto service = open_runtime_service(dir.path(), 5, 1);
    ASSERT_FALSE(service.ok());
    // Only the start of the sentence is fixed, as the rest may carry the database's own wording.
    EXPECT_THAT(service.message(), StartsWith("数据库"));
    // A refused file must be left byte for byte as it was.
    EXPECT_EQ(*platform::read_file(dir / "murvale.db"), std::string(4096, 'x'));
}

// A demo library of `count` commands, opened once and closed again.
void seed_and_close(const fs::path& data_dir, std::uint64_t count) {
    // A failing ASSERT returns from this helper only, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop their own test too.
    auto service = open_runtime_service(data_dir, count, 1);
    ASSERT_TRUE(service.ok()) << service.message();
    shutdown_runtime_service(*service);
}

// A closed library at the current version leaves no side files: the next opening checks the file
// and reads it at once. It must give what opening one step after the other gives.
TEST(OpenRuntimeService, AReopenedLibraryIsReadWhileItIsChecked) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(seed_and_close(dir.path(), 6000));
    const fs::path db = dir / "murvale.db";
    // These checks pin down the state the test is about: no side files, WAL mode and the current
    // schema version. If seeding left anything else behind, the test could pass without going
    // through the opening it is meant to cover.
    ASSERT_FALSE(store::has_side_files(db));
    ASSERT_TRUE(store::read_file_header(db).has_value());
    EXPECT_TRUE(store::read_file_header(db)->wal);
    EXPECT_EQ(store::read_file_header(db)->schema_version, store::kSchemaVersion);
    const std::vector<Command> stored = stored_in(dir.path());
    ASSERT_EQ(stored.size(), 6000u);

    // The same demo count is asked for again; the library already holds commands, so it must stay
    // at 6000.
    auto service = open_runtime_service(dir.path(), 6000, 1);
    ASSERT_TRUE(service.ok()) << service.message();
    EXPECT_EQ(list_commands(*service), stored);
    EXPECT_EQ(count_commands(*service), (CommandCounts{6000, 6000}));
    // The reference index is built one step after another from the stored commands, with no usage
    // counts. Equal search results for several kinds of query show that the opened service ranks
    // just as this one does.
    const CommandIndex sequential = build_command_index_sequential(stored, {});
    for (const char* query : {"", "app0599", "sl", "示例", "calc", "notepad"})
        EXPECT_EQ(search_commands(*service, query, 50), rank_matches(sequential.entries, query, 50)) << query;
    // The store thread took the checked read-write connection.
    auto saved = wait_reply(request_save_command(*service, new_command("late", "后来", "late.exe")));
    ASSERT_TRUE(saved.ok()) << saved.message();
    shutdown_runtime_service(*service);
    // The 6000 seeded commands and the one saved after reopening.
    EXPECT_EQ(stored_in(dir.path()).size(), 6001u);
}

TEST(OpenRuntimeService, ADamagedLibraryIsRefusedAsBeforeAndLeftAsItWas) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(seed_and_close(dir.path(), 6000));
    const fs::path db = dir / "murvale.db";
    // The original bytes are kept in memory so the damaged file can be written in one go and
    // compared again at the end.
    std::string bytes = *platform::read_file(db);
    // Garbage over a few pages in the middle; the header still names version 5 in WAL mode.
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 3 * 4096; ++i) bytes[i] = static_cast<char>(i * 31);
    std::ofstream(db, std::ios::binary | std::ios::trunc) << bytes;
    ASSERT_FALSE(store::has_side_files(db));
    // The expected sentence is taken from the plain preflight of the same file, so the test holds
    // whatever wording the database reports.
    const std::string sequential_error = store::preflight_database_copy(db).message();
    // Without a sentence here the comparison below would prove nothing.
    ASSERT_FALSE(sequential_error.empty());

    auto service = open_runtime_service(dir.path(), 0, 1);
    ASSERT_FALSE(service.ok());
    EXPECT_EQ(service.message(), sequential_error);
    // Neither the check nor the read may repair the file or leave side files next to it.
    EXPECT_EQ(*platform::read_file(db), bytes);
    EXPECT_FALSE(store::has_side_files(db));
}

TEST(DemoSeed, FiveCommandsOnAnEmptyFolder) {
    TempDir dir;
    auto service = open_with_args({"murvale", "--demo", "5", "--data-dir", dir.path().string()}, dir.path());
    ASSERT_TRUE(service.ok()) << service.message();
    EXPECT_EQ(count_commands(*service), (CommandCounts{5, 5}));
    EXPECT_EQ(search_commands(*service, "calc", 8).front().command.title, "计算器");
    shutdown_runtime_service(*service);

    const auto commands = stored_in(dir.path());
    // Fields that differ between the demo commands are collected for one comparison; those that
    // must be equal in all of them are checked in the loop.
    std::vector<std::tuple<std::string, std::string, std::string>> got;
    for (const auto& c : commands) {
        got.emplace_back(c.alias, c.title, c.target);
        EXPECT_TRUE(c.extra_aliases.empty());
        EXPECT_EQ(c.category, "");
        EXPECT_EQ(c.kind, CommandKind::open);
        EXPECT_TRUE(c.args.empty());
        EXPECT_TRUE(c.env.empty());
        EXPECT_EQ(c.working_dir, "");
        EXPECT_TRUE(c.enabled);
        EXPECT_EQ(c.revision, 1);
    }
    using T = std::tuple<std::string, std::string, std::string>;
    // The first three commands have names of their own, and the generated ones take over from
    // position 3. The number in an alias is the position counted from 0, so the fourth command is
    // app00003.
    EXPECT_THAT(got, ElementsAre(T{"calc", "计算器", "calc.exe"}, T{"note", "记事本", "notepad.exe"},
                                 T{"explorer", "资源管理器", "explorer.exe"},
                                 T{"app00003", "示例应用 00003", "notepad.exe"},
                                 T{"app00004", "示例应用 00004", "notepad.exe"}));
    // A demo with one alias per command writes no fixture file.
    EXPECT_FALSE(fs::exists(dir / "fixture-index.json"));
}

TEST(DemoSeed, ALibraryThatHoldsCommandsIsUsedUnchanged) {
    TempDir dir;
    {
        auto service = open_runtime_service(dir.path(), 2, 1);
        ASSERT_TRUE(service.ok()) << service.message();
        shutdown_runtime_service(*service);
    }
    EXPECT_EQ(stored_in(dir.path()).size(), 2u);  // only calc and note
    // Five are asked for, but the two already stored win: nothing is added and the opening still
    // succeeds.
    auto again = open_runtime_service(dir.path(), 5, 1);
    ASSERT_TRUE(again.ok()) << again.message();
    EXPECT_EQ(count_commands(*again).total, 2u);
    shutdown_runtime_service(*again);

    auto conn = store::open_store(dir / "murvale.db");
    ASSERT_TRUE(conn.ok());
    // Called directly, the seeding refuses a filled database, where opening the service simply
    // skips it.
    EXPECT_EQ(seed_demo_commands(*conn, 3, 1).message(), "只允许向空数据库写入示例");
    // The library is filled here too, so this sentence shows that the alias count is checked
    // before emptiness.
    EXPECT_EQ(seed_demo_commands(*conn, 3, 2).message(), "示例别名数量仅支持 1 或 3");
    EXPECT_EQ(store::load_commands(*conn)->size(), 2u);
}

TEST(DemoSeed, ThreeAliasesACategoryAndTheFixtureFile) {
    TempDir dir;
    auto service = open_with_args({"murvale", "--demo", "25", "--demo-aliases3"}, dir.path());
    ASSERT_TRUE(service.ok()) << service.message();
    EXPECT_EQ(count_commands(*service).total, 25u);
    // The search term is one of the extra aliases, while the result is the command with its main
    // alias.
    EXPECT_EQ(search_commands(*service, "快捷00021", 8).front().command.alias, "app00021");
    shutdown_runtime_service(*service);

    const auto commands = stored_in(dir.path());
    ASSERT_EQ(commands.size(), 25u);
    // The position and the number in the alias agree because commands load in the order they were
    // seeded. Position 21 falls in category 1 and position 0 in category 0; together with position
    // 49999 in category 19 below, this fits the remainder of a division by 20.
    EXPECT_EQ(commands[21].alias, "app00021");
    EXPECT_THAT(commands[21].extra_aliases, ElementsAre("快捷00021", "go00021"));
    EXPECT_EQ(commands[21].category, "示例分类 1");
    EXPECT_EQ(commands[0].alias, "calc");
    // The three commands with names of their own get extra aliases by the same numbering.
    EXPECT_THAT(commands[0].extra_aliases, ElementsAre("快捷00000", "go00000"));
    EXPECT_EQ(commands[0].category, "示例分类 0");

    auto text = platform::read_file(dir / "fixture-index.json");
    ASSERT_TRUE(text.ok());
    auto doc = json::parse_strict(*text);
    ASSERT_TRUE(doc.ok()) << doc.message();
    // Key order as written, pretty-printed with two spaces.
    EXPECT_THAT(*text, StartsWith("{\n  \"aliases_per_command\": 3,\n  \"commands\": 25,\n  \"filter_matches\": "));
    EXPECT_LT(text->find("\"index_build_ms\""), text->find("\"management_filter_ms\""));
    // No match is a valid result for a small library; the large demo below must find at least one.
    EXPECT_EQ((*doc)["filter_matches"], 0);
    EXPECT_TRUE((*doc)["index_build_ms"].is_number());
    // The timings vary from run to run, so only their type and a lower bound of zero are checked.
    EXPECT_GE((*doc)["index_build_ms"].get<double>(), 0.0);
    EXPECT_TRUE((*doc)["management_filter_ms"].is_number());
    // The three leading keys and the two timings, and nothing else.
    EXPECT_EQ(doc->size(), 5u);
}

TEST(DemoSeed, LargeCountsAreCutToFiftyThousand) {
    TempDir dir;
    // A count over the limit is reduced and not refused. Positions run from 0, so the last of
    // 50000 commands is app49999.
    auto service = open_with_args({"murvale", "--demo", "60000", "--demo-aliases3"}, dir.path());
    ASSERT_TRUE(service.ok()) << service.message();
    EXPECT_EQ(count_commands(*service).total, 50000u);
    auto last = search_commands(*service, "app49999", 1);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last.front().command.category, "示例分类 19");
    shutdown_runtime_service(*service);

    auto doc = json::parse_strict(*platform::read_file(dir / "fixture-index.json"));
    ASSERT_TRUE(doc.ok());
    // The file records the number really written, not the 60000 asked for.
    EXPECT_EQ((*doc)["commands"], 50000);
    EXPECT_EQ((*doc)["aliases_per_command"], 3);
    EXPECT_GE((*doc)["filter_matches"].get<std::int64_t>(), 1);
}

}  // namespace
}  // namespace murvale::runtime
