// Turning a restored device's cloud records into review candidates and adoption data.
//
//   build/default/bench/restore_decode_bench
//
// BM_DecodeRestore: 50,000 live records (every twentieth deleted, every hundredth from a newer
//   program) decoded into candidates and the record ids and revisions the restored commands take
//   over; goal: at most 300 ms.

#include "account/account_restore.h"

#include "murvale/sync/record_body.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace murvale;

constexpr int kRecords = 50000;

std::vector<sync::SnapshotRecord> cloud_records() {
    std::vector<sync::SnapshotRecord> out;
    out.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i) {
        sync::SnapshotRecord r;
        r.record_id = "rec-" + std::to_string(i);
        r.rev = i % 9 + 1;
        if (i % 20 == 0) {
            r.deleted = true;
        } else if (i % 100 == 1) {
            r.body = R"({"v":2,"type":"command"})";
        } else {
            r.body = sync::record_from_command(bench::sample_command(i), CommandUsage{3, 1700000000000}, 1700000000000,
                                               std::nullopt);
        }
        out.push_back(std::move(r));
    }
    return out;
}

void BM_DecodeRestore(benchmark::State& state) {
    const auto records = cloud_records();
    app::account::RestoreFetchInput input;
    input.source = {"dev-1", "space-1", "办公室电脑", "windows", std::nullopt, kRecords, false};
    input.same_identity = true;
    std::size_t candidates = 0;
    for (auto _ : state) {
        auto out = app::account::decode_restore(records, records, input);
        candidates = out.candidates.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["records"] = kRecords;
    state.counters["candidates"] = static_cast<double>(candidates);
}
BENCHMARK(BM_DecodeRestore)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
