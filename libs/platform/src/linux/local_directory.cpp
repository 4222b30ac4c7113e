/*
 * Lists one folder on a local fixed disk for a file browser. The folder is opened once, checked
 * through its descriptor and read through that same descriptor, so a later change of the path
 * cannot switch the folder being read. Raw getdents64 batches go through a walker that checks each
 * record's bounds before a visitor sees it; the visitor filters names, applies the limits and
 * examines what is left. Reaching a limit returns a listing marked truncated, while a cancel
 * discards the work and returns an error. Entries are sorted once, after the last batch.
 */
#include "murvale/platform/local_directory.h"

#include "murvale/core/local_path_rules.h"
#include "murvale/core/text.h"
#include "murvale/platform/fs.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace murvale::platform {
namespace {

// The fixed part of a linux_dirent64: inode (8), offset cookie (8), record length (2), type (1).
constexpr std::uint64_t kDirentFixed = 19;
constexpr std::size_t kRecordLengthAt = 16;
constexpr std::size_t kTypeAt = 18;

Error error_with(std::string_view prefix, int err) { return make_error(std::string(prefix) + error_text(err)); }

// getline drops the line end, so a file holding "1" and a newline matches. A missing or unreadable
// file counts as no.
bool flag_file_says_one(const std::string& path) {
    std::ifstream in(path);
    std::string value;
    return in && std::getline(in, value) && value == "1";
}

// Removable media by the block device's sysfs flag; a partition carries it on its disk.
bool on_removable_device(dev_t dev) {
    const std::string base = "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    // The entry under /sys/dev/block is a link into the device tree, so ".." leads to the parent
    // of its target: for partition 8:1 that is the folder of the whole disk.
    return flag_file_says_one(base + "/removable") || flag_file_says_one(base + "/../removable");
}

// Copies the bytes instead of casting the pointer, so alignment does not matter; the value is in
// the machine's own byte order, as the kernel wrote it.
std::uint16_t read_u16(const unsigned char* p) {
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

// The disk file systems a fixed drive carries, and overlay, which is what a container's root sits
// on. Everything else is refused: network shares, FUSE, RAM (tmpfs, ramfs), optical media and the
// kernel's pseudo file systems (proc, sys, devpts, cgroup, debugfs, ...), which hold no user files.
bool is_local_disk_file_system(unsigned long type) {
    switch (type) {
        case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 share it
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case F2FS_SUPER_MAGIC:
        case MSDOS_SUPER_MAGIC:  // vfat
        case EXFAT_SUPER_MAGIC:
        case 0x5346544Eul:  // ntfs, ntfs3
        case 0x3153464Aul:  // jfs
        case REISERFS_SUPER_MAGIC:
        case NILFS_SUPER_MAGIC:
        case 0x2FC12FC1ul:  // zfs
        case 0xCA451A4Eul:  // bcachefs
        case ECRYPTFS_SUPER_MAGIC:  // an encrypted home folder over a disk
        case OVERLAYFS_SUPER_MAGIC: return true;
        default: return false;
    }
}

// What the kernel mounts under /proc and /sys: its own state shown as files, never a user's.
bool is_kernel_file_system(unsigned long type) {
    switch (type) {
        case PROC_SUPER_MAGIC:
        case SYSFS_MAGIC:
        case BINFMTFS_MAGIC:
        case CGROUP_SUPER_MAGIC:
        case CGROUP2_SUPER_MAGIC:
        case DEBUGFS_MAGIC:
        case TRACEFS_MAGIC:
        case SECURITYFS_MAGIC:
        case SELINUX_MAGIC:
        case SMACK_MAGIC:
        case PSTOREFS_MAGIC:
        case EFIVARFS_MAGIC:
        case BPF_FS_MAGIC:
        case 0x62656570ul:  // configfs
        case 0x65735543ul:  // fusectl
            return true;
        default: return false;
    }
}

// Closes the descriptor held so far, which would otherwise leak, and leaves the other with -1 so
// that its destructor closes nothing.
DirectoryHandle& DirectoryHandle::operator=(DirectoryHandle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

DirectoryHandle::~DirectoryHandle() {
    if (fd_ >= 0) ::close(fd_);
}

// The returned handle is open for reading and has passed every check below, in this order: path
// form, link, folder, file system, removable device, real location. Each refusal has its own
// message.
Result<DirectoryHandle> open_browsable_directory(std::string_view path) {
    Result<std::string> root = browse_root_of(path, PathForm::posix);
    if (!root.ok()) return root.error();
    const std::string text(path);
    // The object itself: a link at the end of the path is opened, not followed.
    DirectoryHandle object(::open(text.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (object.fd() < 0) return error_with(kDirOpenFailedPrefix, errno);
    struct stat st {};
    if (::fstat(object.fd(), &st) != 0) return error_with(kDirAttributesFailedPrefix, errno);
    // O_PATH together with O_NOFOLLOW opens the link itself rather than failing, which is what
    // lets a link be told apart here.
    if (S_ISLNK(st.st_mode)) return make_error(std::string(kDirIsLink));
    if (!S_ISDIR(st.st_mode)) return make_error(std::string(kDirNotDirectory));
    // An O_PATH descriptor cannot be read from, so the folder is opened again as "." relative to
    // it. Opening the path a second time could reach a different object.
    DirectoryHandle dir(::openat(object.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd() < 0) return error_with(kDirOpenFailedPrefix, errno);
    struct statfs fs {};
    if (::fstatfs(dir.fd(), &fs) != 0) return error_with(kDirAttributesFailedPrefix, errno);
    // Both tests are needed: a removable disk may carry ext4 or vfat, which the file system test
    // alone would accept.
    if (!is_local_disk_file_system(static_cast<unsigned long>(fs.f_type)) || on_removable_device(st.st_dev)) return make_error(std::string(kDirNotLocalFixed));

    // Where the kernel says the open directory is: a link higher up the path shows here.
    const std::string proc = "/proc/self/fd/" + std::to_string(dir.fd());
    std::string real(PATH_MAX + 1, '\0');
    const ssize_t n = ::readlink(proc.c_str(), real.data(), real.size());
    if (n < 0) return error_with(kDirLocationFailedPrefix, errno);
    // readlink cuts a long target without an error, so a completely full buffer is taken as too
    // long.
    if (static_cast<std::size_t>(n) >= real.size()) return error_with(kDirRealPathFailedPrefix, ENAMETOOLONG);
    real.resize(static_cast<std::size_t>(n));
    // If /a/link leads to /b, a request for /a/link/c opens a folder that the kernel reports as
    // /b/c; the two differ and the request is refused.
    if (comparable_path(text::to_valid_utf8(real), PathForm::posix) != comparable_path(text, PathForm::posix)) {
        return make_error(std::string(kDirMoved));
    }
    return dir;
}

// Each sum is tested against the maximum before it is made, so none can wrap. With length 48 and
// offset 24, a record of 24 passes (24 + 19 = 43, 24 + 24 = 48), while one of 32 would end at 56
// and is refused. The minimum of 21 also means that the walk moves forward with each accepted
// record.
Status check_dirent_bounds(std::uint64_t offset, std::uint64_t record_length, std::uint64_t length) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    if (offset > kMax - kDirentFixed) return make_error(std::string(kRecordLengthOverflow));
    if (offset + kDirentFixed > length) return make_error(std::string(kRecordInvalid));
    // Room for at least one name byte and its NUL.
    if (record_length < kDirentFixed + 2) return make_error(std::string(kRecordInvalidName));
    if (offset > kMax - record_length) return make_error(std::string(kRecordNameLengthOverflow));
    if (offset + record_length > length) return make_error(std::string(kRecordNameOutOfBuffer));
    return ok_status();
}

Result<std::uint64_t> next_dirent_offset(std::uint64_t offset, std::uint64_t record_length) {
    if (offset > std::numeric_limits<std::uint64_t>::max() - record_length) {
        return make_error(std::string(kRecordOffsetOverflow));
    }
    return offset + record_length;
}

// The names handed to visit point into buffer, so a visitor that keeps one must copy it. A visitor
// returning false ends the walk with an ok status, so it has to record its own reason for
// stopping.
Status walk_dirent_batch(const unsigned char* buffer, std::size_t length,
                         const std::function<bool(const DirentRecord&)>& visit) {
    std::uint64_t offset = 0;
    while (offset < length) {
        // The length field sits inside the fixed part, which is checked first.
        const std::uint64_t record_length =
            offset + kDirentFixed <= length ? read_u16(buffer + offset + kRecordLengthAt) : 0;
        MURVALE_TRY(check_dirent_bounds(offset, record_length, length));
        const char* name_start = reinterpret_cast<const char*>(buffer + offset + kDirentFixed);
        const std::size_t room = static_cast<std::size_t>(record_length - kDirentFixed);
        // Records are padded, so room can be larger than the name: "abc" needs 19 + 3 + 1 = 23
        // bytes and takes 24, which leaves a room of 5 and a name_length of 3. If no NUL is found
        // within room, the record is invalid.
        const std::size_t name_length = ::strnlen(name_start, room);
        if (name_length == room || name_length == 0) return make_error(std::string(kRecordInvalidName));
        DirentRecord record;
        record.name = std::string_view(name_start, name_length);
        record.type = buffer[offset + kTypeAt];
        if (!visit(record)) return ok_status();
        Result<std::uint64_t> next = next_dirent_offset(offset, record_length);
        if (!next.ok()) return next.error();
        offset = *next;
    }
    return ok_status();
}

// Sorts indices instead of entries, so each lower-cased key is made once and stays matched to its
// entry. Folders come first, then names by key: files "b" and "A" with folder "z" give z, A, b.
// Equal keys keep their earlier order.
void sort_browser_entries(std::vector<BrowserEntry>& entries) {
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) keys.emplace_back(text::to_lower_full(entries[i].label), i);
    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (entries[a].folder != entries[b].folder) return entries[a].folder;
        return keys[a].first < keys[b].first;  // std::string compares as unsigned bytes
    });
    std::vector<BrowserEntry> sorted;
    sorted.reserve(entries.size());
    // Entries may be moved only now, since the comparison reads them by their original index.
    for (std::size_t i : order) sorted.push_back(std::move(entries[i]));
    entries = std::move(sorted);
}

Result<DirectoryListing> read_local_directory(const DirectoryReadJob& job) {
    // A job without a cancel flag simply runs to its end.
    auto cancelled = [&] { return job.cancel && job.cancel->load(std::memory_order_acquire); };
    if (cancelled()) return make_error(std::string(kDirScanCancelled));
    Result<DirectoryHandle> dir = open_browsable_directory(job.directory);
    if (!dir.ok()) return dir.error();
    const int fd = dir->fd();
    // The folder's own device number, against which kept entries are compared to find mount
    // points.
    struct stat dir_st {};
    if (::fstat(fd, &dir_st) != 0) return error_with(kDirAttributesFailedPrefix, errno);

    DirectoryListing listing;
    listing.directory = job.directory;
    listing.name_filter = text::to_lower_full(job.name_filter);
    const TypeFilter types(job.filter);
    struct AlignedBuffer {
        alignas(8) unsigned char bytes[kDirBatchBytes];
    };
    auto buffer = std::make_unique<AlignedBuffer>();
    std::size_t names = 0;
    // walk_dirent_batch reports ok for either kind of early stop, so these two flags tell them
    // apart: stopped keeps the partial listing, saw_cancel throws it away.
    bool stopped = false;
    bool saw_cancel = false;

    auto visit = [&](const DirentRecord& r) {
        if (cancelled()) {
            saw_cancel = true;
            return false;
        }
        if (r.name == "." || r.name == "..") return true;
        // Counts names before the filters apply, so a filter that matches nothing still cannot
        // make the scan of a huge folder endless. Exactly kMaxExaminedNames names are still a
        // complete listing.
        if (++names > kMaxExaminedNames) {
            listing.truncated = stopped = true;
            return false;
        }
        unsigned char type = r.type;
        const std::string name(r.name);
        struct stat st {};
        bool have_stat = false;
        // Some file systems do not fill in the type, and then the entry has to be examined first.
        // Whatever is neither folder nor link is handled as a file.
        if (type == DT_UNKNOWN) {
            if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
            have_stat = true;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
        }
        if (type == DT_LNK || !is_listable_entry_name(name, PathForm::posix)) return true;
        if (!listing.name_filter.empty() && text::to_lower_full(name).find(listing.name_filter) == std::string::npos) {
            return true;
        }
        const bool folder = type == DT_DIR;
        // The type filter applies to files only, so folders stay visible for going further down.
        if (!folder && !types.matches(name)) return true;
        // Tested before adding, so truncated is set only when another candidate turns up after the
        // list is full.
        if (listing.entries.size() >= kMaxKeptEntries) {
            listing.truncated = stopped = true;
            return false;
        }
        // Only kept entries are looked at further: a mount point (another device) is hidden,
        // and so is an entry that changed its kind since it was listed.
        if (!have_stat && ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
        if (st.st_dev != dir_st.st_dev || S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode) != folder) return true;
        listing.entries.push_back({std::string(folder ? kFolderIcon : kFileIcon) + " " + name, name, folder});
        return true;
    };

    while (!stopped) {
        if (cancelled()) return make_error(std::string(kDirScanCancelled));
        // Each call carries on from the descriptor's position and returns the bytes filled in,
        // with 0 at the end of the folder. The next call overwrites the buffer, so the visitor
        // copies names into strings.
        const long n = ::syscall(SYS_getdents64, fd, buffer->bytes, kDirBatchBytes);
        if (n < 0) {
            if (errno == EINTR) continue;
            return error_with(kDirReadFailedPrefix, errno);
        }
        if (n == 0) break;
        MURVALE_TRY(walk_dirent_batch(buffer->bytes, static_cast<std::size_t>(n), visit));
        if (saw_cancel) return make_error(std::string(kDirScanCancelled));
    }
    // Catches a cancel that arrives after the last record was visited, before time is spent on
    // sorting.
    if (cancelled()) return make_error(std::string(kDirScanCancelled));
    sort_browser_entries(listing.entries);
    return listing;
}

}  // namespace murvale::platform
