#pragma once
// What the launcher's actions and the manager's place jobs ask of the system, behind one
// interface so that the controller's tests can record the calls and choose the answers: starting
// processes and opening targets, running as administrator, finding a terminal, showing a path in
// the file manager, standard error, and starting the short-lived worker threads.

#include "murvale/core/result.h"
#include "murvale/platform/elevation.h"
#include "murvale/platform/spawn.h"
#include "murvale/platform/terminal.h"

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace murvale::app {

class LauncherPlatform {
public:
    virtual ~LauncherPlatform() = default;

    virtual platform::LaunchBackend& launch_backend() = 0;
    // ShellExecuteW "runas" answers (platform/elevation.h).
    virtual int run_as_administrator(const platform::ElevatedStart& request) = 0;
    virtual std::optional<platform::TerminalChoice> choose_terminal() = 0;
    virtual Status show_in_explorer(const std::string& path) = 0;
    // Standard error of the program; written from worker threads, one whole line at a time.
    virtual void write_diagnostic_line(const std::string& line) = 0;
    // Starts `body` on a new detached thread named `name`; the system's text when it cannot.
    virtual Status start_thread(const std::string& name, std::function<void()> body) = 0;
};

// The real system: posix_spawn, xdg-open, pkexec, the terminal chain, FileManager1, stderr.
std::shared_ptr<LauncherPlatform> system_launcher_platform();

// Starts a detached named thread (default stack size); the system's text when it cannot.
Status start_named_thread(const std::string& name, std::function<void()> body);

// Any thread: runs `fn` on the UI thread's event loop; false (and `fn` dropped) when there is no
// application object to take it.
bool post_to_ui_loop(std::function<void()> fn);

}  // namespace murvale::app
