#include "services/dialog_client.h"

#include "murvale/platform/fs.h"
#include "murvale/platform/thread.h"
#include "services/ui_state.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace murvale::app {
namespace {

constexpr std::size_t kReadLimit = kDialogReplyMaxBytes + 1;

std::mutex& locator_mutex() {
    static std::mutex m;
    return m;
}
HelperLocator& locator_slot() {
    static HelperLocator locator;
    return locator;
}

Result<std::string> locate_helper() {
    HelperLocator locator;
    {
        std::lock_guard lock(locator_mutex());
        locator = locator_slot();
    }
    return locator ? locator() : default_dialog_helper_path();
}

// The helper with its standard input and output on pipes of ours and its standard error on the
// null device. Our ends are close-on-exec: a write end inherited by another child would keep the
// helper waiting for the end of its input.
struct HelperChild {
    pid_t pid = -1;
    int input = -1;   // the helper's standard input
    int output = -1;  // the helper's standard output
};

Result<HelperChild> start_helper(const std::string& path) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return make_error(platform::last_error_text());
    if (::pipe2(out, O_CLOEXEC) != 0) {
        const int err = errno;
        ::close(in[0]);
        ::close(in[1]);
        return make_error(platform::error_text(err));
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    ::posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD}) sigaddset(&defaults, sig);
    ::posix_spawnattr_setsigdefault(&attr, &defaults);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string arg0 = path;
    char* argv[] = {arg0.data(), nullptr};
    pid_t pid = -1;
    const int err = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv, environ);
    ::posix_spawnattr_destroy(&attr);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (err != 0) {
        ::close(in[1]);
        ::close(out[0]);
        return make_error(platform::error_text(err));
    }
    return HelperChild{pid, in[1], out[0]};
}

void wait_for_exit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

struct ReadLine {
    std::string bytes;
    std::optional<std::string> error;
};

// Up to and including the first line feed, the end of the output, or kReadLimit bytes.
ReadLine read_reply_line(int fd) {
    ReadLine line;
    char buffer[8192];
    while (line.bytes.size() < kReadLimit) {
        const std::size_t want = std::min(sizeof buffer, kReadLimit - line.bytes.size());
        const ssize_t n = ::read(fd, buffer, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            line.error = platform::last_error_text();
            return line;
        }
        if (n == 0) break;
        const std::string_view got(buffer, static_cast<std::size_t>(n));
        if (const std::size_t lf = got.find('\n'); lf != std::string_view::npos) {
            line.bytes.append(got.substr(0, lf + 1));
            break;
        }
        line.bytes.append(got);
    }
    return line;
}

struct ProcessRun {
    PickOutcome outcome;
    pid_t pid = -1;
};

ProcessRun run_helper_steps(const std::string& helper_path, const std::string& request_bytes) {
    ProcessRun run;
    Result<HelperChild> child = start_helper(helper_path);
    if (!child.ok()) {
        run.outcome = PickOutcome::failed(std::string(kHelperStartFailedPrefix) + child.message());
        return run;
    }
    run.pid = child->pid;
    if (child->input < 0) {
        run.outcome = PickOutcome::failed(std::string(kHelperNoInput));
        if (child->output >= 0) ::close(child->output);
        return run;
    }
    const Status written = platform::write_all(child->input, request_bytes);
    // Closed at once either way, so that the helper sees the end of its input.
    ::close(child->input);
    if (!written.ok()) {
        run.outcome = PickOutcome::failed(written.message());
        ::close(child->output);
        return run;
    }
    if (child->output < 0) {
        run.outcome = PickOutcome::failed(std::string(kHelperNoOutput));
        return run;
    }
    ReadLine line = read_reply_line(child->output);
    ::close(child->output);
    if (line.error) {
        run.outcome = PickOutcome::failed(*line.error);
        return run;
    }
    run.outcome = outcome_of_reply_line(line.bytes);
    return run;
}

void worker_body(const std::string& helper_path, const std::string& request_bytes, PickSender sender) {
    platform::set_current_thread_name("murvale-picker-helper");
    // A helper that dies before reading makes our write fail with EPIPE instead of a signal.
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);

    ProcessRun run = run_helper_steps(helper_path, request_bytes);
    // A caller that stopped waiting has dropped its end; the outcome goes nowhere.
    sender.send(std::move(run.outcome));
    if (run.pid > 0) wait_for_exit(run.pid);
    dialog_helper_busy().store(false, std::memory_order_release);
}

}  // namespace

std::atomic<bool>& dialog_helper_busy() { return dialog_helper_running(); }

Result<std::string> default_dialog_helper_path() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return make_error(platform::error_text(ec.value()));
    return (self.parent_path() / std::string(kDialogHelperFileName)).string();
}

void set_dialog_helper_locator(HelperLocator locator) {
    std::lock_guard lock(locator_mutex());
    locator_slot() = std::move(locator);
}

PickOutcome outcome_of_reply_line(std::string_view line) {
    if (line.empty() || line.size() > kDialogReplyMaxBytes || line.back() != '\n') {
        return PickOutcome::failed(std::string(kHelperReplyMissing));
    }
    Result<DialogReply> reply = parse_dialog_reply(line);
    if (!reply.ok()) return PickOutcome::failed(std::string(kHelperReplyInvalidPrefix) + reply.message());
    if (reply->version != 1) return PickOutcome::failed(std::string(kHelperVersionMismatch));
    return reply->result;
}

Result<PendingPick> run_dialog_helper(const DialogRequest& request) {
    bool expected = false;
    if (!dialog_helper_busy().compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
        return make_error(std::string(kHelperBusy));
    }
    auto refuse = [](std::string text) -> Result<PendingPick> {
        dialog_helper_busy().store(false, std::memory_order_release);
        return make_error(std::move(text));
    };
    Result<std::string> path = locate_helper();
    if (!path.ok()) return refuse(path.message());
    // stat follows links; a folder of that name does not count.
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return refuse(std::string(kHelperMissing));
    Result<std::string> bytes = write_dialog_request(request);
    if (!bytes.ok()) return refuse(bytes.message());
    if (bytes->size() > kDialogRequestMaxBytes) return refuse(std::string(kHelperRequestTooLong));
    auto [sender, receiver] = make_reply_slot<PickOutcome>();
    try {
        std::thread(worker_body, *path, std::move(*bytes), std::move(sender)).detach();
    } catch (const std::system_error& e) {
        return refuse(std::string(kHelperThreadFailedPrefix) + platform::error_text(e.code().value()));
    }
    return std::move(receiver);
}

}  // namespace murvale::app
