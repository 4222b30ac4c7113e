#pragma once
// The file operations of the recovery code as one replaceable layer: the real file system, or an
// in-memory fake that can lose power (fake_file_layer.h). Primitives do exactly one thing; none
// of them flushes a folder on its own, so the caller decides (and tests can check) when each
// change of a folder reaches the disk.
//
// Linux stands in for the Windows services like this: a reparse point is a symbolic link; file
// identity is the device and inode pair; "deny writers" is a whole-file open-file-description read
// lock (SQLite and every other locking writer runs into it) plus O_NOFOLLOW; the volume root is
// the mount point holding the path and its free bytes are those available to this user.

#include "murvale/core/result.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::platform {

namespace fs = std::filesystem;

enum class EntryKind { missing, file, directory, link, other };

struct FileIdentity {
    std::uint64_t volume_serial = 0;  // the device number (wider than the 32 bits Windows gives)
    std::uint64_t file_index = 0;     // the inode number
    bool operator==(const FileIdentity&) const = default;
};

struct EntryInfo {
    EntryKind kind = EntryKind::missing;
    std::uint64_t size = 0;  // of a file
    // Read without opening: opening and closing the live library would drop SQLite's locks.
    FileIdentity identity;
};

// An open file read from its start.
class ReadFile {
public:
    virtual ~ReadFile() = default;
    // Up to `size` bytes; 0 at the end. Interrupted reads are retried.
    virtual Result<std::size_t> read(char* buffer, std::size_t size) = 0;
    // Size of the open file (not of whatever the path names now).
    virtual Result<std::uint64_t> size() = 0;
    virtual Result<FileIdentity> identity() = 0;
};

// A file this layer created; bytes are appended.
class WriteFile {
public:
    virtual ~WriteFile() = default;
    virtual Status write(std::string_view bytes) = 0;
    virtual Status sync() = 0;   // the file's bytes to disk
    virtual Status close() = 0;  // reports a failing close; the destructor closes silently
};

enum class ReadShare {
    shared,      // others may read, write, rename and delete
    deny_write,  // writers that lock are kept out while open; a link is not followed
};

class FileLayer {
public:
    virtual ~FileLayer() = default;

    // Attributes of the entry itself (a link is reported as a link). Only "not found" is missing;
    // any other failure to look is an error.
    virtual Result<EntryInfo> entry(const fs::path& path) = 0;
    // The same, following links.
    virtual Result<EntryInfo> target(const fs::path& path) = 0;

    // Null when the path does not exist.
    virtual Result<std::unique_ptr<ReadFile>> open_read(const fs::path& path, ReadShare share) = 0;
    // Creates a file that must not exist yet (an existing name, link or not, is refused).
    virtual Result<std::unique_ptr<WriteFile>> create_new(const fs::path& path) = 0;

    // False when there was nothing to remove.
    virtual Result<bool> remove_file(const fs::path& path) = 0;
    virtual Result<bool> remove_dir(const fs::path& path) = 0;  // an empty folder
    // Refuses an existing `to`.
    virtual Status rename_no_replace(const fs::path& from, const fs::path& to) = 0;
    // Replaces a file at `to`.
    virtual Status rename_replace(const fs::path& from, const fs::path& to) = 0;
    // One folder, which must not exist yet, with exactly `mode`.
    virtual Status make_dir(const fs::path& path, unsigned mode) = 0;
    // Makes the folder's entries (creations, renames, removals) durable.
    virtual Status sync_dir(const fs::path& path) = 0;
    virtual Result<std::vector<std::string>> list_dir(const fs::path& path) = 0;

    // The root of the volume holding `path` (the path need not exist yet).
    virtual Result<fs::path> volume_root(const fs::path& path) = 0;
    // Bytes available to this user on the volume holding `path`.
    virtual Result<std::uint64_t> free_bytes(const fs::path& path) = 0;
};

// The real file system.
FileLayer& system_file_layer();

// Two volume roots name the same volume. Linux paths are case-sensitive, so the texts must match.
bool same_volume_root(const fs::path& a, const fs::path& b);

std::uint64_t current_process_id();

// Forwards every call; tests and the fault-injection child override single operations.
class ForwardingFileLayer : public FileLayer {
public:
    explicit ForwardingFileLayer(FileLayer& inner) : inner_(inner) {}

    Result<EntryInfo> entry(const fs::path& p) override { return inner_.entry(p); }
    Result<EntryInfo> target(const fs::path& p) override { return inner_.target(p); }
    Result<std::unique_ptr<ReadFile>> open_read(const fs::path& p, ReadShare s) override {
        return inner_.open_read(p, s);
    }
    Result<std::unique_ptr<WriteFile>> create_new(const fs::path& p) override { return inner_.create_new(p); }
    Result<bool> remove_file(const fs::path& p) override { return inner_.remove_file(p); }
    Result<bool> remove_dir(const fs::path& p) override { return inner_.remove_dir(p); }
    Status rename_no_replace(const fs::path& a, const fs::path& b) override { return inner_.rename_no_replace(a, b); }
    Status rename_replace(const fs::path& a, const fs::path& b) override { return inner_.rename_replace(a, b); }
    Status make_dir(const fs::path& p, unsigned mode) override { return inner_.make_dir(p, mode); }
    Status sync_dir(const fs::path& p) override { return inner_.sync_dir(p); }
    Result<std::vector<std::string>> list_dir(const fs::path& p) override { return inner_.list_dir(p); }
    Result<fs::path> volume_root(const fs::path& p) override { return inner_.volume_root(p); }
    Result<std::uint64_t> free_bytes(const fs::path& p) override { return inner_.free_bytes(p); }

protected:
    FileLayer& inner() { return inner_; }

private:
    FileLayer& inner_;
};

}  // namespace murvale::platform
