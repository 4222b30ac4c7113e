/*
 * Makes sure one process at a time works on a data folder, and passes a later start's request to
 * the process that has it. The folder is turned into an endpoint whose title names a lock file and
 * a socket in the runtime folder. Winning the flocks gives a guard that carries them; losing them
 * leads to a connection to the holder's socket, one frame in the wire layout and a one-byte reply.
 * Two flocks are taken in order, the runtime folder's file and then a file inside the data folder,
 * so that starts with different runtime folders still collide. Descriptors have one owner at a
 * time, and -1 stands for none.
 */
#include "murvale/platform/instance.h"

#include "instance_wire.h"
#include "murvale/core/instance_key.h"
#include "murvale/platform/fs.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>

namespace murvale::platform {

namespace fs = std::filesystem;
using namespace std::chrono;

fs::path InstanceEndpoint::lock_path() const { return runtime_dir / (title + ".lock"); }
fs::path InstanceEndpoint::socket_path() const { return runtime_dir / (title + ".sock"); }

namespace {

// Uses lstat, so a symbolic link to a folder fails the S_ISDIR test. With require_private_mode,
// any permission bit for group or others fails it: 0700 & 077 is 0 and passes, 0750 & 077 is 050
// and does not.
bool is_private_dir_of_mine(const fs::path& p, bool require_private_mode) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    return !require_private_mode || (st.st_mode & 077) == 0;
}

// Gives poll's own result: positive when there is something to act on, 0 at the deadline, negative
// on an error. The time left is worked out afresh on each pass, so repeated signals cannot stretch
// the wait. A remainder under one millisecond truncates to 0 and counts as expired.
int wait_fd(int fd, short events, steady_clock::time_point deadline) {
    for (;;) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0) return 0;
        struct pollfd pfd {fd, events, 0};
        // A positive result can also mean POLLERR or POLLHUP, which poll reports unasked; the
        // caller's next send or recv then brings out the error or the end of the stream.
        const int r = ::poll(&pfd, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        return r;
    }
}

// Sends without blocking and waits in wait_fd only when the socket's buffer is full, so the
// deadline bounds the waiting. A false result may leave the first part of the data already sent.
bool send_all(int fd, const unsigned char* data, std::size_t n, steady_clock::time_point deadline) {
    while (n > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; without it SIGPIPE
        // would by default end the process.
        const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) {
            data += w;
            n -= static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (wait_fd(fd, POLLOUT, deadline) <= 0) return false;
            continue;
        }
        return false;
    }
    return true;
}

// Nothing comes back on a timeout, on an error, or when the peer closes without answering (recv
// gives 0). A reply byte of 0 is a real answer, so callers have to test the value as well.
std::optional<std::uint8_t> read_reply(int fd, steady_clock::time_point deadline) {
    for (;;) {
        if (wait_fd(fd, POLLIN, deadline) <= 0) return std::nullopt;
        unsigned char b = 0;
        const ssize_t r = ::recv(fd, &b, 1, MSG_DONTWAIT);
        if (r == 1) return b;
        if (r < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        return std::nullopt;
    }
}

// Case-insensitive file systems answer for the same object under another spelling.
bool probe_case_insensitive(const std::string& canonical) {
    std::string swapped = canonical;
    bool changed = false;
    // Flips the case of every letter in the whole path: "/srv/Data" is probed as "/SRV/dATA".
    for (char& c : swapped) {
        const auto u = static_cast<unsigned char>(c);
        if (std::islower(u)) { c = static_cast<char>(std::toupper(u)); changed = true; }
        else if (std::isupper(u)) { c = static_cast<char>(std::tolower(u)); changed = true; }
    }
    // A path without letters, such as "/1/2", has no second spelling to try and is reported as
    // case-sensitive.
    if (!changed) return false;
    struct stat a {}, b {};
    // On a case-sensitive file system the swapped name normally does not exist, so its stat fails
    // here. If it does exist, the device and inode comparison below tells a separate object from
    // the same one.
    if (::stat(canonical.c_str(), &a) != 0 || ::stat(swapped.c_str(), &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

// Prefers XDG_RUNTIME_DIR if it is an absolute path to a real folder owned by this user. Other
// values fall through to a per-user folder under /tmp, but a folder of ours that group or others
// may write to is an error, not a reason to fall back.
Result<fs::path> instance_runtime_dir() {
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) {
        fs::path p(xdg);
        if (p.is_absolute() && is_private_dir_of_mine(p, false)) {
            struct stat st {};
            // 022 picks out the write bits of group and others: 0755 gives 0 and passes, 0775
            // gives 020 and is refused, because others could then replace the lock file or the
            // socket.
            if (::lstat(p.c_str(), &st) == 0 && (st.st_mode & 022) != 0)
                return make_error(std::string(kRuntimeDirWritable));
            return p;
        }
    }
    // For user id 1000 this is /tmp/murvale-1000. EEXIST is the usual answer from the second start
    // on, so it goes on to the ownership check instead of failing.
    const fs::path fallback = fs::path("/tmp") / ("murvale-" + std::to_string(::geteuid()));
    if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return make_error(last_error_text());
    // Someone else may have made it first; only a private folder of ours will do.
    if (!is_private_dir_of_mine(fallback, true)) return make_error(std::string(kInstanceLockFailed));
    return fallback;
}

Result<CanonicalDir> canonical_data_dir(const fs::path& dir) {
    // realpath needs the folder to exist, so a missing data folder is an error at this point. With
    // a null second argument it allocates the result, which has to be freed here.
    char* real = ::realpath(dir.c_str(), nullptr);
    if (!real) return make_error(last_error_text());
    CanonicalDir out{real, false};
    std::free(real);
    out.case_insensitive = probe_case_insensitive(out.path);
    return out;
}

// The key is built from the canonical path and the case rule, not from data_dir as given, so that
// different spellings or links to one folder lead to the same title, and with it the same lock and
// socket. A caller's runtime_dir takes the place of the search in instance_runtime_dir.
Result<InstanceEndpoint> instance_endpoint_for(const fs::path& data_dir, const std::optional<fs::path>& runtime_dir) {
    auto canonical = canonical_data_dir(data_dir);
    if (!canonical) return canonical.error();
    const std::string key = instance_key_text(canonical->path, canonical->case_insensitive);
    InstanceEndpoint ep;
    ep.title = instance_window_title(data_dir_hash(key));
    ep.data_dir = canonical->path;
    if (runtime_dir) {
        ep.runtime_dir = *runtime_dir;
    } else {
        auto rt = instance_runtime_dir();
        if (!rt) return rt.error();
        ep.runtime_dir = *rt;
    }
    // sun_path is a fixed array, 108 bytes on Linux, and one byte is kept for the NUL: a path of
    // 107 bytes fits, one of 108 is refused. Checked here, it gives a clear error instead of a
    // socket that find() cannot reach.
    if (ep.socket_path().native().size() >= sizeof(sockaddr_un::sun_path))
        return make_error(std::string(kRuntimeDirTooLong));
    return ep;
}

std::string data_dir_lock_refusal(const fs::path& dir, int err) {
    const std::string head(kInstanceLockFailed);
    if (err != EACCES && err != EPERM) return head + "：数据文件夹打不开：" + dir.string() + "；" + error_text(err);
    std::string rights;
    struct stat st {};
    // The mode is only an extra hint: if lstat fails too, the sentence goes out without it.
    if (::lstat(dir.c_str(), &st) == 0) {
        char text[8];
        // The mask leaves at most four octal digits, so the text and its NUL fit in 8 bytes; a
        // mode of 0500 prints as "0500".
        std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        rights = std::string("（权限 ") + text + "）";
    }
    return head + "：当前用户无权读取数据文件夹" + rights + "，拒绝使用：" + dir.string() +
           "；请给当前用户读、写和进入它的权限（chmod u+rwx）";
}

std::string data_dir_lock_file_refusal(const fs::path& lock) {
    return std::string(kInstanceLockFailed) + "：锁文件不是当前用户自己的文件（或是一个链接），拒绝使用：" + lock.string();
}

// ---- InstanceLock ----

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(other.fd_), folder_fd_(other.folder_fd_), path_(std::move(other.path_)) {
    // The moved-from object still runs release() in its destructor. If it kept the numbers, it
    // would close descriptors that now belong here and drop their flocks.
    other.fd_ = -1;
    other.folder_fd_ = -1;
}
InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        // Overwriting the numbers without this would leak the descriptors and leave the old flocks
        // held.
        release();
        fd_ = other.fd_;
        folder_fd_ = other.folder_fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
        other.folder_fd_ = -1;
    }
    return *this;
}
InstanceLock::~InstanceLock() { release(); }

namespace {

// The path still names the file the descriptor has open.
bool names_open_file(const fs::path& path, int fd) {
    struct stat at {}, open {};
    return ::lstat(path.c_str(), &at) == 0 && ::fstat(fd, &open) == 0 && at.st_dev == open.st_dev &&
           at.st_ino == open.st_ino;
}

}  // namespace

// Closing the descriptors is what gives up the flocks. Everything is reset afterwards, so a second
// call, or the destructor after an explicit call, does nothing.
void InstanceLock::release() {
    if (fd_ >= 0) {
        // Unlinked while still locked: a starter that opened this file meanwhile sees that the
        // name now leads elsewhere and opens again. A newer instance's file is left alone.
        if (!path_.empty() && names_open_file(path_, fd_)) ::unlink(path_.c_str());
        ::close(fd_);
    }
    if (folder_fd_ >= 0) ::close(folder_fd_);
    fd_ = -1;
    folder_fd_ = -1;
    path_.clear();
}

namespace {

// How the data folder's lock went: the descriptor holding it, or taken by another process, or
// the sentence that says why it cannot be had.
struct FolderLock {
    // In a returned value this is -1 when taken is true; otherwise the caller owns the descriptor,
    // and the lock lasts as long as it stays open.
    int fd = -1;
    bool taken = false;
};

// Never waits for the lock: it gives 0 when the lock is held, or the errno, which is EWOULDBLOCK
// when another open of the file holds it.
int flock_now(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

// The flock on the data folder's own lock file, a file only the owner may open: anyone who may
// read the folder could flock the folder itself and keep its owner out. The file is opened
// through the folder's descriptor, never through a link, and is left in place afterwards (a
// starter holding the old file would otherwise lock a removed one).
Result<FolderLock> lock_data_folder(const fs::path& dir) {
    // This open needs read permission on the folder, which is why its failure gets the wording of
    // data_dir_lock_refusal.
    const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return make_error(data_dir_lock_refusal(dir, errno));
    const fs::path lock = dir / std::string(kDataDirLockName);
    // O_NONBLOCK keeps the open from hanging if a FIFO stands at that name; the S_ISREG test then
    // refuses it. O_RDONLY is enough, since flock does not need write access.
    const int fd = ::openat(folder, std::string(kDataDirLockName).c_str(),
                            O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    // Kept at once, because the stat and close calls that follow may overwrite errno.
    const int open_err = errno;
    struct stat st {};
    // If the open failed, the name itself is examined, so that a link or another user's file is
    // reported as such rather than with a bare system error.
    const bool found = fd >= 0 ? ::fstat(fd, &st) == 0
                               : ::fstatat(folder, std::string(kDataDirLockName).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    ::close(folder);
    const bool own_file = found && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
    if ((fd >= 0 || found) && !own_file) {
        if (fd >= 0) ::close(fd);
        return make_error(data_dir_lock_file_refusal(lock));
    }
    if (fd < 0) return make_error(std::string(kInstanceLockFailed) + "：" + lock.string() + "；" + error_text(open_err));
    // Whatever the umask made of it, or an earlier hand left: the owner's alone.
    if ((st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) {
        const int err = errno;
        ::close(fd);
        return make_error(std::string(kInstanceLockFailed) + "：" + lock.string() + "；" + error_text(err));
    }
    if (const int err = flock_now(fd); err != 0) {
        ::close(fd);
        if (err == EWOULDBLOCK) return FolderLock{-1, true};
        return make_error(std::string(kInstanceLockFailed) + "：" + lock.string() + "；" + error_text(err));
    }
    return FolderLock{fd, false};
}

}  // namespace

// Takes the runtime folder's lock first and the data folder's second; out changes only when both
// are won. already_exists means the first lock is held, folder_taken that the first was free but
// the data folder is locked by someone else. An empty data_dir skips the second lock.
Result<InstanceLock::Outcome> InstanceLock::try_acquire(const InstanceEndpoint& endpoint, InstanceLock& out) {
    const fs::path path = endpoint.lock_path();
    // A finished instance removes its file: a lock won on a removed file is no lock.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return make_error(std::string(kInstanceLockFailed));
        for (;;) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            if (err == EWOULDBLOCK) return Outcome::already_exists;
            return make_error(std::string(kInstanceLockFailed));
        }
        // This has to follow the flock: checked earlier, the name could still be removed by the
        // ending holder before the lock was won.
        if (!names_open_file(path, fd)) {
            ::close(fd);
            continue;
        }
        int folder_fd = -1;
        if (!endpoint.data_dir.empty()) {
            auto folder = lock_data_folder(endpoint.data_dir);
            // The name is removed while the flock is still held, as in release(). Closing first
            // would let another starter lock the file and then lose its name.
            if (!folder || folder->taken) {
                // Our lock file goes with the attempt: nothing of ours stays behind.
                ::unlink(path.c_str());
                ::close(fd);
                if (!folder) return folder.error();
                return Outcome::folder_taken;
            }
            folder_fd = folder->fd;
        }
        // Locks that out held before are given up only now that the new ones are won.
        out.release();
        out.fd_ = fd;
        out.folder_fd_ = folder_fd;
        out.path_ = path;
        return Outcome::acquired;
    }
    return make_error(std::string(kInstanceLockFailed));
}

// ---- InstanceWindow ----

InstanceWindow::InstanceWindow(InstanceWindow&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
InstanceWindow& InstanceWindow::operator=(InstanceWindow&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}
InstanceWindow::~InstanceWindow() {
    if (fd_ >= 0) ::close(fd_);
}

// Connects as a client and returns an object that owns the connection and serves for one message.
// A missing socket, a refused connection and an overlong path all look the same to the caller: no
// window.
std::optional<InstanceWindow> InstanceWindow::find(const InstanceEndpoint& endpoint) {
    const std::string path = endpoint.socket_path().native();
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // The strict limit leaves at least one byte of the zeroed array as the terminating NUL.
    if (path.size() >= sizeof addr.sun_path) return std::nullopt;
    std::memcpy(addr.sun_path, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    int r;
    do {
        r = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (r != 0 && errno == EINTR);
    // A socket served by another user's process counts as no instance; so does a failed lookup,
    // for which peer_uid gives -1.
    if (r != 0 || wire::peer_uid(fd) != static_cast<long>(::geteuid())) {
        ::close(fd);
        return std::nullopt;
    }
    return InstanceWindow(fd);
}

// Good for one call: the connection is closed whatever the result, so a second call returns false.
// One deadline covers both the sending and the wait for the reply.
bool InstanceWindow::post_message(std::uint32_t code, std::chrono::milliseconds timeout) {
    if (fd_ < 0) return false;
    const auto deadline = steady_clock::now() + timeout;
    // Four bytes each for magic, kind and code, the numbers in little-endian order: code 0x8002
    // goes out as 02 80 00 00.
    unsigned char frame[12];
    std::memcpy(frame, wire::kMagic, 4);
    wire::put_u32(frame + 4, wire::kKindPost);
    wire::put_u32(frame + 8, code);
    const bool sent = send_all(fd_, frame, sizeof frame, deadline);
    const auto reply = sent ? read_reply(fd_, deadline) : std::nullopt;
    ::close(fd_);
    fd_ = -1;
    return reply && *reply != 0;
}

// Returns the receiver's byte widened to 32 bits, or nothing if no reply came; 0 is passed on for
// the caller to judge. The connection is used up as in post_message, except that a payload too
// long for the 32-bit size field is turned away before anything is sent or closed.
std::optional<std::uint32_t> InstanceWindow::send_copy_data(std::uint64_t marker, std::string_view bytes,
                                                            std::chrono::milliseconds timeout) {
    if (fd_ < 0 || bytes.size() > UINT32_MAX) return std::nullopt;
    const auto deadline = steady_clock::now() + timeout;
    // Magic at 0, kind at 4, marker at 8 and size at 16 make 20 bytes; the payload follows as a
    // separate send.
    unsigned char header[20];
    std::memcpy(header, wire::kMagic, 4);
    wire::put_u32(header + 4, wire::kKindCopyData);
    wire::put_u64(header + 8, marker);
    wire::put_u32(header + 16, static_cast<std::uint32_t>(bytes.size()));
    std::optional<std::uint32_t> answer;
    if (send_all(fd_, header, sizeof header, deadline)) {
        // The receiver may answer (refuse) before reading everything; a failed send then still
        // leaves its answer to read.
        send_all(fd_, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), deadline);
        if (auto reply = read_reply(fd_, deadline)) answer = *reply;
    }
    ::close(fd_);
    fd_ = -1;
    return answer;
}

// ---- acquire_single_instance ----

Result<AcquireOutcome> acquire_single_instance(const fs::path& data_dir, const std::optional<std::string>& collection_list,
                                               bool relaunch_wait, const AcquireOptions& options) {
    // Works in three stages: try the locks, look for the holder's socket while still retrying the
    // locks, then send collection_list or, without one, the show message.
    auto endpoint = instance_endpoint_for(data_dir, options.runtime_dir);
    if (!endpoint) return endpoint.error();

    // The guard when the lock is ours now, else how it is held.
    using Taken = std::variant<SingleInstanceGuard, InstanceLock::Outcome>;
    // The lock is moved into the guard, so the flocks last as long as the guard that the caller
    // receives.
    auto take = [&]() -> Result<Taken> {
        InstanceLock lock;
        auto outcome = InstanceLock::try_acquire(*endpoint, lock);
        if (!outcome) return outcome.error();
        if (*outcome != InstanceLock::Outcome::acquired) return Taken(*outcome);
        SingleInstanceGuard guard;
        guard.title = endpoint->title;
        guard.endpoint = *endpoint;
        guard.lock = std::move(lock);
        return Taken(std::move(guard));
    };

    const auto deadline = steady_clock::now() + options.relaunch_wait;
    for (;;) {
        auto taken = take();
        if (!taken) return taken.error();
        if (auto* guard = std::get_if<SingleInstanceGuard>(&*taken)) return AcquireOutcome(std::move(*guard));
        // folder_taken means that this runtime folder's lock was free, so the holder is not
        // listening at our socket path. It ends in an error instead of a search; already_exists
        // goes on to the search.
        const bool folder_taken = std::get<InstanceLock::Outcome>(*taken) == InstanceLock::Outcome::folder_taken;
        // The clock is read after the attempt, so the locks are tried at least once even when
        // relaunch_wait is zero.
        if (!relaunch_wait || steady_clock::now() >= deadline) {
            if (folder_taken) return make_error(std::string(kDataDirTakenElsewhere));
            break;
        }
        std::this_thread::sleep_for(options.relaunch_poll);
    }

    // A list to hand over gets five times the patience of a plain show request. No sleep follows
    // the last look: with a delay of 20 ms, 250 looks would sleep 249 × 20 = 4980 ms.
    const int attempts = collection_list ? 250 : 50;
    std::optional<InstanceWindow> window;
    for (int i = 0; i < attempts; ++i) {
        window = InstanceWindow::find(*endpoint);
        if (window) break;
        // An instance that is ending has closed its window before it lets go of the lock: once
        // it has, this start is the instance, rather than one told that the other does not answer.
        auto taken = take();
        if (!taken) return taken.error();
        if (auto* guard = std::get_if<SingleInstanceGuard>(&*taken)) return AcquireOutcome(std::move(*guard));
        // Both already_exists and folder_taken lead to another round here; only an error or a won
        // lock leaves early.
        if (i + 1 < attempts) std::this_thread::sleep_for(options.find_retry_delay);
    }
    if (!window) {
        if (collection_list) return make_error(std::string(kHandoverFailed));
        // Never report a hand-over that did not happen: the first instance may hang.
        return make_error(std::string(kInstanceUnreachable));
    }

    if (collection_list) {
        // The size matters only when there is an instance to hand the list to; a start that won
        // the locks has already returned.
        if (collection_list->empty() || collection_list->size() > kMaxHandoverBytes)
            return make_error(std::string(kHandoverSizeInvalid));
        const auto answer = window->send_copy_data(kHandoverMarker, *collection_list, options.send_timeout);
        // Silence and an answer of 0 both count as failure, so success is reported only after the
        // receiver has accepted the list.
        if (!answer || *answer == 0) return make_error(std::string(kHandoverFailed));
        return AcquireOutcome(HandedOver{});
    }
    // 0x8002: the show message (DesktopEvent show_launcher).
    if (!window->post_message(0x8002, options.send_timeout)) return make_error(std::string(kHandoverFailed));
    return AcquireOutcome(HandedOver{});
}

}  // namespace murvale::platform
