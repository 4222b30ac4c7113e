#pragma once
// Starting a command's program (CreateProcessW) and handing a target to the desktop's opener
// (ShellExecuteW with the default verb). No text ever passes through a shell: the program, each
// argument and the target are one argv element each.
//
// On Linux: posix_spawn with the argv as given, the inherited environment plus the command's
// variables, and the working directory; the started child is reaped by this layer (pidfd, never
// waitpid(-1)), so no zombie is left and no other child's status is taken.

#include "murvale/core/result.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::platform {

struct SpawnRequest {
    // Without a "/" it is looked up on PATH; a relative path is taken from our own current
    // folder, not from `working_dir` (as CreateProcessW does). It is also the child's argv[0].
    std::string program;
    std::vector<std::string> args;
    // Set on top of the inherited environment, in ascending name order.
    std::map<std::string, std::string> env;
    // Empty: the child starts in our current folder.
    std::string working_dir;

    bool operator==(const SpawnRequest&) const = default;
};

// The inherited "NAME=VALUE" entries with `overrides` set on top. Names are compared without
// regard to case, as Windows does: a variable given as "path" replaces the value of an inherited
// "PATH" (the inherited spelling stays, so programs looking for either find the new value).
std::vector<std::string> merge_environment(const std::vector<std::string>& inherited,
                                           const std::map<std::string, std::string>& overrides);

// Starts the process and returns its pid; the caller neither waits for nor watches it.
// A start that fails gives the system's error text.
Result<int> spawn_detached(const SpawnRequest& request);

// ShellExecuteW's answer for the default verb: above 32 on success, 32 or less on failure
// (2 the target was not found, 3 the folder was not found, 5 the opener failed, 31 nothing can
// open it). With a non-empty `directory` the opener runs there, so relative targets resolve in it.
// A target without a URI scheme is a local path and must exist; anything else goes to the opener.
int shell_open_in_directory(std::string_view target, std::string_view directory);

// What the launch code calls; tests substitute a recording fake (fake_spawn.h).
class LaunchBackend {
public:
    virtual ~LaunchBackend() = default;
    virtual Result<int> start_process(const SpawnRequest& request) = 0;
    virtual int shell_open(std::string_view target, std::string_view directory) = 0;
};

// spawn_detached and shell_open_in_directory.
LaunchBackend& system_launch_backend();

}  // namespace murvale::platform
