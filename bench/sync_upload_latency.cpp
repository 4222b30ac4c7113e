// Sync through the real murvale-sync to the loopback cloud (a measurement program, not a benchmark).
//
//   build/default/bench/sync_upload_latency [commands=10000]
//
// first_upload_ms: the first pass of a library of N commands, all of it sealed and pushed in
//   batches of 500 (goal for 10,000: at most 5,000 ms).
// empty_pass_ms: the median of 30 passes with nothing to send, each one outbox read and one probe
//   pull through the component (goal: at most 20 ms).
//
// MURVALE_BENCH_DIR names the folder for the library (default: a fresh folder under /tmp).

#include "murvale/sync_host/sync_pass.h"

#include "loopback_bench.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace murvale;
using bench::Clock;
using bench::ms_since;

int fail(const std::string& what) {
    std::fprintf(stderr, "sync_upload_latency: %s\n", what.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int commands = argc > 1 ? std::atoi(argv[1]) : 10000;
    bench::BenchDir dir("sync-upload", true);
    auto started = bench::start_loopback_sync(dir.path, commands, MURVALE_BINARY_DIR, MURVALE_LOOPBACK_CLOUD);
    if (!started) return fail(started.message());
    bench::LoopbackSync& sync = **started;
    runtime::RuntimeService& service = *sync.service;
    sync_host::SyncClient& client = *sync.client;

    auto start = Clock::now();
    auto upload = sync_host::run_sync_pass(service, client, true);
    const double first_upload = ms_since(start);
    if (!upload || upload->pushed != static_cast<std::uint64_t>(commands))
        return fail("first upload: " + (upload ? std::to_string(upload->pushed) : upload.error().message));
    // The rows queued before the first upload go next; then the outbox is empty.
    start = Clock::now();
    auto queued = sync_host::run_sync_pass(service, client, true);
    const double queued_pass = ms_since(start);
    if (!queued) return fail("second pass: " + queued.error().message);

    std::vector<double> empty;
    for (int i = 0; i < 30; ++i) {
        start = Clock::now();
        auto r = sync_host::run_sync_pass(service, client, true);
        empty.push_back(ms_since(start));
        if (!r || r->pushed != 0) return fail("empty pass");
    }
    std::sort(empty.begin(), empty.end());
    const double median = empty[empty.size() / 2];

    std::printf("commands=%d\n", commands);
    std::printf("first_upload_ms=%.1f (goal for 10000: <= 5000)\n", first_upload);
    std::printf("queued_rows_pass_ms=%.1f\n", queued_pass);
    std::printf("empty_pass_ms=%.2f median, %.2f max (goal: <= 20)\n", median, empty.back());
    const bool ok = (commands != 10000 || first_upload <= 5000.0) && median <= 20.0;
    return ok ? 0 : 1;
}
