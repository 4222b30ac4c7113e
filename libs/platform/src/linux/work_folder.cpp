#include "murvale/platform/work_folder.h"

#include "murvale/platform/fs.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace murvale::platform {

namespace fs = std::filesystem;

namespace {

struct Held {
    int fd = -1;
    fs::path path;
};

struct Registry {
    std::mutex mutex;
    std::map<std::uint64_t, Held> folders;
    std::uint64_t next = 1;
    bool exit_hook = false;
};

// Never destroyed: the exit hook may run after other statics are gone.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The names in the open folder `dir` but "." and "..", read through a copy of its descriptor.
std::vector<std::string> names_in_open_folder(int dir) {
    std::vector<std::string> names;
    const int listing = ::dup(dir);
    if (listing < 0) return names;
    DIR* d = ::fdopendir(listing);
    if (!d) {
        ::close(listing);
        return names;
    }
    ::rewinddir(d);
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    return names;
}

// Empties the open folder `dir`, never following a link: a link is removed as itself.
void empty_folder(int dir) {
    for (const std::string& name : names_in_open_folder(dir)) {
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            const int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) continue;
            empty_folder(sub);
            ::close(sub);
            ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(dir, name.c_str(), 0);
        }
    }
}

// Removes the folder open as `fd` when `path` still names it. Work still running may add a file
// while it is emptied; a few rounds see to that.
void remove_open_folder(int fd, const fs::path& path) {
    for (int round = 0; round < 3; ++round) {
        struct stat open {}, named {};
        if (::fstat(fd, &open) != 0 || ::lstat(path.c_str(), &named) != 0 || !same_file(open, named)) return;
        empty_folder(fd);
        if (::rmdir(path.c_str()) == 0 || errno != ENOTEMPTY) return;
    }
}

void remove_all_at_exit() { remove_held_work_folders(); }

// "<pid>-<n>[-<n>...]": the maker's process id, or nothing for any other name.
std::optional<pid_t> maker_of(std::string_view rest) {
    std::size_t pos = 0;
    long long pid = 0;
    while (pos < rest.size() && rest[pos] >= '0' && rest[pos] <= '9') {
        pid = pid * 10 + (rest[pos] - '0');
        if (pid > 0x7fffffff) return std::nullopt;
        ++pos;
    }
    if (pos == 0 || pid <= 0) return std::nullopt;
    bool parts = false;
    while (pos < rest.size()) {
        if (rest[pos] != '-') return std::nullopt;
        const std::size_t start = ++pos;
        while (pos < rest.size() && rest[pos] >= '0' && rest[pos] <= '9') ++pos;
        if (pos == start) return std::nullopt;
        parts = true;
    }
    if (!parts) return std::nullopt;
    return static_cast<pid_t>(pid);
}

// A process of any user with that id counts as running: its folder is never taken from it.
bool still_runs(pid_t pid) { return pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH; }

}  // namespace

HeldWorkFolder& HeldWorkFolder::operator=(HeldWorkFolder&& other) noexcept {
    if (this != &other) {
        this->~HeldWorkFolder();
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

HeldWorkFolder::~HeldWorkFolder() {
    if (id_ == 0) return;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.folders.find(id_);
    if (it != r.folders.end()) {
        ::close(it->second.fd);
        r.folders.erase(it);
    }
    id_ = 0;
}

Result<HeldWorkFolder> HeldWorkFolder::hold(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return make_error(last_error_text());
    struct stat st {};
    int err = ::fstat(fd, &st) != 0 ? errno : (st.st_uid != ::geteuid() ? EPERM : 0);
    // A file system without flock still gets its folder removed at exit; a later start then goes
    // by the maker's process id alone.
    if (err == 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) err = EWOULDBLOCK;
    if (err != 0) {
        ::close(fd);
        return make_error(error_text(err));
    }
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (!r.exit_hook) {
        r.exit_hook = std::atexit(remove_all_at_exit) == 0;
    }
    HeldWorkFolder out;
    out.id_ = r.next++;
    r.folders.emplace(out.id_, Held{fd, path});
    return out;
}

void remove_held_work_folders() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto& [id, held] : r.folders) {
        remove_open_folder(held.fd, held.path);
        ::close(held.fd);
    }
    r.folders.clear();
}

void remove_unheld_work_folders(const fs::path& root, std::string_view prefix) {
    const int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    for (const std::string& name : names_in_open_folder(dir)) {
        if (!std::string_view(name).starts_with(prefix)) continue;
        const auto maker = maker_of(std::string_view(name).substr(prefix.size()));
        if (!maker || still_runs(*maker)) continue;
        struct stat named {};
        if (::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(named.st_mode) || named.st_uid != ::geteuid()) continue;
        const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat open {};
        // Held by a process that runs: in use, whoever made it.
        if (::fstat(fd, &open) == 0 && same_file(open, named) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            empty_folder(fd);
            struct stat still {};
            if (::fstatat(dir, name.c_str(), &still, AT_SYMLINK_NOFOLLOW) == 0 && same_file(still, open))
                ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
        }
        ::close(fd);
    }
    ::close(dir);
}

}  // namespace murvale::platform
