#include "murvale/platform/spawn.h"

#include "child_process.h"
#include "murvale/core/text.h"
#include "murvale/platform/fs.h"
#include "murvale/platform/shell_open.h"
#include "murvale/platform/thread.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace murvale::platform {

namespace {

std::string_view env_name(std::string_view entry) {
    const auto eq = entry.find('=');
    return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

// Reaps only the children this layer started: one thread polls their pidfds, so a status that
// belongs to someone else (the sync host's own child, shell_open_default's xdg-open) is never
// taken, and no SIGCHLD disposition is touched.
class Reaper {
public:
    static Reaper& instance() {
        // Never destroyed: the thread may still be polling while the process exits.
        static Reaper* reaper = new Reaper();
        return *reaper;
    }

    void watch(pid_t pid) {
        const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (fd < 0 || !running_) {
            if (fd >= 0) ::close(fd);
            wait_on_own_thread(pid);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            incoming_.emplace_back(fd, pid);
        }
        const std::uint64_t one = 1;
        while (::write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

private:
    Reaper() {
        wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
        if (wake_fd_ < 0) return;
        try {
            std::thread([this] { run(); }).detach();
            running_ = true;
        } catch (const std::system_error&) {
            ::close(wake_fd_);
            wake_fd_ = -1;
        }
    }

    // Kernels without pidfds, or no reaper thread: one short waiter per child.
    static void wait_on_own_thread(pid_t pid) {
        try {
            std::thread([pid] {
                int status = 0;
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        } catch (const std::system_error&) {
            // Nothing left to wait with; the child stays a zombie until we exit.
        }
    }

    void run() {
        set_current_thread_name("murvale-reaper");
        std::vector<std::pair<int, pid_t>> watched;
        std::vector<pollfd> fds;
        for (;;) {
            fds.clear();
            fds.push_back({wake_fd_, POLLIN, 0});
            for (const auto& [fd, pid] : watched) fds.push_back({fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            std::vector<std::pair<int, pid_t>> still;
            still.reserve(watched.size());
            for (std::size_t i = 0; i < watched.size(); ++i) {
                const auto [fd, pid] = watched[i];
                if (fds[i + 1].revents == 0) {
                    still.emplace_back(fd, pid);
                    continue;
                }
                int status = 0;
                pid_t r;
                do {
                    r = ::waitpid(pid, &status, WNOHANG);
                } while (r < 0 && errno == EINTR);
                if (r == 0) {
                    still.emplace_back(fd, pid);
                } else {
                    // Reaped, or already reaped by SIG_IGN semantics (ECHILD): either way done.
                    ::close(fd);
                }
            }
            watched = std::move(still);
            if (fds[0].revents != 0) {
                std::uint64_t count = 0;
                while (::read(wake_fd_, &count, sizeof count) < 0 && errno == EINTR) {
                }
                std::lock_guard lock(mutex_);
                for (auto& entry : incoming_) watched.push_back(entry);
                incoming_.clear();
            }
        }
    }

    std::mutex mutex_;
    std::vector<std::pair<int, pid_t>> incoming_;
    int wake_fd_ = -1;
    bool running_ = false;
};

// A target without a URI scheme names a file or folder. A single letter before the colon is a
// drive, not a scheme.
bool names_local_path(std::string_view target) {
    const auto colon = target.find(':');
    if (colon == std::string_view::npos || colon < 2) return true;
    const auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!is_alpha(target[0])) return true;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = target[i];
        if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return true;
    }
    return false;
}

class SystemLaunchBackend final : public LaunchBackend {
public:
    Result<int> start_process(const SpawnRequest& request) override { return spawn_detached(request); }
    int shell_open(std::string_view target, std::string_view directory) override {
        return shell_open_in_directory(target, directory);
    }
};

}  // namespace

std::vector<std::string> merge_environment(const std::vector<std::string>& inherited,
                                           const std::map<std::string, std::string>& overrides) {
    std::vector<std::string> out = inherited;
    std::vector<std::string> upper_names;
    upper_names.reserve(out.size());
    for (const auto& entry : out) upper_names.push_back(text::to_upper_full(env_name(entry)));
    for (const auto& [name, value] : overrides) {
        const std::string key = text::to_upper_full(name);
        bool replaced = false;
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (upper_names[i] != key) continue;
            out[i] = std::string(env_name(out[i])) + "=" + value;
            replaced = true;
        }
        if (!replaced) {
            out.push_back(name + "=" + value);
            upper_names.push_back(key);
        }
    }
    return out;
}

Result<int> spawn_detached(const SpawnRequest& request) {
    std::vector<std::string> argv_text;
    argv_text.reserve(request.args.size() + 1);
    argv_text.push_back(request.program);
    argv_text.insert(argv_text.end(), request.args.begin(), request.args.end());

    std::vector<std::string> inherited;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) inherited.emplace_back(*e);
    std::vector<std::string> env_text = merge_environment(inherited, request.env);

    const bool search_path = request.program.find('/') == std::string::npos;
    std::string file = request.program;
    if (!search_path && !file.empty() && file.front() != '/') {
        std::error_code ec;
        const auto cwd = std::filesystem::current_path(ec);
        if (ec) return make_error(error_text(ec.value()));
        file = (cwd / file).string();
    }

    // `file` is what runs; argv[0] stays as the caller gave it.
    const detail::ChildStart child = detail::start_child(argv_text, request.working_dir, &env_text, &file);
    if (child.pid < 0) return make_error(error_text(child.error));
    Reaper::instance().watch(child.pid);
    return child.pid;
}

int shell_open_in_directory(std::string_view target, std::string_view directory) {
    std::error_code ec;
    if (!directory.empty() && !std::filesystem::is_directory(std::filesystem::path(directory), ec)) return 3;
    // A missing file or folder is told apart from a missing opener whatever the desktop's opener
    // reports for it: ShellExecuteW answers 2 (file not found) before anything is started.
    if (names_local_path(target)) {
        std::filesystem::path path{std::string(target)};
        if (path.is_relative()) path = (directory.empty() ? std::filesystem::current_path(ec) : std::filesystem::path(directory)) / path;
        if (!std::filesystem::exists(path, ec)) return 2;
    }
    return detail::run_desktop_opener(target, std::string(directory));
}

LaunchBackend& system_launch_backend() {
    static SystemLaunchBackend backend;
    return backend;
}

}  // namespace murvale::platform
