// Writing record bodies for a whole library, as a first upload does.
//
//   build/default/bench/record_body_bench
//
// BM_RecordFromCommand: record_from_command over 10,000 commands without a base body (the first
//   upload) and over the same with their acknowledged bodies as base (a later full re-upload);
//   goal: at most 50 ms for the 10,000.

#include "murvale/sync/record_body.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace murvale;

constexpr int kCommands = 10000;

std::vector<Command> library() {
    std::vector<Command> out;
    out.reserve(kCommands);
    for (int i = 0; i < kCommands; ++i) {
        Command c = bench::sample_command(i);
        c.id = i + 1;
        c.revision = 1;
        out.push_back(std::move(c));
    }
    return out;
}

void BM_RecordFromCommand(benchmark::State& state) {
    const auto commands = library();
    const bool with_base = state.range(0) != 0;
    std::vector<std::string> bases;
    if (with_base)
        for (const auto& c : commands) bases.push_back(sync::record_from_command(c, CommandUsage{3, 1700000000000}, 1, std::nullopt));
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < commands.size(); ++i) {
            std::optional<std::string_view> base;
            if (with_base) base = bases[i];
            bytes += sync::record_from_command(commands[i], std::nullopt, 1700000000000, base).size();
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["commands"] = kCommands;
}
BENCHMARK(BM_RecordFromCommand)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
