#pragma once
// Private temporary folders, and private servers for tests that need a real X display or a session
// bus of their own, so that tests running side by side never meet.

#include "murvale/platform/instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <thread>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace murvale::platform::testing {

// A fresh folder under the system's temporary folder, removed with all it holds afterwards.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "murvale-test-XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        path_ = made ? std::filesystem::path(made) : std::filesystem::path();
    }
    ~TempDir() {
        if (path_.empty()) return;
        namespace fs = std::filesystem;
        std::error_code ec;
        // Folders a test made read-only must be writable again to be emptied.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            std::error_code kind;
            if (it->is_directory(kind) && !it->is_symlink(kind))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, kind);
        }
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The whole file, or nothing when it cannot be read.
inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The state letter ('S', 'Z', ...) and the parent of process `pid`, from /proc/<pid>/stat; nullopt
// once the process is gone. A process reaped between the look-up and the read makes the read fail,
// which slurp turns into an empty text rather than a throw. The name before the state may hold
// spaces and parentheses.
inline std::optional<std::pair<char, long>> process_state(long pid) {
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) return std::nullopt;
    return std::pair{stat[close + 2], std::atol(stat.c_str() + close + 4)};
}

// The names in `folder`, sorted; none when it cannot be read.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The id of a process that has ended (and been reaped).
inline pid_t ended_process_id() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

// An executable shell script.
inline void write_script(const std::filesystem::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
}

// Polls `done` every 20 ms until it holds or `timeout_ms` has passed; says whether it held.
inline bool wait_for(const std::function<bool()>& done, int timeout_ms = 30000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"), or -1.
inline long status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return -1;
}

// How far the resident set rose above where it stood while `run` ran, in bytes.
inline long peak_growth(const std::function<void()>& run) {
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the current size
    const long before = status_kib("VmRSS:");
    run();
    return (status_kib("VmHWM:") - before) * 1024;
}

// The sanitizer settings this test runs under, for a program it starts: the toolkit's own string
// handling trips the strict string checks, and the leak checker's list of suppressions is not the
// program's output.
inline void pass_sanitizer_options(std::map<std::string, std::string>& env) {
    if (const char* asan = std::getenv("ASAN_OPTIONS")) env["ASAN_OPTIONS"] = std::string(asan) + ":strict_string_checks=0";
    if (const char* lsan = std::getenv("LSAN_OPTIONS")) env["LSAN_OPTIONS"] = std::string(lsan) + ":print_suppressions=0";
}

// Posts `code` to the running program's instance window, as the tray and a second start do.
inline bool post_to_program(const std::filesystem::path& data_dir, const std::filesystem::path& runtime_dir,
                            std::uint32_t code) {
    auto ep = instance_endpoint_for(data_dir, runtime_dir);
    if (!ep) return false;
    auto window = InstanceWindow::find(*ep);
    return window && window->post_message(code);
}

// Waits up to 10 s for a file a child writes last (it renames the file into place).
inline bool wait_for_file(const std::filesystem::path& path) {
    for (int i = 0; i < 1000; ++i) {
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Another user (nobody) who holds flock on each of `paths` it can open, until released: a
// process of its own, so that its locks are not this process's.
class StrangerHoldingLocks {
public:
    explicit StrangerHoldingLocks(const std::vector<std::string>& paths) : count_(paths.size()) {
        if (::pipe(ready_) != 0 || ::pipe(done_) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready_[0]);
            ::close(done_[1]);
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
            std::vector<char> held(paths.size(), 0);
            for (std::size_t i = 0; i < paths.size(); ++i) {
                const int fd = ::open(paths[i].c_str(), O_RDONLY | O_NONBLOCK);
                held[i] = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            }
            if (::write(ready_[1], held.data(), held.size()) != static_cast<ssize_t>(held.size())) ::_exit(11);
            char until = 0;
            ::read(done_[0], &until, 1);
            ::_exit(0);
        }
        ::close(ready_[1]);
        ::close(done_[0]);
    }
    ~StrangerHoldingLocks() { release(); }
    StrangerHoldingLocks(const StrangerHoldingLocks&) = delete;
    StrangerHoldingLocks& operator=(const StrangerHoldingLocks&) = delete;

    bool started() const { return pid_ > 0; }
    // Which of the paths it holds, once it has tried them all within `timeout_ms`; nothing when it did not say.
    std::optional<std::vector<bool>> held(int timeout_ms = 30000) {
        if (pid_ <= 0) return std::nullopt;
        std::vector<char> got(count_, 0);
        std::size_t read = 0;
        while (read < count_) {
            struct pollfd p {ready_[0], POLLIN, 0};
            if (::poll(&p, 1, timeout_ms) != 1) return std::nullopt;
            const ssize_t n = ::read(ready_[0], got.data() + read, count_ - read);
            if (n <= 0) return std::nullopt;
            read += static_cast<std::size_t>(n);
        }
        return std::vector<bool>(got.begin(), got.end());
    }
    // Lets go of everything and returns how it ended (a wait status).
    int release() {
        if (pid_ <= 0) return status_;
        ::close(done_[1]);
        ::close(ready_[0]);
        ::waitpid(pid_, &status_, 0);
        pid_ = -1;
        return status_;
    }

private:
    std::size_t count_;
    int ready_[2] = {-1, -1}, done_[2] = {-1, -1};
    pid_t pid_ = -1;
    int status_ = -1;
};

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();  // SIGTERM, then waits

    // Starts `argv` with the current environment plus `env`; the child's fd 3 is the write end of
    // a pipe whose first line `first_line` receives (when asked for, waiting at most 10 s).
    // With `output_file`, the child's standard output and error go to that file.
    static std::optional<ChildProcess> start(const std::vector<std::string>& argv,
                                             const std::map<std::string, std::string>& env = {},
                                             std::string* first_line = nullptr,
                                             const std::string* output_file = nullptr);
    int pid() const { return pid_; }
    // Exit code, or -1 after a signal or when it is still running at the time-out.
    int wait(int timeout_ms = 10000);
    void terminate();

private:
    int pid_ = -1;
};

// Whether any lock is held on the file, asked by a forked child: a lock of this process never
// conflicts with itself, and closing a descriptor here would drop the very locks in question.
bool another_process_sees_lock(const std::filesystem::path& file);

// Runs a program to its end (at most `timeout_ms`), with extra environment; its exit code.
int run_program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                int timeout_ms = 10000);

// Xvfb on a display number it picks itself.
class PrivateDisplay {
public:
    static std::optional<PrivateDisplay> start();
    const std::string& name() const { return name_; }  // ":N"

private:
    ChildProcess server_;
    std::string name_;
};

// A dbus-daemon of its own (a session bus that starts no services; tests may also point
// DBUS_SYSTEM_BUS_ADDRESS at it).
class PrivateSessionBus {
public:
    static std::optional<PrivateSessionBus> start();
    const std::string& address() const { return address_; }

private:
    ChildProcess daemon_;
    std::string address_;
};

}  // namespace murvale::platform::testing
