#include "murvale/platform/piped_child.h"

#include "murvale/platform/fs.h"
#include "murvale/platform/spawn.h"

#include "child_process.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace murvale::platform {

namespace {

// Only a default disposition is replaced: a handler someone installed on purpose stays.
void ignore_sigpipe_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current{};
        if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction ignore{};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            ::sigaction(SIGPIPE, &ignore, nullptr);
        }
    });
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

class LinuxPipedChild final : public PipedChild {
public:
    LinuxPipedChild(pid_t pid, int input, int output) : pid_(pid), input_(input), output_(output) {}

    ~LinuxPipedChild() override {
        {
            std::lock_guard lock(input_mutex_);
            close_fd(input_);
        }
        // Never leave a zombie or an orphan behind: a child still running is killed.
        if (poll_state() != ChildState::ended) terminate();
        close_fd(output_);
    }

    int pid() const override { return pid_; }

    Status write_all(std::string_view data) override {
        std::lock_guard lock(input_mutex_);
        if (input_ < 0) return make_error("子进程的输入已关闭");
        while (!data.empty()) {
            const ssize_t n = ::write(input_, data.data(), data.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return make_error(error_text(errno));
            }
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return ok_status();
    }

    void close_input() override {
        std::lock_guard lock(input_mutex_);
        close_fd(input_);
    }

    bool input_open() const override {
        std::lock_guard lock(input_mutex_);
        return input_ >= 0;
    }

    std::ptrdiff_t read_output(char* buffer, std::size_t size) override {
        for (;;) {
            const ssize_t n = ::read(output_, buffer, size);
            if (n >= 0) return n;
            if (errno != EINTR) return -1;
        }
    }

    ChildState poll_state() override {
        std::lock_guard lock(process_mutex_);
        if (status_ >= 0) return ChildState::ended;
        int status = 0;
        pid_t r;
        do {
            r = ::waitpid(pid_, &status, WNOHANG);
        } while (r < 0 && errno == EINTR);
        if (r == 0) return ChildState::running;
        if (r == pid_) {
            status_ = status;
            return ChildState::ended;
        }
        return ChildState::query_failed;
    }

    int wait_status() const override {
        std::lock_guard lock(process_mutex_);
        return status_;
    }

    void terminate() override {
        std::lock_guard lock(process_mutex_);
        if (status_ >= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        pid_t r;
        do {
            r = ::waitpid(pid_, &status, 0);
        } while (r < 0 && errno == EINTR);
        // ECHILD (someone took it after all) still counts as ended, so we never wait twice.
        status_ = r == pid_ ? status : 0;
    }

private:
    const pid_t pid_;
    mutable std::mutex input_mutex_;
    int input_;
    int output_;
    mutable std::mutex process_mutex_;
    int status_ = -1;
};

class SystemStarter final : public PipedChildStarter {
public:
    Result<std::unique_ptr<PipedChild>> start(const PipedChildRequest& request) override {
        return start_piped_child(request);
    }
};

}  // namespace

void PipedChild::stop(std::chrono::milliseconds grace) {
    close_input();
    const auto deadline = std::chrono::steady_clock::now() + grace;
    for (;;) {
        const ChildState state = poll_state();
        if (state == ChildState::ended) return;
        if (state == ChildState::query_failed || std::chrono::steady_clock::now() >= deadline) {
            terminate();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

Result<std::unique_ptr<PipedChild>> start_piped_child(const PipedChildRequest& request) {
    if (request.program.empty()) return make_error(error_text(ENOENT));
    ignore_sigpipe_once();

    int in_pipe[2] = {-1, -1};
    int out_pipe[2] = {-1, -1};
    if (::pipe2(in_pipe, O_CLOEXEC) != 0) return make_error(error_text(errno));
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
        const int err = errno;
        ::close(in_pipe[0]);
        ::close(in_pipe[1]);
        return make_error(error_text(err));
    }

    std::vector<std::string> argv_text;
    argv_text.reserve(request.args.size() + 1);
    argv_text.push_back(request.program);
    for (const auto& a : request.args) argv_text.push_back(a);
    std::vector<char*> argv;
    for (auto& s : argv_text) argv.push_back(s.data());
    argv.push_back(nullptr);

    std::vector<std::string> inherited;
    for (char** e = environ; e && *e; ++e) inherited.emplace_back(*e);
    std::map<std::string, std::string> overrides(request.env.begin(), request.env.end());
    std::vector<std::string> env_text = merge_environment(inherited, overrides);
    std::vector<char*> envp;
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    // dup2 clears O_CLOEXEC on the copies 0 and 1 only; every other descriptor is closed.
    ::posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    ::posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!request.working_dir.empty())
        ::posix_spawn_file_actions_addchdir_np(&actions, request.working_dir.c_str());

    posix_spawnattr_t attr;
    detail::init_child_spawnattr(attr);

    pid_t pid = -1;
    const bool search = request.program.find('/') == std::string::npos;
    const int err = search ? ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data())
                           : ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    ::posix_spawnattr_destroy(&attr);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    if (err != 0) {
        ::close(in_pipe[1]);
        ::close(out_pipe[0]);
        return make_error(error_text(err));
    }
    return std::unique_ptr<PipedChild>(new LinuxPipedChild(pid, in_pipe[1], out_pipe[0]));
}

PipedChildStarter& system_piped_child_starter() {
    static SystemStarter starter;
    return starter;
}

}  // namespace murvale::platform
