// Schema version 5, the upgrades from versions 0 to 4 and their failures.

#include "store_test_util.h"

#include <gmock/gmock.h>


namespace murvale::store::test {
namespace {

using ::testing::HasSubstr;

// Renders sqlite_master as text, one "-- type name on table" line and then the stored SQL for each
// entry. Sorting by type and name hides the order of creation, but the SQL is compared letter for
// letter, so even a changed space in a CREATE statement shows. Indexes that SQLite makes itself
// have no SQL and print as "NULL". Rows and user_version are not part of the dump, so tests check
// those separately.
std::string schema_dump(RawDb& db) {
    std::string out;
    for (const auto& r : db.rows("SELECT type,name,tbl_name,sql FROM sqlite_master ORDER BY type,name"))
        out += "-- " + r[0] + " " + r[1] + " on " + r[2] + "\n" + r[3] + "\n";
    return out;
}

// Uses a connection of its own that is closed on return, so no handle stays on the file when the
// test goes on to open the store.
std::string schema_dump(const fs::path& db) {
    RawDb raw(db);
    return schema_dump(raw);
}

// The script has to bring tables, rows and user_version itself, since nothing else is set here.
// The connection closes on return, before the store opens the file.
void build_fixture(const fs::path& db, const std::string& sql_file) {
    RawDb raw(db);
    raw.exec(read_data_file(sql_file));
}

// Lower-case version-4 UUID with the RFC 4122 variant: 8-4-4-4-12 hex digits.
bool is_uuid_v4(const std::string& s) {
    // Checked first because the fixed positions read below, up to index 35, rely on it: 32 digits
    // and 4 dashes.
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char ch = s[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (ch != '-') return false;
        } else if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) {
            return false;
        }
    }
    // Index 14 opens the third group and holds the version digit. Index 19 opens the fourth, where
    // the variant's top bits 10 leave just 8, 9, a or b.
    return s[14] == '4' && std::string("89ab").find(s[19]) != std::string::npos;
}

// "schema-v<version>-<nanoseconds>.db", the stamp in steps of 100 ns.
bool is_schema_backup_name(const std::string& name, int version) {
    const std::string prefix = "schema-v" + std::to_string(version) + "-";
    if (!name.starts_with(prefix) || !name.ends_with(".db")) return false;
    // The 3 is the length of ".db". The prefix ends in "-" and the suffix starts with ".", so they
    // cannot overlap and the length cannot wrap. For version 4, "schema-v4-1700000000000000100.db"
    // has 32 characters, less 10 and 3, which leaves a 19-digit stamp; "schema-v4-.db" leaves an
    // empty one and is refused.
    const std::string stamp = name.substr(prefix.size(), name.size() - prefix.size() - 3);
    return !stamp.empty() && stamp.find_first_not_of("0123456789") == std::string::npos && stamp.ends_with("00");
}

TEST(Schema, NewFileMatchesGoldenSchema) {
    TempDir dir;
    const fs::path db = dir / "murvale.db";
    { Connection c = open_ok(db); }
    const std::string actual = schema_dump(db);
    const std::string golden = read_data_file("schema_v5.golden");
    if (actual != golden) {
        // The full text goes to the build folder so it can be compared with the golden file, or
        // replace it after an intended schema change, without filling the test log.
        write_bytes(fs::path(MURVALE_BINARY_DIR) / "schema_v5.actual", actual);
        ADD_FAILURE() << "sqlite_master differs from tests/data/schema_v5.golden; actual written to "
                      << MURVALE_BINARY_DIR << "/schema_v5.actual";
    }
}

TEST(Schema, NewFileStartsEmptyAtVersionFive) {
    TempDir dir;
    // The "data" folder does not exist yet, so this also requires open_store to create the parent
    // folder.
    const fs::path db = dir / "data" / "murvale.db";
    { Connection c = open_ok(db); }
    RawDb raw(db);
    EXPECT_EQ(raw.number("PRAGMA user_version"), 5);
    EXPECT_EQ(raw.value("PRAGMA journal_mode"), "wal");
    // SQLite adds sqlite_sequence itself for AUTOINCREMENT, so it is left out of the library's own
    // tables.
    EXPECT_EQ(raw.number("SELECT count(*) FROM sqlite_master WHERE type='table' AND name<>'sqlite_sequence'"), 7);
    EXPECT_EQ(raw.number("SELECT count(*) FROM sqlite_master WHERE type='trigger'"), 8);
    // Only the indexes SQLite makes for PRIMARY KEY and UNIQUE constraints.
    EXPECT_EQ(raw.number("SELECT count(*) FROM sqlite_master WHERE type='index' AND sql IS NOT NULL"), 0);
    EXPECT_EQ(raw.value("SELECT value FROM sync_kv WHERE key='outbox_seq'"), "0");
    EXPECT_TRUE(is_uuid_v4(raw.value("SELECT value FROM sync_kv WHERE key='install_id'")));
    EXPECT_EQ(raw.number("SELECT count(*) FROM sync_outbox"), 0);
    // A new file gets no pre-upgrade backup.
    EXPECT_FALSE(fs::exists(dir / "data" / "backups"));
}

// One old layout and what must be read from it. The expected commands are listed by ascending id,
// the order in which they are compared. Usage is keyed by command id and holds entries just for
// commands with recorded use: version 3 lists 1 and 3, not 2.
struct UpgradeCase {
    int version;
    std::string fixture;
    std::vector<Command> expected;
    std::map<std::int64_t, CommandUsage> usage;
};

// Sets just the fields that every case spells out. The others keep Command's defaults, so a case
// that doesn't mention a field also checks that reading or upgrading the old row leaves it at its
// default.
Command stored(std::int64_t id, std::string alias, std::string title, std::string target, std::int64_t revision) {
    Command c;
    c.id = id;
    c.alias = std::move(alias);
    c.title = std::move(title);
    c.target = std::move(target);
    c.revision = revision;
    return c;
}

std::vector<UpgradeCase> upgrade_cases() {
    std::vector<UpgradeCase> out;
    {
        UpgradeCase u{1, "library_v1.sql", {}, {}};
        // The full-width letters must come back as typed, not in a normalised form. The ids run 1,
        // 2, 4, so an upgrade that renumbered rows would fail here.
        Command code = stored(2, "ＶＳＣode", "Visual Studio Code", "C:\\Apps\\Code.exe", 4);
        code.kind = CommandKind::program;
        code.args = {"--new-window", "C:\\work"};
        Command calc = stored(4, "calc", "计算器", "calc.exe", 2);
        calc.enabled = false;
        u.expected = {stored(1, "Notepad", "记事本", "C:\\Windows\\notepad.exe", 1), code, calc};
        out.push_back(u);
    }
    {
        UpgradeCase u{2, "library_v2.sql", {}, {}};
        Command build = stored(2, "build", "构建", "C:\\Tools\\make.exe", 3);
        build.kind = CommandKind::program;
        build.args = {"-j8"};
        build.working_dir = "D:\\src";
        build.env = {{"CC", "gcc"}, {"PATH", "C:\\bin"}};
        u.expected = {stored(1, "notepad", "记事本", "C:\\Windows\\notepad.exe", 1), build};
        out.push_back(u);
    }
    {
        UpgradeCase u{3, "library_v3.sql", {}, {}};
        Command term = stored(2, "Term", "终端", "wt.exe", 2);
        term.kind = CommandKind::program;
        // Expected with the variable unexpanded: reading and upgrading must carry the text over as
        // it was stored.
        term.working_dir = "%USERPROFILE%";
        term.env = {{"TERM", "xterm"}};
        u.expected = {stored(1, "notepad", "记事本", "C:\\Windows\\notepad.exe", 1), term,
                      stored(3, "浏览器", "浏览器", "https://example.com/", 1)};
        u.usage = {{1, {12, 1700000000000}}, {3, {1, 1700000500000}}};
        out.push_back(u);
    }
    {
        UpgradeCase u{4, "library_v4.sql", {}, {}};
        Command notepad = stored(1, "notepad", "记事本", "C:\\Windows\\notepad.exe", 1);
        notepad.extra_aliases = {"记事本", "jsb"};
        notepad.category = "工具";
        Command code = stored(2, "code", "VS Code", "C:\\Apps\\Code.exe", 5);
        code.kind = CommandKind::program;
        code.args = {"."};
        code.working_dir = "D:\\src";
        code.extra_aliases = {"VSC"};
        code.category = "开发";
        u.expected = {notepad, code};
        u.usage = {{2, {3, 1700000000000}}};
        out.push_back(u);
    }
    return out;
}

// Takes each fixture through the same path: read it in its old layout, open it so that it
// upgrades, then compare commands, usage, schema, sync rows and the backup. The same expected list
// is used before the upgrade, after it and for the backup copy, so a value changed at one stage
// shows up there.
TEST(Schema, EveryOldVersionUpgradesToTheSameSchemaAndKeepsItsCommands) {
    for (const auto& u : upgrade_cases()) {
        SCOPED_TRACE("version " + std::to_string(u.version));
        TempDir dir;
        const fs::path db = dir / "murvale.db";
        build_fixture(db, u.fixture);

        // The old layout reads as it is, before anything is upgraded.
        {
            auto before = read_backup_database(db, kMaxBackupCommands);
            ASSERT_TRUE(before.ok()) << before.message();
            EXPECT_EQ(*before, u.expected);
        }

        Connection conn = open_ok(db);
        ASSERT_TRUE(conn);
        EXPECT_EQ(load_ok(conn), u.expected);
        auto usage = load_usage(conn);
        ASSERT_TRUE(usage.ok()) << usage.message();
        EXPECT_EQ(*usage, u.usage);

        RawDb raw(db);
        EXPECT_EQ(raw.number("PRAGMA user_version"), 5);
        // The same golden file as for a new library, so each upgrade path must end with the very
        // CREATE texts that a new file gets.
        EXPECT_EQ(schema_dump(raw), read_data_file("schema_v5.golden"));
        // Carrying old commands over must leave the outbox empty and its sequence at 0, just as in
        // a new file.
        EXPECT_EQ(raw.number("SELECT count(*) FROM sync_outbox"), 0);
        EXPECT_EQ(raw.value("SELECT value FROM sync_kv WHERE key='outbox_seq'"), "0");
        EXPECT_TRUE(is_uuid_v4(raw.value("SELECT value FROM sync_kv WHERE key='install_id'")));
        auto sync_rows = raw.rows("SELECT command_id,uid,origin FROM command_sync ORDER BY command_id");
        // Asserted, not just expected, because the loop below indexes both lists with one counter.
        // Both are in ascending id order.
        ASSERT_EQ(sync_rows.size(), u.expected.size());
        for (std::size_t i = 0; i < sync_rows.size(); ++i) {
            EXPECT_EQ(sync_rows[i][0], std::to_string(u.expected[i].id));
            EXPECT_TRUE(is_uuid_v4(sync_rows[i][1])) << sync_rows[i][1];
            EXPECT_EQ(sync_rows[i][2], "local");
        }
        // The loop looks at one uid at a time and would accept the same uid on every row; this
        // count would not.
        EXPECT_EQ(raw.number("SELECT count(DISTINCT uid) FROM command_sync"), static_cast<long long>(u.expected.size()));

        // One pre-upgrade copy, at the old version and with the old commands.
        const auto backups = folder_names(dir / "backups");
        ASSERT_EQ(backups.size(), 1u);
        EXPECT_TRUE(is_schema_backup_name(backups[0], u.version))
            << backups[0];
        auto copy = read_backup_database(dir / "backups" / backups[0], kMaxBackupCommands);
        ASSERT_TRUE(copy.ok()) << copy.message();
        EXPECT_EQ(*copy, u.expected);
        {
            // Opened read-only, so that looking at the copy cannot change it or create a missing
            // file.
            RawDb old(dir / "backups" / backups[0], SQLITE_OPEN_READONLY);
            EXPECT_EQ(old.number("PRAGMA user_version"), u.version);
        }

        // Ids are never handed out twice, also across the upgrade.
        const std::int64_t highest = u.version == 1 ? 4 : u.expected.back().id;
        EXPECT_GT(save_ok(conn, make_command("after-upgrade")).id, highest);
    }
}

// A SQLite file that never set user_version reads as version 0, so the number alone cannot tell
// another program's database from an empty new one. The refusal has to come from the tables found.
TEST(Schema, UpgradeOfVersionZeroFileWithForeignTablesIsRefusedUnchanged) {
    TempDir dir;
    const fs::path db = dir / "other.db";
    {
        RawDb raw(db);
        raw.exec("CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT); INSERT INTO notes(body) VALUES('x');");
    }
    const std::string before = read_bytes(db);
    auto c = open_store(db);
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.message(), "数据库不是 Murvale 命令库，原文件保持不变");
    EXPECT_EQ(read_bytes(db), before);
    // The file is still alone in its folder: no backups folder and no leftover -wal or -shm.
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"other.db"});
}

// Version 5 needs no upgrade, so no upgrade step can fail on this file; the claim itself has to be
// checked against the tables.
TEST(Schema, VersionClaimWithoutItsTablesIsRefusedUnchanged) {
    TempDir dir;
    const fs::path db = dir / "murvale.db";
    {
        RawDb raw(db);
        raw.exec("CREATE TABLE commands(id INTEGER PRIMARY KEY); PRAGMA user_version=5;");
    }
    const std::string before = read_bytes(db);
    auto c = open_store(db);
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.message(), "数据库不是 Murvale 命令库，原文件保持不变");
    EXPECT_EQ(read_bytes(db), before);
}

struct FailingUpgrade {
    std::string name;
    std::string fixture;
    std::string tamper;  // raw SQL applied to the fixture
    std::string message;
};

TEST(Schema, FailedUpgradeKeepsOldVersionAndContents) {
    // One character past the limit of 128 named in the expected message.
    const std::string long_alias(129, 'a');
    // The first three cases break a rule on the stored aliases; the long and the spaced alias are
    // written to alias_norm too, so a mismatch between the two columns is not what stops them. The
    // last two plant a table that the upgrade itself creates, so it fails inside its transaction
    // and SQLite's own text ends the message.
    const std::vector<FailingUpgrade> cases = {
        {"stale alias_norm", "library_v3.sql", "UPDATE commands SET alias_norm='TERM' WHERE id=2",
         "旧库别名索引不一致，升级未提交；请保留原库和升级前备份"},
        {"alias breaks today's length rule", "library_v3.sql",
         "UPDATE commands SET alias='" + long_alias + "', alias_norm='" + long_alias + "' WHERE id=2",
         "别名最长 128 个字符"},
        {"alias with inner space", "library_v1.sql", "UPDATE commands SET alias='my calc', alias_norm='my calc' WHERE id=4",
         "别名不能为空，也不能含空格或控制字符"},
        {"sync table already there", "library_v4.sql", "CREATE TABLE command_sync(x)",
         "同步数据升级事务失败，原数据保留：table command_sync already exists"},
        {"alias registry already there", "library_v2.sql", "CREATE TABLE command_aliases(x)",
         "别名升级事务失败，原数据保留：table command_aliases already exists"},
    };
    for (const auto& f : cases) {
        SCOPED_TRACE(f.name);
        TempDir dir;
        const fs::path db = dir / "murvale.db";
        build_fixture(db, f.fixture);
        int version = 0;
        {
            RawDb raw(db);
            raw.exec(f.tamper);
            version = static_cast<int>(raw.number("PRAGMA user_version"));
        }
        // Taken after the tampering, so a planted table belongs to the state that must survive.
        const std::string schema_before = schema_dump(db);
        auto commands_before = [&] {
            RawDb raw(db);
            return raw.rows("SELECT * FROM commands ORDER BY id");
        }();

        // The second attempt shows that a failed upgrade leaves a file that fails in the same way
        // again, and that its backup neither replaces the first copy nor collides with its name.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            auto c = open_store(db);
            ASSERT_FALSE(c.ok());
            EXPECT_EQ(c.message(), f.message);
            RawDb raw(db);
            EXPECT_EQ(raw.number("PRAGMA user_version"), version);
            EXPECT_EQ(schema_dump(raw), schema_before);
            EXPECT_EQ(raw.rows("SELECT * FROM commands ORDER BY id"), commands_before);
            // Every attempt leaves its own pre-upgrade copy.
            EXPECT_EQ(folder_names(dir / "backups").size(), static_cast<std::size_t>(attempt));
        }
    }
}

TEST(Schema, UpgradeDoesNotStartWhenItsBackupFails) {
    TempDir dir;
    const fs::path db = dir / "murvale.db";
    build_fixture(db, "library_v2.sql");
    // A plain file takes the name of the backups folder, so the copy made before an upgrade has
    // nowhere to go.
    write_bytes(dir / "backups", "a file where the folder should be");
    const std::string before = read_bytes(db);
    auto c = open_store(db);
    ASSERT_FALSE(c.ok());
    // Only the fixed start of the message is compared, as the cause follows it.
    EXPECT_THAT(c.message(), HasSubstr("升级前备份失败，原数据库保留："));
    EXPECT_EQ(read_bytes(db), before);
}

TEST(Schema, NewerVersionIsNeverWritten) {
    // The journal mode is stored in the database file. With WAL, merely opening the file can
    // create -wal and -shm, so both modes are tried.
    for (const char* mode : {"WAL", "DELETE"}) {
        SCOPED_TRACE(mode);
        TempDir dir;
        const fs::path db = dir / "murvale.db";
        {
            Connection c = open_ok(db);
            save_ok(c, make_command("keep"));
        }
        {
            RawDb raw(db);
            raw.exec(std::string("PRAGMA journal_mode=") + mode + "; PRAGMA user_version=6;");
        }
        // Taken once the raw connection is closed, so the folder is at rest. It covers every
        // entry, so a changed byte, a new side file or a backups folder would all show after the
        // two refusals.
        const auto before = folder_snapshot(dir.path());
        auto pre = preflight_database_copy(db);
        ASSERT_FALSE(pre.ok());
        EXPECT_EQ(pre.message(), "数据库由更新版本创建，拒绝降级写入");
        auto c = open_store(db);
        ASSERT_FALSE(c.ok());
        EXPECT_EQ(c.message(), "数据库由更新版本创建，拒绝降级写入");
        EXPECT_EQ(folder_snapshot(dir.path()), before);
    }
}

}  // namespace
}  // namespace murvale::store::test
