#pragma once
// A private X server, and a private session bus when a test needs one, for tests that start the
// real program or a probe program: the environment such a program runs with, and a probe program
// run to its end.
#include "murvale/platform/test_support.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace murvale::app::testing {

// The address of no bus: a program that must not reach the user's session bus.
inline const std::string kNoSessionBus = "unix:path=/nonexistent";

class X11Session {
public:
    // Starts Xvfb (and a dbus-daemon with `with_bus`); the reason to skip the test when one could
    // not be started, nothing when both run.
    std::optional<std::string> start(bool with_bus = false);

    const std::string& display() const { return display_->name(); }
    // The bus's address, or kNoSessionBus without one.
    std::string bus_address() const { return bus_ ? bus_->address() : kNoSessionBus; }
    // What a program on this display runs with: `runtime` as XDG_RUNTIME_DIR, the bus, Qt on xcb
    // with the software scene graph, the sanitizer settings; `extra` adds to it or overrides.
    std::map<std::string, std::string> env(const std::filesystem::path& runtime,
                                           const std::map<std::string, std::string>& extra = {}) const;

private:
    std::optional<platform::testing::PrivateDisplay> display_;
    std::optional<platform::testing::PrivateSessionBus> bus_;
};

// A folder made private (0700) for XDG_RUNTIME_DIR and the like; the folder.
std::filesystem::path private_folder(const std::filesystem::path& path);

// A program built into the program folder (beside murvale), by name.
std::string built_program(const std::string& name);

struct ProbeRun {
    bool started = false;
    int code = -1;       // exit code, -1 after a signal or the time-out
    std::string output;  // what it printed (standard output and error)
};

// Runs the probe program `name` with `args` on the display to its end (at most `timeout_ms`),
// `work` being its runtime folder and where its output is kept; no bus.
ProbeRun run_probe(const X11Session& session, const std::filesystem::path& work, const std::string& name,
                   const std::vector<std::string>& args, int timeout_ms = 120000);

}  // namespace murvale::app::testing
