/*
 * Covers importing from a SQLite backup, with real databases made through the store and then read
 * by read_import_source. The reader copies the source into a private folder under a temporary
 * root, reads the commands from there and removes the folder again. Hooks in the options let a
 * test look in after the copy, fake the free space or make the cleanup fail. Most tests compare
 * exact messages, and several also check that the temporary root ends up empty.
 */
#include "import_fixtures.h"
#include "import_test_support.h"
#include "murvale/runtime/import_source.h"
#include "murvale/platform/fs.h"
#include "murvale/store/store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace murvale;
using namespace murvale::import;
namespace fx = murvale::import::fixtures;

namespace {

// The options are shared by the reads of one test: a hook stays in force until the test replaces
// it, so the order of assignments and reads matters.
struct SqliteTest : ::testing::Test {
    test_support::TempDir dir;
    ImportReadOptions options;

    void SetUp() override {
        std::filesystem::create_directories(dir / "tmp");
        // Private copies land in a folder the test owns, which lets temp_is_empty() notice a
        // leftover.
        options.sqlite.temp_root = dir / "tmp";
    }

    // A real backup of a library holding `n` commands.
    std::filesystem::path make_backup(const std::string& name, int n = 2) {
        auto conn = store::open_store(dir / "lib" / "murvale.db");
        EXPECT_TRUE(conn.ok()) << (conn.ok() ? "" : conn.message());
        for (int i = 0; i < n; ++i) {
            auto saved = store::save_command(*conn, fx::sample_command("cmd" + std::to_string(i), "T", "x.exe"));
            EXPECT_TRUE(saved.ok());
        }
        EXPECT_TRUE(store::backup_database_to(*conn, dir / name).ok());
        conn->close();
        // Without this, a second call in the same test would open a library that still holds the
        // first call's commands.
        std::filesystem::remove_all(dir / "lib");
        return dir / name;
    }

    // sqlite3_open creates a missing file, which is how foreign.db comes into being. A failed
    // ASSERT leaves this helper but not the test that called it.
    static void exec(const std::filesystem::path& db, const char* sql) {
        sqlite3* h = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(h, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
        sqlite3_close(h);
    }

    Result<ImportPreview> read(const std::filesystem::path& p) {
        return read_import_source(p, dir / "data" / "murvale.db", {}, false, options);
    }
    bool temp_is_empty() const { return std::filesystem::is_empty(dir / "tmp"); }
};

TEST_F(SqliteTest, ReadsABackupFromAPrivateCopy) {
    auto path = make_backup("Backup.Db");
    struct stat before {};
    ::stat(path.c_str(), &before);
    std::filesystem::path seen_folder;
    // The folder exists only while the read is running, so its mode and content are checked inside
    // the hook. Its path is kept for the name check made after it is gone.
    options.sqlite.after_copy = [&] {
        for (const auto& e : std::filesystem::directory_iterator(dir / "tmp")) seen_folder = e.path();
        struct stat st {};
        ::stat(seen_folder.c_str(), &st);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_TRUE(std::filesystem::exists(seen_folder / "snapshot.sqlite"));
    };
    auto p = read(path);
    ASSERT_TRUE(p.ok()) << p.message();
    EXPECT_EQ(p->kind_label, "Murvale SQLite 备份");
    EXPECT_EQ(p->encoding_label, "SQLite 二进制");
    ASSERT_EQ(p->drafts.size(), 2u);
    EXPECT_EQ(p->drafts[0].command.alias, "cmd0");
    // Row ids of the backup are not carried over; drafts start at 0, as they do from JSON.
    EXPECT_EQ(p->drafts[0].command.id, 0);
    EXPECT_TRUE(seen_folder.filename().string().starts_with("murvale-import-preview-" + std::to_string(::getpid()) + "-"));
    EXPECT_TRUE(temp_is_empty());

    // The source and its folder are left as they were.
    struct stat after {};
    ::stat(path.c_str(), &after);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(before.st_size, after.st_size);
    // SQLite keeps these files beside a database it works on, so finding one here would point to
    // the source having been opened in place.
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        EXPECT_FALSE(std::filesystem::exists(path.string() + suffix));
    EXPECT_TRUE(read(make_backup("x.SQLITE")).ok());
}

TEST_F(SqliteTest, CompanionFilesRefuse) {
    auto path = make_backup("b.db");
    // The file is empty, so its mere presence is enough to refuse the source. Further down even a
    // directory with the journal name counts.
    fx::write_file(path.string() + "-wal", "");
    EXPECT_EQ(read(path).message(),
              "SQLite导入源包含 WAL 附属文件，不能将正在使用的数据库当作独立备份；请用原程序导出完整单文件SQLite备份");
    std::filesystem::remove(path.string() + "-wal");
    std::filesystem::create_directories(path.string() + "-journal");
    EXPECT_EQ(read(path).message(),
              "SQLite导入源包含 journal 附属文件，不能将正在使用的数据库当作独立备份；请用原程序导出完整单文件SQLite备份");
    EXPECT_TRUE(temp_is_empty());
}

TEST_F(SqliteTest, ForeignNewerAndDamagedFiles) {
    const std::string version = "仅支持 schema 1/2/3/4/5 的 Murvale 备份；不修改原备份或降级读取未来版本";
    auto newer = make_backup("newer.db");
    // One above the highest schema the message lists.
    exec(newer, "PRAGMA user_version=6");
    EXPECT_EQ(read(newer).message(), version);

    // This database never sets user_version, which therefore stays 0 and falls outside the
    // accepted range from the other end.
    exec(dir / "foreign.db", "CREATE TABLE t(x); INSERT INTO t VALUES (1);");
    EXPECT_EQ(read(dir / "foreign.db").message(), version);

    // 300 commands spread the data over many pages, so that cutting the file in half really loses
    // content while the header stays intact.
    auto truncated = make_backup("truncated.db", 300);
    {
        std::string bytes = *platform::read_file(truncated);
        bytes.resize(bytes.size() / 2);
        fx::write_file(truncated, bytes);
    }
    EXPECT_FALSE(read(truncated).ok());
    auto damaged = make_backup("damaged.db", 300);
    {
        // Every b-tree page header after the first page overwritten.
        std::string bytes = *platform::read_file(damaged);
        // Starting at 4096 leaves the first page alone, including user_version, so the version
        // check cannot be what refuses the file. The bound page + 8 < size keeps the inner loop
        // within the buffer.
        for (std::size_t page = 4096; page + 8 < bytes.size(); page += 4096)
            for (std::size_t i = 0; i < 8; ++i) bytes[page + i] = '\x5A';
        fx::write_file(damaged, bytes);
    }
    EXPECT_FALSE(read(damaged).ok());

    fx::write_file(dir / "text.db", "this is not a database, only some text that is long enough........");
    EXPECT_FALSE(read(dir / "text.db").ok());
    EXPECT_TRUE(temp_is_empty());
}

TEST_F(SqliteTest, SourceChecks) {
    auto path = make_backup("b.db");
    // The link leads to a good backup, so it is refused for being a link and not for its content.
    std::filesystem::create_symlink(path, dir / "link.db");
    EXPECT_EQ(read(dir / "link.db").message(), "SQLite导入源是重解析点；请先复制为本地普通备份");
    std::filesystem::create_directories(dir / "folder.db");
    EXPECT_EQ(read(dir / "folder.db").message(), "SQLite导入源不是普通数据库文件");

    // A writer holding a lock on the file keeps us out.
    const int writer = ::open(path.c_str(), O_RDWR);
    // Zero-filling matters: l_len 0 stretches the lock to the end of the file, and open file
    // description locks require l_pid to be 0.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // This kind of lock belongs to the open file description. A classic F_SETLK lock belongs to
    // the process and would not conflict with the reader, which runs in this same process.
    ASSERT_EQ(::fcntl(writer, F_OFD_SETLK, &lock), 0);
    // The read has to happen before the writer is closed, since closing it releases the lock; the
    // last read of the test then succeeds.
    auto locked = read(path);
    ::close(writer);
    ASSERT_FALSE(locked.ok());
    EXPECT_TRUE(locked.message().starts_with("无法锁定SQLite导入备份；请关闭占用程序后重试：无法锁定恢复候选文件以确保只读内容不被替换："))
        << locked.message();
    EXPECT_TRUE(read(path).ok());
}

TEST_F(SqliteTest, SourceReplacedDuringTheCopy) {
    auto path = make_backup("b.db");
    auto other = make_backup("other.db");
    // The path still names a valid backup after the swap, so only comparing file identity can
    // reveal that it is not the one that was copied.
    options.sqlite.after_copy = [&] {
        std::filesystem::rename(path, dir / "moved.db");
        std::filesystem::rename(other, path);
    };
    EXPECT_EQ(read(path).message(), "SQLite导入源文件身份已变化，请重新选择并审核");
    EXPECT_TRUE(temp_is_empty());
    // The path now holds the second backup, so this read reaches the hook again and then finds
    // nothing at that name.
    options.sqlite.after_copy = [&] { std::filesystem::remove(path); };
    EXPECT_TRUE(read(path).message().starts_with("SQLite导入源文件已不可用，请重新选择："));
}

TEST_F(SqliteTest, TemporarySpaceAndCleanup) {
    auto path = make_backup("b.db");
    const auto size = std::filesystem::file_size(path);
    options.sqlite.free_space = [](const std::filesystem::path&) { return Result<VolumeFree>(VolumeFree{1000}); };
    // The demand is the file size plus 32 MiB: a backup of 40960 bytes would need 33595392, far
    // above the 1000 on offer.
    EXPECT_EQ(read(path).message(), "SQLite导入只读副本需要至少" + std::to_string(size + 33554432) +
                                        "字节TEMP可用空间；请先释放空间");
    options.sqlite.free_space = {};

    std::filesystem::path kept;
    options.sqlite.remove_folder = [&](const std::filesystem::path& folder) -> Status {
        kept = folder;
        return make_error("Device or resource busy");
    };
    // The read itself goes well, yet a private copy that cannot be removed turns the result into
    // an error naming the folder.
    const auto kept_after_read = read(path);
    EXPECT_EQ(kept_after_read.message(), "清理SQLite隔离预览副本失败，位置" + kept.string() + "：Device or resource busy");
    fx::write_file(path.string() + "-shm", "");
    options.sqlite.after_copy = [&] {};
    auto both = read(path);
    std::filesystem::remove(path.string() + "-shm");
    // The first sidecar check refuses before any folder is made.
    EXPECT_EQ(both.message().find("SQLite临时副本清理失败"), std::string::npos);

    // The file appears after the first sidecar check has passed, so the refusal comes from a
    // second check made after the copy. The message keeps that cause first and appends the cleanup
    // failure.
    options.sqlite.after_copy = [&] { fx::write_file(path.string() + "-shm", ""); };
    const auto failed_twice = read(path);
    EXPECT_EQ(failed_twice.message(),
              "SQLite导入源包含 SHM 附属文件，不能将正在使用的数据库当作独立备份；请用原程序导出完整单文件SQLite备份"
              "；SQLite临时副本清理失败，位置" + kept.string() + "：Device or resource busy");
}

TEST_F(SqliteTest, CommandLimit) {
    auto path = make_backup("many.db", 1);
    // The recursion yields 2 to 50001, which is 50000 rows; with the one saved by make_backup the
    // file holds 50001. Starting at 2 keeps clear of that row's id.
    exec(path,
         "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i+1 FROM n WHERE i < 50001) "
         "INSERT INTO commands(id, alias, alias_norm, title, target, kind, args, enabled, revision) "
         "SELECT i, 'c' || i, 'c' || i, 't', 'x', '\"open\"', '[]', 1, 1 FROM n;");
    EXPECT_EQ(read(path).message(), "备份命令数量超过导入上限");
}

}  // namespace
