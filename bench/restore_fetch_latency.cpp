// A whole restore fetch through the real murvale-sync from the loopback cloud (a measurement
// program, not a benchmark).
//
//   build/default/bench/restore_fetch_latency [commands=50000]
//
// The library of N commands is first uploaded (not timed); then
// pull_ms: the live state read back in pages of 500 through the component;
// decode_ms: the records decoded into review candidates and adoption data;
// fetch_ms: both (goal for 50,000: at most 10,000 ms).
//
// MURVALE_BENCH_DIR names the folder for the library (default: a fresh folder under /tmp).

#include "account/account_restore.h"

#include "murvale/sync_host/sync_calls.h"
#include "murvale/sync_host/sync_pass.h"

#include "loopback_bench.h"

#include <cstdio>
#include <string>

namespace {

using namespace murvale;
using bench::Clock;
using bench::ms_since;

int fail(const std::string& what) {
    std::fprintf(stderr, "restore_fetch_latency: %s\n", what.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int commands = argc > 1 ? std::atoi(argv[1]) : 50000;
    bench::BenchDir dir("restore-fetch", true);
    auto started = bench::start_loopback_sync(dir.path, commands, MURVALE_BINARY_DIR, MURVALE_LOOPBACK_CLOUD);
    if (!started) return fail(started.message());
    bench::LoopbackSync& sync = **started;
    auto upload = sync_host::run_sync_pass(*sync.service, *sync.client, true);
    if (!upload || upload->pushed != static_cast<std::uint64_t>(commands))
        return fail("upload: " + (upload ? std::to_string(upload->pushed) : upload.error().message));

    const auto start = Clock::now();
    std::size_t pages = 0;
    auto live = app::account::pull_live_state([&](std::int64_t since, std::uint32_t limit) {
        ++pages;
        return sync_host::request_records_pull(*sync.client, sync.space, since, limit);
    });
    const double pull = ms_since(start);
    if (!live) return fail("pull: " + live.error().message);
    const auto decode_start = Clock::now();
    app::account::RestoreFetchInput input;
    input.source = {"dev", sync.space, "bench", "windows", std::nullopt, static_cast<std::uint64_t>(commands), true};
    input.same_identity = true;
    const auto decoded = app::account::decode_restore(*live, *live, input);
    const double decode = ms_since(decode_start);
    const double fetch = ms_since(start);
    if (decoded.candidates.size() != static_cast<std::size_t>(commands))
        return fail("decoded " + std::to_string(decoded.candidates.size()) + " candidates");

    std::printf("commands=%d pages=%zu\n", commands, pages);
    std::printf("pull_ms=%.1f\n", pull);
    std::printf("decode_ms=%.1f\n", decode);
    std::printf("fetch_ms=%.1f (goal for 50000: <= 10000)\n", fetch);
    return commands != 50000 || fetch <= 10000.0 ? 0 : 1;
}
