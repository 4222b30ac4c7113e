#pragma once
// The real program as the build makes it (the murvale of the program folder, as scripts/run.sh
// builds it), started on a data folder and a runtime folder of the test's own: its instance
// window awaited, desktop events posted to it as the tray does, and its end awaited.
#include "murvale/platform/test_support.h"
#include "support/first_run.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace murvale::app::testing {

// Desktop events the tray posts.
inline constexpr std::uint32_t kTrayQuit = 0x8006;

struct ProgramStart {
    std::filesystem::path data;     // --data-dir
    std::filesystem::path runtime;  // the program's XDG_RUNTIME_DIR, where its instance window is found
    std::vector<std::string> args;  // after --data-dir
    std::map<std::string, std::string> env;
    std::string log;                // standard output and error go here
    std::filesystem::path cwd;      // the working folder; the test's own when empty
    std::string program;            // murvale of the program folder when empty
    bool default_data_dir = false;  // no --data-dir: `data` is the default folder the program finds
};

// The processes whose parent is `pid`, by the system's process list.
std::vector<int> child_processes(int pid);
// `pid` names a process that has not ended (a zombie has).
bool process_alive(int pid);

class RunningProgram {
public:
    static std::optional<RunningProgram> start(const ProgramStart& how);

    // Waits for the program's instance window; false after `timeout_ms`.
    bool wait_until_up(int timeout_ms = 30000) const;
    // Posts `code` to the instance window.
    bool post(std::uint32_t code) const;
    // The exit code, or -1 after a signal or at the time-out (the child is never raced: the
    // process is reaped here or by the destructor).
    int wait(int timeout_ms = 20000) { return child_.wait(timeout_ms); }
    // The tray's quit, then the program's end: its exit code as wait() gives it.
    int quit(int timeout_ms = 20000);
    // SIGTERM, as the session's end sends it, then the program's end: its exit code as wait() gives it.
    int stop(int timeout_ms = 20000);
    void terminate() { child_.terminate(); }
    // Sends `sig` to the program (SIGTERM or SIGINT end it politely); its end is awaited with wait().
    bool signal(int sig) const;
    std::string log() const { return platform::testing::slurp(log_); }
    // The program's process id while it runs (before it was reaped), else 0 or less.
    int pid() const { return child_.pid(); }

private:
    platform::testing::ChildProcess child_;
    std::filesystem::path data_, runtime_;
    std::string log_;
};

}  // namespace murvale::app::testing
