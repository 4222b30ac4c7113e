/*
 * Carries out the changes to stored commands: saving or deleting one, counting a launch, changing
 * a selection, and rewriting alias rows. Saves, deletions and batches match a row by id and
 * revision together, so a statement that changes no row is the sign that the caller's view is out
 * of date. These operations and the launch count each open a transaction and commit as their last
 * database step, so an early return leaves the work uncommitted; the alias functions join the
 * caller's transaction instead. Batches share one routine, which relies on the selection having
 * been validated first.
 */
#include "murvale/store/command_writes.h"

#include "alias_writer.h"
#include "command_codec.h"
#include "murvale/core/command_rules.h"
#include "murvale/core/normalize.h"
#include "murvale/core/text.h"
#include "murvale/store/library.h"
#include "sql.h"

#include <limits>
#include <unordered_set>

namespace murvale::store {

namespace {

constexpr std::int64_t kMaxSqliteInt = std::numeric_limits<std::int64_t>::max();

// Stored revisions start at 1, and kMaxRevision is one below the largest 64-bit integer, so the
// revision+1 of an update cannot overflow.
bool revision_in_range(std::int64_t revision) { return revision >= 1 && revision <= kMaxRevision; }

enum class BatchKind { enabled, category, remove };

const char* stale_batch_message(BatchKind kind) {
    switch (kind) {
        case BatchKind::enabled: return "所选命令已修改或删除，整批未提交；请重新选择";
        case BatchKind::category: return "所选命令已修改或删除，分类整批未提交；请重新选择";
        case BatchKind::remove: return "所选命令已修改或删除，整批未删除；请重新选择";
    }
    return "";
}

// All or nothing: the first pair whose row moved on rolls the whole batch back.
Result<std::vector<Command>> run_batch(Connection& connection, const Selection& selection, BatchKind kind,
                                       std::int64_t enabled, std::string_view category) {
    // The immediate transaction takes the write lock up front, so no other writer gets in between
    // the pairs. With pairs (4,2) and (7,5), if command 7 is already at revision 6, the second
    // statement changes nothing and the return before the commit leaves command 4 as it was too.
    sqlite3* db = connection.handle();
    auto tx = sql::Transaction::begin(db, sql::Begin::immediate);
    if (!tx.ok()) return tx.error();

    const char* text = kind == BatchKind::enabled
                           ? "UPDATE commands SET enabled=?3,revision=revision+1 WHERE id=?1 AND revision=?2"
                       : kind == BatchKind::category
                           ? "UPDATE commands SET category=?3,revision=revision+1 WHERE id=?1 AND revision=?2"
                           : "DELETE FROM commands WHERE id=?1 AND revision=?2";
    auto st = sql::Statement::prepare(db, text);
    if (!st.ok()) return st.error();
    for (const auto& pair : selection) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        st->reset();
        st->bind(1, pair.id).bind(2, pair.revision);
        // Only the two updates have a ?3; the delete has just the id and revision.
        if (kind == BatchKind::enabled) st->bind(3, enabled);
        if (kind == BatchKind::category) st->bind(3, category);
        MURVALE_TRY(st->run());
        if (st->changes() == 0) return make_error(stale_batch_message(kind));
    }
    // Loading before the commit means that a failed load also abandons the batch, so the caller
    // never gets an error for a change that was kept.
    auto all = load_commands(connection);
    if (!all.ok()) return all.error();
    MURVALE_TRY(tx->commit());
    return all;
}

}  // namespace

Result<AliasWriter> AliasWriter::prepare(sqlite3* db) {
    AliasWriter w;
    auto del = sql::Statement::prepare(db, "DELETE FROM command_aliases WHERE command_id=?1");
    if (!del.ok()) return del.error();
    auto insert = sql::Statement::prepare(
        db, "INSERT INTO command_aliases(command_id,ordinal,alias,alias_norm) VALUES(?1,?2,?3,?4)");
    if (!insert.ok()) return insert.error();
    // Moved in only after both were prepared, so a caller gets a complete writer or an error.
    w.delete_ = std::move(*del);
    w.insert_ = std::move(*insert);
    return w;
}

// Old rows go first so that an alias the command keeps does not collide with its own earlier row.
// A failed insert therefore leaves the command without its old aliases until the caller rolls
// back, which is why this needs an open transaction.
Status AliasWriter::write(std::int64_t id, const Command& command) {
    delete_.reset();
    delete_.bind(1, id);
    MURVALE_TRY(delete_.run());
    auto put = [&](std::int64_t ordinal, std::string_view raw) -> Status {
        const std::string alias = text::trim(raw);
        insert_.reset();
        insert_.bind(1, id).bind(2, ordinal).bind(3, std::string_view(alias)).bind(4, std::string_view(normalize_alias(alias)));
        if (auto done = insert_.run(); !done.ok()) {
            // Any constraint failure is worded as a taken alias; other errors pass through
            // unchanged.
            if (sql::is_constraint(insert_.last_code()))
                return make_error("别名“" + alias + "”已被命令占用，整条修改未提交");
            return done;
        }
        return {};
    };
    MURVALE_TRY(put(0, command.alias));
    // Ordinal 0 belongs to the main alias, so extras "git" and "vcs" get 1 and 2.
    for (std::size_t i = 0; i < command.extra_aliases.size(); ++i)
        MURVALE_TRY(put(static_cast<std::int64_t>(i + 1), command.extra_aliases[i]));
    return {};
}

Status write_command_aliases(Connection& connection, std::int64_t id, const Command& command) {
    auto writer = AliasWriter::prepare(connection.handle());
    if (!writer.ok()) return writer.error();
    return writer->write(id, command);
}

Result<Command> save_command(Connection& connection, Command command) {
    // Trimming comes first so that the checks, the stored row and the returned command all see the
    // same texts.
    trim_command_texts(command);
    // Id 0 means insert, and its revision is ignored; a positive id needs a revision that a stored
    // row could have.
    if (command.id < 0 || (command.id > 0 && !revision_in_range(command.revision)))
        return make_error("命令标识或修订无效");
    MURVALE_TRY(validate_command_fields(command));
    auto encoded = encode_columns(command);
    if (!encoded.ok()) return encoded.error();

    sqlite3* db = connection.handle();
    auto tx = sql::Transaction::begin(db, sql::Begin::deferred);
    if (!tx.ok()) return tx.error();

    const bool insert = command.id == 0;
    auto st = sql::Statement::prepare(db, insert ? kInsertCommandSql : kUpdateCommandSql);
    if (!st.ok()) return st.error();
    bind_command_columns(*st, 1, command, *encoded);
    if (!insert) st->bind(11, command.id).bind(12, command.revision);
    if (auto done = st->run(); !done.ok()) {
        if (sql::is_constraint(st->last_code())) return make_error("别名已存在，请编辑原命令或换一个别名");
        return done.error();
    }
    if (insert) {
        // Read before the alias rows are written, since those inserts can change the connection's
        // last rowid. The revision 1 repeats the literal in kInsertCommandSql.
        command.id = sqlite3_last_insert_rowid(db);
        command.revision = 1;
    } else {
        if (st->changes() == 0) return make_error("命令已被修改或删除，请重新加载后编辑");
        // Mirrors the revision+1 in kUpdateCommandSql: a row matched at 6 is now at 7, and no
        // second read is needed.
        command.revision += 1;
    }
    // Same transaction as the row, so a taken alias undoes the insert or update as well.
    MURVALE_TRY(write_command_aliases(connection, command.id, command));
    MURVALE_TRY(tx->commit());
    return command;
}

Status delete_command(Connection& connection, std::int64_t id, std::int64_t revision) {
    sqlite3* db = connection.handle();
    auto tx = sql::Transaction::begin(db, sql::Begin::deferred);
    if (!tx.ok()) return tx.error();
    auto st = sql::Statement::prepare(db, "DELETE FROM commands WHERE id=?1 AND revision=?2");
    if (!st.ok()) return st.error();
    st->bind(1, id).bind(2, revision);
    MURVALE_TRY(st->run());
    if (st->changes() != 1) return make_error("命令已被修改或删除，请重新加载后操作");
    return tx->commit();
}

Result<CommandUsage> record_launch(Connection& connection, std::int64_t id, std::uint64_t time_ms) {
    // Checked before the cast below, which would turn a larger value into a negative time.
    if (time_ms > static_cast<std::uint64_t>(kMaxSqliteInt)) return make_error("使用时间超出 SQLite 范围");
    sqlite3* db = connection.handle();
    auto tx = sql::Transaction::begin(db, sql::Begin::deferred);
    if (!tx.ok()) return tx.error();
    {
        // Only an existing command gets a row; the count stops at the largest SQLite integer.
        auto st = sql::Statement::prepare(
            db,
            "INSERT INTO command_usage(command_id,launch_count,last_launch_ms) "
            "SELECT id,1,?2 FROM commands WHERE id=?1 "
            "ON CONFLICT(command_id) DO UPDATE SET "
            "launch_count=CASE WHEN launch_count<9223372036854775807 THEN launch_count+1 ELSE launch_count END,"
            "last_launch_ms=max(last_launch_ms,excluded.last_launch_ms)");
        if (!st.ok()) return st.error();
        // With a stored count of 4 and time 900, a launch at 850 gives count 5 and keeps 900.
        st->bind(1, id).bind(2, static_cast<std::int64_t>(time_ms));
        MURVALE_TRY(st->run());
        // Zero means that the SELECT found no command. A saturated count still counts as a changed
        // row, because the conflict branch ran.
        if (st->changes() == 0) return make_error("命令已删除，未记录使用次数");
    }
    CommandUsage usage;
    {
        // The final numbers are worked out in SQL, so they are read back, before the commit, to
        // return exactly what this launch stored.
        auto st = sql::Statement::prepare(db, "SELECT launch_count,last_launch_ms FROM command_usage WHERE command_id=?1");
        if (!st.ok()) return st.error();
        st->bind(1, id);
        auto row = st->step();
        if (!row.ok()) return row.error();
        if (!*row) return make_error("命令已删除，未记录使用次数");
        usage.launch_count = static_cast<std::uint64_t>(st->column_int(0));
        usage.last_launch_ms = st->column_int(1);
    }
    MURVALE_TRY(tx->commit());
    return usage;
}

Status validate_selection(const Selection& selection) {
    if (selection.empty() || selection.size() > kMaxSelection) return make_error("请选择 1 至 50000 条命令");
    std::unordered_set<std::int64_t> seen;
    seen.reserve(selection.size());
    for (const auto& pair : selection) {
        // A repeated id would fail later anyway or be changed twice: after (5,3) the row is at 4,
        // so another (5,3) looks stale while (5,4) would match again.
        if (pair.id < 1 || !revision_in_range(pair.revision) || !seen.insert(pair.id).second)
            return make_error("所选命令标识或修订无效，或含重复命令");
    }
    return {};
}

Result<std::vector<Command>> batch_set_enabled(Connection& connection, const Selection& selection, bool enabled) {
    MURVALE_TRY(validate_selection(selection));
    return run_batch(connection, selection, BatchKind::enabled, enabled ? 1 : 0, {});
}

Result<std::vector<Command>> batch_set_category(Connection& connection, const Selection& selection,
                                                std::string_view category) {
    MURVALE_TRY(validate_selection(selection));
    MURVALE_TRY(validate_category(category));
    // Kept in a local because run_batch receives only a view and binds it again for every pair.
    const std::string trimmed = text::trim(category);
    return run_batch(connection, selection, BatchKind::category, 0, trimmed);
}

Result<std::vector<Command>> batch_delete_commands(Connection& connection, const Selection& selection) {
    MURVALE_TRY(validate_selection(selection));
    return run_batch(connection, selection, BatchKind::remove, 0, {});
}

}  // namespace murvale::store
