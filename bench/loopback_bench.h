/*
 * Brings up a local sync setup in dependency order and hands it back as one object. The cloud
 * script runs first, because the port it prints becomes the address used for creating the account
 * and for launching the client. A runtime service is then opened on a data folder that the client
 * is also pointed at, and the client signs in, sets up keys and registers a device. The space id
 * from that registration is stored through the service. A failing step returns an error, and
 * whatever had started by then is stopped by the destructor.
 */
#pragma once
// What the measurement programs against the loopback cloud share: the cloud started as a child,
// one account with its encryption set up, the real murvale-sync as the client, and this computer
// registered over a library of generated commands.

#include "murvale/platform/piped_child.h"
#include "murvale/runtime/service.h"
#include "murvale/sync_host/sync_client.h"
#include "murvale/sync_host/sync_pass.h"

#include "bench_support.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace murvale::bench {

// Succeeds only on a completed transfer with status exactly 200, so a 201 or 204 counts as
// failure.
inline bool post(const std::string& url, const std::string& body) {
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // An empty proxy string makes libcurl ignore proxy environment variables, which could
    // otherwise divert the loopback request.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    // Claims every byte as handled, which drops the reply; without a callback libcurl would write
    // it to stdout.
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char*, std::size_t s, std::size_t n, void*) { return s * n; });
    const CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(h);
    return rc == CURLE_OK && status == 200;
}

inline sync::Value json_value(const nlohmann::json& j) { return *sync::parse_value(j.dump()); }

struct LoopbackSync {
    std::unique_ptr<platform::PipedChild> cloud;
    std::optional<runtime::RuntimeService> service;
    std::unique_ptr<sync_host::SyncClient> client;
    std::string space;

    // Runs after a partial start too, hence the checks. The client goes first, while the service
    // and the cloud it was started against still exist.
    ~LoopbackSync() {
        if (client) client->shutdown();
        if (service) runtime::shutdown_runtime_service(*service);
        if (cloud) cloud->stop();
    }
};

// Everything up to a registered device over `commands` generated commands in `dir`; the error
// text when a step fails.
inline Result<std::unique_ptr<LoopbackSync>> start_loopback_sync(const std::filesystem::path& dir, int commands,
                                                                 const char* binary_dir, const char* cloud_script) {
    auto out = std::make_unique<LoopbackSync>();
    // The loopback cloud prints {"port": N} first and ends when its input closes.
    auto cloud = platform::start_piped_child({"python3", {cloud_script}, {}, {}});
    if (!cloud) return make_error("cannot start the loopback cloud: " + cloud.message());
    out->cloud = std::move(*cloud);
    std::string first;
    // Reading single bytes takes nothing beyond the newline. A read that yields no byte also ends
    // the loop, and an empty line then fails the parse below.
    char c;
    while (out->cloud->read_output(&c, 1) == 1 && c != '\n') first.push_back(c);
    // With exceptions off, bad text gives a discarded value instead of throwing.
    const auto port = nlohmann::json::parse(first, nullptr, false);
    if (port.is_discarded() || !port.contains("port")) return make_error("the loopback cloud did not start");
    const std::string address = "http://127.0.0.1:" + std::to_string(port["port"].get<int>());
    if (!post(address + "/__test/accounts", R"({"email":"bench@example.com","password":"login-password-1"})"))
        return make_error("cannot create the account");

    auto service = runtime::open_runtime_service(dir / "data", static_cast<std::uint64_t>(commands), 1);
    if (!service) return make_error(service.message());
    out->service.emplace(std::move(*service));
    sync_host::SyncLaunchConfig config;
    config.program = std::string(binary_dir) + "/apps/murvale/murvale-sync";
    config.arguments = sync_host::sync_component_args(dir / "data", "bench-install", address);
    config.environment = {{"XDG_CONFIG_HOME", (dir / "config").string()}};
    out->client = std::make_unique<sync_host::SyncClient>(config);
    // The vector keeps the order: sign-in, then keys.
    for (const auto& [op, args] : std::vector<std::pair<std::string, nlohmann::json>>{
             {"auth.password", {{"email", "bench@example.com"}, {"password", "login-password-1"}}},
             {"keys.init", {{"password", "a bench password 1234"}}}}) {
        auto r = out->client->call(op, json_value(args));
        if (!r) return make_error(op + ": " + r.error().message);
    }
    // The install id matches the one in the client's launch arguments.
    auto reg = out->client->call("device.register", json_value({{"name", "bench"}, {"installId", "bench-install"}}));
    if (!reg) return make_error("device.register: " + reg.error().message);
    out->space = std::string(sync::view_of(reg->at("spaceId")));
    if (!sync_host::map_kv_write_result(runtime::request_write_sync_value(*out->service, {{"device_space_id", out->space}})))
        return make_error("cannot store the space");
    return out;
}

}  // namespace murvale::bench
