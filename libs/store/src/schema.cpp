/*
 * Creates the command library's schema and upgrades older files to version 5. The steps run in
 * ascending order inside one transaction: a new file goes through all five, a version 3 file only
 * through the alias and sync steps. From version 5 on, triggers turn changes to commands, aliases
 * and usage into rows of sync_outbox, one per record uid, stamped from a counter kept in sync_kv.
 * The table check and the backup are separate calls that the upgrade does not make itself.
 */
#include "schema.h"

#include "backup_copy.h"
#include "murvale/core/command_rules.h"
#include "murvale/core/normalize.h"
#include "murvale/platform/clock.h"
#include "sql.h"

#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace murvale::store {

namespace {

// Each version's additions, exactly as every earlier copy of the program applied them; files
// upgraded from any version end with the same schema text as a new file.
constexpr const char* kCommandsV1 =
    "CREATE TABLE commands (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  alias TEXT NOT NULL,\n"
    "  alias_norm TEXT NOT NULL UNIQUE COLLATE BINARY,\n"
    "  title TEXT NOT NULL,\n"
    "  target TEXT NOT NULL,\n"
    "  kind TEXT NOT NULL,\n"
    "  args TEXT NOT NULL,\n"
    "  enabled INTEGER NOT NULL,\n"
    "  revision INTEGER NOT NULL\n"
    ")";

// SQLite accepts ADD COLUMN with NOT NULL only together with a non-null default; existing rows
// then read as '' and '{}'.
constexpr const char* kV2Columns =
    "ALTER TABLE commands ADD COLUMN working_dir TEXT NOT NULL DEFAULT '';\n"
    "ALTER TABLE commands ADD COLUMN env TEXT NOT NULL DEFAULT '{}';";

// With command_id as primary key a command has at most one usage row. SQLite carries out the
// cascade only on connections with foreign keys enabled.
constexpr const char* kV3Usage =
    "CREATE TABLE command_usage (\n"
    "  command_id INTEGER PRIMARY KEY REFERENCES commands(id) ON DELETE CASCADE,\n"
    "  launch_count INTEGER NOT NULL DEFAULT 0 CHECK(launch_count >= 0),\n"
    "  last_launch_ms INTEGER NOT NULL DEFAULT 0 CHECK(last_launch_ms >= 0)\n"
    ")";

// Ordinals 0 to 16 allow 17 aliases per command; backfill_aliases puts the command's own alias at
// 0. The UNIQUE alias_norm spans the table, so two commands cannot share an alias.
constexpr const char* kV4Aliases =
    "ALTER TABLE commands ADD COLUMN category TEXT NOT NULL DEFAULT '';\n"
    "CREATE TABLE command_aliases (\n"
    "  command_id INTEGER NOT NULL REFERENCES commands(id) ON DELETE CASCADE,\n"
    "  ordinal INTEGER NOT NULL CHECK(ordinal BETWEEN 0 AND 16),\n"
    "  alias TEXT NOT NULL,\n"
    "  alias_norm TEXT NOT NULL UNIQUE COLLATE BINARY,\n"
    "  PRIMARY KEY(command_id, ordinal)\n"
    ");";

// sync_outbox has no foreign key to commands, so a deletion entry outlives its command. Its uid
// primary key folds repeated changes to a record into one row holding the latest seq.
constexpr const char* kV5Tables =
    "CREATE TABLE command_sync (\n"
    "  command_id INTEGER PRIMARY KEY REFERENCES commands(id) ON DELETE CASCADE,\n"
    "  uid TEXT NOT NULL UNIQUE,\n"
    "  updated_at_ms INTEGER NOT NULL DEFAULT 0,\n"
    "  origin TEXT NOT NULL DEFAULT 'local' CHECK(origin IN ('local','shared'))\n"
    ");\n"
    "CREATE TABLE sync_kv (\n"
    "  key TEXT PRIMARY KEY,\n"
    "  value TEXT NOT NULL\n"
    ");\n"
    "CREATE TABLE sync_outbox (\n"
    "  uid TEXT PRIMARY KEY,\n"
    "  seq INTEGER NOT NULL,\n"
    "  deleted INTEGER NOT NULL DEFAULT 0 CHECK(deleted IN (0,1)),\n"
    "  usage_only INTEGER NOT NULL DEFAULT 0 CHECK(usage_only IN (0,1))\n"
    ");\n"
    "CREATE TABLE sync_base (\n"
    "  space_id TEXT NOT NULL,\n"
    "  record_id TEXT NOT NULL,\n"
    "  rev INTEGER NOT NULL,\n"
    "  body TEXT,\n"
    "  PRIMARY KEY(space_id, record_id)\n"
    ");";

// Pieces of the trigger bodies. Every firing bumps outbox_seq first and then stamps its outbox
// row with the new value.
#define MURVALE_BUMP                                                              \
    "  INSERT INTO sync_kv(key,value) VALUES('outbox_seq','1')\n"                 \
    "    ON CONFLICT(key) DO UPDATE SET value=CAST(value AS INTEGER)+1;\n"
// Must follow the bump in the same trigger body. With the counter at 7, the bump stores 8 and
// every queue statement of that firing stamps 8. The value column is TEXT, so without the cast
// numbers would be compared as text, where '10' sorts before '9'.
#define MURVALE_SEQ "(SELECT CAST(value AS INTEGER) FROM sync_kv WHERE key='outbox_seq')"
// X and COND are pasted into the SQL, so they must be string literals; COND is empty or begins
// with " AND". On conflict the row becomes a full change, replacing an earlier deletion or
// usage-only mark.
#define MURVALE_QUEUE_FULL(X, COND)                                                           \
    "  INSERT INTO sync_outbox(uid,seq,deleted,usage_only)\n"                                 \
    "    SELECT uid," MURVALE_SEQ ",0,0 FROM command_sync WHERE command_id=" X COND "\n"          \
    "    ON CONFLICT(uid) DO UPDATE SET seq=excluded.seq, deleted=0, usage_only=0;\n"
// min keeps the stronger mark: a pending full change has usage_only 0 and stays 0, a usage-only
// row stays 1. Recording a launch after an edit therefore does not reduce the edit to a usage
// update.
#define MURVALE_QUEUE_USAGE(X)                                                                \
    "  INSERT INTO sync_outbox(uid,seq,deleted,usage_only)\n"                                 \
    "    SELECT uid," MURVALE_SEQ ",0,1 FROM command_sync WHERE command_id=" X                    \
    " AND EXISTS(SELECT 1 FROM commands WHERE id=" X ")\n"                                    \
    "    ON CONFLICT(uid) DO UPDATE SET seq=excluded.seq, deleted=0,\n"                       \
    "      usage_only=min(sync_outbox.usage_only,1);\n"
// Deleting a command cascades to its aliases, whose delete trigger then fires with the command
// already gone. Without this condition it could reset the deleted mark that commands_sync_bd has
// just queued.
#define MURVALE_WHILE_EXISTS(X) " AND EXISTS(SELECT 1 FROM commands WHERE id=" X ")"
// A version-4 UUID (RFC 4122 variant) in lower case, 122 random bits. Written without a
// subquery: SQLite evaluates an uncorrelated subquery once per statement, which would hand every
// row of one INSERT ... SELECT the same id.
#define MURVALE_NEW_RECORD_ID                                                                  \
    "lower(hex(randomblob(4))||'-'||hex(randomblob(2))||'-4'||substr(hex(randomblob(2)),2)||'-'||" \
    "substr('89ab',(random()&3)+1,1)||substr(hex(randomblob(2)),2)||'-'||hex(randomblob(6)))"
// Milliseconds since the Unix epoch, which is Julian day 2440587.5; a day later, 2440588.5 gives
// 86400000.
#define MURVALE_NOW "CAST((julianday('now')-2440587.5)*86400000 AS INTEGER)"

// The insert trigger creates the command_sync row before queueing, because the queue statement
// takes the uid from it. The delete trigger runs BEFORE, while that row still exists; the cascade
// removes it afterwards. An alias update queues both the new and the old command, since the row
// may have moved between them; if they are the same, the second statement just rewrites the same
// entry. Alias and usage changes leave updated_at_ms alone.
constexpr const char* kV5Triggers =
    "CREATE TRIGGER commands_sync_ai AFTER INSERT ON commands BEGIN\n"
    "  INSERT INTO command_sync(command_id,uid,updated_at_ms,origin)\n"
    "    VALUES(NEW.id," MURVALE_NEW_RECORD_ID "," MURVALE_NOW ",'local');\n"
    MURVALE_BUMP
    MURVALE_QUEUE_FULL("NEW.id", "")
    "END;\n"
    "CREATE TRIGGER commands_sync_au AFTER UPDATE ON commands BEGIN\n"
    "  UPDATE command_sync SET updated_at_ms=" MURVALE_NOW " WHERE command_id=NEW.id;\n"
    MURVALE_BUMP
    MURVALE_QUEUE_FULL("NEW.id", "")
    "END;\n"
    "CREATE TRIGGER commands_sync_bd BEFORE DELETE ON commands BEGIN\n"
    MURVALE_BUMP
    "  INSERT INTO sync_outbox(uid,seq,deleted,usage_only)\n"
    "    SELECT uid," MURVALE_SEQ ",1,0 FROM command_sync WHERE command_id=OLD.id\n"
    "    ON CONFLICT(uid) DO UPDATE SET seq=excluded.seq, deleted=1, usage_only=0;\n"
    "END;\n"
    "CREATE TRIGGER aliases_sync_ai AFTER INSERT ON command_aliases BEGIN\n"
    MURVALE_BUMP
    MURVALE_QUEUE_FULL("NEW.command_id", MURVALE_WHILE_EXISTS("NEW.command_id"))
    "END;\n"
    "CREATE TRIGGER aliases_sync_au AFTER UPDATE ON command_aliases BEGIN\n"
    MURVALE_BUMP
    MURVALE_QUEUE_FULL("NEW.command_id", MURVALE_WHILE_EXISTS("NEW.command_id"))
    MURVALE_QUEUE_FULL("OLD.command_id", MURVALE_WHILE_EXISTS("OLD.command_id"))
    "END;\n"
    "CREATE TRIGGER aliases_sync_ad AFTER DELETE ON command_aliases BEGIN\n"
    MURVALE_BUMP
    MURVALE_QUEUE_FULL("OLD.command_id", MURVALE_WHILE_EXISTS("OLD.command_id"))
    "END;\n"
    "CREATE TRIGGER usage_sync_ai AFTER INSERT ON command_usage BEGIN\n"
    MURVALE_BUMP
    MURVALE_QUEUE_USAGE("NEW.command_id")
    "END;\n"
    "CREATE TRIGGER usage_sync_au AFTER UPDATE ON command_usage BEGIN\n"
    MURVALE_BUMP
    MURVALE_QUEUE_USAGE("NEW.command_id")
    "END;";

// Gives each existing command its uid; in a new file there are none. The counter starts at '0', so
// the first change after the upgrade is stamped 1.
constexpr const char* kV5Rows =
    "INSERT INTO command_sync(command_id,uid,updated_at_ms,origin)\n"
    "  SELECT id," MURVALE_NEW_RECORD_ID "," MURVALE_NOW ",'local' FROM commands ORDER BY id;\n"
    "INSERT INTO sync_kv(key,value) VALUES('outbox_seq','0');\n"
    "INSERT INTO sync_kv(key,value) VALUES('install_id'," MURVALE_NEW_RECORD_ID ");";

#undef MURVALE_BUMP
#undef MURVALE_SEQ
#undef MURVALE_QUEUE_FULL
#undef MURVALE_QUEUE_USAGE
#undef MURVALE_WHILE_EXISTS
#undef MURVALE_NEW_RECORD_ID
#undef MURVALE_NOW

Error prefixed(const char* prefix, const Error& e) { return make_error(std::string(prefix) + e.message); }

struct OldAlias {
    std::int64_t id = 0;
    std::string alias, alias_norm;
};

// Copies each command's alias into command_aliases as ordinal 0. The first invalid, inconsistent
// or duplicate alias ends the upgrade, and the caller's transaction undoes the rows already
// inserted.
Status backfill_aliases(sqlite3* db) {
    std::vector<OldAlias> rows;
    {
        // The rows are collected first and this block finalizes the SELECT, so no read is still
        // open when the inserts start.
        auto st = sql::Statement::prepare(db, "SELECT id,alias,alias_norm FROM commands ORDER BY id");
        if (!st.ok()) return st.error();
        for (;;) {
            auto row = st->step();
            if (!row.ok()) return row.error();
            if (!*row) break;
            rows.push_back({st->column_int(0), st->column_text(1), st->column_text(2)});
        }
    }
    auto insert = sql::Statement::prepare(
        db, "INSERT INTO command_aliases(command_id,ordinal,alias,alias_norm) VALUES(?1,0,?2,?3)");
    if (!insert.ok()) return prefixed("旧库别名冲突，升级未提交：", insert.error());
    for (const auto& r : rows) {
        // The other arguments are constants, so only the alias varies from row to row.
        MURVALE_TRY(validate_command_fields(new_command(r.alias, "", "migration-validation")));
        // The unique index compares alias_norm, so a stored key that normalize_alias would not
        // produce could let two equal aliases coexist.
        if (normalize_alias(r.alias) != r.alias_norm)
            return make_error("旧库别名索引不一致，升级未提交；请保留原库和升级前备份");
        // SQLite refuses to bind to a statement that has been stepped and not reset.
        insert->reset();
        insert->bind(1, r.id).bind(2, std::string_view(r.alias)).bind(3, std::string_view(r.alias_norm));
        if (auto done = insert->run(); !done.ok()) return prefixed("旧库别名冲突，升级未提交：", done.error());
    }
    return {};
}

// Expects to run after backfill_aliases, whose inserts would otherwise fire the alias triggers.
Status migrate_to_sync_schema(sqlite3* db) {
    if (auto s = sql::exec(db, kV5Tables); !s.ok()) return s;
    if (auto s = sql::exec(db, kV5Rows); !s.ok()) return s;
    // Created last, so the upgrade itself queues nothing.
    return sql::exec(db, kV5Triggers);
}

}  // namespace

// `from` must not exceed 4, as a higher value would skip the steps and still be stamped 5. An
// early return destroys tx, which rolls back everything, table definitions included.
Status upgrade_schema(sqlite3* db, int from) {
    // Deferred means the write lock is taken by the first statement that writes, not here.
    auto tx = sql::Transaction::begin(db, sql::Begin::deferred);
    if (!tx.ok()) return tx.error();
    if (from <= 0) MURVALE_TRY(sql::exec(db, kCommandsV1));
    if (from <= 1) MURVALE_TRY(sql::exec(db, kV2Columns));
    if (from <= 2) MURVALE_TRY(sql::exec(db, kV3Usage));
    if (from <= 3) {
        if (auto s = sql::exec(db, kV4Aliases); !s.ok()) return prefixed("别名升级事务失败，原数据保留：", s.error());
        MURVALE_TRY(backfill_aliases(db));
    }
    if (from <= 4) {
        if (auto s = migrate_to_sync_schema(db); !s.ok())
            return prefixed("同步数据升级事务失败，原数据保留：", s.error());
    }
    // user_version is part of the transaction, so the new number and the new tables become visible
    // together. The literal has to follow when a further version is added.
    MURVALE_TRY(sql::exec(db, "PRAGMA user_version=5"));
    return tx->commit();
}

// Tests only that the tables exist, not their columns, and tolerates extra ones. Version 4 needs
// three tables, version 5 seven.
Status check_library_tables(sqlite3* db, int version) {
    auto st = sql::Statement::prepare(db, "SELECT type,name FROM sqlite_master");
    if (!st.ok()) return st.error();
    std::set<std::string> tables;
    bool any = false;
    for (;;) {
        auto row = st->step();
        if (!row.ok()) return row.error();
        if (!*row) break;
        // Counts indexes, views and triggers as well, so a version 0 file with any schema object
        // at all is refused.
        any = true;
        if (st->column_view(0) == "table") tables.insert(st->column_text(1));
    }
    const Error foreign = make_error("数据库不是 Murvale 命令库，原文件保持不变");
    if (version < 0) return foreign;
    // 0 is SQLite's default user_version, so a database from another program often carries it;
    // only an empty schema may be taken over.
    if (version == 0) return any ? Status(foreign) : Status();
    std::vector<const char*> need{"commands"};
    if (version >= 3) need.push_back("command_usage");
    if (version >= 4) need.push_back("command_aliases");
    if (version >= 5) {
        for (const char* t : {"command_sync", "sync_kv", "sync_outbox", "sync_base"}) need.push_back(t);
    }
    for (const char* t : need)
        if (!tables.count(t)) return foreign;
    return {};
}

Status write_schema_backup(sqlite3* db, const std::filesystem::path& db_path, int version) {
    // A bare file name has no parent, so the folder is then relative to the working directory.
    const std::filesystem::path folder = db_path.has_parent_path() ? db_path.parent_path() / "backups"
                                                                   : std::filesystem::path("backups");
    // The time keeps repeated backups of the same version from sharing a name.
    const std::string name = "schema-v" + std::to_string(version) + "-" +
                             std::to_string(platform::unix_time_nanos()) + ".db";
    if (auto s = copy_database_to_new_file(db, folder / name); !s.ok())
        return prefixed("升级前备份失败，原数据库保留：", s.error());
    return {};
}

}  // namespace murvale::store
