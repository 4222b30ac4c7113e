/*
 * Applies an import plan to the library's commands and their aliases as one unit. The plan carries
 * the command list it was made against, and nothing is written unless the library still equals it.
 * The outer function holds the transaction and commits last; the inner one does the writes and
 * relies on its caller for that transaction.
 */
#include "murvale/store/import_apply.h"

#include "alias_writer.h"
#include "command_codec.h"
#include "murvale/core/command_rules.h"
#include "murvale/store/command_writes.h"
#include "murvale/store/library.h"
#include "sql.h"

namespace murvale::store {

// Returns the new ids in the order of plan.additions; overwritten commands are not among them. An
// error can come after some rows are written, so the caller must not commit then.
Result<std::vector<std::int64_t>> apply_import_changes(Connection& connection, const ImportPlan& plan) {
    if (plan.replace_all && !plan.overwrites.empty()) return make_error("替换全部时不能覆盖单条命令");

    // load_commands returns ascending ids, so expected_library must be in that order too.
    auto current = load_commands(connection);
    if (!current.ok()) return current.error();
    // Launch statistics are not part of a Command, so a launch in between is no change.
    if (*current != plan.expected_library) return make_error("命令清单已变化，请重新检查后导入");

    sqlite3* db = connection.handle();
    if (plan.replace_all) MURVALE_TRY(sql::exec(db, "DELETE FROM commands"));
    auto aliases = AliasWriter::prepare(db);
    if (!aliases.ok()) return aliases.error();

    if (!plan.overwrites.empty()) {
        auto update = sql::Statement::prepare(db, kUpdateCommandSql);
        if (!update.ok()) return update.error();
        for (const Command& given : plan.overwrites) {
            Command command = given;
            trim_command_texts(command);
            MURVALE_TRY(validate_command_fields(command));
            const Error stale = make_error("「" + given.alias + "」刚刚被修改过");
            if (command.id < 1 || command.revision < 1 || command.revision > kMaxRevision) return stale;
            auto encoded = encode_columns(command);
            if (!encoded.ok()) return encoded.error();
            update->reset();
            bind_command_columns(*update, 1, command, *encoded);
            // Parameters 11 and 12 follow the command's own columns, which are bound from 1.
            update->bind(11, command.id).bind(12, command.revision);
            MURVALE_TRY(update->run());
            // No row changed, so the whole import stops here, not just this command.
            if (update->changes() == 0) return stale;
            MURVALE_TRY(aliases->write(command.id, command));
        }
    }

    std::vector<std::int64_t> ids;
    ids.reserve(plan.additions.size());
    if (!plan.additions.empty()) {
        auto insert = sql::Statement::prepare(db, kInsertCommandSql);
        if (!insert.ok()) return insert.error();
        for (const Command& given : plan.additions) {
            Command command = given;
            trim_command_texts(command);
            MURVALE_TRY(validate_command_fields(command));
            auto encoded = encode_columns(command);
            if (!encoded.ok()) return encoded.error();
            insert->reset();
            bind_command_columns(*insert, 1, command, *encoded);
            MURVALE_TRY(insert->run());
            // Read before the alias write, since an insert there on the same connection could
            // replace this value.
            const std::int64_t id = sqlite3_last_insert_rowid(db);
            ids.push_back(id);
            MURVALE_TRY(aliases->write(id, command));
        }
    }
    return ids;
}

Result<std::vector<Command>> apply_import(Connection& connection, const ImportPlan& plan) {
    auto fail = [](const Error& e) { return make_error("未写入任何更改：" + e.message); };
    // Immediate takes the write lock up front, so no other connection can write between the
    // comparison and the commit.
    auto tx = sql::Transaction::begin(connection.handle(), sql::Begin::immediate);
    if (!tx.ok()) return fail(tx.error());
    if (auto ids = apply_import_changes(connection, plan); !ids.ok()) return fail(ids.error());
    // Reloaded before the commit, so a result that cannot be read back is never committed.
    auto all = load_commands(connection);
    if (!all.ok()) return fail(all.error());
    if (auto done = tx->commit(); !done.ok()) return fail(done.error());
    return all;
}

}  // namespace murvale::store
