#include "murvale/platform/fs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace murvale::platform {

// Same shape as the system texts elsewhere in the program: "message (os error N)".
std::string error_text(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }
std::string last_error_text() { return error_text(errno); }

namespace {

Error sys_error(int err) { return make_error(error_text(err)); }

Status write_fd_file(const fs::path& path, std::string_view bytes, int flags, bool& created) {
    created = false;
    const int fd = ::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return sys_error(errno);
    created = true;
    Status st = write_all(fd, bytes);
    if (st.ok() && ::fsync(fd) != 0) st = sys_error(errno);
    if (::close(fd) != 0 && st.ok()) st = sys_error(errno);
    return st;
}

fs::path parent_or_dot(const fs::path& p) {
    fs::path parent = p.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return sys_error(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Status deny_writers(int fd) {
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) return sys_error(errno);
    return {};
}

Status fsync_path(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return sys_error(errno);
    Status st;
    if (::fsync(fd) != 0 && errno != EINVAL) st = sys_error(errno);
    ::close(fd);
    return st;
}

Status fsync_parent(const fs::path& path) { return fsync_path(parent_or_dot(path)); }

Status replace_file_atomically(const fs::path& temp, const fs::path& target, std::string_view bytes) {
    bool created = false;
    Status st = write_fd_file(temp, bytes, O_CREAT | O_EXCL, created);
    if (!st.ok()) {
        // Never remove a file this call did not create.
        if (created) ::unlink(temp.c_str());
        return st;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return sys_error(err);
    }
    return fsync_parent(target);
}

Status write_new_file(const fs::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return sys_error(errno);
    Status st = write_all(fd, bytes);
    if (st.ok() && ::fsync(fd) != 0) st = sys_error(errno);
    if (::close(fd) != 0 && st.ok()) st = sys_error(errno);
    if (!st.ok()) {
        ::unlink(path.c_str());
        return st;
    }
    return fsync_parent(path);
}

Status rename_no_replace(const fs::path& from, const fs::path& to) {
#ifdef SYS_renameat2
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 1u /* RENAME_NOREPLACE */) != 0) {
        const int err = errno;
        if (err != EINVAL && err != ENOSYS) return sys_error(err);
        // File systems without RENAME_NOREPLACE: a hard link refuses an existing name too (files only).
        if (::link(from.c_str(), to.c_str()) != 0) return sys_error(errno);
        if (::unlink(from.c_str()) != 0) return sys_error(errno);
    }
#else
    if (::link(from.c_str(), to.c_str()) != 0) return sys_error(errno);
    if (::unlink(from.c_str()) != 0) return sys_error(errno);
#endif
    MURVALE_TRY(fsync_parent(to));
    if (parent_or_dot(from) != parent_or_dot(to)) MURVALE_TRY(fsync_parent(from));
    return {};
}

Status rename_replace(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return sys_error(errno);
    MURVALE_TRY(fsync_parent(to));
    if (parent_or_dot(from) != parent_or_dot(to)) MURVALE_TRY(fsync_parent(from));
    return {};
}

Status create_private_dir(const fs::path& path, unsigned mode) {
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) return sys_error(errno);
    // The umask may have narrowed the mode; never widen it beyond what was asked.
    ::chmod(path.c_str(), static_cast<mode_t>(mode));
    return {};
}

Result<std::string> read_file(const fs::path& path, std::uint64_t max_bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return sys_error(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return sys_error(err);
    }
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
        ::close(fd);
        return make_error("文件超过大小上限");
    }
    std::string out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return sys_error(err);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        if (out.size() > max_bytes) {
            ::close(fd);
            return make_error("文件超过大小上限");
        }
    }
    ::close(fd);
    return out;
}

Result<PathState> path_state(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return PathState::missing;
        return sys_error(errno);
    }
    if (S_ISREG(st.st_mode)) return PathState::file;
    if (S_ISDIR(st.st_mode)) return PathState::directory;
    return PathState::other;
}

}  // namespace murvale::platform
