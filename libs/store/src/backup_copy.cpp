#include "backup_copy.h"

#include "murvale/platform/fs.h"
#include "murvale/store/backup.h"
#include "sql.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace murvale::store {

namespace {

// Exclusive creation closes the gap between "is anything there?" and "create it": a file that
// appears meanwhile is refused, never replaced.
Status create_empty_exclusively(const std::filesystem::path& target) {
    const int fd = ::open(target.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return make_error("备份目标已存在，拒绝覆盖");
        return make_error(platform::last_error_text());
    }
    ::close(fd);
    return platform::fsync_parent(target);
}

}  // namespace

Status copy_database_to_new_file(sqlite3* source, const std::filesystem::path& target) {
    if (target.has_parent_path()) MURVALE_TRY(platform::ensure_private_dir(target.parent_path()));
    MURVALE_TRY(create_empty_exclusively(target));

    auto opened = sql::open_database(target, SQLITE_OPEN_READWRITE);
    if (!opened.ok()) return opened.error();
    Connection dest(*opened);

    sqlite3_backup* backup = sqlite3_backup_init(dest.handle(), "main", source, "main");
    if (backup == nullptr) return make_error(sql::error_text(dest.handle()));
    for (;;) {
        const int rc = sqlite3_backup_step(backup, kBackupPagesPerStep);
        if (rc == SQLITE_DONE) break;
        if (rc == SQLITE_OK) continue;
        const int primary = rc & 0xff;
        std::string text = primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? sql::code_text(rc)
                                                                                : sql::error_text(dest.handle());
        sqlite3_backup_finish(backup);
        return make_error(std::move(text));
    }
    if (sqlite3_backup_finish(backup) != SQLITE_OK) return make_error(sql::error_text(dest.handle()));
    // The copied header keeps the library's write-ahead mode; a copy in rollback mode can be read
    // where it lies (read-only, from a read-only medium) without -wal and -shm appearing beside it.
    return sql::exec(dest.handle(), "PRAGMA journal_mode=DELETE");
}

}  // namespace murvale::store
