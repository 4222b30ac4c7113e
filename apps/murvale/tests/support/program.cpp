/*
 * Starts the program as a child process, finds its instance window and brings it to an end.
 * start() keeps the data and runtime folders, from which wait_until_up() and post() find the
 * instance. quit() needs that window to be up, while stop() needs just the process; both return
 * what wait() gives.
 */
#include "support/program.h"

#include "murvale/platform/instance.h"
#include "support/x11_session.h"

#include <csignal>
#include <cstdlib>
#include <utility>

namespace murvale::app::testing {

std::vector<int> child_processes(int pid) {
    std::vector<int> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        // Processes are the all-digit names: "123" passes, "self" does not, and std::stoi gets
        // digits alone.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const int child = std::stoi(name);
        // A process may end after it was listed; it then has no state and is skipped.
        if (auto sp = platform::testing::process_state(child); sp && sp->second == pid) out.push_back(child);
    }
    return out;
}

bool process_alive(int pid) {
    const auto sp = platform::testing::process_state(pid);
    return sp && sp->first != 'Z';
}

std::optional<RunningProgram> RunningProgram::start(const ProgramStart& how) {
    std::vector<std::string> argv{how.program.empty() ? built_program("murvale") : how.program};
    if (!how.default_data_dir) argv.insert(argv.end(), {"--data-dir", how.data.string()});
    argv.insert(argv.end(), how.args.begin(), how.args.end());
    if (!how.cwd.empty()) {
        // The shell takes the program as $0 and the folder as $1, which shift drops from the
        // arguments. exec replaces the shell, so the child's pid is the program's own.
        std::vector<std::string> wrapped{"/bin/sh", "-c", "cd \"$1\" && shift && exec \"$0\" \"$@\"", argv.front(),
                                         how.cwd.string()};
        wrapped.insert(wrapped.end(), argv.begin() + 1, argv.end());
        argv = std::move(wrapped);
    }
    auto child = platform::testing::ChildProcess::start(argv, how.env, nullptr, &how.log);
    if (!child) return std::nullopt;
    RunningProgram p;
    p.child_ = std::move(*child);
    p.data_ = how.data;
    p.runtime_ = how.runtime;
    p.log_ = how.log;
    return p;
}

bool RunningProgram::wait_until_up(int timeout_ms) const {
    return platform::testing::wait_for([&] {
        // Looked up again on each try.
        auto ep = platform::instance_endpoint_for(data_, runtime_);
        return ep && platform::InstanceWindow::find(*ep).has_value();
    }, timeout_ms);
}

bool RunningProgram::post(std::uint32_t code) const { return platform::testing::post_to_program(data_, runtime_, code); }

bool RunningProgram::signal(int sig) const { return child_.pid() > 0 && ::kill(child_.pid(), sig) == 0; }

int RunningProgram::quit(int timeout_ms) {
    post(kTrayQuit);
    return wait(timeout_ms);
}

int RunningProgram::stop(int timeout_ms) {
    // With no process to signal there is nothing to wait for.
    if (!signal(SIGTERM)) return -1;
    return wait(timeout_ms);
}

}  // namespace murvale::app::testing
