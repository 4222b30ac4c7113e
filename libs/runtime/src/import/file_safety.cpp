#include "file_safety.h"

#include "murvale/platform/file_gate.h"
#include "murvale/platform/fs.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace murvale::import {

FileHandle& FileHandle::operator=(FileHandle&& o) noexcept {
    if (this != &o) {
        close();
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

void FileHandle::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Result<FileHandle> open_shared_read(const std::filesystem::path& path) {
    // The gate refuses the open library's files unopened, and anything but a regular file.
    auto file = platform::open_outside_file(path);
    if (!file.ok()) return file.error();
    return FileHandle(file->release());
}

namespace {

struct Identity {
    dev_t dev;
    ino_t ino;
};

Result<Identity> identity_of(const FileHandle& h) {
    struct stat st {};
    if (::fstat(h.fd(), &st) != 0) return make_error("无法读取数据库文件身份，拒绝恢复：" + platform::last_error_text());
    return Identity{st.st_dev, st.st_ino};
}

}  // namespace

Result<bool> same_file_identity(const FileHandle& a, const FileHandle& b) {
    auto ia = identity_of(a);
    if (!ia.ok()) return ia.error();
    auto ib = identity_of(b);
    if (!ib.ok()) return ib.error();
    return ia->dev == ib->dev && ia->ino == ib->ino;
}

Result<bool> is_same_file_as_path(const FileHandle& handle, const std::filesystem::path& path) {
    // Looked up, never opened: closing a descriptor of the open library would drop its locks.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return false;
        return make_error("读取当前数据库文件身份失败，拒绝恢复：" + platform::last_error_text());
    }
    auto own = identity_of(handle);
    if (!own.ok()) return own.error();
    return own->dev == st.st_dev && own->ino == st.st_ino;
}

Result<bool> names_same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat sa {};
    struct stat sb {};
    // A path that cannot be looked at cannot be opened either: the open reports why.
    if (::stat(a.c_str(), &sa) != 0) return false;
    if (::stat(b.c_str(), &sb) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return false;
        return make_error("读取当前数据库文件身份失败，拒绝恢复：" + platform::last_error_text());
    }
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

Result<FileHandle> open_deny_write(const std::filesystem::path& path) {
    const std::string prefix = "无法锁定恢复候选文件以确保只读内容不被替换：";
    // Links::refuse: a link swapped in after the caller's check is not followed.
    auto file = platform::open_outside_file(path, platform::OutsideOpen{UINT64_MAX, platform::Links::refuse});
    if (!file.ok()) return make_error(prefix + file.message());
    const int fd = file->release();
    FileHandle handle(fd);
    if (auto locked = platform::deny_writers(fd); !locked.ok()) return make_error(prefix + locked.message());
    return handle;
}

Result<VolumeSpace> query_volume_free_space(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return make_error("无法判定恢复磁盘所在卷，未开始写入：" + platform::last_error_text());
    struct statvfs vfs {};
    if (::statvfs(path.c_str(), &vfs) != 0)
        return make_error("无法查询恢复磁盘可用容量，拒绝危险写入：" + platform::last_error_text());
    // The root is the highest ancestor on the same device.
    std::error_code ec;
    std::filesystem::path root = std::filesystem::absolute(path, ec);
    if (ec) root = path;
    while (root.has_parent_path() && root.parent_path() != root) {
        struct stat up {};
        if (::stat(root.parent_path().c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
        root = root.parent_path();
    }
    return VolumeSpace{root, static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize};
}

}  // namespace murvale::import
