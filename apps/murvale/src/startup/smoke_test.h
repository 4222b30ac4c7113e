#pragma once
// The built-in GUI test (--ui-smoke-report PATH): drives the launcher and the command manager
// through their own properties and callbacks on real windows, checks the library after each step
// and writes a JSON report. A failure ends the run with its text and writes no report.

#include "launcher/launcher_window.h"
#include "manager/manager_controller.h"
#include "murvale/runtime/service.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::app {

// A lower-case ASCII alias of 11 characters ending in "-smoke", and a query no command matches.
inline constexpr std::string_view kSmokeAlias = "mvale-smoke";
inline constexpr std::string_view kSmokeUnmatchedQuery = "mvale-new-unmatched";
inline constexpr int kSmokeTickMs = 180;
inline constexpr std::string_view kSmokeBoundary =
    "This test covers the UI toolkit's callback and model integration on real windows; it does not cover "
    "operating-system input or IME acceptance.";

struct SmokeTestSetup {
    explicit SmokeTestSetup(runtime::RuntimeService s) : service(std::move(s)) {}

    std::string report_path;
    runtime::RuntimeService service;
    std::filesystem::path data_dir;
    QPointer<LauncherWindow> launcher;
    SharedManagerSlot manager;
    // --launch-fixture: the program the test command starts (its environment then also names
    // the capture file beside it).
    std::optional<std::filesystem::path> launch_fixture;
    // Monotonic milliseconds; the platform's clock unless a test injects one.
    std::function<std::uint64_t()> clock_ms;
};

class SmokeTest {
public:
    enum class Tick { waited, advanced, failed, finished };

    explicit SmokeTest(SmokeTestSetup setup);

    // One tick of the 180 ms timer.
    Tick run_smoke_stage();

    int stage() const { return stage_; }
    const std::vector<std::string>& checks() const { return checks_; }
    // The failure text once a tick failed.
    const std::string& failure() const { return failure_; }

private:
    Tick fail(std::string text);
    Tick pass(const char* check = nullptr);
    Tick run_stage(ManagerView* manager);
    Tick finish();

    SmokeTestSetup setup_;
    std::vector<std::string> checks_;
    std::uint64_t start_ms_ = 0;
    int stage_ = 0;
    bool ended_ = false;
    std::string failure_;
};

// Creates the test and its repeating timer (owned by `parent`). `on_end` runs once: with the
// failure text, or with nothing after the report was written; the caller then ends the loop.
std::shared_ptr<SmokeTest> start_smoke_test(SmokeTestSetup setup, QObject* parent,
                                            std::function<void(std::optional<std::string> failure)> on_end);

}  // namespace murvale::app
