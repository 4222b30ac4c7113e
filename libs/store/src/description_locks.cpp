#include "description_locks.h"

#include <sqlite3.h>

#if defined(__linux__)

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace murvale::store::sql {

namespace {

// A POSIX lock belongs to the process and goes with the first close of any descriptor of the
// file; an open-file-description lock stays until its own description is closed. SQLite keeps
// one set of lock books per file for the whole process and may lock through one connection's
// descriptor and unlock through another's, so every lock on one file goes through one shared
// description, and then it behaves as a process lock that only SQLite's own closes can end.

using FileKey = std::pair<dev_t, ino_t>;

struct SharedFile {
    int fd = -1;     // ours, close-on-exec: a child must never hold the library's locks
    int users = 0;   // SQLite's descriptors of the file that have locked through it
};

struct User {
    FileKey file;
    bool writable = false;
};

std::mutex g_mutex;
std::map<FileKey, SharedFile> g_files;  // guarded by g_mutex
std::map<int, User> g_users;            // SQLite's descriptor -> its file; guarded by g_mutex

enum class Mode { untried, description, process };
std::atomic<Mode> g_mode{Mode::untried};

int description_command(int cmd) {
    switch (cmd) {
        case F_SETLK: return F_OFD_SETLK;
        case F_SETLKW: return F_OFD_SETLKW;
        case F_GETLK: return F_OFD_GETLK;
        default: return 0;
    }
}

bool opened_for_writing(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

// The shared description of the file `fd` names. When the first descriptor to lock is a
// read-only one (a reader opened before the writer), a description of its own that may write is
// opened through the descriptor itself, never by name, so that the writer's write locks can
// still be taken later.
int open_shared(int fd, const struct stat& st, bool writable) {
    if (!writable) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        const int rw = ::open(self.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
        if (rw >= 0) {
            struct stat again {};
            if (::fstat(rw, &again) == 0 && again.st_dev == st.st_dev && again.st_ino == st.st_ino) return rw;
            ::close(rw);
        }
    }
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

// Drops `user` from its file; the file's shared descriptor when it was the last, else -1.
int forget_user(std::map<int, User>::iterator user) {
    int last = -1;
    auto file = g_files.find(user->second.file);
    if (file != g_files.end() && --file->second.users == 0) {
        last = file->second.fd;
        g_files.erase(file);
    }
    g_users.erase(user);
    return last;
}

// The shared descriptor for SQLite's `fd`, and whether `fd` itself may take write locks;
// -1 with errno set when it cannot be had.
int shared_for(int fd, bool& writable) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (auto user = g_users.find(fd); user != g_users.end()) {
        if (auto file = g_files.find(user->second.file); file != g_files.end()) {
            writable = user->second.writable;
            return file->second.fd;
        }
        g_users.erase(user);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return -1;
    const FileKey key{st.st_dev, st.st_ino};
    writable = opened_for_writing(fd);
    auto [file, added] = g_files.try_emplace(key);
    if (added) {
        file->second.fd = open_shared(fd, st, writable);
        if (file->second.fd < 0) {
            const int error = errno;
            g_files.erase(file);
            errno = error;
            return -1;
        }
    }
    ++file->second.users;
    g_users[fd] = User{key, writable};
    return file->second.fd;
}

void fall_back_to_process_locks() {
    Mode expected = Mode::untried;
    if (g_mode.compare_exchange_strong(expected, Mode::process))
        std::fprintf(stderr, "%s\n",
                     "Murvale：系统不支持打开文件描述锁（F_OFD_SETLK），命令库改用进程锁；"
                     "程序里其他地方关闭命令库文件时，这些锁可能失效");
}

// fcntl is variadic; SQLite passes a struct flock for the lock commands and an int or nothing
// for the others, which the kernel reads as one machine word either way.
int lock_fcntl(int fd, int cmd, ...) {
    va_list args;
    va_start(args, cmd);
    void* arg = va_arg(args, void*);
    va_end(args);

    const int description_cmd = description_command(cmd);
    if (description_cmd == 0 || arg == nullptr || g_mode.load() == Mode::process) return ::fcntl(fd, cmd, arg);

    auto* request = static_cast<struct flock*>(arg);
    bool writable = false;
    const int shared = shared_for(fd, writable);
    if (shared < 0) return -1;
    // The kernel would refuse a write lock through SQLite's own read-only descriptor; so do we,
    // though the shared description may write.
    if (cmd != F_GETLK && request->l_type == F_WRLCK && !writable) {
        errno = EBADF;
        return -1;
    }
    struct flock lock = *request;
    lock.l_pid = 0;  // required for description locks; SQLite may leave it unset
    const int rc = ::fcntl(shared, description_cmd, &lock);
    if (rc != 0) {
        if (errno == EINVAL && g_mode.load() == Mode::untried) {
            fall_back_to_process_locks();
            return ::fcntl(fd, cmd, arg);
        }
        return rc;
    }
    Mode expected = Mode::untried;
    g_mode.compare_exchange_strong(expected, Mode::description);
    if (cmd == F_GETLK) *request = lock;
    return rc;
}

// SQLite closes a descriptor of a locked file only once it holds no lock on it (it keeps the
// descriptor until then, for process locks' sake), so its last close may end the shared one.
int tracked_close(int fd) {
    int shared = -1;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (auto user = g_users.find(fd); user != g_users.end()) shared = forget_user(user);
    }
    const int rc = ::close(fd);
    if (shared >= 0) ::close(shared);
    return rc;
}

}  // namespace

void install_description_locks() {
    sqlite3_vfs* vfs = sqlite3_vfs_find("unix");
    if (vfs == nullptr || vfs->iVersion < 3 || vfs->xSetSystemCall == nullptr) return;
    // The close hook first: shared descriptors without it would hold their locks for ever.
    if (vfs->xSetSystemCall(vfs, "close", reinterpret_cast<sqlite3_syscall_ptr>(&tracked_close)) != SQLITE_OK) return;
    if (vfs->xSetSystemCall(vfs, "fcntl", reinterpret_cast<sqlite3_syscall_ptr>(&lock_fcntl)) != SQLITE_OK)
        vfs->xSetSystemCall(vfs, "close", nullptr);
}

}  // namespace murvale::store::sql

#else

namespace murvale::store::sql {

void install_description_locks() {}

}  // namespace murvale::store::sql

#endif
