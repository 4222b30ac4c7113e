#pragma once
// File identity and locking for reading outside files safely. Linux has no share modes: "deny
// writers" is a whole-file open-file-description read lock, which every writer that takes POSIX
// locks (SQLite does) runs into; identity is the device and inode pair.

#include "murvale/core/result.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace murvale::import {

class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(FileHandle&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    FileHandle& operator=(FileHandle&& o) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { close(); }

    int fd() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void close();

private:
    int fd_ = -1;
};

// Reading, other processes free to read, write, rename or delete.
Result<FileHandle> open_shared_read(const std::filesystem::path& path);

Result<bool> same_file_identity(const FileHandle& a, const FileHandle& b);
// False when the path does not exist.
Result<bool> is_same_file_as_path(const FileHandle& handle, const std::filesystem::path& path);
// Both paths name one file (links followed); false when either cannot be looked at (`b` only
// when it does not exist). Neither is opened.
Result<bool> names_same_file(const std::filesystem::path& a, const std::filesystem::path& b);
// Reading, while writers that lock are kept out for as long as the handle stays open.
Result<FileHandle> open_deny_write(const std::filesystem::path& path);

struct VolumeSpace {
    std::filesystem::path root;
    std::uint64_t free_bytes = 0;  // available to this user
};
Result<VolumeSpace> query_volume_free_space(const std::filesystem::path& path);

}  // namespace murvale::import
