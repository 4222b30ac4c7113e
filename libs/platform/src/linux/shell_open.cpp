/*
 * Opens a target with xdg-open, waits for it to exit and turns the outcome into a
 * ShellExecute-style code, where values above 32 mean success.
 */
#include "murvale/platform/shell_open.h"

#include "child_process.h"

#include <string>
#include <sys/wait.h>

namespace murvale::platform {

namespace detail {

int run_desktop_opener(std::string_view target, const std::string& working_dir) {
    const ChildStart child = start_child({"xdg-open", std::string(target)}, working_dir);
    if (child.pid < 0) return 31;
    const int status = wait_child(child.pid);
    // Reaped by someone else: the start itself worked.
    if (status == -1) return 33;
    if (!WIFEXITED(status)) return 5;
    // xdg-open exits with 2 for a file that does not exist and 3 for a missing tool.
    switch (WEXITSTATUS(status)) {
        case 0: return 33;
        case 2: return 2;
        case 3: return 31;
        default: return 5;
    }
}

}  // namespace detail

int shell_open_default(std::string_view target) { return detail::run_desktop_opener(target, ""); }

}  // namespace murvale::platform
