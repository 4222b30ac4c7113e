// The runtime data service on a heavy user's library of 50,000 commands.
//
//   build/h8/bench/runtime_bench --benchmark_counters_tabular=true
//
// BM_SaveUntilVisible: one save through the queue, timed from the request until readers see the
//   new index (goal: at most 50 ms). The automatic backup that follows is reported on its own
//   (backup_ms) and is not part of the time.
// BM_SearchWhileBatch: readers search continuously; their p99 latency while a 10,000-command
//   batch is written, against their p99 when idle (goal: ratio at most 2).
//
// MURVALE_BENCH_DIR names the folder for the library (default: a fresh folder under /tmp).

#include "murvale/core/command_rules.h"
#include "murvale/runtime/command_index.h"
#include "murvale/runtime/service.h"
#include "murvale/store/store.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace murvale;
using namespace murvale::runtime;
using Clock = std::chrono::steady_clock;

constexpr int kCommands = 50000;
constexpr std::size_t kBatch = 10000;

using bench::sample_command;

struct BenchDir : bench::BenchDir {
    BenchDir() : bench::BenchDir("runtime", true) {}
};

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "runtime_bench: %s\n", what.c_str());
    std::exit(1);
}

// One service over the library for the whole run, as the program holds it. At exit the store
// thread is stopped before the folder is removed.
struct Fixture {
    BenchDir dir;
    std::optional<RuntimeService> svc;
    ~Fixture() {
        if (svc) shutdown_runtime_service(*svc);
    }
};

RuntimeService& service() {
    static Fixture fixture;
    if (fixture.svc) return *fixture.svc;
    const fs::path& dir = fixture.dir.path;
    {
        auto conn = store::open_store(dir / "murvale.db");
        if (!conn.ok()) die(conn.message());
        auto count = store::count_command_rows(*conn);
        if (count.ok() && *count == 0) {
            store::ImportPlan plan;
            for (int i = 0; i < kCommands; ++i) plan.additions.push_back(sample_command(i));
            auto done = store::apply_import(*conn, plan);
            if (!done.ok()) die(done.message());
            for (int i = 1; i <= kCommands; i += 50) (void)store::record_launch(*conn, i, 1700000000000ull + i);
        }
    }
    auto opened = open_runtime_service(dir, 0, 1);
    if (!opened.ok()) die(opened.message());
    fixture.svc = std::move(*opened);
    return *fixture.svc;
}

template <class T>
T wait(Result<ReplyReceiver<T>>&& offered) {
    if (!offered.ok()) die(offered.message());
    auto reply = offered->recv();
    if (!reply) die("reply lost");
    return std::move(*reply);
}

// The command with `id` as readers see it now (its revision tells whether a save is visible).
Command current(const RuntimeService& svc, std::int64_t id) {
    auto c = svc.index()->read([&](const CommandIndex& index) { return index.entries[index.position_of(id)].command(); });
    if (!c) die("index lock");
    return *c;
}

void BM_SaveUntilVisible(benchmark::State& state) {
    RuntimeService& svc = service();
    const auto all = list_commands(svc);
    std::size_t next = 0;
    int round = 0;
    double backup_total_ms = 0;
    double visible_max_ms = 0;
    for (auto _ : state) {
        Command c = current(svc, all[next].id);
        c.title = "改过的标题 " + std::to_string(++round);
        const std::int64_t want = c.revision + 1;
        const auto start = Clock::now();
        auto offered = request_save_command(svc, c);
        if (!offered.ok()) die(offered.message());
        // A reader polling as the launcher would: the new revision shows once it is published.
        while (current(svc, c.id).revision != want) std::this_thread::yield();
        const auto visible = Clock::now();
        auto reply = offered->recv();
        const auto replied = Clock::now();
        if (!reply || !reply->ok()) die(reply ? reply->message() : "reply lost");
        if (reply->value().backup_warning) die(*reply->value().backup_warning);
        const double visible_ms = std::chrono::duration<double, std::milli>(visible - start).count();
        state.SetIterationTime(visible_ms / 1000.0);
        visible_max_ms = std::max(visible_max_ms, visible_ms);
        backup_total_ms += std::chrono::duration<double, std::milli>(replied - visible).count();
        next = (next + 7919) % all.size();
    }
    state.counters["visible_max_ms"] = visible_max_ms;
    state.counters["backup_ms"] = backup_total_ms / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SaveUntilVisible)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

// Latencies of searches made while `busy` runs, from `readers` threads.
template <class Busy>
std::vector<double> search_latencies(RuntimeService& svc, int readers, Busy busy) {
    static const char* queries[] = {"cmd1", "gongju", "工具42", "alt77", "example", "cmd49", "shili", "tool"};
    std::atomic<bool> stop{false};
    std::vector<std::vector<double>> per(readers);
    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r) {
        threads.emplace_back([&, r] {
            std::size_t i = static_cast<std::size_t>(r);
            while (!stop.load(std::memory_order_relaxed)) {
                const auto t0 = Clock::now();
                benchmark::DoNotOptimize(search_commands(svc, queries[i++ % 8], 8));
                per[r].push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            }
        });
    }
    busy();
    stop = true;
    for (auto& t : threads) t.join();
    std::vector<double> all;
    for (auto& v : per) all.insert(all.end(), v.begin(), v.end());
    return all;
}

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(static_cast<double>(v.size()) * q))];
}

void BM_SearchWhileBatch(benchmark::State& state) {
    RuntimeService& svc = service();
    const int readers = static_cast<int>(state.range(0));
    std::vector<double> idle, during;
    double batch_ms = 0;
    bool enable = false;
    for (auto _ : state) {
        Selection selection;
        for (const auto& c : list_commands(svc)) {
            if (selection.size() == kBatch) break;
            selection.push_back({c.id, c.revision});
        }
        auto quiet = search_latencies(svc, readers, [] { std::this_thread::sleep_for(std::chrono::milliseconds(1500)); });
        idle.insert(idle.end(), quiet.begin(), quiet.end());
        auto busy = search_latencies(svc, readers, [&] {
            const auto t0 = Clock::now();
            auto reply = wait(request_batch_set_enabled(svc, selection, enable));
            if (!reply.ok()) die(reply.message());
            batch_ms += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        });
        during.insert(during.end(), busy.begin(), busy.end());
        enable = !enable;
    }
    const double idle_p99 = percentile(idle, 0.99);
    const double batch_p99 = percentile(during, 0.99);
    state.counters["idle_p50_us"] = percentile(idle, 0.5);
    state.counters["idle_p99_us"] = idle_p99;
    state.counters["batch_p50_us"] = percentile(during, 0.5);
    state.counters["batch_p99_us"] = batch_p99;
    state.counters["ratio_p99"] = idle_p99 > 0 ? batch_p99 / idle_p99 : 0;
    state.counters["batch_ms"] = batch_ms / static_cast<double>(state.iterations());
    state.counters["samples"] = static_cast<double>(during.size());
}
BENCHMARK(BM_SearchWhileBatch)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
