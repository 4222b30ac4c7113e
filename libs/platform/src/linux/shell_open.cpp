#include "murvale/platform/shell_open.h"

#include <cerrno>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

extern char** environ;

namespace murvale::platform {

int shell_open_default(std::string_view target) {
    std::string program = "xdg-open";
    std::string arg(target);
    char* argv[] = {program.data(), arg.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return 31;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    // Reaped by someone else: the start itself worked.
    if (r < 0) return 33;
    if (!WIFEXITED(status)) return 5;
    switch (WEXITSTATUS(status)) {
        case 0: return 33;
        case 2: return 2;
        case 3: return 31;
        default: return 5;
    }
}

}  // namespace murvale::platform
