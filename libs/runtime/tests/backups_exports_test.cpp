// Automatic and named backups and the two exports, on a real murvale.db (and a stub where a
// failure or a pause has to be placed inside an export).

#include "murvale/core/export_document.h"
#include "murvale/platform/fs.h"
#include "murvale/runtime/backups.h"
#include "murvale/runtime/exports.h"
#include "service_test_support.h"

#include <gmock/gmock.h>

#include <fstream>

namespace murvale::runtime {
namespace {

using namespace test_support;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// One service on its own temporary folder. The folder is declared first and therefore destroyed
// last, after the destructor body has shut the service down.
struct Library {
    TempDir dir;
    std::optional<RuntimeService> service;

    // Uses EXPECT because the ASSERT macros return a value-less return, which a constructor does
    // not allow. If opening fails, service stays empty.
    Library() {
        auto opened = open_runtime_service(dir.path(), 0, 1);
        EXPECT_TRUE(opened.ok()) << opened.message();
        if (opened.ok()) service = std::move(*opened);
    }
    // One test shuts the service down itself, so this call can be the second one for the same
    // service.
    ~Library() {
        if (service) shutdown_runtime_service(*service);
    }
    RuntimeService& svc() { return *service; }
    fs::path backups() const { return backups_folder(dir.path()); }

    // Waits for the reply, so the write is done on return. The stored command is returned because
    // later requests need its id and revision; after a failure an empty command lets the test run
    // on to its own checks.
    Command save(Command c) {
        auto reply = wait_reply(request_save_command(svc(), std::move(c)));
        EXPECT_TRUE(reply.ok()) << reply.message();
        return reply.ok() ? reply->command : Command{};
    }
};

// Looks at names only, so a folder with a matching name is listed too. The tests compare the
// result with a sorted list and count from its end, so they rely on files_in listing by name.
std::vector<std::string> automatic_backups(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& name : files_in(folder))
        if (is_automatic_backup_name(folder / name)) out.push_back(name);
    return out;
}

TEST(Backups, AutomaticBackupNames) {
    struct Case {
        const char* name;
        bool automatic;
    };
    // The rule these cases pin down: the prefix "commands-", at least one ASCII digit and nothing
    // else, then ".db", all case-sensitive. Arabic-Indic digits in the last case must not count as
    // digits.
    const Case cases[] = {
        {"commands-1700000000000000000.db", true}, {"commands-1.db", true},    {"commands-.db", false},
        {"commands-abc.db", false},                {"commands-12.bak", false}, {"commands-12.DB", false},
        {"commands-12.db.db", false},              {"commands-1 2.db", false}, {"before-batch-12.db", false},
        {"Commands-12.db", false},                 {"commands-12", false},     {"commands-١٢.db", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_automatic_backup_name(fs::path("/data/backups") / c.name), c.automatic) << c.name;
    // The byte 0xff is never valid in UTF-8; such a name has to give false rather than an
    // exception.
    EXPECT_FALSE(is_automatic_backup_name(fs::path("/data/backups") / std::string("commands-1\xff.db")));
}

TEST(Backups, TheNewestTwentyAutomaticBackupsAreKeptAndNothingElseIsTouched) {
    Library lib;
    fs::create_directories(lib.backups());
    const std::vector<std::string> foreign{"commands-abc.db", "commands-.db", "commands-12.bak", "before-batch-5.db",
                                           "notes.txt"};
    for (const auto& name : foreign) std::ofstream(lib.backups() / name) << "keep";
    fs::create_directory(lib.backups() / "commands-0.db");  // a folder with such a name is not a backup to remove

    std::vector<std::string> written;
    for (int i = 0; i < 25; ++i) {
        const auto before = automatic_backups(lib.backups());
        lib.save(sample("cmd" + std::to_string(i)));
        // New files are found by name and not by count: from the 21st save on, one copy is added
        // and one removed, so the count stands still.
        for (const auto& name : automatic_backups(lib.backups()))
            if (std::find(before.begin(), before.end(), name) == before.end()) written.push_back(name);
    }
    ASSERT_EQ(written.size(), 25u);
    // Of 25 copies the last 20 remain, which means that the first five are gone.
    std::vector<std::string> expected(written.end() - 20, written.end());
    // The folder passes the name filter and so appears in the listing, but it takes none of the
    // twenty places.
    expected.insert(expected.begin(), "commands-0.db");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(automatic_backups(lib.backups()), expected);
    for (const auto& name : foreign) EXPECT_TRUE(fs::exists(lib.backups() / name)) << name;
    // Each kept copy is a checked, readable library.
    auto newest = store::read_backup_database(lib.backups() / written.back(), store::kMaxBackupCommands);
    ASSERT_TRUE(newest.ok()) << newest.message();
    // The copy made by the 25th save already holds that save's command, so an automatic copy
    // follows the write.
    EXPECT_EQ(newest->size(), 25u);
}

TEST(Backups, DeletingOneCommandAddsTwoAutomaticBackupsAndALaunchCountNone) {
    Library lib;
    const Command c = lib.save(sample("gone"));
    const auto after_save = automatic_backups(lib.backups()).size();
    ASSERT_TRUE(wait_reply(request_record_launch(lib.svc(), c.id)).ok());
    EXPECT_EQ(automatic_backups(lib.backups()).size(), after_save);
    // The revision from before the launch is still accepted, so recording a launch does not raise
    // it.
    auto reply = wait_reply(request_delete_command(lib.svc(), c.id, c.revision));
    ASSERT_TRUE(reply.ok()) << reply.message();
    EXPECT_EQ(reply->backup_warning, std::nullopt);
    const auto names = automatic_backups(lib.backups());
    // One copy is taken before the delete and one after it; by name the earlier of the two is
    // second from the end.
    EXPECT_EQ(names.size(), after_save + 2);
    // The copy taken before the delete still holds the command.
    auto before_delete = store::read_backup_database(lib.backups() / names[names.size() - 2], 50000);
    ASSERT_TRUE(before_delete.ok()) << before_delete.message();
    EXPECT_EQ(before_delete->size(), 1u);
    EXPECT_EQ(count_commands(lib.svc()).total, 0u);
}

// A save writes first and copies afterwards, so a failed copy is only a warning. Batches, deletes
// and imports copy first and give up when that fails.
TEST(Backups, WhenNoBackupCanBeWrittenSavesWarnAndBatchesAndDeletesWriteNothing) {
    Library lib;
    const Command kept = lib.save(sample("kept"));
    // A file where the backups folder belongs makes every copy fail.
    fs::remove_all(lib.backups());
    std::ofstream(lib.backups()) << "not a folder";

    auto saved = wait_reply(request_save_command(lib.svc(), sample("second")));
    ASSERT_TRUE(saved.ok()) << saved.message();
    ASSERT_TRUE(saved->backup_warning.has_value());
    EXPECT_EQ(count_commands(lib.svc()).total, 2u);

    auto batch = wait_reply(request_batch_set_enabled(lib.svc(), {{kept.id, kept.revision}}, false));
    ASSERT_FALSE(batch.ok());
    EXPECT_THAT(batch.message(), StartsWith("批量操作前备份失败，整批保留："));
    auto removed = wait_reply(request_delete_command(lib.svc(), kept.id, kept.revision));
    ASSERT_FALSE(removed.ok());

    ImportPlan plan;
    // The plan carries the library as it stands, which leaves the backup as the reason for the
    // refusal.
    plan.expected_library = list_commands(lib.svc());
    plan.additions = {sample("imported")};
    auto imported = wait_reply(request_apply_import(lib.svc(), plan));
    ASSERT_FALSE(imported.ok());
    EXPECT_THAT(imported.message(), StartsWith("导入前备份失败，当前数据保留："));

    // The service is stopped first and the database opened directly, so the checks below see what
    // was stored and not the in-memory index.
    shutdown_runtime_service(lib.svc());
    auto conn = store::open_store(lib.dir / "murvale.db");
    ASSERT_TRUE(conn.ok()) << conn.message();
    auto stored = store::load_commands(*conn);
    ASSERT_TRUE(stored.ok());
    // The two are "kept" and "second"; the import added nothing.
    ASSERT_EQ(stored->size(), 2u);
    // Still enabled and at its old revision: the refused batch did not touch it.
    EXPECT_TRUE(stored->front().enabled);
    EXPECT_EQ(stored->front().revision, kept.revision);
}

TEST(Backups, BatchesAndImportsLeaveTheirNamedCopiesBehind) {
    Library lib;
    const Command a = lib.save(sample("a"));
    const Command b = lib.save(sample("b"));
    // The spaces around the category are there to be trimmed; the category list below shows it
    // without them.
    auto batch = wait_reply(request_batch_set_category(lib.svc(), {{a.id, a.revision}, {b.id, b.revision}}, " 办公 "));
    ASSERT_TRUE(batch.ok()) << batch.message();
    EXPECT_EQ(batch->count, 2u);
    auto before = store::read_backup_database(batch->backup_path, 50000);
    ASSERT_TRUE(before.ok()) << before.message();
    // The copy predates the batch, so the category is still empty in it.
    EXPECT_EQ(before->front().category, "");
    EXPECT_EQ(list_categories(lib.svc()), (std::map<std::string, std::string>{{"办公", "办公"}}));

    ImportPlan plan;
    plan.expected_library = list_commands(lib.svc());
    plan.additions = {sample("c"), sample("d")};
    // Replacing everything makes the two stored commands count as replaced, next to the two
    // additions.
    plan.replace_all = true;
    auto imported = wait_reply(request_apply_import(lib.svc(), plan));
    ASSERT_TRUE(imported.ok()) << imported.message();
    EXPECT_EQ(imported->replaced, 2u);
    EXPECT_EQ(imported->additions, 2u);
    EXPECT_THAT(imported->backup_path.filename().string(), StartsWith("before-review-"));
    auto aliases = [&] {
        std::vector<std::string> out;
        for (const auto& c : list_commands(lib.svc())) out.push_back(c.alias);
        return out;
    };
    EXPECT_THAT(aliases(), ElementsAre("c", "d"));
    // The named copies are not part of the retention.
    for (int i = 0; i < 22; ++i) lib.save(sample("more" + std::to_string(i)));
    EXPECT_TRUE(fs::exists(batch->backup_path));
    EXPECT_TRUE(fs::exists(imported->backup_path));
}

// ---- Exports ----

TEST(Exports, TheLibraryExportHoldsTheJsonDocumentAndACheckedCopy) {
    Library lib;
    // An argument with a space and an environment entry make the export carry more than plain text
    // fields.
    Command program = sample("build", "构建", "/usr/bin/make");
    program.kind = CommandKind::program;
    program.args = {"-C", "/tmp/a b"};
    program.env = {{"JOBS", "4"}};
    const Command first = lib.save(program);
    const Command second = lib.save(sample("docs", "文档", "https://example.com"));

    auto reply = wait_reply(request_export_library(lib.svc()));
    ASSERT_TRUE(reply.ok()) << reply.message();
    EXPECT_EQ(reply->count, 2u);
    const fs::path folder = reply->json_path.parent_path();
    EXPECT_EQ(folder.parent_path(), exports_folder(lib.dir.path()));
    EXPECT_THAT(folder.filename().string(), StartsWith("Murvale-"));
    EXPECT_EQ(reply->db_path.parent_path(), folder);
    // The finished folder is the only entry, so no ".partial" folder is left beside it.
    EXPECT_THAT(files_in(exports_folder(lib.dir.path())), ElementsAre(folder.filename().string()));

    auto bytes = platform::read_file(reply->json_path);
    ASSERT_TRUE(bytes.ok());
    // Compared byte for byte, with the commands in the order in which they were saved.
    EXPECT_EQ(*bytes, *write_export_document({first, second}));
    auto copy = store::read_backup_database(reply->db_path, 50000);
    ASSERT_TRUE(copy.ok()) << copy.message();
    EXPECT_EQ(*copy, (std::vector<Command>{first, second}));
}

// An empty library is not an error: both files are written and both can be read back.
TEST(Exports, AnEmptyLibraryExportsAnEmptyDocument) {
    Library lib;
    auto reply = wait_reply(request_export_library(lib.svc()));
    ASSERT_TRUE(reply.ok()) << reply.message();
    EXPECT_EQ(reply->count, 0u);
    auto doc = deserialize_export_document(*platform::read_file(reply->json_path));
    ASSERT_TRUE(doc.ok()) << doc.message();
    EXPECT_TRUE(doc->commands.empty());
    auto copy = store::read_backup_database(reply->db_path, 50000);
    ASSERT_TRUE(copy.ok()) << copy.message();
    EXPECT_TRUE(copy->empty());
}

TEST(Exports, ASelectionIsWrittenInSelectionOrderAndAStaleOneCreatesNothing) {
    Library lib;
    const Command a = lib.save(sample("a"));
    const Command b = lib.save(sample("b"));
    const Command c = lib.save(sample("c"));
    // Picks c before a, the reverse of the library order, so the document shows which of the two
    // orders was used.
    auto reply = wait_reply(request_export_selected(lib.svc(), {{c.id, c.revision}, {a.id, a.revision}}));
    ASSERT_TRUE(reply.ok()) << reply.message();
    EXPECT_EQ(reply->count, 2u);
    EXPECT_THAT(reply->json_path.parent_path().filename().string(), StartsWith("Murvale-selected-"));
    EXPECT_EQ(*platform::read_file(reply->json_path), *write_export_document({c, a}));
    EXPECT_FALSE(fs::exists(reply->json_path.parent_path() / "commands.db"));

    // A second library is needed because the first already has an exports folder, and the last
    // check is that none was created.
    Library fresh;
    const Command x = fresh.save(sample("x"));
    Command renamed = x;
    renamed.title = "changed";
    // This save raises the revision, which makes the one held in x stale.
    fresh.save(renamed);
    auto stale = wait_reply(request_export_selected(fresh.svc(), {{x.id, x.revision}}));
    ASSERT_FALSE(stale.ok());
    EXPECT_EQ(stale.message(), "所选命令已变化，请重新选择后导出");
    EXPECT_FALSE(fs::exists(exports_folder(fresh.dir.path())));
    (void)b;
}

TEST(Exports, WhileRunningOnlyThePartialFolderExistsAndAFailureLeavesNothing) {
    StubService s;
    s.start({stored_command(1, "one")});
    s.hold("backup:export");
    auto pending = request_export_library(s.svc());
    ASSERT_TRUE(pending.ok());
    // Without this wait the listing could run before the export has created its folder.
    s.wait_until_held();
    const auto during = files_in(exports_folder(s.dir.path()));
    ASSERT_EQ(during.size(), 1u);
    EXPECT_TRUE(during.front().ends_with(".partial")) << during.front();
    s.release();
    auto done = wait_reply(*pending);
    ASSERT_TRUE(done.ok()) << done.message();
    const auto after = files_in(exports_folder(s.dir.path()));
    ASSERT_EQ(after.size(), 1u);
    // The finished folder bears the name of the partial one without the suffix.
    EXPECT_EQ(after.front() + ".partial", during.front());

    // Clears the first export away, so that whatever is listed at the end could only come from the
    // failed one.
    fs::remove_all(exports_folder(s.dir.path()));
    s.fail("backup:export", "磁盘已满");
    auto failed = wait_reply(request_export_library(s.svc()));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.message(), "磁盘已满");
    EXPECT_THAT(files_in(exports_folder(s.dir.path())), IsEmpty());
}

TEST(Exports, AnExistingTargetFolderIsNeverOverwritten) {
    // The target appears while the export runs (another process, or a clock that repeated).
    StubService s;
    s.start({stored_command(1, "one")});
    fs::path taken;
    // Runs in the middle of the export, when the partial folder's name is known but the final
    // folder does not exist yet.
    s.observe([&](const std::string& step) {
        if (step != "backup:export") return;
        std::string partial;
        {
            // The stub's state is shared with the code running the export, so it is read under its
            // mutex; the lock is released before the file system is touched.
            std::lock_guard lock(s.state->mutex);
            partial = s.state->last_backup_target.parent_path().string();
        }
        // Cutting the eight characters of ".partial" gives the path that the export is about to
        // claim.
        taken = partial.substr(0, partial.size() - std::string(".partial").size());
        fs::create_directory(taken);
        std::ofstream(fs::path(taken) / "mine.txt") << "user data";
    });
    auto reply = wait_reply(request_export_library(s.svc()));
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.message(), "导出目标已存在，拒绝覆盖");
    // Just the foreign folder remains: the export removed its own partial one and left the user's
    // file alone.
    EXPECT_THAT(files_in(exports_folder(s.dir.path())), ElementsAre(taken.filename().string()));
    EXPECT_THAT(files_in(taken), ElementsAre("mine.txt"));
}

}  // namespace
}  // namespace murvale::runtime
