// The read-only preflight, opening the read-write connection, and loading the library.

#include "preflight.h"
#include "store_test_util.h"

#include "murvale/core/json.h"

#include <gmock/gmock.h>

#include <fstream>
#include <functional>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace murvale::store::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Every entry created, written or renamed into `folder` while `fn` runs.
template <class Fn>
std::vector<std::string> folder_events(const fs::path& folder, Fn fn) {
    // Non-blocking, so that the read loop below ends when the queue is empty instead of waiting
    // for another event.
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(fd, 0);
    ::inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_ATTRIB | IN_DELETE);
    // The watch is in place before fn runs, and the kernel queues the events until they are read
    // afterwards. A file made and removed again within fn therefore still shows up, which a
    // before-and-after comparison of the folder would miss.
    fn();
    std::vector<std::string> out;
    // inotify_event records are read straight out of this buffer, so it needs their alignment.
    alignas(inotify_event) char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        for (char* p = buf; p < buf + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            // The first matching bit names the event. What matches none of the four is labelled
            // attrib, so an unexpected kind of event still breaks a test that wants an empty list.
            std::string what = (e->mask & IN_CREATE)     ? "create "
                               : (e->mask & IN_MODIFY)   ? "modify "
                               : (e->mask & IN_MOVED_TO) ? "moved "
                               : (e->mask & IN_DELETE)   ? "delete "
                                                         : "attrib ";
            out.push_back(what + (e->len ? e->name : ""));
            // Records vary in length: len counts the name with its padding, and is 0 for an event
            // on the folder itself.
            p += sizeof(inotify_event) + e->len;
        }
    }
    ::close(fd);
    return out;
}

// The connection closes on return, so the tests start from a library nobody holds. Command i gets
// id i + 1, alias "cmd" + i and extra alias "x" + i; with the default of 3 the ids are 1 to 3, and
// the SQL in the later tests relies on that.
void make_library(const fs::path& db, int commands = 3) {
    Connection c = open_ok(db);
    for (int i = 0; i < commands; ++i) save_ok(c, make_command("cmd" + std::to_string(i), "命令", "C:\\x.exe", {"x" + std::to_string(i)}));
}

TEST(Preflight, MissingFileIsANewLibraryAndNothingIsCreated) {
    TempDir dir;
    // A missing library is a success for the preflight, as there is nothing to check yet.
    auto events = folder_events(dir.path(), [&] { EXPECT_TRUE(preflight_database_copy(dir / "murvale.db").ok()); });
    EXPECT_THAT(events, ::testing::IsEmpty());
    EXPECT_TRUE(folder_names(dir.path()).empty());
}

TEST(Preflight, RollbackJournalFileIsCheckedInPlaceWithoutWriting) {
    TempDir dir;
    const fs::path db = dir / "murvale.db";
    make_library(db);
    { RawDb raw(db); raw.exec("PRAGMA journal_mode=DELETE"); }
    // Taken after the switch to a rollback journal, which itself changes the file header.
    const auto before = folder_snapshot(dir.path());
    auto events = folder_events(dir.path(), [&] {
        auto r = preflight_database_copy(db);
        EXPECT_TRUE(r.ok()) << r.message();
    });
    EXPECT_THAT(events, ::testing::IsEmpty());
    EXPECT_EQ(folder_snapshot(dir.path()), before);
}

TEST(Preflight, WalLibraryNeverGetsSideFilesAndLeavesNoPrivateCopy) {
    TempDir dir;
    const fs::path db = dir / "murvale.db";
    make_library(db);
    // These two checks secure the starting point: the header asks for a write-ahead log, yet no
    // side file exists. Opening such a file in the usual way, even just to read, makes SQLite
    // create -wal and -shm beside it.
    ASSERT_TRUE(header_uses_wal(db));
    ASSERT_EQ(folder_names(dir.path()), std::vector<std::string>{"murvale.db"});
    const auto before = folder_snapshot(dir.path());
    auto events = folder_events(dir.path(), [&] {
        auto r = preflight_database_copy(db);
        EXPECT_TRUE(r.ok()) << r.message();
    });
    // Nothing at all is made or touched beside the library: no -wal, no -shm, no private folder.
    EXPECT_THAT(events, ::testing::IsEmpty());
    EXPECT_EQ(folder_snapshot(dir.path()), before);
}

TEST(Preflight, LiveWriteAheadLogIsCheckedOnAPrivateCopy) {
    TempDir dir;
    const fs::path db = dir / "murvale.db";
    make_library(db);
    // A second program holds the library open with a change that lives only in the -wal file.
    RawDb holder(db);
    // Without automatic checkpoints the new user_version stays in the -wal file. The main file
    // still carries the old number, so a preflight that read it alone would accept the library.
    holder.exec("PRAGMA wal_autocheckpoint=0; PRAGMA user_version=6;");
    ASSERT_TRUE(fs::exists(dir / "murvale.db-wal"));
    const auto before = folder_snapshot(dir.path());
    auto events = folder_events(dir.path(), [&] {
        auto r = preflight_database_copy(db);
        // An ASSERT inside the lambda leaves just the lambda; the checks after it still run.
        ASSERT_FALSE(r.ok());
        // Seen only through the copied -wal.
        EXPECT_EQ(r.message(), "数据库由更新版本创建，拒绝降级写入");
    });
    // The private folder is the only thing made beside the library, and it is gone again.
    for (const auto& e : events)
        EXPECT_THAT(e, ::testing::AnyOf(StartsWith("create .murvale-preflight-"), StartsWith("delete .murvale-preflight-")))
            << e;
    // One creation and one deletion of the private folder. The watch does not reach into
    // subfolders, so the files copied into it raise no events here.
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(folder_snapshot(dir.path()), before);
}

TEST(Preflight, HotRollbackJournalIsRolledBackInTheCopyOnly) {
    TempDir dir;
    const fs::path db = dir / "murvale.db";
    // Twenty rows, so that the update below touches more pages than the tiny cache can hold.
    make_library(db, 20);
    { RawDb raw(db); raw.exec("PRAGMA journal_mode=DELETE"); }
    // Freeze a crashed writer: its half-written file and hot journal, copied while it still holds them.
    TempDir crashed;
    {
        RawDb writer(db);
        // A cache of one page forces changed pages out to the file before the commit. Each title
        // grows to 1200 hex digits, about 24,000 bytes over 20 rows, so the main file really is
        // half-written and the journal is needed to restore it.
        writer.exec("PRAGMA cache_size=1; BEGIN; UPDATE commands SET title=hex(randomblob(600));"
                    "UPDATE command_aliases SET alias=alias;");
        ASSERT_TRUE(fs::exists(dir / "murvale.db-journal"));
        // File and journal are copied while the transaction is open, because ROLLBACK would
        // restore the one and remove the other. No process holds a lock on the copies, so SQLite
        // takes the copied journal for one left by a crash.
        fs::copy_file(db, crashed / "murvale.db");
        fs::copy_file(dir / "murvale.db-journal", crashed / "murvale.db-journal");
        writer.exec("ROLLBACK");
    }
    const fs::path hot = crashed / "murvale.db";
    const auto before = folder_snapshot(crashed.path());
    auto r = preflight_database_copy(hot);
    EXPECT_TRUE(r.ok()) << r.message();
    // Both the half-written file and its journal must be as before: the preflight may not do the
    // recovery in place.
    EXPECT_EQ(folder_snapshot(crashed.path()), before);

    // The real open rolls the journal back and finds the commands as they were.
    Connection c = open_ok(hot);
    auto commands = load_ok(c);
    ASSERT_EQ(commands.size(), 20u);
    // The short title is back, so none of the uncommitted random titles survived.
    EXPECT_EQ(commands[0].title, "命令");
}

TEST(Preflight, SideFilesThatAreNotPlainFilesAreRefusedBeforeAnyCopy) {
    struct Case {
        std::string suffix;
        // Selects what is created under the side file's name in the chain of ifs below.
        std::string kind;
        std::string message_start;
    };
    const std::vector<Case> cases = {
        {"-wal", "dir", "数据库附属文件不是普通文件，拒绝只读预检："},
        {"-shm", "link", "数据库附属文件为重解析点，拒绝只读预检："},
        {"-journal", "fifo", "数据库附属文件不是普通文件，拒绝只读预检："},
        {"-wal", "dangling link", "数据库附属文件为重解析点，拒绝只读预检："},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suffix + " " + c.kind);
        TempDir dir;
        const fs::path db = dir / "murvale.db";
        make_library(db);
        const fs::path side = dir / ("murvale.db" + c.suffix);
        if (c.kind == "dir") fs::create_directory(side);
        // The link leads to a regular file, so a check that followed it would find nothing wrong;
        // the refusal has to come from the link itself.
        if (c.kind == "link") fs::create_symlink(db, side);
        // Nothing exists at the target, so a check that followed the link would take the side file
        // for absent.
        if (c.kind == "dangling link") fs::create_symlink(dir / "nowhere", side);
        if (c.kind == "fifo") {
            // Opening a pipe for reading blocks until a writer appears, so the type must be known
            // before the file is opened.
            ASSERT_EQ(::mkfifo(side.c_str(), 0600), 0);
        }
        const auto names_before = folder_names(dir.path());
        auto events = folder_events(dir.path(), [&] {
            auto r = preflight_database_copy(db);
            ASSERT_FALSE(r.ok());
            // The sentence ends with the full path of the side file, so the user can find it.
            EXPECT_EQ(r.message(), c.message_start + side.string());
        });
        EXPECT_THAT(events, ::testing::IsEmpty());
        EXPECT_EQ(folder_names(dir.path()), names_before);
    }
}

TEST(Preflight, GivesUpAfterThreeAttemptsWhileSideFilesKeepChanging) {
    TempDir dir;
    const fs::path db = dir / "murvale.db";
    make_library(db);
    { RawDb raw(db); raw.exec("PRAGMA journal_mode=DELETE"); }
    const fs::path wal = dir / "murvale.db-wal";
    const fs::path shm = dir / "murvale.db-shm";
    // The first snapshot has to find a -wal file, because the hook removes exactly that one on
    // attempt 0.
    write_bytes(wal, "");
    int calls = 0;
    // Each snapshot sees one side file that is gone by the time it would be copied.
    testing::preflight_after_snapshot = [&](int attempt) {
        ++calls;
        // Attempts count from 0. Attempt 0 removes -wal and makes -shm, attempt 1 does the
        // reverse, attempt 2 is like attempt 0. Whichever file the snapshot has just seen is thus
        // the one that disappears.
        const bool wal_turn = attempt % 2 == 0;
        fs::remove(wal_turn ? wal : shm);
        write_bytes(wal_turn ? shm : wal, "");
    };
    auto r = preflight_database_copy(db);
    // The hook is shared by the whole process and refers to locals of this test. It is cleared
    // before the first ASSERT, which could return early and leave those references dangling.
    testing::preflight_after_snapshot = nullptr;
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "数据库附属文件在预检期间持续变化；原库保持不变，请关闭其他数据库程序后重试");
    // Three tries and no fourth: the hook runs once per attempt.
    EXPECT_EQ(calls, 3);
    // Giving up must also clear away the private folders of the failed attempts.
    for (const auto& name : folder_names(dir.path())) EXPECT_THAT(name, ::testing::Not(StartsWith(".murvale-preflight-")));
}

TEST(Preflight, OneChangeIsRetriedAndThenChecked) {
    TempDir dir;
    const fs::path db = dir / "murvale.db";
    make_library(db);
    { RawDb raw(db); raw.exec("PRAGMA journal_mode=DELETE"); }
    write_bytes(dir / "murvale.db-journal", "");
    int calls = 0;
    testing::preflight_after_snapshot = [&](int attempt) {
        ++calls;
        // Removes the journal on the first attempt alone, so the second one finds a folder that
        // stays as it was.
        if (attempt == 0) fs::remove(dir / "murvale.db-journal");
    };
    auto r = preflight_database_copy(db);
    testing::preflight_after_snapshot = nullptr;
    EXPECT_TRUE(r.ok()) << r.message();
    // One attempt lost to the change and one that went through.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"murvale.db"});
}

TEST(OpenStore, LockedLibraryIsRefusedUnchanged) {
    for (const char* mode : {"DELETE", "WAL"}) {
        SCOPED_TRACE(mode);
        TempDir dir;
        const fs::path db = dir / "murvale.db";
        make_library(db);
        { RawDb raw(db); raw.exec(std::string("PRAGMA journal_mode=") + mode); }
        RawDb holder(db);
        // Exclusive locking mode keeps other connections out in WAL mode too, where readers could
        // otherwise work beside a writer.
        holder.exec("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;");
        // Taken while the lock is held, so it includes the side files the holder itself has made.
        const auto before = folder_snapshot(dir.path());
        auto pre = preflight_database_copy(db);
        if (std::string(mode) == "DELETE") {
            // Checked in place, so the lock is met; with WAL the holder's -wal sends the check to a copy.
            ASSERT_FALSE(pre.ok());
            EXPECT_EQ(pre.message(), "数据库版本读取失败：database is locked");
        } else {
            EXPECT_TRUE(pre.ok()) << pre.message();
        }
        auto c = open_store(db);
        ASSERT_FALSE(c.ok());
        // The open must meet the lock in both modes. In the WAL case the preflight has passed on
        // its copy, so a passed preflight does not promise that the open will succeed.
        EXPECT_THAT(c.message(), HasSubstr("database is locked"));
        EXPECT_EQ(folder_snapshot(dir.path()), before);
    }
}

TEST(OpenStore, ReopensAtVersionFiveWithTheSettingsOfTheOneWriter) {
    TempDir dir;
    const fs::path db = dir / "murvale.db";
    make_library(db);
    Connection c = open_ok(db);
    // Returns the first column of the first row as text. It has to ask through c itself, because
    // synchronous, foreign_keys and busy_timeout belong to a connection and another one would show
    // its own values.
    auto pragma = [&](const char* name) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(c.handle(), name, -1, &st, nullptr);
        sqlite3_step(st);
        // Copied into a string before the finalize, which frees the text SQLite returned.
        std::string v = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        return v;
    };
    EXPECT_EQ(pragma("PRAGMA journal_mode"), "wal");
    // SQLite reports the level as a number; 2 is FULL.
    EXPECT_EQ(pragma("PRAGMA synchronous"), "2");
    EXPECT_EQ(pragma("PRAGMA foreign_keys"), "1");
    // In milliseconds: a locked library is retried for up to two seconds before the call fails.
    EXPECT_EQ(pragma("PRAGMA busy_timeout"), "2000");
    EXPECT_EQ(load_ok(c).size(), 3u);
    // Reopening a library that is already current makes no backups folder.
    EXPECT_FALSE(fs::exists(dir / "backups"));
}

TEST(OpenStore, PathThatLooksLikeAUriIsAPlainFileName) {
    TempDir dir;
    const fs::path here = fs::current_path();
    // The name must be relative to start with "file:", so the test moves into the temporary
    // folder. The working directory belongs to the whole process, which is why it is put back
    // afterwards.
    fs::current_path(dir.path());
    {
        auto c = open_store("file:lib.db?mode=memory");
        ASSERT_TRUE(c.ok()) << c.message();
    }
    fs::current_path(here);
    // Read as a URI, the name would have opened a database in memory and left no file. Finding the
    // full name on disk, query part included, shows it was taken literally.
    EXPECT_TRUE(fs::exists(dir / "file:lib.db?mode=memory"));
}

TEST(OpenStore, WhatIsNoLibraryFileIsRefusedWithOurSentenceAndSQLitesTextAfterIt) {
    TempDir dir;
    struct Case {
        const char* name;
        // Puts the wrong kind of thing at the path where the library is expected.
        std::function<void(const fs::path&)> make;
        std::string message_start;
    };
    const std::vector<Case> cases{
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, "命令库的位置是一个文件夹，不是数据库文件："},
        {"pipe", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }, "命令库不是普通文件（管道、设备或套接字），拒绝打开："},
        {"device", [](const fs::path& p) { fs::create_symlink("/dev/null", p); },
         "命令库不是普通文件（管道、设备或套接字），拒绝打开："},
        {"not a database", [](const fs::path& p) { std::ofstream(p) << std::string(4096, 'x'); },
         "读取命令库失败：文件不是有效的数据库。 (file is not a database)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / c.name;
        fs::create_directory(folder);
        const fs::path db = folder / "murvale.db";
        c.make(db);
        struct stat before {};
        // lstat looks at the link itself, so the device case compares the symbolic link and not
        // /dev/null behind it.
        ASSERT_EQ(::lstat(db.c_str(), &before), 0);
        auto opened = open_store(db);
        ASSERT_FALSE(opened.ok());
        // Just the beginning is compared, as the text may go on after the colon.
        EXPECT_THAT(opened.message(), StartsWith(c.message_start));
        struct stat after {};
        ASSERT_EQ(::lstat(db.c_str(), &after), 0);
        // The mode includes the file type, so a pipe or link replaced by a plain file would be
        // noticed.
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_FALSE(fs::exists(folder / "murvale.db-wal"));
    }
}

// One way to damage a library: tamper is SQL run over a raw connection, message the whole refusal
// expected from the load. Both are empty for a healthy library; an empty message alone marks a
// change the load must accept.
struct BrokenLoad {
    std::string name;
    std::string tamper;
    std::string message;
};

TEST(LoadCommands, RefusesInconsistentLibrariesAsAWhole) {
    // Taken from the JSON parser itself, because the load passes its text on unchanged. The bare
    // word open is not JSON; the stored form has quotes.
    const std::string kind_reader_error = json::parse_strict("open").message();
    // Commands 1 to 3 have two alias rows each: ordinal 0 repeats the main alias and ordinal 1
    // holds the extra one. The ordinal gap, for example, turns 0, 1 into 0, 2 for command 1.
    const std::vector<BrokenLoad> cases = {
        {"ordinal gap", "UPDATE command_aliases SET ordinal=2 WHERE command_id=1 AND ordinal=1",
         "命令别名注册表不一致，请保留原库并恢复备份"},
        {"stale alias_norm", "UPDATE command_aliases SET alias_norm='other' WHERE command_id=2 AND ordinal=1",
         "命令别名注册表不一致，请保留原库并恢复备份"},
        {"main alias row differs", "UPDATE command_aliases SET alias='cmd9', alias_norm='cmd9' WHERE command_id=1 AND ordinal=0",
         "命令别名注册表不一致，请保留原库并恢复备份"},
        {"no alias rows", "DELETE FROM command_aliases WHERE command_id=2", "命令缺少别名注册记录，请保留原库并恢复备份"},
        {"orphan alias rows", "INSERT INTO command_aliases VALUES(99,0,'ghost','ghost')", "存在没有所属命令的别名记录，请保留原库"},
        {"kind without quotes", "UPDATE commands SET kind='open' WHERE id=2", kind_reader_error},
        {"unknown kind", "UPDATE commands SET kind='\"run\"' WHERE id=2",
         "kind：未知的取值「run」，应为 `open` 或 `program`"},
        {"args not strings", "UPDATE commands SET args='[1]' WHERE id=1",
         "args[0]：类型不对，应为字符串，实际为整数 1"},
        {"env not an object", "UPDATE commands SET env='[]' WHERE id=1", "env：类型不对，应为对象，实际为数组"},
        {"revision of the wrong type", "UPDATE commands SET revision='x' WHERE id=1",
         "读取 commands.revision 失败：类型为 TEXT，应为 INTEGER"},
        {"field rule broken", "UPDATE commands SET target='   ' WHERE id=3", "目标不能为空或含 NUL 字符"},
    };
    for (const auto& b : cases) {
        SCOPED_TRACE(b.name);
        TempDir dir;
        const fs::path db = dir / "murvale.db";
        make_library(db);
        {
            RawDb raw(db);
            raw.exec(b.tamper);
        }
        // The open has to succeed on these libraries: the damage is consistent enough for its
        // checks, and finding it is left to load_commands.
        Connection c = open_ok(db);
        auto r = load_commands(c);
        // One bad row refuses the whole load; the healthy commands are not handed out without it.
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.message(), b.message);
    }
}

TEST(LoadCommands, OrphanRowsAreReportedOnlyAfterEveryCommandChecksOut) {
    TempDir dir;
    const fs::path db = dir / "murvale.db";
    make_library(db);
    {
        RawDb raw(db);
        // The orphan's command_id 0 sorts before the real ids, while the stale alias belongs to
        // the last command. A walk that reported the orphan as soon as it met it would give the
        // other message.
        raw.exec("INSERT INTO command_aliases VALUES(0,0,'ghost','ghost');"
                 "UPDATE command_aliases SET alias_norm='other' WHERE command_id=3 AND ordinal=1;");
    }
    Connection c = open_ok(db);
    auto r = load_commands(c);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "命令别名注册表不一致，请保留原库并恢复备份");
}

TEST(LoadUsage, NegativeStatisticsAreRefused) {
    TempDir dir;
    const fs::path db = dir / "murvale.db";
    make_library(db);
    {
        RawDb raw(db);
        // With the CHECK constraints ignored on this connection, a launch count of -1 can be
        // stored for command 1.
        raw.exec("PRAGMA ignore_check_constraints=1; INSERT INTO command_usage VALUES(1,-1,5);");
    }
    // The quick check of the open already sees the broken CHECK constraint.
    auto opened = open_store(db);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.message(), "数据库校验失败：CHECK constraint failed in command_usage，保留现场，请恢复备份");
    sqlite3* raw = nullptr;
    // open_store refuses this file, so the test opens it directly to reach the check that
    // load_usage makes on its own.
    ASSERT_EQ(sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    Connection c(raw);
    auto r = load_usage(c);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "命令使用统计损坏，请保留现场并恢复备份");
}

TEST(LoadUsage, ReturnsRowsInIdOrder) {
    TempDir dir;
    const fs::path db = dir / "murvale.db";
    make_library(db);
    Connection c = open_ok(db);
    // Recorded for 3 first and then 1, against the order of the ids; command 2 has no launch and
    // so gets no entry.
    ASSERT_TRUE(record_launch(c, 3, 50).ok());
    ASSERT_TRUE(record_launch(c, 1, 70).ok());
    auto r = load_usage(c);
    ASSERT_TRUE(r.ok()) << r.message();
    const std::map<std::int64_t, CommandUsage> expected{{1, {1, 70}}, {3, {1, 50}}};
    EXPECT_EQ(*r, expected);
    auto count = count_command_rows(c);
    ASSERT_TRUE(count.ok());
    // Counts the commands, of which there are 3, and not the two usage rows.
    EXPECT_EQ(*count, 3);
}

// A library large enough to be read in several runs side by side, closed the way start-up finds
// it (current schema, no side files). Some commands were edited, so their alias rows were written
// again and no longer lie in key order in the table.
const fs::path& large_library() {
    // Both statics last until the program ends, so the costly build happens once. The file is
    // shared between tests: one that wants to damage it must work on a copy.
    static TempDir dir;
    static const fs::path db = [] {
        const fs::path path = dir / "murvale.db";
        {
            Connection c = open_ok(path);
            ImportPlan plan;
            // Three aliases per command make 60,000 alias rows, and command i gets id i + 1.
            for (int i = 0; i < 20000; ++i) {
                Command command = make_command("cmd" + std::to_string(i), "命令" + std::to_string(i), "C:\\x.exe",
                                               {"e" + std::to_string(i), "f" + std::to_string(i)});
                plan.additions.push_back(std::move(command));
            }
            auto applied = apply_import(c, plan);
            EXPECT_TRUE(applied.ok()) << applied.message();
        }
        {
            RawDb raw(path);
            // The ids with remainder 3 are 3, 1000, 1997 and so on up to 19943: 21 commands with
            // 63 alias rows. They go back in reverse order. The helper table is temporary and
            // leaves nothing in the library.
            raw.exec("CREATE TEMP TABLE moved AS SELECT * FROM command_aliases WHERE command_id % 997 = 3;"
                     "DELETE FROM command_aliases WHERE command_id % 997 = 3;"
                     "INSERT INTO command_aliases SELECT * FROM moved ORDER BY command_id DESC, ordinal DESC;");
        }
        // Everything must be in the main file by now, since the tests below copy or read that file
        // by itself.
        EXPECT_FALSE(has_side_files(path));
        return path;
    }();
    return db;
}

// The runs start-up builds its index from: more than one on a machine with cores to spare, each
// in ascending id, together the very list of the one walk.
TEST(LoadCommands, TheUnchangingFileReaderGivesRunsThatFollowOneAnother) {
    const fs::path& db = large_library();
    auto reader = open_reader(db);
    ASSERT_TRUE(reader.ok()) << reader.message();
    auto runs = load_command_runs_of_unchanging_file(*reader, db);
    ASSERT_TRUE(runs.ok()) << runs.message();
    // The count may be 0 when the machine does not report it; the check is skipped then, as it is
    // on a single core.
    if (std::thread::hardware_concurrency() >= 2) {
        EXPECT_GE(runs->size(), 2u);
    }
    std::vector<Command> joined;
    for (const auto& run : *runs) {
        EXPECT_FALSE(run.empty());
        joined.insert(joined.end(), run.begin(), run.end());
    }
    // Strictly ascending across the joins, so a command that two runs both returned would show up
    // as well. The ASSERT stops at the first bad index instead of reporting thousands.
    for (std::size_t i = 1; i < joined.size(); ++i) ASSERT_LT(joined[i - 1].id, joined[i].id) << i;
    // Opened after the runs have been loaded, because a read-write connection may put side files
    // beside a file that is to stay unchanged during the parallel read.
    Connection c = open_ok(db);
    auto one_walk = load_commands(c);
    ASSERT_TRUE(one_walk.ok()) << one_walk.message();
    // Compared as a plain truth value, so a mismatch does not print both lists of 20,000 commands.
    EXPECT_TRUE(joined == *one_walk);
}

TEST(LoadCommands, TheUnchangingFileReaderAgreesWithTheOneWalkOnEveryLibrary) {
    // The ids are spread over the 20,000 commands, so damage lies early in some cases and late in
    // others. The sparse case deletes ids 100 to 14000, leaving 99 + 6000 = 6099 commands with a
    // wide gap that any split by id has to cope with.
    const std::vector<BrokenLoad> cases = {
        {"healthy", "", ""},
        {"stale alias_norm in a late run", "UPDATE command_aliases SET alias_norm='other' WHERE command_id=17000 AND ordinal=1",
         "命令别名注册表不一致，请保留原库并恢复备份"},
        {"no alias rows in the first run", "DELETE FROM command_aliases WHERE command_id=2",
         "命令缺少别名注册记录，请保留原库并恢复备份"},
        {"orphan alias rows", "INSERT INTO command_aliases VALUES(99999,0,'ghost','ghost')",
         "存在没有所属命令的别名记录，请保留原库"},
        {"alias of the wrong type", "UPDATE command_aliases SET alias=7 WHERE command_id=12000 AND ordinal=2",
         "命令别名注册表不一致，请保留原库并恢复备份"},
        // A row that cannot be read outranks an earlier command that breaks a field rule.
        {"damage in two runs", "UPDATE commands SET revision='x' WHERE id=15000; UPDATE commands SET target='   ' WHERE id=6000",
         "读取 commands.revision 失败：类型为 TEXT，应为 INTEGER"},
        {"row damage in a late run", "UPDATE commands SET args='[1]' WHERE id=19000",
         "args[0]：类型不对，应为字符串，实际为整数 1"},
        {"a field rule broken in a late run", "UPDATE commands SET target='   ' WHERE id=18000",
         "目标不能为空或含 NUL 字符"},
        {"sparse ids", "DELETE FROM command_aliases WHERE command_id BETWEEN 100 AND 14000;"
                        "DELETE FROM commands WHERE id BETWEEN 100 AND 14000", ""},
    };
    for (const auto& b : cases) {
        SCOPED_TRACE(b.name);
        TempDir dir;
        const fs::path db = dir / "murvale.db";
        // A copy of the main file is complete, because large_library leaves no side files.
        fs::copy_file(large_library(), db);
        if (!b.tamper.empty()) {
            RawDb raw(db);
            raw.exec(b.tamper);
        }
        // The precondition of the parallel reader: the raw connection has closed and left nothing
        // beside the file.
        ASSERT_FALSE(has_side_files(db));
        auto reader = open_reader(db);
        ASSERT_TRUE(reader.ok()) << reader.message();
        auto side_by_side = load_commands_of_unchanging_file(*reader, db);
        Connection c = open_ok(db);
        auto one_walk = load_commands(c);
        ASSERT_EQ(side_by_side.ok(), one_walk.ok());
        if (!one_walk.ok()) {
            EXPECT_EQ(one_walk.message(), b.message);
            // Both readers must give the very same sentence. Where a library has two faults, the
            // parallel reader may not report whichever a run happened to meet first.
            EXPECT_EQ(side_by_side.message(), b.message);
            continue;
        }
        // Reached when both readers accept the library; a damaged case that both overlooked fails
        // here.
        EXPECT_TRUE(b.message.empty());
        ASSERT_EQ(side_by_side->size(), one_walk->size());
        EXPECT_TRUE(*side_by_side == *one_walk);
        // Index 3 holds id 4, which was built with i = 3. It lies below the deleted range, so this
        // holds for the sparse library too.
        EXPECT_EQ(one_walk->at(3).extra_aliases, (std::vector<std::string>{"e3", "f3"}));
    }
}

}  // namespace
}  // namespace murvale::store::test
