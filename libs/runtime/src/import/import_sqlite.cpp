// SQLite sources are never opened by SQLite: the locked source is copied into a private folder
// (mode 0700) and only that copy is read, read-only. The source and its side files are never
// written.

#include "file_safety.h"

#include "murvale/core/os_error.h"
#include "murvale/platform/clock.h"
#include "murvale/platform/fs.h"
#include "murvale/platform/known_folders.h"
#include "murvale/platform/work_folder.h"
#include "murvale/runtime/private_copies.h"
#include "murvale/runtime/import_source.h"
#include "murvale/store/backup.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace murvale::import {

namespace {

// Sets apart folder names made by this process even when two imports read the same clock value.
std::atomic<std::uint64_t> g_folder_counter{0};

// One side file SQLite may keep beside a database: the suffix added to the full file name, and the
// name shown in messages.
struct Companion {
    std::string_view suffix;
    std::string_view label;
};
constexpr Companion kCompanions[] = {{"-wal", "WAL"}, {"-shm", "SHM"}, {"-journal", "journal"}};

// The temporary folder the start-up looks in for leftovers.
std::filesystem::path temp_root(const SqliteImportOptions& options) {
    if (!options.temp_root.empty()) return options.temp_root;
    return platform::temp_dir();
}

// A remove_folder given in the options replaces the deletion entirely, and its status is passed on
// as it is. A folder that is already gone counts as removed.
Status remove_folder(const std::filesystem::path& folder, const SqliteImportOptions& options) {
    if (options.remove_folder) return options.remove_folder(folder);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (ec) return make_error(os_error_text(ec));
    return {};
}

// Copies the locked file, confirms that the source path still names that file, and reads the
// commands from the copy. Errors leave the partial copy behind for the caller, which removes the
// whole folder.
Result<std::vector<Command>> copy_and_read_snapshot(const std::filesystem::path& snapshot, int locked_fd,
                                                    const std::filesystem::path& source,
                                                    const SqliteImportOptions& options) {
    // O_EXCL and O_NOFOLLOW make the call fail if anything, even a link, already has this name, so
    // no existing file is written over.
    const int out = ::open(snapshot.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) return make_error("无法创建SQLite临时副本：" + platform::last_error_text());
    FileHandle out_handle(out);

    // From the start of the locked file, whatever position an earlier reader left.
    std::uint64_t copied = 0;
    char buffer[64 * 1024];
    while (true) {
        const ssize_t n = ::pread(locked_fd, buffer, sizeof buffer, static_cast<off_t>(copied));
        if (n < 0) {
            if (errno == EINTR) continue;
            return make_error("复制SQLite备份到隔离副本失败：" + platform::last_error_text());
        }
        if (n == 0) break;
        // copied is at most the cap here, so at least one byte is taken. At most one byte past the
        // cap is written before the check below ends the copy.
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(n), kMaxImportFileBytes + 1 - copied));
        if (auto w = platform::write_all(out, std::string_view(buffer, take)); !w.ok())
            return make_error("复制SQLite备份到隔离副本失败：" + w.message());
        copied += take;
        if (copied > kMaxImportFileBytes) return make_error("复制期间SQLite源文件超过64MiB上限");
    }
    if (::fsync(out) != 0) return make_error("同步SQLite私有快照失败：" + platform::last_error_text());
    // Closed before the copy is opened as a database: closing any descriptor of a file drops the
    // process's POSIX locks on it, including those SQLite would hold.
    out_handle.close();

    // A side file that appeared during copying means the source came into use, so the copy may mix
    // old and new pages.
    MURVALE_TRY(check_sqlite_sidecars(source));
    if (options.after_copy) options.after_copy();
    auto again = open_shared_read(source);
    if (!again.ok()) return make_error("SQLite导入源文件已不可用，请重新选择：" + again.message());
    // FileHandle closes what it holds, so it gets a duplicate; locked_fd still belongs to the
    // caller.
    FileHandle locked_view(::dup(locked_fd));
    if (!locked_view) return make_error("SQLite导入源文件已不可用，请重新选择：" + platform::last_error_text());
    auto same = same_file_identity(locked_view, *again);
    if (!same.ok()) return same.error();
    if (!*same) return make_error("SQLite导入源文件身份已变化，请重新选择并审核");

    auto commands = store::read_backup_database(snapshot, kMaxImportCommands);
    if (!commands.ok()) return commands.error();
    // Asked once more after the read; commands already read are discarded if a side file has
    // turned up by now.
    MURVALE_TRY(check_sqlite_sidecars(source));
    return commands;
}

}  // namespace

// Succeeds only when none of the side files exists. The suffix follows the whole name, as in
// "backup.db-wal", and lstat also notices a link whose target is missing.
Status check_sqlite_sidecars(const std::filesystem::path& source) {
    for (const auto& c : kCompanions) {
        const std::string name = source.string() + std::string(c.suffix);
        struct stat st {};
        if (::lstat(name.c_str(), &st) == 0)
            return make_error("SQLite导入源包含 " + std::string(c.label) +
                              " 附属文件，不能将正在使用的数据库当作独立备份；请用原程序导出完整单文件SQLite备份");
        // Only these two codes mean that the file is absent. Any other, such as a denied search,
        // leaves the question open and so fails.
        if (errno != ENOENT && errno != ENOTDIR)
            return make_error("无法检查SQLite导入源 " + std::string(c.label) + " 附属文件：" + platform::last_error_text());
    }
    return {};
}

// Checks side files, size and free space before it creates anything, so those failures leave
// nothing to clean up. locked_fd must stay open throughout and is not closed here.
Result<std::vector<Command>> read_sqlite_backup_isolated(const std::filesystem::path& source, int locked_fd,
                                                         const SqliteImportOptions& options) {
    MURVALE_TRY(check_sqlite_sidecars(source));
    struct stat st {};
    if (::fstat(locked_fd, &st) != 0) return make_error(platform::last_error_text());
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > kMaxImportFileBytes) return make_error("SQLite备份超过64MiB导入上限");

    const std::filesystem::path root = temp_root(options);
    std::uint64_t free_bytes = 0;
    if (options.free_space) {
        auto f = options.free_space(root);
        if (!f.ok()) return f.error();
        free_bytes = f->free_bytes;
    } else {
        auto f = query_volume_free_space(root);
        if (!f.ok()) return f.error();
        free_bytes = f->free_bytes;
    }
    // The margin is on top of the copy itself, and free space exactly equal to the sum is enough.
    const std::uint64_t need = size + kSqliteTempMargin;
    if (free_bytes < need)
        return make_error("SQLite导入只读副本需要至少" + std::to_string(need) + "字节TEMP可用空间；请先释放空间");

    const std::uint64_t counter = g_folder_counter.fetch_add(1);
    // The name joins prefix, process id, clock and counter, so parallel imports, in this process
    // or another, get separate folders.
    const std::filesystem::path folder =
        root / (std::string(runtime::kImportCopiesPrefix) + std::to_string(::getpid()) + "-" +
                std::to_string(platform::unix_time_nanos()) + "-" + std::to_string(counter));
    if (auto made = platform::create_private_dir(folder, 0700); !made.ok())
        return make_error("无法创建导入只读隔离目录：" + made.message());
    // Held until it is removed: gone at exit when the program ends during the read.
    auto held = platform::HeldWorkFolder::hold(folder);
    if (!held) {
        (void)remove_folder(folder, options);
        return make_error("无法创建导入只读隔离目录：" + held.message());
    }

    // Removal runs whether or not the read worked, and held stays alive past it.
    auto commands = copy_and_read_snapshot(folder / "snapshot.sqlite", locked_fd, source, options);
    auto removed = remove_folder(folder, options);
    const std::string where = folder.string();
    // Success needs both steps. Commands that were read are withheld if the private copy could not
    // be deleted, and the message then names the folder so the user can find it.
    if (commands.ok() && removed.ok()) return commands;
    if (commands.ok()) return make_error("清理SQLite隔离预览副本失败，位置" + where + "：" + removed.message());
    if (removed.ok()) return commands.error();
    return make_error(commands.message() + "；SQLite临时副本清理失败，位置" + where + "：" + removed.message());
}

}  // namespace murvale::import
