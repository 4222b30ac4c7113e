/*
 * Fills an empty database with numbered sample commands and writes measured index figures to a
 * JSON file. Seeding switches SQLite's temporary storage to memory, opens a transaction, inserts
 * the commands with their alias rows, and commits or rolls back as a whole. Each sample depends
 * only on its number and the alias count, so equal arguments give the same commands on each run.
 */
#include "murvale/runtime/demo.h"

#include "murvale/core/json.h"
#include "murvale/core/normalize.h"
#include "murvale/platform/fs.h"
#include "murvale/runtime/backups.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace murvale::runtime {

namespace {

// Five digits are a minimum: 42 becomes "00042", while 123456 stays whole. The buffer holds the 20
// digits of the largest value and the terminator.
std::string five_digits(std::uint64_t i) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%05llu", static_cast<unsigned long long>(i));
    return buf;
}

// Call this right after the failure: SQLite keeps only the message of the latest call on the
// connection.
Error sqlite_error(sqlite3* db) { return make_error(sqlite3_errmsg(db)); }

// Owns one prepared statement and finalizes it on destruction, hence no copying. After a failed
// prepare the handle is null, which finalize accepts; check ok() before binding or stepping.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { code_ = sqlite3_prepare_v2(db, sql, -1, &st_, nullptr); }
    ~Statement() { sqlite3_finalize(st_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return code_ == SQLITE_OK; }
    // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary such as a normalized alias can
    // be bound. Parameters count from 1, whereas result columns count from 0.
    void bind(int i, const std::string& text) { sqlite3_bind_text(st_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT); }
    void bind_int(int i, sqlite3_int64 v) { sqlite3_bind_int64(st_, i, v); }
    int step() { return sqlite3_step(st_); }
    // A statement that has been stepped must be reset before it takes new values. Clearing sets
    // the parameters to NULL, so no value of the previous row lingers.
    void reset() {
        sqlite3_reset(st_);
        sqlite3_clear_bindings(st_);
    }
    sqlite3_int64 column_int(int i) { return sqlite3_column_int64(st_, i); }

private:
    sqlite3_stmt* st_ = nullptr;
    int code_ = SQLITE_OK;
};

Status exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return sqlite_error(db);
    return {};
}

// Opens no transaction of its own: on an error the rows inserted so far stay until the caller
// rolls back.
Status insert_samples(store::Connection& connection, std::uint64_t n, unsigned aliases_per_command) {
    sqlite3* db = connection.handle();
    {
        // The inner scope finalizes the count before the inserts start. It runs inside the
        // caller's transaction, so the inserts build on the same state that was found empty.
        Statement count(db, "SELECT count(*) FROM commands");
        if (!count.ok() || count.step() != SQLITE_ROW) return sqlite_error(db);
        if (count.column_int(0) != 0) return make_error("只允许向空数据库写入示例");
    }
    Statement insert(db,
                     "INSERT INTO commands(alias,alias_norm,title,target,kind,args,enabled,revision,category) "
                     "VALUES(?1,?2,?3,?4,'\"open\"','[]',1,1,?5)");
    if (!insert.ok()) return sqlite_error(db);
    // The alias registry rows write_command_aliases would write for a new command (no rows to
    // delete, texts already trimmed), with the statement prepared once: preparing it per
    // command compiles the sync triggers 50,000 times.
    Statement alias_row(db, "INSERT INTO command_aliases(command_id,ordinal,alias,alias_norm) VALUES(?1,?2,?3,?4)");
    if (!alias_row.ok()) return sqlite_error(db);
    // A larger n is cut to the limit without an error.
    const std::uint64_t total = std::min(n, kMaxDemoCommands);
    for (std::uint64_t i = 0; i < total; ++i) {
        const Command c = demo_command(i, aliases_per_command);
        insert.reset();
        insert.bind(1, c.alias);
        insert.bind(2, normalize_alias(c.alias));
        insert.bind(3, c.title);
        insert.bind(4, c.target);
        insert.bind(5, c.category);
        if (insert.step() != SQLITE_DONE) return sqlite_error(db);
        // Read before the alias rows go in, since each of those inserts changes the last rowid.
        const sqlite3_int64 id = sqlite3_last_insert_rowid(db);
        // The main alias gets ordinal 0 and the extra ones follow from 1. The pointers lead into
        // c, which lives until the end of this round.
        std::vector<const std::string*> aliases{&c.alias};
        for (const auto& extra : c.extra_aliases) aliases.push_back(&extra);
        for (std::size_t ordinal = 0; ordinal < aliases.size(); ++ordinal) {
            alias_row.reset();
            alias_row.bind_int(1, id);
            alias_row.bind_int(2, static_cast<sqlite3_int64>(ordinal));
            alias_row.bind(3, *aliases[ordinal]);
            alias_row.bind(4, normalize_alias(*aliases[ordinal]));
            if (alias_row.step() != SQLITE_DONE) {
                // The low byte is the primary code. An extended code such as
                // SQLITE_CONSTRAINT_UNIQUE, 2067, gives 2067 & 0xff = 19, which is
                // SQLITE_CONSTRAINT.
                if ((sqlite3_errcode(db) & 0xff) == SQLITE_CONSTRAINT)
                    return make_error("别名“" + *aliases[ordinal] + "”已被命令占用，整条修改未提交");
                return sqlite_error(db);
            }
        }
    }
    return {};
}

}  // namespace

// Numbers 0 to 2 are fixed programs, the rest are numbered. With three aliases, 42 gives app00042
// plus two extras ending in 00042, and category number 42 % 20 = 2. Any other alias count yields
// no extras and no category.
Command demo_command(std::uint64_t i, unsigned aliases_per_command) {
    Command c;
    const std::string n = five_digits(i);
    switch (i) {
        case 0: c.alias = "calc", c.title = "计算器", c.target = "calc.exe"; break;
        case 1: c.alias = "note", c.title = "记事本", c.target = "notepad.exe"; break;
        case 2: c.alias = "explorer", c.title = "资源管理器", c.target = "explorer.exe"; break;
        default: c.alias = "app" + n, c.title = "示例应用 " + n, c.target = "notepad.exe"; break;
    }
    c.kind = CommandKind::open;
    c.enabled = true;
    if (aliases_per_command == 3) {
        c.extra_aliases = {"快捷" + n, "go" + n};
        c.category = "示例分类 " + std::to_string(i % 20);
    }
    return c;
}

Status seed_demo_commands(store::Connection& connection, std::uint64_t n, unsigned aliases_per_command) {
    if (aliases_per_command != 1 && aliases_per_command != 3) return make_error("示例别名数量仅支持 1 或 3");
    sqlite3* db = connection.handle();
    // Every alias insert fires the sync triggers inside one large transaction; their statement
    // journals stay in memory instead of going through temporary files.
    int temp_store = 0;
    {
        // If the setting cannot be read, the 0 above stays, which is SQLite's default mode.
        Statement read(db, "PRAGMA temp_store");
        if (read.ok() && read.step() == SQLITE_ROW) temp_store = static_cast<int>(read.column_int(0));
    }
    (void)exec(db, "PRAGMA temp_store=MEMORY");
    // Declared before BEGIN so that its destructor runs after COMMIT or ROLLBACK, on early returns
    // too: SQLite can refuse to change this setting inside a transaction.
    struct RestoreTempStore {
        sqlite3* db;
        int mode;
        ~RestoreTempStore() { (void)exec(db, ("PRAGMA temp_store=" + std::to_string(mode)).c_str()); }
    } restore{db, temp_store};
    MURVALE_TRY(exec(db, "BEGIN DEFERRED"));
    Status inserted = insert_samples(connection, n, aliases_per_command);
    // A failed COMMIT is treated like a failed insert and rolled back. The error was captured
    // before the ROLLBACK, so the caller gets the original cause.
    if (inserted.ok()) inserted = exec(db, "COMMIT");
    if (!inserted.ok()) {
        // All sample commands or none.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return inserted;
    }
    return {};
}

Status write_index_fixture(const std::filesystem::path& data_dir, const IndexFixture& fixture) {
    json::OrderedJson doc;
    doc["aliases_per_command"] = 3;
    doc["commands"] = fixture.commands;
    doc["filter_matches"] = fixture.filter_matches;
    doc["index_build_ms"] = fixture.index_build_ms;
    doc["management_filter_ms"] = fixture.management_filter_ms;
    auto bytes = json::write(doc);
    if (!bytes.ok()) return bytes.error();
    const auto target = data_dir / "fixture-index.json";
    // Placed beside the target because a rename cannot cross filesystems; the stamp keeps the
    // names of separate runs apart.
    const auto temp = data_dir / (".fixture-index.json." + file_time_stamp() + ".tmp");
    return platform::replace_file_atomically(temp, target, *bytes);
}

}  // namespace murvale::runtime
