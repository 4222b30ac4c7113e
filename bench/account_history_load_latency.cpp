// The history page's load through the real murvale-sync to the loopback cloud (a measurement
// program, not a benchmark): ten devices of one account, each with a cloud space holding a year of
// daily snapshots (3,650 in all), read the way the account controller's history job reads them:
// one device.list, then one snapshots.list per device with a space (1 + 10 calls).
//
//   build/default/bench/account_history_load_latency [rounds=30]
//
// history_load_ms: the median and the slowest round (goal: at most 2,000 ms).
//
// MURVALE_BENCH_DIR names the folder for the data (default: a fresh folder under /tmp).

#include "murvale/platform/piped_child.h"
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

constexpr int kDevices = 10;
constexpr int kDays = 365;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int fail(const std::string& what) {
    std::fprintf(stderr, "account_history_load_latency: %s\n", what.c_str());
    return 2;
}

// One handle for the thousands of control requests (keep-alive makes them cheap).
class Poster {
public:
    Poster() : h_(curl_easy_init()) {}
    ~Poster() { curl_easy_cleanup(h_); }
    Poster(const Poster&) = delete;
    Poster& operator=(const Poster&) = delete;

    bool post(const std::string& url, const std::string& body) {
        curl_easy_setopt(h_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h_, CURLOPT_PROXY, "");
        curl_easy_setopt(h_, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(h_, CURLOPT_WRITEFUNCTION, +[](char*, std::size_t s, std::size_t n, void*) { return s * n; });
        const CURLcode rc = curl_easy_perform(h_);
        long status = 0;
        curl_easy_getinfo(h_, CURLINFO_RESPONSE_CODE, &status);
        return rc == CURLE_OK && status == 200;
    }

private:
    CURL* h_;
};

sync::Value value(const nlohmann::json& j) { return *sync::parse_value(j.dump()); }

std::string day_text(int days_back) {
    // Days counted back from 2026-12-31 in plain calendar arithmetic.
    static const int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int month = 11, day = 31 - days_back;
    while (day < 1) {
        month = (month + 11) % 12;
        day += month_days[month];
    }
    char out[32];
    std::snprintf(out, sizeof out, "2026-%02d-%02d", month + 1, day);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    bench::BenchDir dir("account-history-load", true);

    // The loopback cloud prints {"port": N} first and ends when its input closes.
    auto cloud = platform::start_piped_child({"python3", {MURVALE_LOOPBACK_CLOUD}, {}, {}});
    if (!cloud) return fail("cannot start the loopback cloud: " + cloud.message());
    std::string first;
    char c;
    while ((*cloud)->read_output(&c, 1) == 1 && c != '\n') first.push_back(c);
    const auto port = nlohmann::json::parse(first, nullptr, false);
    if (port.is_discarded() || !port.contains("port")) return fail("the loopback cloud did not start");
    const std::string address = "http://127.0.0.1:" + std::to_string(port["port"].get<int>());
    Poster poster;
    if (!poster.post(address + "/__test/accounts", R"({"email":"bench@example.com","password":"login-password-1"})"))
        return fail("cannot create the account");

    sync_host::SyncLaunchConfig config;
    config.program = std::string(MURVALE_BINARY_DIR) + "/apps/murvale/murvale-sync";
    config.arguments = sync_host::sync_component_args(dir.path / "data", "bench-install-0", address);
    config.environment = {{"XDG_CONFIG_HOME", (dir.path / "config").string()}};
    sync_host::SyncClient client(config);
    for (const auto& [op, args] : std::vector<std::pair<std::string, nlohmann::json>>{
             {"auth.password", {{"email", "bench@example.com"}, {"password", "login-password-1"}}},
             {"keys.init", {{"password", "a bench password 1234"}}}}) {
        auto r = client.call(op, value(args));
        if (!r) return fail(op + ": " + r.error().message);
    }
    // Ten devices of the account, each with its space and a year of snapshots.
    for (int d = kDevices - 1; d >= 0; --d) {
        auto reg = client.call("device.register", value({{"name", "设备 " + std::to_string(d + 1) + " 号"},
                                                         {"installId", "bench-install-" + std::to_string(d)}}));
        if (!reg) return fail("device.register: " + reg.error().message);
        const std::string space(sync::view_of(reg->at("spaceId")));
        for (int day = 0; day < kDays; ++day) {
            const nlohmann::json body = {{"spaceId", space}, {"day", day_text(day)}};
            if (!poster.post(address + "/__test/snapshot", body.dump())) return fail("cannot take a snapshot");
        }
    }

    std::vector<double> loads;
    std::size_t listed = 0;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        auto list = client.call("device.list", value(nlohmann::json::object()));
        if (!list) return fail("device.list: " + list.error().message);
        listed = 0;
        for (const auto& device : list->at("devices")) {
            if (device.at("spaceId").is_null()) continue;
            auto snaps = client.call("snapshots.list",
                                     value({{"spaceId", std::string(sync::view_of(device.at("spaceId")))}}));
            if (!snaps) return fail("snapshots.list: " + snaps.error().message);
            listed += snaps->at("snapshots").size();
        }
        loads.push_back(ms_since(start));
    }
    std::sort(loads.begin(), loads.end());
    const double median = loads[loads.size() / 2];
    std::printf("devices=%d snapshots=%zu calls=%d\n", kDevices, listed, 1 + kDevices);
    std::printf("history_load_ms=%.1f median, %.1f max (goal: <= 2000)\n", median, loads.back());
    client.shutdown();
    (*cloud)->stop();
    return listed == static_cast<std::size_t>(kDevices * kDays) && median <= 2000.0 ? 0 : 1;
}
