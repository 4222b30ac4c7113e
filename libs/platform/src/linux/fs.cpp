#include "murvale/platform/fs.h"

#include "murvale/core/os_error.h"
#include "murvale/platform/file_gate.h"

#include "user_record.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <vector>

namespace murvale::platform {

// Same shape as the system texts elsewhere in the program: "message (os error N)".
std::string error_text(int err) { return os_error_text(err); }
std::string last_error_text() { return error_text(errno); }

namespace {

Error sys_error(int err) { return make_error(error_text(err)); }

Status write_fd_file(const fs::path& path, std::string_view bytes, int flags, bool& created) {
    created = false;
    const int fd = ::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return sys_error(errno);
    created = true;
    // The umask may have narrowed the mode; set it exactly.
    Status st = ::fchmod(fd, 0600) == 0 ? Status{} : sys_error(errno);
    if (st.ok()) st = write_all(fd, bytes);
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
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return sys_error(errno);
    Status st = ::fchmod(fd, 0600) == 0 ? Status{} : sys_error(errno);
    if (st.ok()) st = write_all(fd, bytes);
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

namespace {

// Sets the mode of the folder just made, through a descriptor so that a link put in its place
// is not followed.
Status set_dir_mode(const fs::path& path, mode_t mode) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return sys_error(errno);
    Status st = ::fchmod(fd, mode) == 0 ? Status{} : sys_error(errno);
    ::close(fd);
    return st;
}

constexpr std::string_view kNotOwnFolder = "文件夹不是当前用户自己的文件夹（或是一个链接），拒绝使用：";

// The rights as chmod writes them: 1777, 2775, 0770.
std::string octal_rights(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// What stands in a folder's place when it is no folder (and no link); empty otherwise.
std::string_view not_a_folder_prefix(mode_t mode) {
    if (S_ISREG(mode)) return kFileInFolderPlace;
    if (S_ISFIFO(mode)) return kPipeInFolderPlace;
    if (S_ISSOCK(mode)) return kSocketInFolderPlace;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return kDeviceInFolderPlace;
    return {};
}

// The owner's own private group (named as the owner, its primary group, nobody else listed in
// it): where the umask gives the group write rights by default, that gives no one else any.
bool is_owners_private_group(uid_t uid, gid_t gid) {
    const auto owner = detail::user_record(uid);
    const auto* record = std::get_if<detail::UserRecord>(&owner);
    if (!record || record->gid != gid) return false;
    const auto found = detail::group_record(gid);
    const auto* group = std::get_if<detail::GroupRecord>(&found);
    if (!group || group->name != record->name) return false;
    for (const std::string& member : group->members)
        if (member != record->name) return false;
    return true;
}

// Others may add, remove and rename entries of this folder.
bool others_may_swap_entries(const struct stat& st) {
    if (!S_ISDIR(st.st_mode) || (st.st_mode & S_ISVTX) != 0) return false;
    if ((st.st_mode & S_IWOTH) != 0) return true;
    return (st.st_mode & S_IWGRP) != 0 && !is_owners_private_group(st.st_uid, st.st_gid);
}

// Every folder above `path`, from `above` (its deepest existing one) up to /: first as written,
// which also holds the links on the way, then where the system says they are.
Status refuse_swappable_ancestors(const fs::path& path, const fs::path& above) {
    struct stat st {};
    for (fs::path p = above; !p.empty(); p = p.parent_path()) {
        if (::stat(p.c_str(), &st) == 0 && others_may_swap_entries(st))
            return make_error(folder_below_writable_refusal(path, p, st.st_mode));
        if (p == p.parent_path()) break;
    }
    char* real = ::realpath(above.empty() ? "." : above.c_str(), nullptr);
    if (!real) return {};  // what cannot be looked up is reported by the steps that need it
    const fs::path canonical(real);
    std::free(real);
    for (fs::path p = canonical; !p.empty(); p = p.parent_path()) {
        if (::lstat(p.c_str(), &st) == 0 && others_may_swap_entries(st))
            return make_error(folder_below_writable_refusal(path, p, st.st_mode));
        if (p == p.parent_path()) break;
    }
    return {};
}

}  // namespace

std::string folder_writable_by_others_refusal(const fs::path& path, unsigned mode) {
    return "文件夹可被其他用户写入（权限 " + octal_rights(static_cast<mode_t>(mode)) + "），拒绝使用：" + path.string() +
           "；请去掉组和其他用户的写权限（chmod go-w），或换一个只有当前用户能写入的文件夹";
}

std::string folder_below_writable_refusal(const fs::path& path, const fs::path& above, unsigned mode) {
    return "上级文件夹可被其他用户写入（权限 " + octal_rights(static_cast<mode_t>(mode)) + "）：" + above.string() +
           "，其他用户可以把其中的文件夹换成自己的，拒绝使用：" + path.string() +
           "；请去掉上级文件夹组和其他用户的写权限（chmod go-w）或给它加上粘滞位（chmod +t），或换一个位置";
}

Status create_private_dir(const fs::path& path, unsigned mode) {
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) return sys_error(errno);
    // The umask may have narrowed the mode; set exactly what was asked.
    return set_dir_mode(path, static_cast<mode_t>(mode));
}

Status ensure_private_dir(const fs::path& path_in) {
    // Never folded as text: ".." after a link is where the system says it is.
    fs::path path = path_in;
    if (!path.empty() && path.filename().empty() && path.has_relative_path()) path = path.parent_path();
    if (path.empty()) return sys_error(ENOENT);
    // The missing folders, from the innermost out.
    std::vector<fs::path> missing;
    struct stat st {};
    for (fs::path p = path; !p.empty(); p = p.parent_path()) {
        if (::lstat(p.c_str(), &st) == 0) break;
        if (errno != ENOENT) return sys_error(errno);
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    // Nothing is made below a folder that others could swap for their own.
    MURVALE_TRY(refuse_swappable_ancestors(path, missing.empty() ? path.parent_path() : missing.back().parent_path()));
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;  // made by someone else meanwhile: checked below if it is ours
            return sys_error(errno);
        }
        MURVALE_TRY(set_dir_mode(*it, 0700));
    }
    if (::lstat(path.c_str(), &st) != 0) return sys_error(errno);
    if (const std::string_view what = not_a_folder_prefix(st.st_mode); !what.empty())
        return make_error(std::string(what) + path.string());
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return make_error(std::string(kNotOwnFolder) + path.string());
    // A folder that was there keeps its rights; one that others may write into is not ours alone.
    if (write_exposure(st.st_uid, st.st_mode, false) == WriteExposure::others_write)
        return make_error(folder_writable_by_others_refusal(path, st.st_mode));
    return {};
}

Status tighten_private_file(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Status{} : sys_error(errno);
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) == 0) return {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return sys_error(errno);
    Status result = ::fchmod(fd, st.st_mode & 0700) == 0 ? Status{} : sys_error(errno);
    ::close(fd);
    return result;
}

Result<std::string> read_file(const fs::path& path, std::uint64_t max_bytes, Links links) {
    // Through the gate: whatever the path names, the library's own files are never opened here.
    return read_outside_file(path, OutsideOpen{max_bytes, links, kGateTooLarge});
}

WriteExposure write_exposure(unsigned owner_uid, unsigned mode, bool root_trusted) {
    if (owner_uid != ::geteuid() && !(root_trusted && owner_uid == 0)) return WriteExposure::other_owner;
    if ((mode & 022) != 0) return WriteExposure::others_write;
    return WriteExposure::none;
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
