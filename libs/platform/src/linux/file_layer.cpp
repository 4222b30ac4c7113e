/*
 * Implements the platform's file operations on Linux system calls, turning each errno into an
 * Error that carries the system's text. Absence is mostly an ordinary answer here: lookups, opens
 * for reading and removals report it as an empty or false result, while other failures come back
 * as errors. The reader and writer objects own the descriptor they are given and close it on
 * destruction. Renaming and creating do not sync the folder, so a caller who needs the new name to
 * survive a crash calls sync_dir afterwards. Volume questions first climb to an existing path, so
 * they also work for one not yet made.
 */
#include "murvale/platform/file_layer.h"

#include "murvale/platform/fs.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace murvale::platform {

namespace {

// Takes the code as a value so that a caller can save errno before a cleanup call overwrites it.
Error sys_error(int err) { return make_error(error_text(err)); }

// ENOTDIR counts too: when /a is a plain file, /a/b cannot exist.
bool is_not_found(int err) { return err == ENOENT || err == ENOTDIR; }

EntryInfo info_of(const struct stat& st) {
    EntryInfo info;
    // The link case can only arise from lstat, since stat has already followed the link.
    if (S_ISLNK(st.st_mode)) info.kind = EntryKind::link;
    else if (S_ISDIR(st.st_mode)) info.kind = EntryKind::directory;
    else if (S_ISREG(st.st_mode)) info.kind = EntryKind::file;
    else info.kind = EntryKind::other;
    info.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    // An inode number is unique only within its device, so both parts are needed to tell files
    // apart.
    info.identity = FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return info;
}

class SystemReadFile final : public ReadFile {
public:
    explicit SystemReadFile(int fd) : fd_(fd) {}
    ~SystemReadFile() override { ::close(fd_); }

    // Returns 0 at the end of the file and may return fewer bytes than asked, so callers loop
    // until 0.
    Result<std::size_t> read(char* buffer, std::size_t size) override {
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, size);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) return sys_error(errno);
        }
    }
    Result<std::uint64_t> size() override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return sys_error(errno);
        return st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    }
    Result<FileIdentity> identity() override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return sys_error(errno);
        return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    }

private:
    int fd_;
};

class SystemWriteFile final : public WriteFile {
public:
    explicit SystemWriteFile(int fd) : fd_(fd) {}
    // An error from this close is lost; callers who need to know about it call close() themselves
    // first.
    ~SystemWriteFile() override {
        if (fd_ >= 0) ::close(fd_);
    }

    Status write(std::string_view bytes) override {
        if (fd_ < 0) return sys_error(EBADF);
        // The kernel may take only part of the bytes: if it accepts 4 of 10, the next round offers
        // the remaining 6. An error can therefore come after some bytes were already written.
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return sys_error(errno);
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return {};
    }
    Status sync() override {
        if (fd_ < 0) return sys_error(EBADF);
        if (::fsync(fd_) != 0) return sys_error(errno);
        return {};
    }
    Status close() override {
        if (fd_ < 0) return {};
        const int fd = fd_;
        // Cleared before closing, so that neither a second close() nor the destructor can close a
        // number that has since been reused for another file.
        fd_ = -1;
        // On Linux the descriptor is released even when close reports EINTR, so that is not a
        // failure and must not be retried.
        if (::close(fd) != 0 && errno != EINTR) return sys_error(errno);
        return {};
    }

private:
    int fd_;
};

// The nearest folder of `path` that exists, for questions about a volume.
Result<fs::path> nearest_existing(const fs::path& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    if (ec) return sys_error(ec.value());
    // Climbs one level per round: for /data/a/b with only /data present, it returns /data in the
    // third round. A dangling link counts as missing because stat follows it. The climb ends at
    // the root, which has no relative part left.
    for (;;) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) return p;
        if (!is_not_found(errno)) return sys_error(errno);
        if (!p.has_relative_path()) return sys_error(ENOENT);
        p = p.parent_path();
    }
}

class SystemFileLayer final : public FileLayer {
public:
    // Describes the name itself, so a link is reported as a link; a missing name gives a default
    // EntryInfo, not an error.
    Result<EntryInfo> entry(const fs::path& path) override {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (is_not_found(errno)) return EntryInfo{};
            return sys_error(errno);
        }
        return info_of(st);
    }

    // Follows links, so a link whose target is gone looks the same as a missing name.
    Result<EntryInfo> target(const fs::path& path) override {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            if (is_not_found(errno)) return EntryInfo{};
            return sys_error(errno);
        }
        return info_of(st);
    }

    Result<std::unique_ptr<ReadFile>> open_read(const fs::path& path, ReadShare share) override {
        // O_NONBLOCK: a pipe put in a file's place must not make the open wait for a writer.
        int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
        // With deny_write a link as the last component fails the open with an error instead of
        // being followed.
        if (share == ReadShare::deny_write) flags |= O_NOFOLLOW;
        const int fd = ::open(path.c_str(), flags);
        if (fd < 0) {
            // A null pointer inside a successful result means the file is absent; callers must
            // check for both.
            if (is_not_found(errno)) return std::unique_ptr<ReadFile>();
            return sys_error(errno);
        }
        // The object owns the descriptor before the lock is tried, so a failed lock still closes
        // it.
        auto file = std::make_unique<SystemReadFile>(fd);
        if (share == ReadShare::deny_write) {
            MURVALE_TRY(deny_writers(fd));
        }
        return std::unique_ptr<ReadFile>(std::move(file));
    }

    Result<std::unique_ptr<WriteFile>> create_new(const fs::path& path) override {
        // O_EXCL makes an existing name an error, even if that name is a dangling link.
        const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0) return sys_error(errno);
        return std::unique_ptr<WriteFile>(std::make_unique<SystemWriteFile>(fd));
    }

    Result<bool> remove_file(const fs::path& path) override {
        if (::unlink(path.c_str()) != 0) {
            if (is_not_found(errno)) return false;
            return sys_error(errno);
        }
        return true;
    }

    // Succeeds only on an empty folder; one with entries in it gives an error.
    Result<bool> remove_dir(const fs::path& path) override {
        if (::rmdir(path.c_str()) != 0) {
            if (is_not_found(errno)) return false;
            return sys_error(errno);
        }
        return true;
    }

    Status rename_no_replace(const fs::path& from, const fs::path& to) override {
        if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 1u /* RENAME_NOREPLACE */) == 0)
            return {};
        const int err = errno;
        if (err != EINVAL && err != ENOSYS) return sys_error(err);
        // File systems without RENAME_NOREPLACE: a hard link refuses an existing name too (files only).
        if (::link(from.c_str(), to.c_str()) != 0) return sys_error(errno);
        // Until this succeeds both names refer to the same file, and if it fails both remain.
        if (::unlink(from.c_str()) != 0) return sys_error(errno);
        return {};
    }

    Status rename_replace(const fs::path& from, const fs::path& to) override {
        if (::rename(from.c_str(), to.c_str()) != 0) return sys_error(errno);
        return {};
    }

    Status make_dir(const fs::path& path, unsigned mode) override {
        // An existing name is an error. Failures after this point leave the new folder in place.
        if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) return sys_error(errno);
        // The umask may have narrowed the mode; set it exactly, on the folder just made (no link).
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return sys_error(errno);
        // For example, mode 0770 under umask 022 is created as 0750, and this restores 0770.
        const int rc = ::fchmod(fd, static_cast<mode_t>(mode));
        const int err = errno;
        ::close(fd);
        if (rc != 0) return sys_error(err);
        return {};
    }

    Status sync_dir(const fs::path& path) override {
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return sys_error(errno);
        Status st;
        // EINVAL means the file system cannot sync a folder, which is accepted as success.
        if (::fsync(fd) != 0 && errno != EINVAL) st = sys_error(errno);
        ::close(fd);
        return st;
    }

    Result<std::vector<std::string>> list_dir(const fs::path& path) override {
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return sys_error(errno);
        // On success the stream owns the descriptor and closedir closes it; only the failure
        // branch closes it directly.
        DIR* dir = ::fdopendir(fd);
        if (dir == nullptr) {
            const int err = errno;
            ::close(fd);
            return sys_error(err);
        }
        std::vector<std::string> names;
        for (;;) {
            // readdir returns null both at the end and on failure, so errno is cleared first to
            // tell them apart.
            errno = 0;
            const dirent* e = ::readdir(dir);
            if (e == nullptr) break;
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        const int err = errno;
        ::closedir(dir);
        if (err != 0) return sys_error(err);
        return names;
    }

    Result<fs::path> volume_root(const fs::path& path) override {
        auto base = nearest_existing(path);
        if (!base.ok()) return base.error();
        char resolved[PATH_MAX];
        // Links are resolved first, because otherwise the parent in the text could lie on a
        // different volume from the real one.
        if (::realpath(base->c_str(), resolved) == nullptr) return sys_error(errno);
        fs::path cur = resolved;
        struct stat st {};
        if (::stat(cur.c_str(), &st) != 0) return sys_error(errno);
        const dev_t dev = st.st_dev;
        // Climbs while the parent is on the same device: with a volume mounted at /mnt/usb,
        // /mnt/usb/x/y ends at /mnt/usb, because /mnt has another device number.
        while (cur.has_relative_path()) {
            const fs::path parent = cur.parent_path();
            struct stat pst {};
            if (::stat(parent.c_str(), &pst) != 0) return sys_error(errno);
            if (pst.st_dev != dev) break;
            cur = parent;
        }
        return cur;
    }

    Result<std::uint64_t> free_bytes(const fs::path& path) override {
        auto base = nearest_existing(path);
        if (!base.ok()) return base.error();
        struct statvfs vfs {};
        if (::statvfs(base->c_str(), &vfs) != 0) return sys_error(errno);
        std::uint64_t bytes = 0;
        // f_bavail counts blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
        // 4096 give 4096000 bytes. A product beyond 64 bits becomes the maximum instead of
        // wrapping to a small number.
        if (__builtin_mul_overflow(static_cast<std::uint64_t>(vfs.f_bavail), static_cast<std::uint64_t>(vfs.f_frsize),
                                   &bytes))
            bytes = std::numeric_limits<std::uint64_t>::max();
        return bytes;
    }
};

}  // namespace

FileLayer& system_file_layer() {
    // Built on first use, once even if threads race; the layer has no fields, so callers share no
    // state through it.
    static SystemFileLayer layer;
    return layer;
}

// Compares text only and resolves no links, so it suits roots that volume_root has already
// resolved.
bool same_volume_root(const fs::path& a, const fs::path& b) { return a.lexically_normal() == b.lexically_normal(); }

std::uint64_t current_process_id() { return static_cast<std::uint64_t>(::getpid()); }

}  // namespace murvale::platform
