#pragma once
// Starting a command: kind `program` starts a process with its own arguments, environment and
// working directory; kind `open` hands the target to the desktop's opener from a single-threaded
// apartment. Runs on the caller's worker thread (murvale-launch), never on the UI thread.

#include "murvale/core/command.h"
#include "murvale/core/result.h"
#include "murvale/platform/spawn.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace murvale::runtime {

class RuntimeService;

// `extra_args` are this launch's own, appended after the command's; they count towards the
// argument limits, and a command of kind `open` refuses them.
Status launch_command(const Command& command, const std::vector<std::string>& extra_args);
Status launch_command(const Command& command, const std::vector<std::string>& extra_args,
                      platform::LaunchBackend& backend);

// The shell open of kind `open`; from a thread already in the other kind of apartment it runs on
// a helper thread "murvale-shell-sta" and waits for it.
Status shell_open_on_sta_thread(const Command& command);
Status shell_open_on_sta_thread(const Command& command, platform::LaunchBackend& backend);

// The steps of one launch job: the command is fetched again (same revision, still enabled),
// launched, and only then counted. A refused count goes to `diagnostics` as a
// "usage-not-recorded: " line and never fails the launch.
Status launch_and_record(const RuntimeService& service, std::int64_t id, std::int64_t revision,
                         const std::vector<std::string>& extra_args, platform::LaunchBackend& backend,
                         std::ostream& diagnostics);
Status launch_and_record(const RuntimeService& service, std::int64_t id, std::int64_t revision,
                         const std::vector<std::string>& extra_args);

}  // namespace murvale::runtime
