#include "murvale/store/backup.h"

#include "backup_copy.h"
#include "murvale/store/library.h"
#include "preflight.h"
#include "sql.h"

namespace murvale::store {

Status backup_database_to(Connection& connection, const std::filesystem::path& target) {
    MURVALE_TRY(copy_database_to_new_file(connection.handle(), target));

    auto opened = sql::open_database(target, SQLITE_OPEN_READWRITE);
    if (!opened.ok()) return opened.error();
    Connection check(*opened);
    auto first = sql::query_first_text(check.handle(), "PRAGMA integrity_check");
    if (!first.ok()) return first.error();
    if (*first != "ok") return make_error("备份校验失败：" + *first);
    return {};
}

Result<std::vector<Command>> read_backup_database(const std::filesystem::path& path, std::uint64_t max_commands) {
    // Read-only: the file is never created, upgraded or otherwise written. A WAL-mode copy without
    // side files is opened immutable, so no -wal or -shm appears beside it either.
    auto opened = !has_side_files(path) && header_uses_wal(path) ? sql::open_immutable(path)
                                                                 : sql::open_database(path, SQLITE_OPEN_READONLY);
    if (!opened.ok()) return opened.error();
    Connection connection(*opened);
    // A backup may come from anywhere; functions named in its schema must not reach outside it.
    sql::harden_untrusted(connection.handle());

    auto version = sql::query_int(connection.handle(), "PRAGMA user_version");
    if (!version.ok()) return version.error();
    if (*version < 1 || *version > kSchemaVersion)
        return make_error("仅支持 schema 1/2/3/4/5 的 Murvale 备份；不修改原备份或降级读取未来版本");

    auto integrity = sql::query_first_text(connection.handle(), "PRAGMA integrity_check");
    if (!integrity.ok()) return integrity.error();
    if (*integrity != "ok") return make_error("备份完整性检查失败：" + *integrity);

    auto count = count_command_rows(connection);
    if (!count.ok()) return count.error();
    if (*count < 0 || static_cast<std::uint64_t>(*count) > max_commands) return make_error("备份命令数量超过导入上限");

    return load_commands(connection);
}

}  // namespace murvale::store
