#pragma once
// The starter of this layer's detached children (launched programs, pkexec, xdg-open, the file
// manager's helpers) and small helpers to read a child's outcome: argv only, never a shell; in the
// child our descriptors above 2 are closed, no signal is blocked and the usual ones are back at
// their default. Children on pipes (the dialog helper, the sync component) are forked in
// piped_child.cpp instead, on one long-lived thread, so that they end with the program.

#include <chrono>
#include <optional>
#include <spawn.h>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::platform::detail {

// Spawn attributes for a helper child: no blocked signals, and the signals we ignore or catch
// back at their defaults (SIGPIPE above all: we ignore it, the child must not).
void init_child_spawnattr(posix_spawnattr_t& attr);

struct ChildStart {
    int pid = -1;
    int error = 0;  // errno of a start that failed
};

// Runs `file` (argv[0] without it), looked up on PATH when it has no "/". An empty `working_dir`
// keeps ours; without `env` the child gets our environment.
ChildStart start_child(const std::vector<std::string>& argv, const std::string& working_dir,
                       const std::vector<std::string>* env = nullptr, const std::string* file = nullptr);

// The wait status once the child has ended; nothing when it is still running after `timeout`
// (the child is then left running, not reaped).
std::optional<int> wait_child_for(int pid, std::chrono::milliseconds timeout);
// Waits as long as it takes; -1 when the status could not be read.
int wait_child(int pid);

// Reaps the child on a detached thread whenever it ends.
void reap_child_later(int pid);

// The kernel's short name of a running process ("comm"); empty when it cannot be read.
std::string process_short_name(int pid);

// xdg-open of `target` in `working_dir` (empty: ours), waited for; its exit code as a
// ShellExecuteW answer (above 32 on success).
int run_desktop_opener(std::string_view target, const std::string& working_dir);

}  // namespace murvale::platform::detail
