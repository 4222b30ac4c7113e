/*
 * Starts helper programs with posix_spawn and collects their exit status. start_child builds the
 * argument and environment arrays, closes inherited descriptors and resets signals, then returns a
 * pid or an errno value. The caller then owns that pid and reaps it through one of the waiting
 * functions: bounded, unbounded or on a background thread. A pid must be reaped by just one of
 * them, since the kernel may reuse the number afterwards.
 */
#include "child_process.h"

#include "murvale/platform/session_bus.h"
#include "murvale/platform/thread.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace murvale::platform::detail {

// The caller destroys `attr` once the spawn is done, as start_child does.
void init_child_spawnattr(posix_spawnattr_t& attr) {
    ::posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attr, &none);
    // An ignored signal stays ignored across exec, so each one has to be named here to get its
    // default action back.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM, SIGTSTP, SIGTTIN,
                    SIGTTOU})
        sigaddset(&defaults, sig);
    ::posix_spawnattr_setsigdefault(&attr, &defaults);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

ChildStart start_child(const std::vector<std::string>& argv, const std::string& working_dir,
                       const std::vector<std::string>* env, const std::string* file) {
    if (argv.empty()) return {-1, EINVAL};
    // posix_spawn wants mutable char pointers, so they point into this copy; it must stay
    // unchanged until the spawn call returns.
    std::vector<std::string> text = argv;
    std::vector<char*> args;
    args.reserve(text.size() + 1);
    for (auto& s : text) args.push_back(s.data());
    args.push_back(nullptr);
    // Our stand-in for a missing session bus address is ours alone: children get none.
    std::vector<std::string> env_text;
    if (env) {
        env_text = *env;
    } else {
        for (char** e = environ; e != nullptr && *e != nullptr; ++e) env_text.emplace_back(*e);
    }
    std::vector<char*> envp;
    envp.reserve(env_text.size() + 1);
    for (auto& s : env_text)
        if (!is_our_session_bus_stand_in(s)) envp.push_back(s.data());
    envp.push_back(nullptr);
    char* const* child_env = envp.data();

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    // The directory change happens in the child before exec, so a relative program path containing
    // "/" is resolved against `working_dir`.
    if (!working_dir.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
    // Our own descriptors (the library file, sockets) never leak into started programs.
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    // Children start with a clean signal state whatever we ignore or block.
    posix_spawnattr_t attr;
    init_child_spawnattr(attr);

    pid_t pid = -1;
    const std::string& program = file ? *file : argv[0];
    const bool search = program.find('/') == std::string::npos;
    const int err = search ? ::posix_spawnp(&pid, program.c_str(), &actions, &attr, args.data(), child_env)
                           : ::posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), child_env);
    ::posix_spawnattr_destroy(&attr);
    ::posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself rather than setting errno.
    if (err != 0) return {-1, err};
    return {static_cast<int>(pid), 0};
}

std::optional<int> wait_child_for(int pid, std::chrono::milliseconds timeout) {
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid) return status;
    // waitpid fails when, for example, `pid` is not our child or was already reaped.
    if (r < 0) return -1;
    // A pidfd turns readable when the process ends, so poll can return early. Without one the full
    // timeout is slept, and the check below still finds a child that ended meanwhile.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        int n;
        do {
            n = ::poll(&p, 1, static_cast<int>(timeout.count()));
        } while (n < 0 && errno == EINTR);
        ::close(fd);
    } else {
        std::this_thread::sleep_for(timeout);
    }
    do {
        r = ::waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid) return status;
    if (r < 0) return -1;
    return std::nullopt;
}

int wait_child(int pid) {
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    return r == pid ? status : -1;
}

void reap_child_later(int pid) {
    try {
        std::thread([pid] {
            set_current_thread_name("murvale-reaper");
            wait_child(pid);
        }).detach();
    } catch (const std::system_error&) {
        // No thread left to wait with; the child stays a zombie until we exit.
    }
}

std::string process_short_name(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!in || !std::getline(in, name)) return {};
    return name;
}

}  // namespace murvale::platform::detail
