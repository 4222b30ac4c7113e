#include "murvale/platform/elevation.h"

#include "child_process.h"
#include "murvale/platform/target_path.h"

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace murvale::platform {

namespace {

// pkexec's own exit codes.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorised = 127;
constexpr const char* kPkexec = "pkexec";
constexpr std::size_t kShortNameBytes = 15;

bool is_executable_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

int run_as_administrator(const ElevatedStart& request) {
    // pkexec reads an argument starting with "-" as its own option, so the program always goes
    // as an absolute path.
    std::string program;
    if (request.file.find('/') == std::string::npos) {
        auto found = find_on_path(request.file, environment_value("PATH").value_or(""));
        if (!found) return kElevationFileNotFound;
        std::error_code ec;
        program = std::filesystem::absolute(*found, ec).lexically_normal().string();
        if (ec) return kElevationFileNotFound;
    } else {
        std::error_code ec;
        program = std::filesystem::absolute(request.file, ec).lexically_normal().string();
        if (ec || !is_executable_file(program)) return kElevationFileNotFound;
    }
    if (!request.directory.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_directory(request.directory, ec)) return kElevationPathNotFound;
    }

    std::vector<std::string> argv{kPkexec};
    // Without it pkexec starts the program in the target user's home folder.
    if (!request.directory.empty()) argv.push_back("--keep-cwd");
    argv.push_back(program);
    argv.insert(argv.end(), request.args.begin(), request.args.end());

    const detail::ChildStart child = detail::start_child(argv, request.directory);
    if (child.pid < 0) return child.error == ENOENT ? kElevationUnavailable : kElevationDenied;

    // The kernel's name of the program we started, cut as the kernel cuts it. Reading it back
    // after the start is too late on a busy machine: pkexec may already have become the program.
    const std::string own_name = std::string(kPkexec).substr(0, kShortNameBytes);
    for (;;) {
        if (auto status = detail::wait_child_for(child.pid, kElevationPollInterval)) {
            if (*status == -1) return kElevationStarted;  // reaped elsewhere: it did start
            if (!WIFEXITED(*status)) return kElevationStarted;  // the program ran and was ended
            const int code = WEXITSTATUS(*status);
            if (code == kPkexecDismissed || code == kPkexecNotAuthorised) return kElevationDenied;
            return kElevationStarted;  // the program ran and ended on its own
        }
        const std::string now = detail::process_short_name(child.pid);
        if (!now.empty() && now != own_name) {
            // pkexec has become the program: started. Someone must still reap it.
            detail::reap_child_later(child.pid);
            return kElevationStarted;
        }
    }
}

}  // namespace murvale::platform
