// The library on disk at the size of a heavy user: 50,000 commands with three aliases each.
// Start-up cost (preflight, open, load) and the cost of one save without its backup step.
//
//   build/h3/bench/store_bench --benchmark_min_time=2
//
// MURVALE_BENCH_DIR names the folder for the library (default: a fresh folder under /tmp).

#include "murvale/core/command_rules.h"
#include "murvale/store/store.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace murvale;
using namespace murvale::store;

constexpr int kCommands = 50000;

using bench::sample_command;

struct BenchDir : bench::BenchDir {
    BenchDir() : bench::BenchDir("store", false) {}
};

fs::path bench_dir() {
    static const BenchDir dir;
    return dir.path;
}

// Built once per run, in one import transaction, then closed so start-up sees it as users do.
const fs::path& library_path() {
    static const fs::path db = [] {
        const fs::path path = bench_dir() / "murvale.db";
        fs::remove(path);
        auto conn = open_store(path);
        if (!conn.ok()) {
            std::fprintf(stderr, "open: %s\n", conn.message().c_str());
            std::exit(1);
        }
        ImportPlan plan;
        plan.additions.reserve(kCommands);
        for (int i = 0; i < kCommands; ++i) plan.additions.push_back(sample_command(i));
        auto done = apply_import(*conn, plan);
        if (!done.ok()) {
            std::fprintf(stderr, "import: %s\n", done.message().c_str());
            std::exit(1);
        }
        for (int i = 1; i <= kCommands; i += 5) (void)record_launch(*conn, i, 1700000000000ull + i);
        return path;
    }();
    return db;
}

void check(const Status& s, benchmark::State& state) {
    if (!s.ok()) state.SkipWithError(s.message().c_str());
}

// What start-up does before the index is built: preflight, open, load commands and statistics.
void BM_OpenAndLoad(benchmark::State& state) {
    const fs::path& db = library_path();
    std::size_t loaded = 0;
    for (auto _ : state) {
        check(preflight_database_copy(db), state);
        auto conn = open_store(db);
        if (!conn.ok()) {
            state.SkipWithError(conn.message().c_str());
            break;
        }
        auto commands = load_commands(*conn);
        auto usage = load_usage(*conn);
        if (!commands.ok() || !usage.ok()) {
            state.SkipWithError("load failed");
            break;
        }
        loaded = commands->size();
        benchmark::DoNotOptimize(usage->size());
    }
    state.counters["commands"] = static_cast<double>(loaded);
}
BENCHMARK(BM_OpenAndLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// The parts of the above, to see where the time goes.
void BM_Preflight(benchmark::State& state) {
    const fs::path& db = library_path();
    for (auto _ : state) check(preflight_database_copy(db), state);
}
BENCHMARK(BM_Preflight)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenStore(benchmark::State& state) {
    const fs::path& db = library_path();
    for (auto _ : state) {
        auto conn = open_store(db);
        if (!conn.ok()) state.SkipWithError(conn.message().c_str());
    }
}
BENCHMARK(BM_OpenStore)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadCommands(benchmark::State& state) {
    auto conn = open_store(library_path());
    for (auto _ : state) {
        auto commands = load_commands(*conn);
        if (!commands.ok()) state.SkipWithError(commands.message().c_str());
        benchmark::DoNotOptimize(commands);
    }
}
BENCHMARK(BM_LoadCommands)->Unit(benchmark::kMillisecond)->UseRealTime();

// One save of an existing command (new title, one alias changed): its transaction, alias rows,
// triggers and the synchronous commit. The automatic backup that the service takes afterwards is
// not part of it.
void BM_SaveExisting(benchmark::State& state) {
    auto opened = open_store(library_path());
    if (!opened.ok()) {
        state.SkipWithError(opened.message().c_str());
        return;
    }
    Connection conn = std::move(*opened);
    auto all = load_commands(conn);
    if (!all.ok()) {
        state.SkipWithError(all.message().c_str());
        return;
    }
    std::vector<Command> commands = std::move(*all);
    std::size_t next = 0;
    int round = 0;
    for (auto _ : state) {
        Command& c = commands[next];
        c.title = "改过的标题 " + std::to_string(++round);
        c.extra_aliases[0] = "alt-" + std::to_string(c.id) + "-" + std::to_string(round);
        auto saved = save_command(conn, c);
        if (!saved.ok()) {
            state.SkipWithError(saved.message().c_str());
            break;
        }
        c = std::move(*saved);
        next = (next + 7919) % commands.size();
    }
}
BENCHMARK(BM_SaveExisting)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SaveNew(benchmark::State& state) {
    auto opened = open_store(library_path());
    if (!opened.ok()) {
        state.SkipWithError(opened.message().c_str());
        return;
    }
    Connection conn = std::move(*opened);
    static int serial = 0;
    for (auto _ : state) {
        auto saved = save_command(conn, sample_command(kCommands + ++serial));
        if (!saved.ok()) {
            state.SkipWithError(saved.message().c_str());
            break;
        }
    }
}
BENCHMARK(BM_SaveNew)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
