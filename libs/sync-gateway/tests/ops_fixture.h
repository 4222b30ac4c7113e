/*
 * Opens gateway states whose clients all end at one loopback cloud, and drives them by turning
 * JSON arguments into a request, dispatching it and parsing the encoded reply back into JSON. The
 * sign-in, key and device helpers build on that path, and ready runs them in the order the record
 * operations need. States opened from one fixture share its cloud, protector and signer, and share
 * a data folder too unless another is given.
 */
#pragma once
// The operations in this process against the loopback cloud: a real HTTP client, the fake
// protector, the cheapest key derivation the limits allow and the test release key.

#include "loopback_cloud.h"
#include "murvale/cloud/cloud_client.h"
#include "murvale/sync_gateway/dispatcher.h"
#include "sync_process.h"
#include "test_support.h"
#include "update_feed_signing.h"

#include <nlohmann/json.hpp>

namespace murvale::gateway::testing {

using nlohmann::json;

// Only memory and iterations are lowered; the other parameters keep their defaults, and a failure
// to get the defaults is passed on.
inline Result<cloud::KdfParams> cheapest_kdf_params() {
    auto p = cloud::default_kdf_params();
    if (!p) return p;
    p->memory_kib = cloud::kMinMemoryKiB;
    p->iterations = cloud::kMinIterations;
    return p;
}

// The view borrows the secret's bytes, so the string must outlive it; call_on keeps the encoded
// line in a local for that reason.
inline std::string view(const sync::SecureString& s) { return {s.data(), s.size()}; }

class CloudOps : public ::testing::Test {
protected:
    void SetUp() override { state_ = std::make_unique<GatewayState>(open()); }

    // Another data directory is another computer.
    GatewayState open(std::string install_id = "install-1", std::optional<std::filesystem::path> data_dir = {}) {
        GatewayConfig config;
        config.protector_factory = [this](std::string_view) { return protector_; };
        config.client_factory = [this](const ServerAddress& a) -> Result<std::unique_ptr<cloud::CloudClient>> {
            // The requested address is noted before it is replaced, so a test can still see which
            // server was wanted.
            addresses_.push_back(a);
            // Every address is served by the loopback cloud: the download server's too.
            return cloud::open_winhttp_session("127.0.0.1", cloud_.port(), false, transport_);
        };
        config.kdf_params = &cheapest_kdf_params;
        return open_gateway_state(config, ServerAddress{"127.0.0.1", cloud_.port(), false},
                                  data_dir.value_or(dir_.path()), std::move(install_id), signer_.public_key());
    }

    // The reply as the wire carries it.
    json call(std::string_view op, const json& args = json::object()) { return call_on(*state_, op, args); }
    static json call_on(GatewayState& state, std::string_view op, const json& args) {
        // Going through text and the gateway's own parser keeps differences such as 1 against 1.0
        // visible to the argument checks.
        auto parsed = sync::parse_value(args.dump());
        EXPECT_TRUE(parsed.has_value());
        DispatchOutcome out = dispatch_request(state, sync::Request{1, std::string(op), std::move(*parsed)});
        const auto line = sync::encode_ipc_message(out.response);
        return json::parse(view(line));
    }
    std::string outcome_of(std::string_view op, const json& args = json::object()) { return outcome(call(op, args)); }

    std::string sign_in(GatewayState& state, const std::string& email) {
        EXPECT_EQ(outcome(call_on(state, "auth.start", {{"email", email}})), "ok");
        const json r = call_on(state, "auth.verify", {{"email", email}, {"code", cloud_.login_code(email)}});
        EXPECT_EQ(outcome(r), "ok") << r.dump();
        // A failed reply has no result, and the fallbacks then give an empty string instead of
        // throwing.
        return r.value("result", json::object()).value("email", std::string());
    }
    std::string sign_in(const std::string& email = "ann@example.com") { return sign_in(*state_, email); }
    std::string init_keys(const std::string& password = "correct horse battery") {
        const json r = call("keys.init", {{"password", password}});
        EXPECT_EQ(outcome(r), "ok") << r.dump();
        return r.value("result", json::object()).value("recoveryKey", std::string());
    }
    json register_device(const std::string& name = "书房电脑") {
        const json r = call("device.register", {{"name", name}, {"installId", "install-1"}});
        EXPECT_EQ(outcome(r), "ok") << r.dump();
        return r.value("result", json::object());
    }
    // Signed in, keys set up, this computer registered: the space id.
    std::string ready(const std::string& email = "ann@example.com") {
        sign_in(email);
        init_keys();
        return register_device()["spaceId"];
    }
    std::vector<json> requests_to(const std::string& path_prefix) {
        std::vector<json> out;
        for (const auto& r : cloud_.requests()) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test.
            if (r["path"].get<std::string>().rfind(path_prefix, 0) == 0) out.push_back(r);
        }
        return out;
    }

    murvale::testing::LoopbackCloud cloud_;
    murvale::testing::FeedSigner signer_;
    TempDir dir_;
    std::shared_ptr<FakeProtector> protector_ = std::make_shared<FakeProtector>();
    cloud::TransportOptions transport_;
    std::vector<ServerAddress> addresses_;
    // Declared last and so destroyed first: the factories given to the state capture this fixture
    // and use the members above.
    std::unique_ptr<GatewayState> state_;
};

}  // namespace murvale::gateway::testing
