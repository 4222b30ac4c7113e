#pragma once
// The built-in file browser's own directory reading: a folder is admitted only on a local fixed
// disk, opened itself (never through a link) and at its real place, then listed in large
// batches with every record checked against the buffer's bounds.
//
// On Linux: the folder is opened with O_NOFOLLOW, must be a directory whose /proc/self/fd path
// is the one asked for (comparable_path), and must sit on a disk file system (fstatfs; network,
// FUSE, RAM, optical and the kernel's pseudo file systems are refused) that is not on removable
// media (the block device's sysfs `removable` flag), checked for every folder since mounts sit
// anywhere. It is listed with
// getdents64 into a 131072-byte buffer; links, mount points (another st_dev) and names that are
// not UTF-8 are hidden.

#include "murvale/core/result.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::platform {

inline constexpr std::string_view kDirNotLocalFixed = "仅允许浏览本地固定磁盘；网络映射盘、可移动介质与设备路径均已阻止";
inline constexpr std::string_view kDirOpenFailedPrefix = "无法安全打开目录：";
inline constexpr std::string_view kDirAttributesFailedPrefix = "无法读取目录属性：";
inline constexpr std::string_view kDirIsLink = "目录含符号链接、目录联接或重解析点，禁止沿其浏览";
inline constexpr std::string_view kDirNotDirectory = "路径不是目录";
inline constexpr std::string_view kDirLocationFailedPrefix = "无法确认目录位置：";
inline constexpr std::string_view kDirRealPathFailedPrefix = "无法读取目录的实际路径：";
inline constexpr std::string_view kDirMoved = "目录真实位置与输入路径不一致，可能经过重解析点，已拒绝浏览";
inline constexpr std::string_view kDirScanCancelled = "目录扫描已取消";
inline constexpr std::string_view kDirReadFailedPrefix = "无法读取目录内容：";
inline constexpr std::string_view kRecordLengthOverflow = "目录枚举记录长度溢出";
inline constexpr std::string_view kRecordInvalid = "目录枚举返回了无效记录";
inline constexpr std::string_view kRecordInvalidName = "目录枚举返回了无效文件名";
inline constexpr std::string_view kRecordNameLengthOverflow = "目录枚举文件名长度溢出";
inline constexpr std::string_view kRecordNameOutOfBuffer = "目录枚举文件名超出缓冲区";
inline constexpr std::string_view kRecordOffsetOverflow = "目录枚举偏移溢出";

inline constexpr std::size_t kDirBatchBytes = 131072;
inline constexpr std::size_t kMaxKeptEntries = 512;
inline constexpr std::size_t kMaxExaminedNames = 65536;

inline constexpr std::string_view kFolderIcon = "\U0001F4C1";
inline constexpr std::string_view kFileIcon = "\U0001F4C4";

struct BrowserEntry {
    std::string label;  // icon, one space, the name
    std::string name;   // exactly as the file system gave it
    bool folder = false;
    bool operator==(const BrowserEntry&) const = default;
};

struct DirectoryListing {
    std::string directory;  // as asked for
    std::vector<BrowserEntry> entries;
    std::string name_filter;  // trimmed, lower case
    bool truncated = false;
};

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// An open directory descriptor, closed when dropped.
class DirectoryHandle {
public:
    DirectoryHandle() = default;
    explicit DirectoryHandle(int fd) : fd_(fd) {}
    DirectoryHandle(DirectoryHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    DirectoryHandle& operator=(DirectoryHandle&& other) noexcept;
    DirectoryHandle(const DirectoryHandle&) = delete;
    DirectoryHandle& operator=(const DirectoryHandle&) = delete;
    ~DirectoryHandle();
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// Whether a folder on the file system of this statfs f_type may be listed: the disk file systems
// of fixed drives, and overlay.
bool is_local_disk_file_system(unsigned long type);
// Whether it is one of the kernel's own file systems (proc, sysfs and those mounted below /sys):
// never listed, and never a place to save a file in.
bool is_kernel_file_system(unsigned long type);

// The admission checks, in order; the open directory or the first refusal's sentence.
Result<DirectoryHandle> open_browsable_directory(std::string_view path);

struct DirectoryReadJob {
    std::string directory;
    std::string filter;       // the pick's type filter text
    std::string name_filter;  // already trimmed
    CancelFlag cancel;
};

// The worker's reading: a listing or the sentence of what stopped it.
Result<DirectoryListing> read_local_directory(const DirectoryReadJob& job);

// ---- the record walk, exposed for tests and fuzzing -----------------------------------------

struct DirentRecord {
    std::string_view name;
    unsigned char type = 0;  // DT_* of the record
};

// Walks one getdents64 batch of `length` bytes. `visit` returns false to stop the walk early.
// A record that does not fit the batch ends the walk with one of the six record sentences.
Status walk_dirent_batch(const unsigned char* buffer, std::size_t length,
                         const std::function<bool(const DirentRecord&)>& visit);

// The bounds of one record at `offset` whose length field says `record_length`, in a batch of
// `length` bytes; the sentence of the first check that fails.
Status check_dirent_bounds(std::uint64_t offset, std::uint64_t record_length, std::uint64_t length);
// The next record's offset.
Result<std::uint64_t> next_dirent_offset(std::uint64_t offset, std::uint64_t record_length);

// The kept entries in display order: folders first, then by the label in lower case compared as
// UTF-8 bytes; equal keys keep their order.
void sort_browser_entries(std::vector<BrowserEntry>& entries);

}  // namespace murvale::platform
