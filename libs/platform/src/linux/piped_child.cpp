#include "murvale/platform/piped_child.h"

#include "murvale/platform/fs.h"
#include "murvale/platform/spawn.h"
#include "murvale/platform/target_path.h"
#include "murvale/platform/thread.h"

#include "child_process.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <optional>
#include <poll.h>
#include <mutex>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <linux/close_range.h>
#include <condition_variable>
#include <deque>
#include <functional>
#include <filesystem>
#include <system_error>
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

class LinuxPipedChild;

// The PATH lookup is made before the fork (the child only makes async-signal-safe calls), and
// made absolute: the child changes folder before its exec, and the program found here is the one
// it runs.
std::string find_program(const std::string& name) {
    const auto path = environment_value("PATH");
    const auto found = find_on_path(name, path && !path->empty() ? *path : "/usr/local/bin:/usr/bin:/bin");
    if (!found) return {};
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(*found, ec);
    return ec ? std::string() : absolute.string();
}

struct ForkedChild {
    pid_t pid = -1;
    int error = 0;
};

// The kernel sends a child's "parent died" signal when the thread that forked it ends, not the
// process: every child is forked on one thread that lives as long as the program, so a worker
// that started a child and ended does not take the child with it.
struct SpawnerThread {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool running = false;
};
SpawnerThread& spawner() {
    static SpawnerThread* s = new SpawnerThread;  // never destroyed: its thread never ends
    return *s;
}

ForkedChild run_on_spawner_thread(const std::function<ForkedChild()>& fork_it) {
    SpawnerThread& s = spawner();
    std::unique_lock lock(s.mutex);
    if (!s.running) {
        try {
            std::thread([&s] {
                set_current_thread_name("murvale-spawner");
                for (;;) {
                    std::function<void()> job;
                    {
                        std::unique_lock inner(s.mutex);
                        s.wake.wait(inner, [&s] { return !s.jobs.empty(); });
                        job = std::move(s.jobs.front());
                        s.jobs.pop_front();
                    }
                    job();
                }
            }).detach();
            s.running = true;
        } catch (const std::system_error&) {
            lock.unlock();
            return fork_it();  // no thread to be had: the child is tied to this one
        }
    }
    ForkedChild result;
    bool done = false;
    std::condition_variable finished;
    s.jobs.emplace_back([&] {
        ForkedChild r = fork_it();
        std::lock_guard inner(s.mutex);
        result = r;
        done = true;
        finished.notify_all();
    });
    s.wake.notify_all();
    finished.wait(lock, [&] { return done; });
    return result;
}

[[noreturn]] void child_exit(int report, int err) {
    while (::write(report, &err, sizeof err) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// fork and exec with the pipes on 0 and 1 and /dev/null on 2. The child ends with the program:
// SIGTERM when its parent goes, however it goes (SIGKILL, a crash, the out-of-memory killer).
ForkedChild fork_child(const std::string& program, std::vector<char*>& argv, std::vector<char*>& envp,
                       const std::string& working_dir, int input, int output) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return {-1, errno};
    // Our handlers must not run in the child between fork and exec.
    sigset_t all, saved;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &saved);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        const int fd = report[1];
        for (int sig = 1; sig < NSIG; ++sig)
            if (sig != SIGKILL && sig != SIGSTOP) ::signal(sig, SIG_DFL);
        if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) child_exit(fd, errno);
        // The parent may have gone before the line above.
        if (::getppid() != parent) ::_exit(127);
        if (input < 3) input = ::fcntl(input, F_DUPFD_CLOEXEC, 3);
        if (output < 3) output = ::fcntl(output, F_DUPFD_CLOEXEC, 3);
        if (input < 0 || output < 0) child_exit(fd, errno);
        if (::dup2(input, 0) < 0 || ::dup2(output, 1) < 0) child_exit(fd, errno);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null < 0) child_exit(fd, errno);
        if (null != 2) {
            if (::dup2(null, 2) < 0) child_exit(fd, errno);
            ::close(null);
        }
        // Every other descriptor stays with us; a kernel that cannot promise that fails the start.
        if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) child_exit(fd, errno);
        if (!working_dir.empty() && ::chdir(working_dir.c_str()) != 0) child_exit(fd, errno);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(program.c_str(), argv.data(), envp.data());
        child_exit(fd, errno);
    }
    const int fork_error = pid < 0 ? errno : 0;
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return {-1, fork_error};
    }
    int err = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof err)) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return {-1, err != 0 ? err : ECHILD};
    }
    return {pid, 0};
}

// Every child not yet destroyed, so that the program's end reaches the ones whose owner is still
// waiting for them. Lock order: this lock, then a child's process lock.
struct LiveChildren {
    std::mutex mutex;
    std::set<LinuxPipedChild*> children;
};
LiveChildren& live_children() {
    static LiveChildren* live = new LiveChildren;  // never destroyed: threads may outlive main
    return *live;
}

class LinuxPipedChild final : public PipedChild {
public:
    // `input` is non-blocking: a write waits in poll, where a deadline and close_input reach it.
    LinuxPipedChild(pid_t pid, int input, int output, int wake_read, int wake_write)
        : pid_(pid), input_(input), output_(output), wake_read_(wake_read), wake_write_(wake_write) {
        std::lock_guard lock(live_children().mutex);
        live_children().children.insert(this);
    }

    ~LinuxPipedChild() override {
        {
            std::lock_guard lock(live_children().mutex);
            live_children().children.erase(this);
        }
        close_input();
        // Never leave a zombie or an orphan behind: a child still running is killed.
        if (poll_state() != ChildState::ended) terminate();
        close_fd(output_);
        close_fd(wake_read_);
        close_fd(wake_write_);
    }

    int pid() const override { return pid_; }

    Status write_all(std::string_view data) override { return write_until(data, std::nullopt); }

    Status write_all(std::string_view data, std::chrono::milliseconds timeout) override {
        return write_until(data, std::chrono::steady_clock::now() + timeout);
    }

    void close_input() override {
        // A writer waiting in poll wakes up and lets go of the input lock at once.
        closing_.store(true);
        const char byte = 1;
        while (::write(wake_write_, &byte, 1) < 0 && errno == EINTR) {
        }
        std::lock_guard lock(input_mutex_);
        close_fd(input_);
    }

    bool input_open() const override {
        std::lock_guard lock(input_mutex_);
        return input_ >= 0;
    }

    std::ptrdiff_t read_output(char* buffer, std::size_t size) override {
        if (output_ < 0) return -1;
        for (;;) {
            const ssize_t n = ::read(output_, buffer, size);
            if (n >= 0) return n;
            if (errno != EINTR) return -1;
        }
    }

    void close_output() override { close_fd(output_); }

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

    // Asks a child that has not been waited for to end; its pid is still ours until then.
    void ask_to_end() {
        std::lock_guard lock(process_mutex_);
        if (status_ < 0) ::kill(pid_, SIGTERM);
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
    Status write_until(std::string_view data, std::optional<std::chrono::steady_clock::time_point> deadline) {
        std::lock_guard lock(input_mutex_);
        if (input_ < 0 || closing_.load()) return make_error("子进程的输入已关闭");
        while (!data.empty()) {
            const ssize_t n = ::write(input_, data.data(), data.size());
            if (n >= 0) {
                data.remove_prefix(static_cast<std::size_t>(n));
                continue;
            }
            if (errno == EINTR) continue;
            if (errno != EAGAIN) return make_error(error_text(errno));
            int wait_ms = -1;
            if (deadline) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) return make_error(error_text(ETIMEDOUT));
                wait_ms = static_cast<int>(std::min<std::int64_t>(left.count(), 60000));
            }
            struct pollfd fds[2] = {{input_, POLLOUT, 0}, {wake_read_, POLLIN, 0}};
            const int r = ::poll(fds, 2, wait_ms);
            if (r < 0 && errno != EINTR) return make_error(error_text(errno));
            if (closing_.load()) return make_error("子进程的输入已关闭");
        }
        return ok_status();
    }

    const pid_t pid_;
    mutable std::mutex input_mutex_;
    int input_;
    int output_;
    int wake_read_;
    int wake_write_;
    std::atomic<bool> closing_{false};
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

void end_every_piped_child(std::chrono::milliseconds grace) {
    LiveChildren& live = live_children();
    {
        std::lock_guard lock(live.mutex);
        for (LinuxPipedChild* child : live.children) child->ask_to_end();
    }
    const auto deadline = std::chrono::steady_clock::now() + grace;
    for (;;) {
        {
            std::lock_guard lock(live.mutex);
            bool running = false;
            const bool late = std::chrono::steady_clock::now() >= deadline;
            for (LinuxPipedChild* child : live.children) {
                const ChildState state = child->poll_state();
                if (state == ChildState::ended) continue;
                if (late || state == ChildState::query_failed) child->terminate();
                else running = true;
            }
            if (!running) return;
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

    std::string program = request.program;
    if (program.find('/') == std::string::npos) {
        program = find_program(program);
        if (program.empty()) {
            ::close(in_pipe[0]);
            ::close(in_pipe[1]);
            ::close(out_pipe[0]);
            ::close(out_pipe[1]);
            return make_error(error_text(ENOENT));
        }
    }
    const ForkedChild started = run_on_spawner_thread(
        [&] { return fork_child(program, argv, envp, request.working_dir, in_pipe[0], out_pipe[1]); });
    const pid_t pid = started.pid;
    const int err = started.error;
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    if (err != 0) {
        ::close(in_pipe[1]);
        ::close(out_pipe[0]);
        return make_error(error_text(err));
    }
    int wake[2] = {-1, -1};
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0 || ::fcntl(in_pipe[1], F_SETFL, O_NONBLOCK) != 0) {
        const int err = errno;
        ::close(wake[0]);
        ::close(wake[1]);
        ::close(in_pipe[1]);
        ::close(out_pipe[0]);
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return make_error(error_text(err));
    }
    return std::unique_ptr<PipedChild>(new LinuxPipedChild(pid, in_pipe[1], out_pipe[0], wake[0], wake[1]));
}

PipedChildStarter& system_piped_child_starter() {
    static SystemStarter starter;
    return starter;
}

}  // namespace murvale::platform
