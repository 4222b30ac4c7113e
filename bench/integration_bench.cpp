// The desktop integration engine's two timed paths.
//
//   build/default/bench/integration_bench --benchmark_repetitions=5
//
// BM_MenuScanToDrafts: an applications menu tree of 8192 entries (folders, desktop entries and
//   other files) walked to its 512 shortcuts and turned into review drafts (goal: at most 150 ms).
// BM_StatusCheck: the status check of the three entries of a data directory whose manifest
//   exists and whose three entries are installed (goal: at most 10 ms).

#include "integration/integration_entries.h"
#include "murvale/platform/fake_desktop_entry.h"
#include "murvale/platform/test_support.h"
#include "murvale/runtime/import_drafts.h"
#include "murvale/runtime/program_scan.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace murvale;

namespace {

void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// 8192 entries in all: 64 folders of 127 entries each (8 of them desktop entries), plus the
// folders themselves.
const fs::path& menu_tree() {
    static platform::testing::TempDir dir;
    static bool made = false;
    if (!made) {
        int entries = 0;
        for (int f = 0; f < 64; ++f) {
            const fs::path folder = dir / "applications" / ("vendor" + std::to_string(f));
            ++entries;
            for (int i = 0; i < 127 && entries < 8192; ++i, ++entries) {
                const std::string n = std::to_string(f * 1000 + i);
                if (i < 8)
                    write(folder / ("app" + n + ".desktop"),
                          "[Desktop Entry]\nType=Application\nName=应用 " + n + "\nExec=/opt/vendor/app" + n +
                              " --flag %F\nIcon=app\nCategories=Utility;\n");
                else
                    write(folder / ("data" + n + ".png"), "");
            }
        }
        made = true;
    }
    return dir.path();
}

void BM_MenuScanToDrafts(benchmark::State& state) {
    const fs::path root = menu_tree() / "applications";
    std::size_t drafts = 0;
    for (auto _ : state) {
        auto found = import::scan_start_menu_roots({root});
        if (!found) {
            state.SkipWithError(found.message().c_str());
            return;
        }
        if (found->size() > import::kMenuResultCap) found->resize(import::kMenuResultCap);
        auto made = import::collect_start_menu_drafts(*found, {});
        drafts = made.drafts.size();
        benchmark::DoNotOptimize(made);
    }
    state.counters["drafts"] = static_cast<double>(drafts);
}
BENCHMARK(BM_MenuScanToDrafts)->Unit(benchmark::kMillisecond);

void BM_StatusCheck(benchmark::State& state) {
    platform::testing::TempDir dir;
    const fs::path exe = dir / "bin" / "murvale";
    write(exe, "#!/bin/sh\n");
    ::chmod(exe.c_str(), 0755);
    const fs::path data = dir / "data";
    fs::create_directories(data);
    platform::RecordingDesktopEntryLayer layer(dir / "autostart", dir / "applications", dir / "applications");
    app::integration::EntryIo io;
    io.layer = &layer;
    auto owner = app::integration::ensure_integration_owner(data);
    for (auto kind : app::integration::kEntryKinds) {
        auto p = app::integration::integration_shortcut_path(kind, io);
        (void)app::integration::install_managed_shortcut(*p, exe, data, owner->owner, kind, io);
    }
    for (auto _ : state) {
        layer.clear_calls();
        auto states = app::integration::read_integration_entry_states(data, exe, io);
        if (!states || (*states)[0] != app::integration::IntegrationEntryState::Verified) {
            state.SkipWithError("the entries are not verified");
            return;
        }
        benchmark::DoNotOptimize(states);
    }
}
BENCHMARK(BM_StatusCheck)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
