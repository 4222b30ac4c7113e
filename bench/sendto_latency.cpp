// Send To between two instances on a private Xvfb: from starting the second process (the Exec
// line of the written Send To entry, the chosen item in place of %F) to the running instance's
// status line, read from its test-only report (goal: median of 20 at most 300 ms).
//
//   build/default/bench/sendto_latency [RUNS]
//
// The first run opens the review; later ones find it waiting and are refused, which is a status
// line too: every run measures the whole road through the hand-over.

#include "bench_support.h"
#include "integration/integration_entries.h"
#include "integration/integration_manifest.h"
#include "murvale/platform/fake_desktop_entry.h"
#include "murvale/platform/instance.h"
#include "murvale/platform/test_support.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace murvale;
using bench::Clock;

namespace {

// Reads the file from its start on each call and counts what getline yields, so a last line
// without a newline counts too. A file that cannot be opened gives 0, which lets main take its
// baseline before the report exists.
std::size_t line_count(const fs::path& p) {
    std::ifstream in(p);
    std::size_t n = 0;
    for (std::string l; std::getline(in, l);) ++n;
    return n;
}

}  // namespace

// Exits with 1 when setup fails or a status line does not come in time. The 300 ms goal is not
// checked here: a slow median is printed and the exit code is still 0.
int main(int argc, char** argv) {
    const int runs = bench::count_argument(argc, argv, 20);
    const auto display = bench::start_private_display();
    platform::testing::TempDir dir;
    const fs::path runtime = dir / "runtime", data = dir / "data", report = dir / "status.txt";
    bench::make_runtime_dir(runtime);
    fs::create_directories(data);
    // Both processes get this same map. XDG_RUNTIME_DIR has to stay equal to the runtime folder
    // used in the endpoint lookup below, or the wait for the first instance would look in the
    // wrong place. The bus address names a socket that does not exist, which keeps the children
    // off the user's session bus.
    const std::map<std::string, std::string> env{{"XDG_RUNTIME_DIR", runtime.string()},
                                                 {"XDG_CONFIG_HOME", (dir / "config").string()},
                                                 {"XDG_DATA_HOME", (dir / "share").string()},
                                                 {"LOCALAPPDATA", (dir / "local").string()},
                                                 {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"},
                                                 {"QT_QUICK_BACKEND", "software"},
                                                 {"QT_QPA_PLATFORM", "xcb"},
                                                 {"DISPLAY", display.name()}};
    // These folders repeat XDG_CONFIG_HOME and XDG_DATA_HOME from the map above, so a change to
    // one needs the same change to the other.
    platform::RecordingDesktopEntryLayer layer(dir / "config" / "autostart", dir / "share" / "applications",
                                               dir / "share" / "applications");
    app::integration::EntryIo io;
    io.layer = &layer;
    auto owner = app::integration::ensure_integration_owner(data);
    const fs::path entry = *app::integration::integration_shortcut_path(app::integration::IntegrationEntryKind::SendTo, io);
    if (!owner || !app::integration::install_managed_shortcut(entry, MURVALE_EXE, data, owner->owner,
                                                              app::integration::IntegrationEntryKind::SendTo, io)) {
        std::fprintf(stderr, "could not write the Send To entry\n");
        return 1;
    }
    auto a = platform::testing::ChildProcess::start({MURVALE_EXE, "--data-dir", data.string(), "--hidden", "--no-hotkey",
                                                     "--test-no-tray", "--test-sendto-status-report", report.string()},
                                                    env);
    const auto up_by = Clock::now() + std::chrono::seconds(30);
    // The endpoint is looked up afresh on each turn, every 20 ms for up to 30 s. The timed runs
    // must not begin earlier, because the second process needs a running instance to hand over to.
    while (true) {
        auto ep = platform::instance_endpoint_for(data, runtime);
        if (ep && platform::InstanceWindow::find(*ep)) break;
        if (Clock::now() > up_by) {
            std::fprintf(stderr, "the first instance did not come up\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const fs::path item = dir / "item.txt";
    std::ofstream(item) << "x";
    auto written = platform::parse_desktop_entry(platform::testing::slurp(entry));
    std::vector<std::string> b_argv;
    // Only an argument that is exactly %F is replaced; the others pass through as parsed.
    for (const auto& arg : written->exec) b_argv.push_back(arg == "%F" ? item.string() : arg);

    bench::Samples ms;
    for (int i = 0; i < runs; ++i) {
        // The baseline is taken before the process starts. Taken later, it could already include
        // the new line, and the loop would then wait until its timeout. With 3 lines before, the
        // run ends once the count is no longer 3.
        const std::size_t before = line_count(report);
        const auto start = Clock::now();
        auto b = platform::testing::ChildProcess::start(b_argv, env);
        while (line_count(report) == before) {
            // This limit also ends a run whose process failed to start, since b is not tested
            // before the wait.
            if (Clock::now() - start > std::chrono::seconds(30)) {
                std::fprintf(stderr, "no status line after run %d\n", i + 1);
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        // The sample is taken before waiting for b, so the time b needs to exit is not counted.
        // The wait then keeps runs from overlapping.
        ms.add(bench::ms_since(start));
        if (b) (void)b->wait(30000);
    }
    std::printf("sendto_to_status_line runs=%d median_ms=%.1f min_ms=%.1f max_ms=%.1f\n", runs, ms.median(),
                ms.fastest(), ms.slowest());
    if (a) {
        ::kill(a->pid(), SIGTERM);
        (void)a->wait(20000);
    }
    return 0;
}
