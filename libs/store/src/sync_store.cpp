/*
 * Keeps the local side of command sync in SQLite: key/value state, a queue of changed records, the
 * link from command id to record uid, and for each space the last known revision and body of its
 * records. A push reads the queue through read_outbox; ack_pushed_records later clears queue rows
 * by the same uid and seq and stores the new base. A cloud import runs in one transaction that
 * applies the plan, gives new commands their cloud record ids and, if asked, rebuilds the base of
 * a space. Writers with several steps return early on failure and leave the rollback to the
 * Transaction destructor.
 */
#include "murvale/store/sync_store.h"

#include "murvale/core/normalize.h"
#include "murvale/store/library.h"
#include "sql.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace murvale::store {

namespace {

Error prefixed(const char* prefix, const Error& e) { return make_error(std::string(prefix) + e.message); }

}  // namespace

// An absent key gives an empty optional, while a key stored with an empty string gives an optional
// holding "". Callers can therefore tell "never set" from "set to nothing".
Result<std::optional<std::string>> read_sync_kv(Connection& connection, const std::string& key) {
    auto st = sql::Statement::prepare(connection.handle(), "SELECT value FROM sync_kv WHERE key=?1");
    if (!st.ok()) return st.error();
    st->bind(1, std::string_view(key));
    auto row = st->step();
    if (!row.ok()) return row.error();
    if (!*row) return std::optional<std::string>{};
    return std::optional<std::string>{st->column_text(0)};
}

// Applies the entries in order inside one transaction, so a failure at any of them keeps none. An
// entry without a value deletes its key, and a later entry for the same key wins: ("a","1")
// followed by ("a", no value) leaves "a" absent.
Status write_sync_kv(Connection& connection, const std::vector<SyncKeyEntry>& entries) {
    sqlite3* db = connection.handle();
    auto tx = sql::Transaction::begin(db, sql::Begin::deferred);
    if (!tx.ok()) return tx.error();
    auto upsert = sql::Statement::prepare(
        db, "INSERT INTO sync_kv(key,value) VALUES(?1,?2) ON CONFLICT(key) DO UPDATE SET value=excluded.value");
    if (!upsert.ok()) return upsert.error();
    auto remove = sql::Statement::prepare(db, "DELETE FROM sync_kv WHERE key=?1");
    if (!remove.ok()) return remove.error();
    for (const auto& entry : entries) {
        // Both statements are prepared once and reused, so each turn must reset before binding;
        // SQLite refuses to bind to a statement that has been stepped and not reset.
        sql::Statement& st = entry.value ? *upsert : *remove;
        st.reset();
        st.bind(1, std::string_view(entry.key));
        if (entry.value) st.bind(2, std::string_view(*entry.value));
        MURVALE_TRY(st.run());
    }
    return tx->commit();
}

// Returns queued changes in seq order, so a caller can page by passing the last seq it saw:
// after_seq 7 continues with the first row above 7. Live rows carry their full command and usage,
// deletions only the queue fields.
Result<std::vector<OutboxItem>> read_outbox(Connection& connection, std::uint64_t limit, bool include_usage_only,
                                            std::optional<std::int64_t> after_seq) {
    // SQLite integers are signed, so the limit is clamped before the cast. A limit of 2^64-1
    // becomes 2^63-1 instead of -1.
    const auto capped = static_cast<std::int64_t>(
        std::min<std::uint64_t>(limit, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    // The LEFT JOIN keeps queue rows whose command_sync row is gone, which is what a deletion can
    // look like; an inner join would drop them and the deletion would not be sent.
    auto st = sql::Statement::prepare(connection.handle(),
                                      "SELECT o.uid,o.seq,o.deleted,o.usage_only,s.command_id,s.updated_at_ms\n"
                                      "FROM sync_outbox o LEFT JOIN command_sync s ON s.uid=o.uid\n"
                                      "WHERE (?1 OR o.usage_only=0) AND (?3 IS NULL OR o.seq>?3) ORDER BY o.seq LIMIT ?2");
    if (!st.ok()) return st.error();
    st->bind(1, std::int64_t{include_usage_only ? 1 : 0}).bind(2, capped);
    // SQLite reads a parameter that was never bound as NULL, so skipping this bind switches the
    // seq filter off.
    if (after_seq) st->bind(3, *after_seq);

    struct Row {
        OutboxItem item;
        std::optional<std::int64_t> command_id;
    };
    std::vector<Row> rows;
    bool needs_commands = false;
    for (;;) {
        auto row = st->step();
        if (!row.ok()) return row.error();
        if (!*row) break;
        Row r;
        r.item.uid = st->column_text(0);
        r.item.seq = st->column_int(1);
        r.item.deleted = st->column_int(2) != 0;
        // A deletion outranks the usage flag: a row with both columns set comes out as deleted and
        // not usage_only.
        r.item.usage_only = !r.item.deleted && st->column_int(3) != 0;
        if (!st->is_null(4)) r.command_id = st->column_int(4);
        if (!r.item.deleted) {
            r.item.updated_at_ms = st->is_null(5) ? 0 : st->column_int(5);
            needs_commands = true;
        }
        rows.push_back(std::move(r));
    }

    // The map points into the commands vector below, so that vector must not be changed or moved
    // once the map is filled.
    std::unordered_map<std::int64_t, const Command*> by_id;
    std::vector<Command> commands;
    std::map<std::int64_t, CommandUsage> usage;
    // The whole library is loaded once and looked up by id instead of running one query per row. A
    // queue holding nothing but deletions skips both loads.
    if (needs_commands) {
        auto loaded = load_commands(connection);
        if (!loaded.ok()) return loaded.error();
        commands = std::move(*loaded);
        auto used = load_usage(connection);
        if (!used.ok()) return used.error();
        usage = std::move(*used);
        by_id.reserve(commands.size());
        for (const auto& c : commands) by_id.emplace(c.id, &c);
    }

    std::vector<OutboxItem> out;
    out.reserve(rows.size());
    for (auto& r : rows) {
        if (!r.item.deleted) {
            // A missing command_id and an id that matches no loaded command both end up at
            // by_id.end(). Either one fails the whole read, so no partial queue is returned.
            const auto found = r.command_id ? by_id.find(*r.command_id) : by_id.end();
            if (found == by_id.end()) return make_error("同步队列与命令不一致，请保留原库并恢复备份");
            r.item.command = *found->second;
            // Usage is optional: a command without a usage entry keeps the item's default.
            if (auto u = usage.find(found->first); u != usage.end()) r.item.usage = u->second;
        }
        out.push_back(std::move(r.item));
    }
    return out;
}

Result<std::map<std::int64_t, std::string>> read_uid_map(Connection& connection) {
    auto st = sql::Statement::prepare(connection.handle(), "SELECT command_id,uid FROM command_sync");
    if (!st.ok()) return st.error();
    std::map<std::int64_t, std::string> out;
    for (;;) {
        auto row = st->step();
        if (!row.ok()) return row.error();
        if (!*row) break;
        out.emplace(st->column_int(0), st->column_text(1));
    }
    return out;
}

// An unknown space is not an error; it gives an empty map.
Result<std::map<std::string, std::int64_t>> read_base_revs(Connection& connection, const std::string& space_id) {
    auto st = sql::Statement::prepare(connection.handle(), "SELECT record_id,rev FROM sync_base WHERE space_id=?1");
    if (!st.ok()) return st.error();
    st->bind(1, std::string_view(space_id));
    std::map<std::string, std::int64_t> out;
    for (;;) {
        auto row = st->step();
        if (!row.ok()) return row.error();
        if (!*row) break;
        out.emplace(st->column_text(0), st->column_int(1));
    }
    return out;
}

// No row and a row with a NULL body both give an empty optional. The second case is normal after
// bind_space, which records revisions without bodies.
Result<std::optional<std::string>> read_base_body(Connection& connection, const std::string& space_id,
                                                  const std::string& record_id) {
    auto st = sql::Statement::prepare(connection.handle(),
                                      "SELECT body FROM sync_base WHERE space_id=?1 AND record_id=?2");
    if (!st.ok()) return st.error();
    st->bind(1, std::string_view(space_id)).bind(2, std::string_view(record_id));
    auto row = st->step();
    if (!row.ok()) return row.error();
    if (!*row || st->is_null(0)) return std::optional<std::string>{};
    return std::optional<std::string>{st->column_text(0)};
}

// Marks pushed records as known to the space, all or none. Suppose a record was read at seq 5 and
// changed again to seq 8 before the reply: the delete for seq 5 matches nothing and the row stays
// queued, yet the base still takes the pushed revision and body.
Status ack_pushed_records(Connection& connection, const std::string& space_id,
                          const std::vector<PushedRecord>& records) {
    sqlite3* db = connection.handle();
    auto tx = sql::Transaction::begin(db, sql::Begin::deferred);
    if (!tx.ok()) return tx.error();
    auto remove = sql::Statement::prepare(db, "DELETE FROM sync_outbox WHERE uid=?1 AND seq=?2");
    if (!remove.ok()) return remove.error();
    auto base = sql::Statement::prepare(db,
                                        "INSERT INTO sync_base(space_id,record_id,rev,body) VALUES(?1,?2,?3,?4)\n"
                                        "ON CONFLICT(space_id,record_id) DO UPDATE SET rev=excluded.rev, body=excluded.body");
    if (!base.ok()) return base.error();
    for (const auto& r : records) {
        // A row whose seq moved on (changed again after the push was read) stays queued.
        remove->reset();
        remove->bind(1, std::string_view(r.record_id)).bind(2, r.seq);
        MURVALE_TRY(remove->run());
        base->reset();
        base->bind(1, std::string_view(space_id)).bind(2, std::string_view(r.record_id)).bind(3, r.rev).bind(4, r.body);
        MURVALE_TRY(base->run());
    }
    return tx->commit();
}

namespace {

// Gives freshly added commands the record ids they have in the cloud. ids[i] must belong to
// plan.additions[i], and the keys of alias_records must be normalized aliases, since the lookup
// normalizes first. Additions without a match keep the uid they already have.
Status adopt_record_ids(sqlite3* db, const ImportPlan& plan, const std::vector<std::int64_t>& ids,
                        const AliasRecordMap& alias_records) {
    auto current_uid = sql::Statement::prepare(db, "SELECT uid FROM command_sync WHERE command_id=?1");
    if (!current_uid.ok()) return current_uid.error();
    auto set_uid = sql::Statement::prepare(db, "UPDATE command_sync SET uid=?1 WHERE command_id=?2");
    if (!set_uid.ok()) return set_uid.error();
    auto drop_pending = sql::Statement::prepare(db, "DELETE FROM sync_outbox WHERE uid=?1");
    if (!drop_pending.ok()) return drop_pending.error();
    auto move_pending = sql::Statement::prepare(db, "UPDATE sync_outbox SET uid=?1 WHERE uid=?2");
    if (!move_pending.ok()) return move_pending.error();

    for (std::size_t i = 0; i < plan.additions.size() && i < ids.size(); ++i) {
        const auto entry = alias_records.find(normalize_alias(plan.additions[i].alias));
        if (entry == alias_records.end()) continue;
        const std::string& record_id = entry->second;

        current_uid->reset();
        current_uid->bind(1, ids[i]);
        auto row = current_uid->step();
        if (!row.ok()) return row.error();
        if (!*row) return make_error("同步队列与命令不一致，请保留原库并恢复备份");
        const std::string old_uid = current_uid->column_text(0);
        // Ends the read of command_sync before the update of the same table; old_uid is already a
        // copy of its own.
        current_uid->reset();
        if (old_uid == record_id) continue;

        set_uid->reset();
        set_uid->bind(1, std::string_view(record_id)).bind(2, ids[i]);
        if (auto done = set_uid->run(); !done.ok()) return prefixed("云端记录编号重复：", done.error());
        // The queue holds one row per uid, so a row already waiting under the cloud id has to go
        // before the command's own row can take that id. With rows for both "old" and "rec", the
        // "rec" row is deleted and "old" is renamed to "rec", keeping its seq. The other order
        // would hit the unique uid.
        drop_pending->reset();
        drop_pending->bind(1, std::string_view(record_id));
        MURVALE_TRY(drop_pending->run());
        move_pending->reset();
        move_pending->bind(1, std::string_view(record_id)).bind(2, std::string_view(old_uid));
        MURVALE_TRY(move_pending->run());
    }
    return {};
}

// Rebuilds the base of one space from the binding's record ids and revisions, leaving other spaces
// alone. Records that no local command carries are queued for deletion. It opens no transaction,
// so the caller must hold one.
Status bind_space(sqlite3* db, const CloudBinding& binding) {
    {
        auto clear = sql::Statement::prepare(db, "DELETE FROM sync_base WHERE space_id=?1");
        if (!clear.ok()) return clear.error();
        clear->bind(1, std::string_view(binding.space_id));
        MURVALE_TRY(clear->run());
    }
    // A plain INSERT without an upsert: the space was just cleared, so a conflict here is an error
    // and not an update.
    auto insert = sql::Statement::prepare(db, "INSERT INTO sync_base(space_id,record_id,rev,body) VALUES(?1,?2,?3,NULL)");
    if (!insert.ok()) return insert.error();
    auto carried = sql::Statement::prepare(db, "SELECT EXISTS(SELECT 1 FROM command_sync WHERE uid=?1)");
    if (!carried.ok()) return carried.error();
    // The counter row must already exist, because this UPDATE creates nothing. With the counter at
    // 41, the bump makes it 42 and the next queued row reads 42 as its seq.
    auto bump = sql::Statement::prepare(
        db, "UPDATE sync_kv SET value = CAST(value AS INTEGER) + 1 WHERE key = 'outbox_seq'");
    if (!bump.ok()) return bump.error();
    // If the record already has a queue row, that row turns into a full deletion with a new seq.
    // An acknowledgement still holding the old seq then no longer matches it.
    auto queue_delete = sql::Statement::prepare(
        db,
        "INSERT INTO sync_outbox(uid,seq,deleted,usage_only)\n"
        "VALUES(?1,(SELECT CAST(value AS INTEGER) FROM sync_kv WHERE key='outbox_seq'),?2,0)\n"
        "ON CONFLICT(uid) DO UPDATE SET seq=excluded.seq, deleted=excluded.deleted, usage_only=0");
    if (!queue_delete.ok()) return queue_delete.error();

    for (const auto& [record_id, rev] : binding.records) {
        insert->reset();
        insert->bind(1, std::string_view(binding.space_id)).bind(2, std::string_view(record_id)).bind(3, rev);
        if (auto done = insert->run(); !done.ok()) return prefixed("云端记录绑定失败：", done.error());

        carried->reset();
        carried->bind(1, std::string_view(record_id));
        auto row = carried->step();
        if (!row.ok()) return row.error();
        const bool has_command = *row && carried->column_int(0) != 0;
        carried->reset();
        if (has_command) continue;
        // No restored command took this record over: queue its deletion from the space.
        bump->reset();
        // Has to run before queue_delete, which reads its seq from the counter.
        MURVALE_TRY(bump->run());
        queue_delete->reset();
        queue_delete->bind(1, std::string_view(record_id)).bind(2, std::int64_t{1});
        MURVALE_TRY(queue_delete->run());
    }
    return {};
}

}  // namespace

// Order matters here: adopt_record_ids must come before bind_space, which looks for each record id
// in command_sync. The other way round, records just imported would seem to have no command and be
// queued for deletion.
Result<std::vector<Command>> apply_cloud_import(Connection& connection, const ImportPlan& plan,
                                                const AliasRecordMap& alias_records,
                                                const std::optional<CloudBinding>& binding) {
    // The prefix tells the user that nothing was written, so each path using it has to leave the
    // transaction uncommitted.
    auto fail = [](const Error& e) { return make_error("未写入任何更改：" + e.message); };
    sqlite3* db = connection.handle();
    // An immediate transaction takes the write lock at once, so a competing writer is met here and
    // not halfway through the import.
    auto tx = sql::Transaction::begin(db, sql::Begin::immediate);
    if (!tx.ok()) return fail(tx.error());
    auto ids = apply_import_changes(connection, plan);
    if (!ids.ok()) return fail(ids.error());
    if (auto s = adopt_record_ids(db, plan, *ids, alias_records); !s.ok()) return fail(s.error());
    if (binding) {
        if (auto s = bind_space(db, *binding); !s.ok()) return fail(s.error());
    }
    // Loaded before the commit, so a library that can't be read back also undoes the import.
    auto all = load_commands(connection);
    if (!all.ok()) return fail(all.error());
    if (auto done = tx->commit(); !done.ok()) return fail(done.error());
    return all;
}

}  // namespace murvale::store
