#pragma once
// Durable file operations: atomic replace, never-overwrite creation and rename, folder fsync.

#include "murvale/core/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace murvale::platform {

namespace fs = std::filesystem;

// Every file these write is private: 0600 whatever the umask.
//
// Writes `bytes` to a new file `temp` (which must not exist), flushes it to disk, renames it over
// `target` and flushes the folder. The temporary file is removed on failure.
Status replace_file_atomically(const fs::path& temp, const fs::path& target, std::string_view bytes);

// Creates `path` exclusively (fails when it exists), writes and flushes it, then flushes the folder.
Status write_new_file(const fs::path& path, std::string_view bytes);

// Renames `from` to `to`, refusing an existing `to`; flushes both folders.
Status rename_no_replace(const fs::path& from, const fs::path& to);

// Renames `from` over `to` (replacing it) and flushes both folders.
Status rename_replace(const fs::path& from, const fs::path& to);

Status fsync_path(const fs::path& path);       // a file or a folder
Status fsync_parent(const fs::path& path);     // the folder holding `path`

// Creates one folder with exactly the given mode, whatever the umask; fails when it exists.
Status create_private_dir(const fs::path& path, unsigned mode = 0700);

// Creates `path` and every missing parent as private folders (0700 whatever the umask). An
// existing `path` must be a folder of ours and not a link, and is used with the rights it has:
// a folder the user named (or shares) is never narrowed. One that the group or others may write
// into (a shared or sticky folder) is refused with folder_writable_by_others_refusal. Below a
// folder that others may write into without the sticky bit (anywhere up to /, as written and
// where links lead), others could put their own folder in its place: refused, before anything
// is made, with folder_below_writable_refusal.
Status ensure_private_dir(const fs::path& path);

// The refusal of an existing folder that others may write into, naming its rights.
std::string folder_writable_by_others_refusal(const fs::path& path, unsigned mode);
// The refusal of `path` below `above`, a folder others may write into without the sticky bit.
std::string folder_below_writable_refusal(const fs::path& path, const fs::path& above, unsigned mode);
inline constexpr std::string_view kFileInFolderPlace = "这是一个文件，不是文件夹，拒绝使用：";
inline constexpr std::string_view kPipeInFolderPlace = "这是一个管道，不是文件夹，拒绝使用：";
inline constexpr std::string_view kSocketInFolderPlace = "这是一个套接字，不是文件夹，拒绝使用：";
inline constexpr std::string_view kDeviceInFolderPlace = "这是一个设备，不是文件夹，拒绝使用：";

// Takes the group's and others' rights off an existing regular file of ours (never through a
// link); a missing file is left missing.
Status tighten_private_file(const fs::path& path);

enum class Links { follow, refuse };

// Whole file, refusing one larger than `max_bytes`. Only a regular file is read: a pipe, device,
// socket or folder in its place is refused at once, never waited on. With Links::refuse a link in
// place of the file is refused too; otherwise what it points to is checked.
Result<std::string> read_file(const fs::path& path, std::uint64_t max_bytes = UINT64_MAX,
                              Links links = Links::follow);

// The refusal of a path that names no regular file.
inline constexpr std::string_view kNotRegularFilePrefix = "不是普通文件（管道、设备、套接字或文件夹），拒绝读取：";

// The system's text of the last error (strerror of errno) for user sentences.
// Every byte to an open descriptor, resuming after interruptions and short writes.
Status write_all(int fd, std::string_view bytes);
// Keeps writers that take POSIX locks (SQLite does) out of the whole file, also what they would
// append, for as long as the descriptor stays open: Linux's stand-in for a deny-write share mode.
Status deny_writers(int fd);

std::string last_error_text();
std::string error_text(int err);

// Who besides us could change a file or folder with this owner and mode: another user owning it
// (root counts as ours when `root_trusted`), or anyone when the group or others may write it.
enum class WriteExposure { none, other_owner, others_write };
WriteExposure write_exposure(unsigned owner_uid, unsigned mode, bool root_trusted);

enum class PathState { missing, file, directory, other };
// Distinguishes "not found" from a failure to look: only ENOENT/ENOTDIR count as missing.
Result<PathState> path_state(const fs::path& path);

}  // namespace murvale::platform
