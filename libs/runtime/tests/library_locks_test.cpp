// The program's connection keeps SQLite's locks on murvale.db whatever else the program does
// with the data folder: closing any descriptor of the file would drop every lock the process
// holds on it, and then another program's read deletes the -wal that holds saved commands.

#include "import_fixtures.h"
#include "murvale/runtime/exports.h"
#include "murvale/runtime/import_source.h"
#include "murvale/runtime/recovery.h"
#include "murvale/store/library.h"
#include "service_test_support.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace murvale::store::testing {
// The store's hook between the preflight's look at the side files and its check (preflight.h).
extern std::function<void(int attempt)> preflight_after_snapshot;
}  // namespace murvale::store::testing

namespace murvale::runtime {
namespace {

using namespace test_support;
namespace fx = import::fixtures;

using platform::testing::another_process_sees_lock;

// A library with a few commands, closed again so that no side file is left: the state a second
// start finds.
void make_library(const fs::path& dir) {
    auto service = open_runtime_service(dir, 0, 1);
    ASSERT_TRUE(service.ok()) << service.message();
    for (const char* alias : {"alpha", "beta", "gamma"}) {
        auto saved = wait_reply(request_save_command(*service, sample(alias)));
        ASSERT_TRUE(saved.ok()) << saved.message();
    }
    shutdown_runtime_service(*service);
}

void put(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Another program reads the library the lock child holds open; then the child saves "after" and
// is killed. The -wal must have stayed and "after" must be in the library.
void outside_read_then_save_and_kill(platform::testing::ChildProcess& child, const fs::path& dir) {
    const fs::path db = dir / "murvale.db";
    sqlite3* outside = nullptr;
    // As the sqlite3 shell opens it: read-write, so that its close may checkpoint and delete -wal.
    ASSERT_EQ(sqlite3_open_v2(db.c_str(), &outside, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(outside, "SELECT count(*) FROM commands", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(outside);
    EXPECT_TRUE(fs::exists(db.string() + "-wal"));

    put(dir / "go", "");
    ASSERT_TRUE(platform::testing::wait_for([&] { return fs::exists(dir / "saved"); }));
    ::kill(child.pid(), SIGKILL);
    child.wait();

    auto conn = store::open_store(db);
    ASSERT_TRUE(conn.ok()) << conn.message();
    auto commands = store::load_commands(*conn);
    ASSERT_TRUE(commands.ok()) << commands.message();
    std::vector<std::string> aliases;
    for (const auto& c : *commands) aliases.push_back(c.alias);
    EXPECT_THAT(aliases, ::testing::Contains("after"));
}

TEST(LibraryLocks, EveryStartOfAnExistingLibraryKeepsItsLock) {
    TempDir tmp;
    const fs::path dir = tmp / "data";
    make_library(dir);
    for (int start = 0; start < 10; ++start) {
        // In the first starts the preflight gives a read-write open running beside it the time to
        // open its connection (which makes the -wal) before it looks at the file itself.
        if (start < 3)
            store::testing::preflight_after_snapshot = [wal = fs::path(dir / "murvale.db-wal")](int) {
                platform::testing::wait_for([&] { return fs::exists(wal); }, 300);
            };
        auto service = open_runtime_service(dir, 0, 1);
        store::testing::preflight_after_snapshot = nullptr;
        ASSERT_TRUE(service.ok()) << service.message();
        EXPECT_TRUE(another_process_sees_lock(dir / "murvale.db")) << "start " << start;
        shutdown_runtime_service(*service);
    }
}

TEST(LibraryLocks, ReadingImportsExportingBackingUpAndCheckingKeepTheLock) {
    TempDir tmp;
    const fs::path dir = tmp / "data";
    make_library(dir);
    auto service = open_runtime_service(dir, 0, 1);
    ASSERT_TRUE(service.ok()) << service.message();
    const fs::path db = dir / "murvale.db";
    ASSERT_TRUE(another_process_sees_lock(db));

    // A save takes the automatic backup; the export writes a SQLite copy and a JSON file.
    auto saved = wait_reply(request_save_command(*service, sample("delta")));
    ASSERT_TRUE(saved.ok()) << saved.message();
    EXPECT_TRUE(another_process_sees_lock(db)) << "backup";
    auto exported = wait_reply(request_export_library(*service));
    ASSERT_TRUE(exported.ok()) << exported.message();
    EXPECT_TRUE(another_process_sees_lock(db)) << "export";

    put(tmp / "list.txt", fx::altrun_sample());
    put(tmp / "list.ini", fx::almrun_sample());
    put(tmp / "commands.json", fx::export_json({fx::sample_command("imported", "Imported", "C:\\i.exe")}));
    const std::vector<fs::path> sources = {tmp / "list.txt", tmp / "list.ini", tmp / "commands.json",
                                           exported->json_path, exported->db_path};
    for (const auto& source : sources) {
        auto preview = import::read_import_source(source, db, {}, false, {});
        EXPECT_TRUE(preview.ok()) << source << ": " << preview.message();
        EXPECT_TRUE(another_process_sees_lock(db)) << "import of " << source;
    }

    // The library itself, or its side files, by their names or through a link: refused unopened.
    fs::create_symlink(db, tmp / "link.db");
    for (const fs::path& own : {db, tmp / "link.db", fs::path(db.string() + "-wal"), fs::path(db.string() + "-shm")}) {
        auto preview = import::read_import_source(own, db, {}, false, {});
        ASSERT_FALSE(preview.ok()) << own;
        EXPECT_EQ(preview.message(), "请选择导出文件或备份；不能导入正在使用的数据库") << own;
        EXPECT_TRUE(another_process_sees_lock(db)) << "import of " << own;
    }

    auto candidate = recovery::check_recovery_candidate(exported->db_path);
    EXPECT_TRUE(candidate.ok()) << candidate.message();
    EXPECT_TRUE(another_process_sees_lock(db)) << "recovery check";
    shutdown_runtime_service(*service);
}

// Another program reads the library while ours runs: our -wal stays, and a command saved after
// that survives a kill.
TEST(LibraryLocks, AnOutsideReadLeavesTheWalAndALaterSaveSurvivesAKill) {
    TempDir tmp;
    const fs::path dir = tmp / "data";
    make_library(dir);
    const fs::path import_file = tmp / "commands.json";
    put(import_file, fx::export_json({fx::sample_command("imported", "Imported", "C:\\i.exe")}));

    std::string first;
    auto child = platform::testing::ChildProcess::start({MURVALE_LIBRARY_LOCK_CHILD, dir.string(), import_file.string()},
                                                        {}, &first);
    ASSERT_TRUE(child);
    ASSERT_EQ(first, "ready");
    const fs::path db = dir / "murvale.db";
    ASSERT_TRUE(fs::exists(db.string() + "-wal"));

    ASSERT_NO_FATAL_FAILURE(outside_read_then_save_and_kill(*child, dir));
}

}  // namespace
}  // namespace murvale::runtime

namespace murvale::runtime {
namespace {

// Every reader of outside input, handed links to the library's files as a drop, a scan or a
// chosen file would hand them: the library keeps its locks, an outside read leaves its -wal, and
// a command saved afterwards survives a kill.
TEST(LibraryLocks, NoReaderOfOutsideInputOpensTheLibraryThroughALink) {
    struct Reader {
        const char* name;
        // Lays out the outside files in `out`, each a link to `own`; answers the path to hand in.
        fs::path (*lay_out)(const fs::path& out, const fs::path& own);
    };
    static const auto real_shortcut = [](const fs::path& at) {
        put(at, fx::shell_link_samples().front().bytes);
        return at;
    };
    const Reader readers[] = {
        {"import", [](const fs::path& o, const fs::path& own) { fs::create_symlink(own, o / "evil.json"); return o / "evil.json"; }},
        {"shell_link", [](const fs::path& o, const fs::path& own) { fs::create_symlink(own, o / "evil.lnk"); return o / "evil.lnk"; }},
        {"desktop_entry", [](const fs::path& o, const fs::path& own) { fs::create_symlink(own, o / "evil.desktop"); return o / "evil.desktop"; }},
        // A real shortcut, whose folder's desktop.ini is read for its shown name.
        {"dropped", [](const fs::path& o, const fs::path& own) {
             fs::create_symlink(own, o / "desktop.ini");
             return real_shortcut(o / "app.lnk");
         }},
        {"folder_scan", [](const fs::path& o, const fs::path& own) {
             for (const char* name : {"evil.lnk", "evil.desktop", "evil.exe", "desktop.ini"}) fs::create_symlink(own, o / name);
             real_shortcut(o / "app.lnk");
             return o;
         }},
        {"menu_scan", [](const fs::path& o, const fs::path& own) {
             for (const char* name : {"evil.lnk", "evil.desktop", "desktop.ini"}) fs::create_symlink(own, o / name);
             real_shortcut(o / "app.lnk");
             return o;
         }},
        {"release_manifest", [](const fs::path& o, const fs::path& own) { fs::create_symlink(own, o / "manifest.json"); return o / "manifest.json"; }},
    };
    for (const Reader& reader : readers) {
        for (const char* suffix : {"", "-wal", "-shm"}) {
            SCOPED_TRACE(std::string(reader.name) + " × murvale.db" + suffix);
            TempDir tmp;
            const fs::path dir = tmp / "data";
            make_library(dir);
            const fs::path db = dir / "murvale.db";
            const fs::path out = tmp / "downloads";
            fs::create_directories(out);
            const fs::path handed = reader.lay_out(out, fs::path(db.string() + suffix));

            std::string first;
            auto child = platform::testing::ChildProcess::start(
                {MURVALE_LIBRARY_LOCK_CHILD, dir.string(), reader.name, handed.string()}, {}, &first);
            ASSERT_TRUE(child);
            ASSERT_EQ(first, "ready");
            EXPECT_TRUE(another_process_sees_lock(db));
            EXPECT_TRUE(another_process_sees_lock(db.string() + "-shm"));
            ASSERT_NO_FATAL_FAILURE(outside_read_then_save_and_kill(*child, dir));
        }
    }
}

}  // namespace
}  // namespace murvale::runtime
