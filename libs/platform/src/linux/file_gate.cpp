/*
 * Checks reads and writes at paths outside the library so that they cannot touch its database
 * files or data folder. An open library is registered for as long as its token lives, and files
 * are compared by device and inode rather than by path. Reads probe the path with O_PATH, check
 * what was found and then reopen that same file through /proc. Saves go through open_save_target,
 * which holds the checked folder open, and CheckedSaveTarget::replace_with, which writes a
 * temporary file there and renames it into place.
 */
#include "murvale/platform/file_gate.h"
#include "murvale/platform/local_directory.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace murvale::platform {

namespace {

// Both numbers are needed, since inode numbers repeat between file systems. Together they match a
// file through any link or spelling of its path.
struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const Identity&) const = default;
};

Identity identity_of(const struct stat& st) { return Identity{st.st_dev, st.st_ino}; }

struct Registration {
    fs::path db;
    fs::path folder;
    std::optional<Identity> db_identity;  // the file SQLite holds open, even once renamed
};

// A static inside a function is built on first use, so a call during start-up finds it ready.
// Access to registry() must hold this mutex.
std::mutex& registry_mutex() {
    static std::mutex m;
    return m;
}
std::vector<std::shared_ptr<Registration>>& registry() {
    static std::vector<std::shared_ptr<Registration>> r;
    return r;
}

fs::path absolute_of(const fs::path& p) {
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    // Falls back to the given text when the current folder cannot be read. Normalising works on
    // the text alone, so the file need not exist yet.
    return (ec ? p : abs).lexically_normal();
}

std::shared_ptr<void> register_entry(std::shared_ptr<Registration> entry) {
    {
        std::lock_guard lock(registry_mutex());
        registry().push_back(entry);
    }
    // Taken before the move below, which leaves `entry` empty.
    Registration* raw = entry.get();
    // The token holds the entry; dropping the last copy takes it out again.
    return std::shared_ptr<void>(raw, [keep = std::move(entry)](void*) mutable {
        // Dropping the last token takes the registry mutex, so it must not happen while the same
        // thread holds it. Entries are compared by pointer: a database registered twice stays
        // protected until both tokens are gone.
        std::lock_guard lock(registry_mutex());
        auto& all = registry();
        std::erase(all, keep);
    });
}

// The copied pointers keep the entries alive after the lock is released, even if a token is
// dropped meanwhile.
std::vector<std::shared_ptr<Registration>> snapshot() {
    std::lock_guard lock(registry_mutex());
    return registry();
}

// Looked up by name each time, outside the lock: SQLite makes -wal and -shm after the library
// opens, and a stat of a slow file system must not hold up other threads.
std::vector<Identity> protected_identities() {
    std::vector<Identity> out;
    for (const auto& r : snapshot()) {
        // If the database is renamed and another file takes its name, both are protected: the old
        // one by this stored identity, the new one by the lookup below.
        if (r->db_identity) out.push_back(*r->db_identity);
        // Added to the whole file name: /d/lib.db gives /d/lib.db-wal. Names that do not exist are
        // skipped.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            fs::path side = r->db;
            side += suffix;
            struct stat st {};
            if (::stat(side.c_str(), &st) == 0) out.push_back(identity_of(st));
        }
    }
    return out;
}

bool is_protected(const Identity& id) {
    for (const Identity& p : protected_identities())
        if (p == id) return true;
    return false;
}

Error sys_error(int err) { return make_error(error_text(err)); }

// Gives the caller a code to branch on through `why`, which may be null, and the sentence to show
// in the returned error.
Error refuse(GateRefusal* why, GateCode code, std::string sentence, int err = 0) {
    if (why) *why = GateRefusal{code, err};
    return make_error(std::move(sentence));
}
Error sys_refusal(GateRefusal* why, int err) { return refuse(why, GateCode::system, error_text(err), err); }

// Owns one descriptor, with -1 for none. release hands it over unclosed, while reset closes the
// old one first and so must not be given the descriptor already held.
struct FdCloser {
    int fd = -1;
    FdCloser() = default;
    explicit FdCloser(int f) : fd(f) {}
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
    void reset(int f) {
        if (fd >= 0) ::close(fd);
        fd = f;
    }
};

std::vector<Identity> data_folder_identities() {
    std::vector<Identity> out;
    for (const auto& r : snapshot()) {
        struct stat st {};
        // Looked up afresh on each call; a folder that cannot be found is left out.
        if (::stat(r->folder.c_str(), &st) == 0) out.push_back(identity_of(st));
    }
    return out;
}

// Whether the open folder `dir`, or one above it, is a registered data folder. Walked by
// descriptor ("..", as the kernel sees it), so no link or ".." in the text can lead elsewhere.
Result<bool> within_data_folder(int dir, const std::vector<Identity>& folders) {
    if (folders.empty()) return false;
    // Holds the level reached so far. The caller's `dir` is never put in it, so it stays open for
    // the caller.
    FdCloser owned;
    int cur = dir;
    for (int depth = 0; depth < 4096; ++depth) {
        struct stat st {};
        if (::fstat(cur, &st) != 0) return sys_error(errno);
        // With data folder /home/u/lib and `dir` at /home/u/lib/x, x does not match, its parent
        // lib does, and the answer is true.
        if (std::find(folders.begin(), folders.end(), identity_of(st)) != folders.end()) return true;
        const int up = ::openat(cur, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (up < 0) return sys_error(errno);
        FdCloser parent(up);
        struct stat above {};
        if (::fstat(up, &above) != 0) return sys_error(errno);
        // At the root ".." leads back to the root, so equal identities mean there is nothing
        // further up.
        if (identity_of(above) == identity_of(st)) return false;  // the root
        owned.reset(parent.release());
        cur = owned.fd;
    }
    // Giving up is an error and not false, so a folder whose parents could not all be checked is
    // not taken as outside.
    return sys_error(ELOOP);
}

Result<std::string> read_link_at(int dir, const std::string& name) {
    std::string buf(4096, '\0');
    const ssize_t n = ::readlinkat(dir, name.c_str(), buf.data(), buf.size());
    if (n < 0) return sys_error(errno);
    // readlinkat cuts a long target short without an error, so a full buffer is treated as one
    // that may have been cut.
    if (static_cast<std::size_t>(n) >= buf.size()) return sys_error(ENAMETOOLONG);
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

std::mutex& proc_root_mutex() {
    static std::mutex m;
    return m;
}
std::string& proc_root_text() {
    static std::string root = "/proc";
    return root;
}
// Returns a copy, so the caller can use the text after the lock is released.
std::string proc_root() {
    std::lock_guard lock(proc_root_mutex());
    return proc_root_text();
}

// A reopen that finds no /proc at all is not the file's fault: say what is missing.
Error reopen_error(GateRefusal* why, int err, const std::string& root) {
    struct stat st {};
    if (err == ENOENT && ::stat((root + "/self").c_str(), &st) != 0)
        return refuse(why, GateCode::system, std::string(kProcNotMounted), err);
    return sys_refusal(why, err);
}

}  // namespace

// Applies to the whole process; an empty path restores /proc.
void set_proc_root_for_testing(const fs::path& root) {
    std::lock_guard lock(proc_root_mutex());
    proc_root_text() = root.empty() ? std::string("/proc") : root.string();
}

// Protection lasts as long as the returned object's token, so the caller must keep it while the
// library is open.
ProtectedFiles protect_library_files(const fs::path& db_path) {
    auto entry = std::make_shared<Registration>();
    entry->db = absolute_of(db_path);
    entry->folder = entry->db.parent_path();
    struct stat st {};
    // A database not created yet gets no stored identity; the lookup by name in
    // protected_identities covers it once it exists.
    if (::stat(entry->db.c_str(), &st) == 0) entry->db_identity = identity_of(st);
    ProtectedFiles out;
    out.token_ = register_entry(std::move(entry));
    return out;
}

bool names_protected_file(const fs::path& path) {
    struct stat st {};
    // stat follows links, so a symbolic or hard link to the database counts as well. A path that
    // cannot be looked up gives false.
    if (::stat(path.c_str(), &st) != 0) return false;
    return is_protected(identity_of(st));
}

OutsideFile& OutsideFile::operator=(OutsideFile&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        size_ = o.size_;
        o.fd_ = -1;
    }
    return *this;
}

OutsideFile::~OutsideFile() {
    if (fd_ >= 0) ::close(fd_);
}

// From here on the caller must close the descriptor; the destructor sees -1 and does nothing.
int OutsideFile::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

Result<OutsideFile> open_outside_file(const fs::path& path, const OutsideOpen& how, GateRefusal* why) {
    if (why) *why = GateRefusal{};
    // O_PATH opens no file for reading: its descriptor can be closed without touching any lock.
    const int probe = ::open(path.c_str(), O_PATH | O_CLOEXEC | (how.links == Links::refuse ? O_NOFOLLOW : 0));
    if (probe < 0) return sys_refusal(why, errno);
    FdCloser closer(probe);
    struct stat st {};
    if (::fstat(probe, &st) != 0) return sys_refusal(why, errno);
    // With Links::refuse a link is opened as itself and refused here.
    if (!S_ISREG(st.st_mode))
        return refuse(why, GateCode::not_regular_file, std::string(kNotRegularFilePrefix) + path.string());
    // Must be settled before the open for reading below. POSIX record locks belong to the process,
    // and closing any ordinary descriptor of the database would drop the locks SQLite holds on it.
    if (is_protected(identity_of(st)))
        return refuse(why, GateCode::own_library_file, std::string(kOwnLibraryFileRefusal) + path.string());
    // A file of exactly max_bytes passes. read_all_capped counts again, since the file can grow
    // after this check.
    if (static_cast<std::uint64_t>(st.st_size) > how.max_bytes)
        return refuse(why, GateCode::too_large, std::string(how.too_large));
    const std::string root = proc_root();
    // With probe 7 this is /proc/self/fd/7, which leads to the probed file itself even if the path
    // has come to name another one.
    const std::string reopen = root + "/self/fd/" + std::to_string(probe);
    // O_NONBLOCK: no wait on a mandatory lock or a lease.
    const int fd = ::open(reopen.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return reopen_error(why, errno, root);
    OutsideFile file(fd, static_cast<std::uint64_t>(st.st_size));
    struct stat again {};
    if (::fstat(fd, &again) != 0) return sys_refusal(why, errno);
    if (identity_of(again) != identity_of(st))
        return refuse(why, GateCode::replaced, "文件在读取前被替换，请重新选择：" + path.string());
    return file;
}

// The caller owns the descriptor and must close it. A link in last place fails to open, while
// links earlier in the path are followed.
Result<int> open_outside_folder(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return sys_error(errno);
    return fd;
}

Result<std::string> read_all_capped(int fd, std::uint64_t max_bytes, std::string_view too_large, GateRefusal* why) {
    if (why) *why = GateRefusal{};
    std::string out;
    struct stat st {};
    // The size is a hint for reserving memory, capped so that a huge file cannot claim more than
    // the limit. The loop below does the real counting.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), max_bytes)));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return sys_refusal(why, errno);
        }
        if (n == 0) break;
        // With a limit of 100 and 90 bytes read, 10 more pass and 11 are refused. The inner min
        // keeps the unsigned subtraction from wrapping below zero.
        if (static_cast<std::uint64_t>(n) > max_bytes - std::min<std::uint64_t>(out.size(), max_bytes))
            return refuse(why, GateCode::too_large, std::string(too_large));
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

Result<std::string> read_outside_file(const fs::path& path, const OutsideOpen& how, GateRefusal* why) {
    auto file = open_outside_file(path, how, why);
    if (!file.ok()) return file.error();
    return read_all_capped(file->fd(), how.max_bytes, how.too_large, why);
}

// On success the result owns the open folder, so a later write lands in the folder that was
// checked even if the path is changed to lead elsewhere. `exists` tells whether a file would be
// replaced.
Result<CheckedSaveTarget> open_save_target(const fs::path& path) {
    const std::string shown = path.string();
    const std::string not_a_file = "保存位置不是普通文件，拒绝写入：" + shown;
    const std::string name = path.filename().string();
    // A path that ends in a slash has an empty file name and is refused here too.
    if (name.empty() || name == "." || name == "..") return make_error(not_a_file);
    const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // Opened once; the kernel resolves every link and ".." in it, as any write through the text
    // would. Everything after acts relative to this descriptor.
    const int dir = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return sys_error(errno);
    FdCloser folder(dir);
    // The kernel's files answer to no question of replacing them: refused as their listing is.
    struct statfs where {};
    if (::fstatfs(dir, &where) != 0) return sys_error(errno);
    if (is_kernel_file_system(static_cast<unsigned long>(where.f_type)))
        return make_error(std::string(kDirNotLocalFixed) + "：" + shown);
    // Taken once, so the folder and the link hops below are held against the same list.
    const std::vector<Identity> data_folders = data_folder_identities();
    auto inside = within_data_folder(dir, data_folders);
    if (!inside.ok()) return inside.error();
    if (*inside) return make_error(std::string(kDataFolderSaveRefusal) + shown);

    struct stat lst {};
    if (::fstatat(dir, name.c_str(), &lst, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return sys_error(errno);
        return CheckedSaveTarget(folder.release(), name, shown, false);
    }
    // A link in the file's place is replaced, never written through; still, one that points into
    // the data folder (or at the library) is refused, as the user would be writing there.
    if (S_ISLNK(lst.st_mode)) {
        // A duplicate, because reset closes the folder of each hop while `folder` must stay open
        // for the rename.
        FdCloser link_dir(::dup(dir));
        if (link_dir.fd < 0) return sys_error(errno);
        std::string link_name = name;
        // Follows the chain one hop at a time, so that a middle link is checked as well as the
        // end. If /out/a points to ../x/b and b points to /data/c, the first hop opens /out/../x
        // and the second opens /data, which is refused if it is a data folder.
        for (int depth = 0; depth < 40; ++depth) {
            auto to = read_link_at(link_dir.fd, link_name);
            if (!to.ok()) return to.error();
            const fs::path target(*to);
            const fs::path target_parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
            // Relative targets start from the folder of the current link; for an absolute one
            // openat ignores the descriptor.
            const int next = ::openat(link_dir.fd, target_parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (next < 0) {
                if (errno == ENOENT) break;  // it points nowhere: nothing there can be reached
                return sys_error(errno);
            }
            link_dir.reset(next);
            auto in = within_data_folder(next, data_folders);
            if (!in.ok()) return in.error();
            if (*in) return make_error(std::string(kDataFolderSaveRefusal) + shown);
            link_name = target.filename().string();
            struct stat hop {};
            // The chain ends when the target is missing or is not a link itself; its folder has
            // been checked by then.
            if (link_name.empty() || ::fstatat(next, link_name.c_str(), &hop, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISLNK(hop.st_mode))
                break;
        }
    }
    struct stat st {};
    // Flags of 0 follow the link this time, so a link to a protected file is caught even when its
    // folder is not a data folder.
    if (::fstatat(dir, name.c_str(), &st, 0) != 0) {
        if (errno == ENOENT) return CheckedSaveTarget(folder.release(), name, shown, false);  // a dangling link
        return sys_error(errno);
    }
    if (is_protected(identity_of(st))) return make_error(std::string(kOwnLibraryFileRefusal) + shown);
    if (!S_ISREG(st.st_mode)) return make_error(not_a_file);
    return CheckedSaveTarget(folder.release(), name, shown, true);
}

Result<SaveTarget> check_save_target(const fs::path& path) {
    auto target = open_save_target(path);
    if (!target.ok()) return target.error();
    // The folder is closed on return, so the answer holds just for the moment of the check and
    // pins nothing for a later write.
    return SaveTarget{target->exists()};
}

// The moved-from object keeps -1: its destructor closes nothing and its replace_with returns
// EBADF.
CheckedSaveTarget::CheckedSaveTarget(CheckedSaveTarget&& o) noexcept
    : folder_(std::exchange(o.folder_, -1)), name_(std::move(o.name_)), shown_(std::move(o.shown_)), exists_(o.exists_) {}

CheckedSaveTarget& CheckedSaveTarget::operator=(CheckedSaveTarget&& o) noexcept {
    if (this != &o) {
        if (folder_ >= 0) ::close(folder_);
        folder_ = std::exchange(o.folder_, -1);
        name_ = std::move(o.name_);
        shown_ = std::move(o.shown_);
        exists_ = o.exists_;
    }
    return *this;
}

CheckedSaveTarget::~CheckedSaveTarget() {
    if (folder_ >= 0) ::close(folder_);
}

// The new bytes go to a temporary file first and the rename swaps it in as one step, so a reader
// opening the name gets the old content or the new, never a part. An existing link at the name is
// itself replaced.
Status CheckedSaveTarget::replace_with(std::string_view bytes) const {
    if (folder_ < 0) return sys_error(EBADF);
    // A fresh temporary name beside the target, so the rename stays on one file system.
    std::random_device rd;
    std::string temp;
    int fd = -1;
    // Another name is tried just when the last one was taken; any other error ends the attempts at
    // once.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temp = "." + name_ + "." + std::to_string(rd()) + ".tmp";
        fd = ::openat(folder_, temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return sys_error(errno);
    // The umask may have narrowed the mode; set it exactly.
    Status st = ::fchmod(fd, 0600) == 0 ? Status{} : sys_error(errno);
    if (st.ok()) st = write_all(fd, bytes);
    // Comes before the rename, or a power loss could leave the final name on a file whose contents
    // never reached the disk.
    if (st.ok() && ::fsync(fd) != 0) st = sys_error(errno);
    // Closed whatever happened before, but an earlier error is kept as the one to report.
    if (::close(fd) != 0 && st.ok()) st = sys_error(errno);
    if (st.ok() && ::renameat(folder_, temp.c_str(), folder_, name_.c_str()) != 0) st = sys_error(errno);
    // Covers every failure up to the rename itself: the temporary file is removed and the old
    // target is still in place.
    if (!st.ok()) {
        ::unlinkat(folder_, temp.c_str(), 0);
        return st;
    }
    // folder_ was opened with O_PATH, which fsync does not accept, so the same folder is opened
    // again for reading.
    const int sync_dir = ::openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (sync_dir < 0) return sys_error(errno);
    // By now the new file is in place, so an error here means the rename may not survive a power
    // loss, not that the old content remains. EINVAL is passed over, as some file systems cannot
    // sync a folder.
    if (::fsync(sync_dir) != 0 && errno != EINVAL) st = sys_error(errno);
    ::close(sync_dir);
    return st;
}

}  // namespace murvale::platform
