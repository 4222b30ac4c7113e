/*
 * Checks a database's schema version and integrity without changing the original. With no side
 * files beside it, the database is checked in place; otherwise it is copied with them into a
 * private directory and the copy is checked, so any recovery happens there. An attempt notes which
 * side files exist, copies, and starts over when the main file or a noted side file has vanished
 * meanwhile. The private directory must be removed before a retry or a verdict.
 */
#include "preflight.h"

#include "murvale/core/os_error.h"

#include "murvale/platform/clock.h"
#include "murvale/platform/fs.h"
#include "murvale/store/library.h"
#include "sql.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace murvale::store {

namespace testing {
// Empty unless set; calling an empty std::function throws, hence the test before the call.
std::function<void(int attempt)> preflight_after_snapshot;
}

namespace fs = std::filesystem;

namespace {

// The order matters: snapshots are indexed in parallel, and preflight_database_copy recognises the
// rollback journal by index 2.
constexpr std::array<const char*, 3> kSidecarSuffixes{"-wal", "-shm", "-journal"};
constexpr int kMaxAttempts = 3;

// += extends the file name itself, "a.db" to "a.db-wal"; the / operator would start a new path
// component.
fs::path with_suffix(const fs::path& path, const char* suffix) {
    fs::path out = path;
    out += suffix;
    return out;
}

// Copies from the current offsets to end of file and leaves both descriptors open for the caller
// to close.
Status copy_contents(int in, int out) {
    // copy_file_range keeps the bytes in the kernel; plain reads take over where it is refused.
    for (;;) {
        // Null offset pointers make the kernel advance both file positions, so if a later call is
        // refused the read loop resumes where this one stopped.
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 24, 0);
        if (n == 0) return {};
        if (n > 0) continue;
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) break;
        return make_error(platform::last_error_text());
    }
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n == 0) return {};
        if (n < 0) {
            if (errno == EINTR) continue;
            return make_error(platform::last_error_text());
        }
        MURVALE_TRY(platform::write_all(out, std::string_view(buf, static_cast<std::size_t>(n))));
    }
}

// Use private_copy_with_journal on a copy alone: it is the one mode that lets SQLite write.
enum class CheckOpen { read_only, immutable, private_copy_with_journal };

// Read-only as the check demands. A WAL-mode file without side files is opened immutable, since a
// plain read-only open would create -wal and -shm beside it and leave them there. A private copy
// that holds a hot rollback journal is opened read-write: SQLite must roll the journal back before
// it can read, which a read-only connection refuses; the copy is ours, so nothing of the user's moves.
Status check_file(const fs::path& file, CheckOpen how) {
    auto opened = how == CheckOpen::immutable ? sql::open_immutable(file)
                  : how == CheckOpen::read_only ? sql::open_database(file, SQLITE_OPEN_READONLY)
                                                : sql::open_database(file, SQLITE_OPEN_READWRITE);
    if (!opened.ok()) return make_error("数据库只读预检失败：" + opened.message());
    Connection connection(*opened);
    // Set before the first query, since SQLite reads the schema only once a statement needs it.
    sql::harden_untrusted(connection.handle());

    // The version comes first because it is cheap, while quick_check walks the whole file. A
    // version equal to kSchemaVersion passes.
    auto version = sql::query_int(connection.handle(), "PRAGMA user_version");
    if (!version.ok()) return make_error("数据库版本读取失败：" + version.message());
    if (*version > kSchemaVersion) return make_error("数据库由更新版本创建，拒绝降级写入");

    // A sound database yields the single row "ok"; otherwise the rows describe problems, and the
    // first is enough to refuse.
    auto first = sql::query_first_text(connection.handle(), "PRAGMA quick_check");
    if (!first.ok()) return make_error("数据库只读校验失败：" + first.message());
    if (*first != "ok") return make_error("数据库校验失败：" + *first + "，保留现场，请恢复备份");
    return {};
}

// stat follows links, so a link to a regular file counts, while a directory or a dangling link
// does not.
bool names_existing_file(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

Result<SidecarState> check_sidecar_file(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        // ENOENT alone proves absence. Other failures, such as a denied directory search, say
        // nothing about the file and become errors.
        if (errno == ENOENT) return SidecarState::absent;
        return make_error("读取数据库附属文件元数据失败，拒绝只读预检：" + platform::last_error_text());
    }
    if (S_ISLNK(st.st_mode)) return make_error("数据库附属文件为重解析点，拒绝只读预检：" + path.string());
    // Directories, and pipes or devices too: copying those would hang or read something foreign.
    if (!S_ISREG(st.st_mode)) return make_error("数据库附属文件不是普通文件，拒绝只读预检：" + path.string());
    return SidecarState::present;
}

// The type is tested on the open descriptor, not the path, so the file examined is the one read.
// After a failed copy a partial `to` may remain; the preflight discards its whole directory.
Result<bool> copy_file_exclusive(const fs::path& from, const fs::path& to, bool follow_links) {
    // O_NONBLOCK keeps the open of a pipe without a writer from waiting, so fstat gets the chance
    // to refuse it.
    const int in_flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow_links ? 0 : O_NOFOLLOW);
    const int in = ::open(from.c_str(), in_flags);
    if (in < 0) {
        if (errno == ENOENT) return false;
        return make_error(platform::last_error_text());
    }
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        // close may overwrite errno, so it is saved first.
        const int err = errno;
        ::close(in);
        return make_error(platform::error_text(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(in);
        return make_error("不是普通文件：" + from.string());
    }
    const int out = ::open(to.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return make_error(platform::error_text(err));
    }
    Status copied = copy_contents(in, out);
    ::close(in);
    // close can report a delayed write error. It counts only when the copy succeeded, so that an
    // earlier error is kept.
    if (::close(out) != 0 && copied.ok()) copied = make_error(platform::last_error_text());
    if (!copied.ok()) return copied.error();
    return true;
}

// lstat also finds a link whose target is gone.
bool has_side_files(const fs::path& db_path) {
    struct stat st {};
    for (const char* suffix : kSidecarSuffixes)
        if (::lstat(with_suffix(db_path, suffix).c_str(), &st) == 0) return true;
    return false;
}

bool header_uses_wal(const fs::path& db_path) {
    const int fd = ::open(db_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    unsigned char header[20] = {};
    const ssize_t n = ::pread(fd, header, sizeof header, 0);
    ::close(fd);
    // A file shorter than 20 bytes, such as an empty one, has no complete header fields to test
    // and gives false.
    if (n != static_cast<ssize_t>(sizeof header)) return false;
    // The 16 bytes are the 15 visible characters and the literal's terminating zero, which is part
    // of SQLite's signature.
    if (std::memcmp(header, "SQLite format 3", 16) != 0) return false;
    // Bytes 18 and 19: file format write and read versions; 2 means WAL.
    return header[18] == 2 || header[19] == 2;
}

Status preflight_database_copy(const fs::path& db_path_in) {
    const fs::path db_path = sql::path_for_sqlite(db_path_in);
    const fs::path folder = db_path.has_parent_path() ? db_path.parent_path() : fs::path(".");

    // Attempts 0, 1 and 2 do work; reaching 3 gives up. Only a detected change leads to another
    // round.
    for (int attempt = 0;; ++attempt) {
        if (attempt == kMaxAttempts)
            return make_error("数据库附属文件在预检期间持续变化；原库保持不变，请关闭其他数据库程序后重试");
        // Repeated on each attempt, as the file may vanish in between; a missing database has
        // nothing to check and passes.
        if (!names_existing_file(db_path)) return {};

        std::array<SidecarState, kSidecarSuffixes.size()> snapshot{};
        bool any_present = false;
        for (std::size_t i = 0; i < kSidecarSuffixes.size(); ++i) {
            auto state = check_sidecar_file(with_suffix(db_path, kSidecarSuffixes[i]));
            if (!state.ok()) return state.error();
            snapshot[i] = *state;
            any_present = any_present || *state == SidecarState::present;
        }
        if (testing::preflight_after_snapshot) testing::preflight_after_snapshot(attempt);

        if (!any_present)
            return check_file(db_path, header_uses_wal(db_path) ? CheckOpen::immutable : CheckOpen::read_only);

        // Process id and time keep names apart between processes and attempts, and mkdir fails on
        // an existing name instead of sharing it.
        const fs::path private_dir =
            folder / (".murvale-preflight-" + std::to_string(::getpid()) + "-" +
                      std::to_string(platform::unix_time_nanos()));
        if (::mkdir(private_dir.c_str(), 0700) != 0)
            return make_error("创建只读预检副本失败，原数据库保留：" + platform::last_error_text());
        // Ignores its own failure so that the error which led here is the one returned.
        auto discard = [&] {
            std::error_code ec;
            fs::remove_all(private_dir, ec);
        };

        // The side copies are named after this path, which is how SQLite finds them on opening the
        // copy.
        const fs::path copy = private_dir / db_path.filename();
        bool changed = false;
        auto main_copied = copy_file_exclusive(db_path, copy, true);
        if (!main_copied.ok()) {
            discard();
            return make_error("复制主数据库用于预检失败：" + main_copied.message());
        }
        changed = !*main_copied;

        bool journal_copied = false;
        for (std::size_t i = 0; i < kSidecarSuffixes.size() && !changed; ++i) {
            const fs::path side = with_suffix(db_path, kSidecarSuffixes[i]);
            auto state = check_sidecar_file(side);
            if (!state.ok()) {
                discard();
                return state.error();
            }
            if (*state == SidecarState::absent) {
                // A -wal seen in the snapshot but gone now may have been folded into the main file
                // after that was copied, so the set is inconsistent. Absent both times is no
                // change.
                changed = snapshot[i] == SidecarState::present;
                continue;
            }
            // Present now; one that appeared after the snapshot is copied as well.
            auto side_copied = copy_file_exclusive(side, with_suffix(copy, kSidecarSuffixes[i]), false);
            if (!side_copied.ok()) {
                discard();
                return make_error("复制数据库 sidecar 用于预检失败：" + side_copied.message());
            }
            // The file vanished between the lstat and the open, so this attempt is void too.
            if (!*side_copied) {
                changed = true;
                continue;
            }
            if (i == 2) journal_copied = true;
        }

        if (changed) {
            std::error_code ec;
            fs::remove_all(private_dir, ec);
            if (ec) return make_error("清理正在变化的预检副本失败：" + os_error_text(ec));
            continue;
        }

        Status result = check_file(copy, journal_copied ? CheckOpen::private_copy_with_journal : CheckOpen::read_only);
        std::error_code ec;
        // The verdict waits for the cleanup: a directory that cannot be removed turns even a
        // passed check into an error.
        fs::remove_all(private_dir, ec);
        if (ec) return make_error("清理只读预检副本失败：" + os_error_text(ec));
        return result;
    }
}

}  // namespace murvale::store
