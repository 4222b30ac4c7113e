#pragma once
// The one way into a file whose path came from outside: a drop, Send To, a folder or menu scan,
// an import, a picker, a manifest. The library's own files are refused before a readable
// descriptor of them exists: reading the open library as an import or saving over it is never
// what the user meant, and where the kernel has no open-file-description locks the store falls
// back to POSIX locks, which any close of any descriptor of the file drops. The path is opened
// with O_PATH (whose close releases no lock), compared by device and inode with the registered
// files, and only then reopened for reading through /proc/self/fd.
//
// Nothing outside this layer opens a path it was handed; it asks the gate.

#include "murvale/core/result.h"
#include "murvale/platform/fs.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace murvale::platform {

namespace fs = std::filesystem;

inline constexpr std::string_view kOwnLibraryFileRefusal =
    "这是 Murvale 正在使用的命令库文件（或它的日志文件），不能读取或选择它：";
inline constexpr std::string_view kDataFolderSaveRefusal =
    "不能保存到 Murvale 的数据文件夹（命令库、设置、清单和备份都在那里），请另选位置：";
inline constexpr std::string_view kGateTooLarge = "文件超过大小上限";
// A sandbox or container without /proc: the gate reads only through /proc/self/fd.
inline constexpr std::string_view kProcNotMounted =
    "系统没有挂载 /proc，Murvale 无法安全地读取文件（要经由 /proc/self/fd 读取）；请挂载 /proc 后再启动 Murvale";

// Where the gate looks for /proc; tests point it at a folder without one. Empty: /proc again.
void set_proc_root_for_testing(const fs::path& root);

// Held while a library is open: its file and SQLite's files beside it (-wal, -shm, -journal) are
// refused by the gate, and nothing may be saved into the folder holding them. Copies share one
// registration; the last one gone ends it.
class ProtectedFiles {
public:
    ProtectedFiles() = default;
    explicit operator bool() const { return static_cast<bool>(token_); }

private:
    friend ProtectedFiles protect_library_files(const fs::path& db_path);
    std::shared_ptr<void> token_;
};
[[nodiscard]] ProtectedFiles protect_library_files(const fs::path& db_path);

// True when `path` names (links followed) one of the registered library files. Nothing is opened.
bool names_protected_file(const fs::path& path);

// An outside file open for reading.
class OutsideFile {
public:
    OutsideFile() = default;
    OutsideFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    OutsideFile(OutsideFile&& o) noexcept : fd_(o.fd_), size_(o.size_) { o.fd_ = -1; }
    OutsideFile& operator=(OutsideFile&& o) noexcept;
    OutsideFile(const OutsideFile&) = delete;
    OutsideFile& operator=(const OutsideFile&) = delete;
    ~OutsideFile();

    int fd() const { return fd_; }
    std::uint64_t size() const { return size_; }  // when it was opened
    // Hands the descriptor over; the caller closes it.
    int release();

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Why the gate refused a path, told by the gate itself: callers map this code, never an errno
// read after the call (the gate's own refusals leave none, and its clean-up may change it).
enum class GateCode { none, system, not_regular_file, own_library_file, too_large, replaced };
struct GateRefusal {
    GateCode code = GateCode::none;
    int os_error = 0;  // the system's error number, with GateCode::system
};

struct OutsideOpen {
    // Larger files are refused before they are opened for reading.
    std::uint64_t max_bytes = UINT64_MAX;
    Links links = Links::follow;
    std::string_view too_large = kGateTooLarge;
};

// A regular file only: a pipe, device, socket or folder is refused at once, never waited on.
// `why`, when given, is set to the refusal's code (GateCode::none on success).
Result<OutsideFile> open_outside_file(const fs::path& path, const OutsideOpen& how = {}, GateRefusal* why = nullptr);
// The whole file, at most `how.max_bytes` (a file that grows meanwhile is still refused).
Result<std::string> read_outside_file(const fs::path& path, const OutsideOpen& how = {}, GateRefusal* why = nullptr);
// A folder handed in (a scan's root or one below it), for listing; a link in its place is refused.
// Opening with O_DIRECTORY fails on anything but a folder before a file is opened at all.
// Answers the descriptor, which the caller closes.
Result<int> open_outside_folder(const fs::path& path);
// The rest of an open file, refusing more than `max_bytes`.
Result<std::string> read_all_capped(int fd, std::uint64_t max_bytes, std::string_view too_large = kGateTooLarge,
                                    GateRefusal* why = nullptr);

// A file the user chose to save under, checked before anything is written.
struct SaveTarget {
    bool exists = false;  // a file is there now and would be replaced
};
// Refuses a target inside a registered data folder (links followed, also through the folders
// above it) or one that is a registered library file, a target in a folder of the kernel's own
// file systems (/proc, /sys) with the browser's sentence for them, and anything but a regular file
// in its place.
Result<SaveTarget> check_save_target(const fs::path& path);

// A save target checked once and held: its folder stays open, resolved by the kernel as the
// write will see it, and every later step acts relative to that descriptor. A folder or link
// swapped after the check changes nothing: the file is made only where the check looked.
class CheckedSaveTarget {
public:
    CheckedSaveTarget(CheckedSaveTarget&& o) noexcept;
    CheckedSaveTarget& operator=(CheckedSaveTarget&& o) noexcept;
    CheckedSaveTarget(const CheckedSaveTarget&) = delete;
    CheckedSaveTarget& operator=(const CheckedSaveTarget&) = delete;
    ~CheckedSaveTarget();

    bool exists() const { return exists_; }  // a file was there when checked and is replaced
    // Writes `bytes` to a new private temporary file in the checked folder, flushes it, renames it
    // over the target's name there and flushes the folder; the temporary file goes on failure.
    Status replace_with(std::string_view bytes) const;

private:
    friend Result<CheckedSaveTarget> open_save_target(const fs::path& path);
    CheckedSaveTarget(int folder, std::string name, std::string shown, bool exists)
        : folder_(folder), name_(std::move(name)), shown_(std::move(shown)), exists_(exists) {}
    int folder_ = -1;  // O_PATH
    std::string name_;
    std::string shown_;
    bool exists_ = false;
};
// The check of check_save_target, keeping the folder it looked at for the write.
Result<CheckedSaveTarget> open_save_target(const fs::path& path);

}  // namespace murvale::platform
