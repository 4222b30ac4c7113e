// Checked copies of the open library and reading commands back out of copies.

#include "store_test_util.h"

#include <gmock/gmock.h>

namespace murvale::store::test {
namespace {

using ::testing::HasSubstr;

// Imports n commands of mixed shape, so that a copy has every stored field to get wrong. Number 15
// is a program with args, env, extra aliases and a category, while number 2 has none of these. A
// failed import is reported and gives an empty list, which callers can catch by checking the size.
std::vector<Command> fill(Connection& conn, int n) {
    ImportPlan plan;
    plan.expected_library = load_ok(conn);
    for (int i = 0; i < n; ++i) {
        Command c = make_command("cmd-" + std::to_string(i), "命令 " + std::to_string(i), "C:\\bin\\" + std::to_string(i) + ".exe");
        if (i % 3 == 0) c.extra_aliases = {"x" + std::to_string(i), "别名" + std::to_string(i)};
        if (i % 5 == 0) {
            c.kind = CommandKind::program;
            c.args = {"--n", std::to_string(i)};
            c.env = {{"N", std::to_string(i)}};
        }
        c.category = i % 2 ? "单" : "";
        plan.additions.push_back(c);
    }
    auto r = apply_import(conn, plan);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.message());
    return r.ok() ? *r : std::vector<Command>{};
}

// The parent folders of the target don't exist beforehand, so the backup has to create them. The
// folder is listed after the read, so side files left by either the copy or the reading would show
// up.
TEST(Backup, CopyOfAThousandCommandsReadsBackTheSame) {
    TempDir dir;
    Connection conn = open_ok(dir / "murvale.db");
    const auto commands = fill(conn, 1000);
    ASSERT_EQ(commands.size(), 1000u);
    const fs::path target = dir / "backups" / "nested" / "commands-1.db";
    auto done = backup_database_to(conn, target);
    ASSERT_TRUE(done.ok()) << done.message();
    auto read = read_backup_database(target, kMaxBackupCommands);
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(*read, commands);
    // The copy is a plain file that can be read where it lies, with nothing left beside it.
    EXPECT_EQ(folder_names(dir / "backups" / "nested"), std::vector<std::string>{"commands-1.db"});
}

TEST(Backup, NeverOverwritesAnythingAtTheTarget) {
    TempDir dir;
    Connection conn = open_ok(dir / "murvale.db");
    fill(conn, 3);
    const fs::path target = dir / "taken.db";
    write_bytes(target, "somebody's file");
    auto r = backup_database_to(conn, target);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "备份目标已存在，拒绝覆盖");
    EXPECT_EQ(read_bytes(target), "somebody's file");

    // A dangling link counts as something there too; its destination is never created.
    const fs::path link = dir / "link.db";
    // fs::exists follows links and reports false for a dangling one, so a target check built on it
    // alone would let the copy through and create elsewhere.db.
    fs::create_symlink(dir / "elsewhere.db", link);
    r = backup_database_to(conn, link);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "备份目标已存在，拒绝覆盖");
    EXPECT_FALSE(fs::exists(dir / "elsewhere.db"));
}

// A library with no commands is a valid backup and reads as an empty list, unlike the zero-byte
// file in the next test.
TEST(Backup, EmptyLibraryCopiesToAnEmptyLibrary) {
    TempDir dir;
    Connection conn = open_ok(dir / "murvale.db");
    ASSERT_TRUE(backup_database_to(conn, dir / "empty.db").ok());
    auto read = read_backup_database(dir / "empty.db", kMaxBackupCommands);
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_TRUE(read->empty());
}

// Three files fail on their version and one for not being a database at all. Version 6 is above
// the range, while v0.db never sets user_version and so has SQLite's default of 0.
TEST(ReadBackup, RefusesVersionsOutsideOneToFiveAndNonDatabases) {
    TempDir dir;
    const std::string version_message = "仅支持 schema 1/2/3/4/5 的 Murvale 备份；不修改原备份或降级读取未来版本";
    {
        RawDb raw(dir / "v6.db");
        raw.exec("CREATE TABLE commands(x); PRAGMA user_version=6;");
    }
    { RawDb raw(dir / "v0.db"); raw.exec("CREATE TABLE t(x)"); }
    // SQLite treats a zero-byte file as an empty database with version 0, so it gets the version
    // message. The 4096 bytes of text have no SQLite header and fail earlier, with another
    // message.
    write_bytes(dir / "empty.db", "");
    write_bytes(dir / "text.db", std::string(4096, 'x'));
    for (const char* name : {"v6.db", "v0.db", "empty.db"}) {
        SCOPED_TRACE(name);
        const std::string before = read_bytes(dir / name);
        auto r = read_backup_database(dir / name, kMaxBackupCommands);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.message(), version_message);
        EXPECT_EQ(read_bytes(dir / name), before);
    }
    auto r = read_backup_database(dir / "text.db", kMaxBackupCommands);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "文件不是有效的数据库。 (file is not a database)");
    auto missing = read_backup_database(dir / "missing.db", kMaxBackupCommands);
    ASSERT_FALSE(missing.ok());
    // SQLite can create a missing file when opening it; a read must not leave one behind.
    EXPECT_FALSE(fs::exists(dir / "missing.db"));
}

// Version 2 yields no category or extra aliases, so both must come back empty. The unchanged bytes
// and the lone file in the folder show that no upgrade ran on the backup or on a copy beside it.
TEST(ReadBackup, OldVersionIsReadInItsOwnLayoutWithoutUpgrade) {
    TempDir dir;
    const fs::path db = dir / "v2.db";
    { RawDb raw(db); raw.exec(read_data_file("library_v2.sql")); }
    const std::string before = read_bytes(db);
    auto r = read_backup_database(db, kMaxBackupCommands);
    ASSERT_TRUE(r.ok()) << r.message();
    ASSERT_EQ(r->size(), 2u);
    for (const auto& c : *r) {
        EXPECT_TRUE(c.category.empty());
        EXPECT_TRUE(c.extra_aliases.empty());
    }
    EXPECT_EQ((*r)[1].env, (std::map<std::string, std::string>{{"CC", "gcc"}, {"PATH", "C:\\bin"}}));
    EXPECT_EQ(read_bytes(db), before);
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"v2.db"});
}

TEST(ReadBackup, TooManyCommandsAreRefusedBeforeReadingThem) {
    TempDir dir;
    const fs::path db = dir / "big.db";
    {
        RawDb raw(db);
        raw.exec(read_data_file("library_v1.sql"));
        // Rows that would not even load: the count refuses first.
        raw.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<50001) "
                 "INSERT INTO commands(alias,alias_norm,title,target,kind,args,enabled,revision) "
                 "SELECT 'x'||i,'x'||i,'','t','not json','[]',1,1 FROM n");
        // Keeps the total within 50001, so that the second read below gets past the count.
        raw.exec("DELETE FROM commands WHERE id<=4");
    }
    auto r = read_backup_database(db, kMaxBackupCommands);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "备份命令数量超过导入上限");
    // With the limit raised to 50001 the count passes and the rows are really read, where the kind
    // text "not json" fails to parse. This shows that the first refusal came from the count and
    // not from the bad rows.
    auto fits = read_backup_database(db, 50001);
    ASSERT_FALSE(fits.ok());
    EXPECT_THAT(fits.message(), HasSubstr("语法错误"));
}

// The view has the name and columns the reader expects, so an ordinary SELECT on commands would
// call the function behind target. The read must fail instead of returning rows.
TEST(ReadBackup, SchemaFunctionsWithSideEffectsAreNotRun) {
    TempDir dir;
    const fs::path db = dir / "crafted.db";
    {
        RawDb raw(db);
        raw.exec(read_data_file("library_v1.sql"));
        // A view shadowing the table would run whatever function it names.
        raw.exec("ALTER TABLE commands RENAME TO real_commands;"
                 "CREATE VIEW commands AS SELECT id,alias,alias_norm,title,"
                 "fts3_tokenizer('simple') AS target,kind,args,enabled,revision FROM real_commands;");
    }
    auto r = read_backup_database(db, kMaxBackupCommands);
    ASSERT_FALSE(r.ok());
    // This wording is SQLite's own, so the test also pins down that the refusal comes from SQLite
    // and not from a check of the layout.
    EXPECT_THAT(r.message(), HasSubstr("unsafe use of fts3_tokenizer"));
}

}  // namespace
}  // namespace murvale::store::test
