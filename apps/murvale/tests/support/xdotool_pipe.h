#pragma once
// xdotool reading its commands from a pipe, for keys whose timing matters: no process start-up
// between one command and the next, so keys typed right after a hotkey follow it at once. And the
// report file a probe program appends lines to, read and awaited. Header-only: the launcher's
// show-latency measurement uses it too, without the rest of the test support.

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace murvale::app::testing {

class XdotoolPipe {
public:
    XdotoolPipe() = default;
    XdotoolPipe(const XdotoolPipe&) = delete;
    XdotoolPipe& operator=(const XdotoolPipe&) = delete;
    // Closing the pipe ends xdotool; it is awaited here.
    ~XdotoolPipe() {
        if (fd_ >= 0) ::close(fd_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }

    // `xdotool -` on `display`; false when it could not be started.
    bool start(const std::string& display) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
        env.push_back("DISPLAY=" + display);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        char prog[] = "xdotool", dash[] = "-";
        char* argv[] = {prog, dash, nullptr};
        const int rc = ::posix_spawnp(&pid_, prog, &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        if (rc != 0) {
            ::close(fds[1]);
            pid_ = -1;
            return false;
        }
        fd_ = fds[1];
        return true;
    }

    // One line of xdotool commands; the keys go out as soon as xdotool reads it.
    bool send(const std::string& commands) {
        const std::string line = commands + "\n";
        return ::write(fd_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    }

private:
    int fd_ = -1;
    pid_t pid_ = -1;
};

// The lines of a probe's report file (none while it does not exist).
inline std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Waits until `done` holds for the report's lines; false at the time-out.
inline bool wait_for_report(const std::string& path, const std::function<bool(const std::vector<std::string>&)>& done,
                            int timeout_ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (done(read_lines(path))) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace murvale::app::testing
