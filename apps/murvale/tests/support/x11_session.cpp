/*
 * Builds the surroundings a program under test runs in and runs short probe programs there. A
 * session first starts its display and, on request, a bus; env() then turns their addresses into
 * variables, and run_probe() hands these to a child whose log it reads back. start() has to
 * succeed before env() or run_probe(), because both reach through the optional display.
 */
#include "support/x11_session.h"

#include <sys/stat.h>

namespace murvale::app::testing {

namespace fs = std::filesystem;

std::optional<std::string> X11Session::start(bool with_bus) {
    display_ = platform::testing::PrivateDisplay::start();
    if (!display_) return "Xvfb could not be started";
    if (with_bus) {
        bus_ = platform::testing::PrivateSessionBus::start();
        if (!bus_) return "dbus-daemon could not be started";
    }
    return std::nullopt;
}

std::map<std::string, std::string> X11Session::env(const fs::path& runtime,
                                                    const std::map<std::string, std::string>& extra) const {
    std::map<std::string, std::string> e{{"DISPLAY", display()},
                                         {"QT_QPA_PLATFORM", "xcb"},
                                         {"QT_QUICK_BACKEND", "software"},
                                         {"XDG_RUNTIME_DIR", runtime.string()},
                                         {"DBUS_SESSION_BUS_ADDRESS", bus_address()}};
    // Written after the defaults, so a caller's entry replaces one of the same name: an extra
    // DISPLAY wins over the session's.
    for (const auto& [k, v] : extra) e[k] = v;
    platform::testing::pass_sanitizer_options(e);
    return e;
}

fs::path private_folder(const fs::path& path) {
    fs::create_directories(path);
    ::chmod(path.c_str(), 0700);
    return path;
}

std::string built_program(const std::string& name) { return std::string(MURVALE_PROGRAM_DIR) + "/" + name; }

ProbeRun run_probe(const X11Session& session, const fs::path& work, const std::string& name,
                   const std::vector<std::string>& args, int timeout_ms) {
    const std::string log = (work / "probe.log").string();
    std::vector<std::string> argv{built_program(name)};
    argv.insert(argv.end(), args.begin(), args.end());
    ProbeRun run;
    auto probe = platform::testing::ChildProcess::start(argv, session.env(work), nullptr, &log);
    run.started = probe.has_value();
    // When the probe never started, code keeps its initial -1; started tells that case from a
    // signal or time-out.
    if (probe) run.code = probe->wait(timeout_ms);
    run.output = platform::testing::slurp(log);
    return run;
}

}  // namespace murvale::app::testing
