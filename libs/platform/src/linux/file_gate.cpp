#include "murvale/platform/file_gate.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace murvale::platform {

namespace {

struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const Identity&) const = default;
};

Identity identity_of(const struct stat& st) { return Identity{st.st_dev, st.st_ino}; }

struct Registration {
    fs::path db;
    fs::path folder;
    std::optional<Identity> db_identity;  // the file SQLite holds open, even once renamed
};

std::mutex& registry_mutex() {
    static std::mutex m;
    return m;
}
std::vector<std::shared_ptr<Registration>>& registry() {
    static std::vector<std::shared_ptr<Registration>> r;
    return r;
}

fs::path absolute_of(const fs::path& p) {
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    return (ec ? p : abs).lexically_normal();
}

std::shared_ptr<void> register_entry(std::shared_ptr<Registration> entry) {
    {
        std::lock_guard lock(registry_mutex());
        registry().push_back(entry);
    }
    Registration* raw = entry.get();
    // The token holds the entry; dropping the last copy takes it out again.
    return std::shared_ptr<void>(raw, [keep = std::move(entry)](void*) mutable {
        std::lock_guard lock(registry_mutex());
        auto& all = registry();
        std::erase(all, keep);
    });
}

std::vector<std::shared_ptr<Registration>> snapshot() {
    std::lock_guard lock(registry_mutex());
    return registry();
}

// Looked up by name each time, outside the lock: SQLite makes -wal and -shm after the library
// opens, and a stat of a slow file system must not hold up other threads.
std::vector<Identity> protected_identities() {
    std::vector<Identity> out;
    for (const auto& r : snapshot()) {
        if (r->db_identity) out.push_back(*r->db_identity);
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            fs::path side = r->db;
            side += suffix;
            struct stat st {};
            if (::stat(side.c_str(), &st) == 0) out.push_back(identity_of(st));
        }
    }
    return out;
}

bool is_protected(const Identity& id) {
    for (const Identity& p : protected_identities())
        if (p == id) return true;
    return false;
}

Error sys_error(int err) { return make_error(error_text(err)); }

std::mutex& proc_root_mutex() {
    static std::mutex m;
    return m;
}
std::string& proc_root_text() {
    static std::string root = "/proc";
    return root;
}
std::string proc_root() {
    std::lock_guard lock(proc_root_mutex());
    return proc_root_text();
}

// A reopen that finds no /proc at all is not the file's fault: say what is missing.
Error reopen_error(int err, const std::string& root) {
    struct stat st {};
    if (err == ENOENT && ::stat((root + "/self").c_str(), &st) != 0) return make_error(std::string(kProcNotMounted));
    return sys_error(err);
}

}  // namespace

void set_proc_root_for_testing(const fs::path& root) {
    std::lock_guard lock(proc_root_mutex());
    proc_root_text() = root.empty() ? std::string("/proc") : root.string();
}

ProtectedFiles protect_library_files(const fs::path& db_path) {
    auto entry = std::make_shared<Registration>();
    entry->db = absolute_of(db_path);
    entry->folder = entry->db.parent_path();
    struct stat st {};
    if (::stat(entry->db.c_str(), &st) == 0) entry->db_identity = identity_of(st);
    ProtectedFiles out;
    out.token_ = register_entry(std::move(entry));
    return out;
}

bool names_protected_file(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    return is_protected(identity_of(st));
}

OutsideFile& OutsideFile::operator=(OutsideFile&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        size_ = o.size_;
        o.fd_ = -1;
    }
    return *this;
}

OutsideFile::~OutsideFile() {
    if (fd_ >= 0) ::close(fd_);
}

int OutsideFile::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

Result<OutsideFile> open_outside_file(const fs::path& path, const OutsideOpen& how) {
    // O_PATH opens no file for reading: its descriptor can be closed without touching any lock.
    const int probe = ::open(path.c_str(), O_PATH | O_CLOEXEC | (how.links == Links::refuse ? O_NOFOLLOW : 0));
    if (probe < 0) return sys_error(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{probe};
    struct stat st {};
    if (::fstat(probe, &st) != 0) return sys_error(errno);
    // With Links::refuse a link is opened as itself and refused here.
    if (!S_ISREG(st.st_mode)) return make_error(std::string(kNotRegularFilePrefix) + path.string());
    if (is_protected(identity_of(st))) return make_error(std::string(kOwnLibraryFileRefusal) + path.string());
    if (static_cast<std::uint64_t>(st.st_size) > how.max_bytes) return make_error(std::string(how.too_large));
    const std::string root = proc_root();
    const std::string reopen = root + "/self/fd/" + std::to_string(probe);
    // O_NONBLOCK: no wait on a mandatory lock or a lease.
    const int fd = ::open(reopen.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return reopen_error(errno, root);
    OutsideFile file(fd, static_cast<std::uint64_t>(st.st_size));
    struct stat again {};
    if (::fstat(fd, &again) != 0) return sys_error(errno);
    if (identity_of(again) != identity_of(st)) return make_error("文件在读取前被替换，请重新选择：" + path.string());
    return file;
}

Result<int> open_outside_folder(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return sys_error(errno);
    return fd;
}

Result<std::string> read_all_capped(int fd, std::uint64_t max_bytes, std::string_view too_large) {
    std::string out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), max_bytes)));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return sys_error(errno);
        }
        if (n == 0) break;
        if (static_cast<std::uint64_t>(n) > max_bytes - std::min<std::uint64_t>(out.size(), max_bytes))
            return make_error(std::string(too_large));
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

Result<std::string> read_outside_file(const fs::path& path, const OutsideOpen& how) {
    auto file = open_outside_file(path, how);
    if (!file.ok()) return file.error();
    return read_all_capped(file->fd(), how.max_bytes, how.too_large);
}

Result<SaveTarget> check_save_target(const fs::path& path) {
    const std::string shown = path.string();
    const fs::path abs = absolute_of(path);
    std::error_code ec;
    // Links followed as the write would follow them, also in the folders above.
    fs::path resolved = fs::weakly_canonical(abs, ec);
    if (ec) resolved = abs;
    std::vector<fs::path> candidates{abs, resolved};
    // A link whose target does not exist yet is not resolved above; where it points counts too.
    if (fs::is_symlink(abs, ec)) {
        fs::path to = fs::read_symlink(abs, ec);
        if (!ec) {
            if (to.is_relative()) to = abs.parent_path() / to;
            fs::path weak = fs::weakly_canonical(to, ec);
            candidates.push_back(ec ? to.lexically_normal() : weak);
        }
    }
    std::vector<Identity> folders;
    std::vector<fs::path> folder_paths;
    for (const auto& r : snapshot()) {
        folder_paths.push_back(r->folder);
        struct stat st {};
        if (::stat(r->folder.c_str(), &st) == 0) folders.push_back(identity_of(st));
    }
    for (const fs::path& candidate : candidates) {
        for (fs::path dir = candidate.parent_path(); !dir.empty(); dir = dir.parent_path()) {
            for (const fs::path& f : folder_paths)
                if (dir == f) return make_error(std::string(kDataFolderSaveRefusal) + shown);
            struct stat st {};
            if (::stat(dir.c_str(), &st) == 0) {
                for (const Identity& f : folders)
                    if (f == identity_of(st)) return make_error(std::string(kDataFolderSaveRefusal) + shown);
            }
            if (dir == dir.parent_path()) break;
        }
    }
    struct stat st {};
    if (::stat(abs.c_str(), &st) != 0) {
        if (errno == ENOENT) return SaveTarget{false};
        return sys_error(errno);
    }
    if (is_protected(identity_of(st))) return make_error(std::string(kOwnLibraryFileRefusal) + shown);
    if (!S_ISREG(st.st_mode)) return make_error("保存位置不是普通文件，拒绝写入：" + shown);
    return SaveTarget{true};
}

}  // namespace murvale::platform
