#pragma once
// One running instance per data directory. The Linux form of a named mutex is an flock on a lock
// file, and the instance's hidden window is a Unix-domain socket beside it; both live in a
// per-user folder ($XDG_RUNTIME_DIR, else /tmp/murvale-<uid> with mode 0700). Peers of another
// user are refused on both ends (SO_PEERCRED).

#include "murvale/core/result.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace murvale::platform {

// Where a running instance can be reached: the per-user folder and the instance window title.
struct InstanceEndpoint {
    std::filesystem::path runtime_dir;
    std::string title;
    // The data folder's canonical path; the lock takes the data folder's own lock file too
    // (empty: only the one in the runtime folder).
    std::filesystem::path data_dir;

    std::filesystem::path lock_path() const;
    std::filesystem::path socket_path() const;
};

// $XDG_RUNTIME_DIR when it is an absolute folder owned by this user; else /tmp/murvale-<uid>,
// created with mode 0700 and refused when it is not a private folder of this user. A folder of
// ours that the group or others may write is refused (kRuntimeDirWritable): anyone could put
// their own socket in place of the instance's.
Result<std::filesystem::path> instance_runtime_dir();

inline constexpr std::string_view kRuntimeDirWritable =
    "运行时目录（XDG_RUNTIME_DIR）可被其他用户写入，拒绝使用；请把它的权限改为 0700";
// A Unix socket's path holds at most 107 bytes.
inline constexpr std::string_view kRuntimeDirTooLong =
    "运行时目录（XDG_RUNTIME_DIR）的路径太长，放不下实例的套接字（最多 107 字节）；请换用较短的文件夹";

struct CanonicalDir {
    std::string path;       // the system's canonical form
    bool case_insensitive;  // the file system ignores letter case at this path
};
// The folder must exist. Fails with the system's text.
Result<CanonicalDir> canonical_data_dir(const std::filesystem::path& dir);

inline constexpr std::string_view kDataDirLockName = "instance.lock";
// The data folder cannot be opened to take its lock: names the folder and the system's reason.
std::string data_dir_lock_refusal(const std::filesystem::path& dir, int err);
// In the lock's place in the data folder stands a link, another user's file or no file.
std::string data_dir_lock_file_refusal(const std::filesystem::path& lock);

// The named mutex: held from a successful try_acquire until the object is destroyed (or the
// process ends). Not inherited by child processes. Releasing it removes the lock file while the
// file is still this lock's; a waiter that locked the removed file sees that and tries again.
// The data folder's own lock file (kDataDirLockName) is flocked as well: processes that see
// another runtime folder (another XDG_RUNTIME_DIR, none, another user) still meet on it. Only the
// owner may open it (0600, never through a link), so nobody who may merely read the folder can
// hold it; it stays in the folder after the instance ends.
class InstanceLock {
public:
    InstanceLock() = default;
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

    bool held() const { return fd_ >= 0; }
    void release();

    // folder_taken: the lock file was free but another process holds the data folder, one this
    // process cannot reach through its runtime folder.
    enum class Outcome { acquired, already_exists, folder_taken };
    // Error: the lock file cannot be opened or locked for another reason.
    static Result<Outcome> try_acquire(const InstanceEndpoint& endpoint, InstanceLock& out);

private:
    int fd_ = -1;
    int folder_fd_ = -1;
    std::filesystem::path path_;
};

// A connection to the running instance's window (FindWindowW's answer).
class InstanceWindow {
public:
    InstanceWindow() = default;
    InstanceWindow(InstanceWindow&& other) noexcept;
    InstanceWindow& operator=(InstanceWindow&& other) noexcept;
    InstanceWindow(const InstanceWindow&) = delete;
    InstanceWindow& operator=(const InstanceWindow&) = delete;
    ~InstanceWindow();

    // Not found when nothing listens, or when the listener belongs to another user.
    static std::optional<InstanceWindow> find(const InstanceEndpoint& endpoint);

    // PostMessageW: true when the instance took the message.
    bool post_message(std::uint32_t code, std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
    // SendMessageTimeoutW with WM_COPYDATA: the receiver's answer, or nothing when it did not
    // answer within the time-out or the connection failed.
    std::optional<std::uint32_t> send_copy_data(std::uint64_t marker, std::string_view bytes,
                                                std::chrono::milliseconds timeout);

private:
    explicit InstanceWindow(int fd) : fd_(fd) {}
    int fd_ = -1;
};

struct SingleInstanceGuard {
    std::string title;
    InstanceEndpoint endpoint;
    InstanceLock lock;
};

struct HandedOver {};

using AcquireOutcome = std::variant<SingleInstanceGuard, HandedOver>;

struct AcquireOptions {
    // Test seams; production uses the real folder and waits.
    std::optional<std::filesystem::path> runtime_dir;
    std::chrono::milliseconds find_retry_delay{20};
    std::chrono::milliseconds relaunch_wait{5000};
    std::chrono::milliseconds relaunch_poll{50};
    std::chrono::milliseconds send_timeout{2000};
};

// The running instance for this data directory, or a hand-over to it: a collection list goes
// by WM_COPYDATA, a plain start posts the show message (0x8002).
Result<AcquireOutcome> acquire_single_instance(const std::filesystem::path& data_dir,
                                               const std::optional<std::string>& collection_list,
                                               bool relaunch_wait, const AcquireOptions& options = {});

// The endpoint of a data directory (canonical path, key text, hash, title); kRuntimeDirTooLong
// when its socket would not fit.
Result<InstanceEndpoint> instance_endpoint_for(const std::filesystem::path& data_dir,
                                               const std::optional<std::filesystem::path>& runtime_dir = {});

}  // namespace murvale::platform
