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

#include "murvale/platform/piped_child.h"
#include "murvale/runtime/service.h"
#include "murvale/sync_host/sync_pass.h"

#include "bench_support.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace murvale;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int fail(const std::string& what) {
    std::fprintf(stderr, "sync_upload_latency: %s\n", what.c_str());
    return 2;
}

bool post(const std::string& url, const std::string& body) {
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char*, std::size_t s, std::size_t n, void*) { return s * n; });
    const CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(h);
    return rc == CURLE_OK && status == 200;
}

sync::Value value(const nlohmann::json& j) { return *sync::parse_value(j.dump()); }

}  // namespace

int main(int argc, char** argv) {
    const int commands = argc > 1 ? std::atoi(argv[1]) : 10000;
    bench::BenchDir dir("sync-upload", true);

    // The loopback cloud prints {"port": N} first and ends when its input closes.
    auto cloud = platform::start_piped_child({"python3", {MURVALE_LOOPBACK_CLOUD}, {}, {}});
    if (!cloud) return fail("cannot start the loopback cloud: " + cloud.message());
    std::string first;
    char c;
    while ((*cloud)->read_output(&c, 1) == 1 && c != '\n') first.push_back(c);
    const auto port = nlohmann::json::parse(first, nullptr, false);
    if (port.is_discarded() || !port.contains("port")) return fail("the loopback cloud did not start");
    const std::string address = "http://127.0.0.1:" + std::to_string(port["port"].get<int>());
    if (!post(address + "/__test/accounts", R"({"email":"bench@example.com","password":"login-password-1"})"))
        return fail("cannot create the account");

    auto service = runtime::open_runtime_service(dir.path / "data", static_cast<std::uint64_t>(commands), 1);
    if (!service) return fail(service.message());
    sync_host::SyncLaunchConfig config;
    config.program = std::string(MURVALE_BINARY_DIR) + "/apps/murvale/murvale-sync";
    config.arguments = sync_host::sync_component_args(dir.path / "data", "bench-install", address);
    config.environment = {{"XDG_CONFIG_HOME", (dir.path / "config").string()}};
    sync_host::SyncClient client(config);
    for (const auto& [op, args] : std::vector<std::pair<std::string, nlohmann::json>>{
             {"auth.password", {{"email", "bench@example.com"}, {"password", "login-password-1"}}},
             {"keys.init", {{"password", "a bench password 1234"}}}}) {
        auto r = client.call(op, value(args));
        if (!r) return fail(op + ": " + r.error().message);
    }
    auto reg = client.call("device.register", value({{"name", "bench"}, {"installId", "bench-install"}}));
    if (!reg) return fail("device.register: " + reg.error().message);
    const std::string space(sync::view_of(reg->at("spaceId")));
    if (!sync_host::map_kv_write_result(runtime::request_write_sync_value(*service, {{"device_space_id", space}})))
        return fail("cannot store the space");

    auto start = Clock::now();
    auto upload = sync_host::run_sync_pass(*service, client, true);
    const double first_upload = ms_since(start);
    if (!upload || upload->pushed != static_cast<std::uint64_t>(commands))
        return fail("first upload: " + (upload ? std::to_string(upload->pushed) : upload.error().message));
    // The rows queued before the first upload go next; then the outbox is empty.
    start = Clock::now();
    auto queued = sync_host::run_sync_pass(*service, client, true);
    const double queued_pass = ms_since(start);
    if (!queued) return fail("second pass: " + queued.error().message);

    std::vector<double> empty;
    for (int i = 0; i < 30; ++i) {
        start = Clock::now();
        auto r = sync_host::run_sync_pass(*service, client, true);
        empty.push_back(ms_since(start));
        if (!r || r->pushed != 0) return fail("empty pass");
    }
    std::sort(empty.begin(), empty.end());
    const double median = empty[empty.size() / 2];

    std::printf("commands=%d\n", commands);
    std::printf("first_upload_ms=%.1f (goal for 10000: <= 5000)\n", first_upload);
    std::printf("queued_rows_pass_ms=%.1f\n", queued_pass);
    std::printf("empty_pass_ms=%.2f median, %.2f max (goal: <= 20)\n", median, empty.back());
    client.shutdown();
    runtime::shutdown_runtime_service(*service);
    (*cloud)->stop();
    const bool ok = (commands != 10000 || first_upload <= 5000.0) && median <= 20.0;
    return ok ? 0 : 1;
}
