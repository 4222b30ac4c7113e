// status, me, the sign-in flows, sign-out and account deletion against the loopback cloud.

#include "ops_fixture.h"
#include "trickling_server.h"

namespace murvale::gateway {
namespace {

using testing::CloudOps;
using testing::outcome;
using nlohmann::json;

// Finds the first header with exactly this name, case included. The marker returned otherwise lets
// a test assert that a header was not sent.
std::string header(const json& request, const std::string& name) {
    for (const auto& h : request["headers"]) {
        if (h[0] == name) return h[1];
    }
    return "<absent>";
}

class AccountOps : public CloudOps {
protected:
    // Secret files sit in the "sync" folder under the data directory handed to open_gateway_state.
    std::filesystem::path file(std::string_view name) const { return dir_.path() / "sync" / std::string(name); }
};

// Walks the code sign-in from request to saved session, then repeats auth.start while signed in to
// show that the token is left off there as well.
TEST_F(AccountOps, SignInByCodeSendsItsBodiesAnonymouslyAndSavesTheSession) {
    ASSERT_EQ(outcome(call("auth.start", {{"email", "ann@example.com"}})), "ok");
    const json start = cloud_.last_request();
    EXPECT_EQ(start["path"], "/v1/auth/email/start");
    // Compared as raw text, so member order and any extra member matter too.
    EXPECT_EQ(start["body"], R"({"email":"ann@example.com"})");

    // A wrong code is the cloud's refusal, passed on; nothing local changes.
    EXPECT_EQ(outcome(call("auth.verify", {{"email", "ann@example.com"}, {"code", "000000x"}})),
              "unauthorized 验证码不正确或已过期");
    EXPECT_FALSE(std::filesystem::exists(file(kSessionFileName)));

    const std::string code = cloud_.login_code("ann@example.com");
    // Arguments may also come as an array in order. The body checked below has the same named
    // members as the object form would give.
    const json ok = call("auth.verify", json::array({"ann@example.com", code}));
    ASSERT_EQ(outcome(ok), "ok") << ok.dump();
    EXPECT_EQ(ok["result"], (json{{"email", "ann@example.com"}}));
    const json verify = cloud_.last_request();
    EXPECT_EQ(verify["body"], R"({"email":"ann@example.com","code":")" + code + R"("})");
    EXPECT_EQ(header(verify, "Authorization"), "<absent>");
    EXPECT_TRUE(std::filesystem::exists(file(kSessionFileName)));
    // The session alone does not unlock anything: no key has been set up for this account yet, so
    // unlocked and hasKeyEnvelope are both false.
    EXPECT_EQ(call("status")["result"], (json{{"loggedIn", true}, {"email", "ann@example.com"}, {"unlocked", false},
                                              {"deviceId", nullptr}, {"hasKeyEnvelope", false}}));

    // Signed in, the sign-in requests still go without the token.
    ASSERT_EQ(outcome(call("auth.start", {{"email", "ann@example.com"}})), "ok");
    EXPECT_EQ(header(cloud_.last_request(), "Authorization"), "<absent>");
    EXPECT_EQ(outcome(call("auth.start", {{"email", "no-at-sign"}})), "invalid_email 邮箱地址格式不正确");
    // Neither the repeated start nor the refused address ended the existing session.
    EXPECT_TRUE(call("status")["result"]["loggedIn"]);
}

// Covers a refused password before and after a successful sign-in, then arguments that are
// rejected before a request is made.
TEST_F(AccountOps, SignInByPasswordAndTheCloudsRefusalLeavesTheSessionAlone) {
    cloud_.create_account("bob@example.com", "pw-of-bob-123");
    EXPECT_EQ(outcome(call("auth.password", {{"email", "bob@example.com"}, {"password", "wrong"}})),
              "unauthorized 邮箱或密码不正确");
    const json ok = call("auth.password", {{"email", "bob@example.com"}, {"password", "pw-of-bob-123"}});
    ASSERT_EQ(outcome(ok), "ok");
    EXPECT_EQ(cloud_.last_request()["body"], R"({"email":"bob@example.com","password":"pw-of-bob-123"})");

    // A refused sign-in while signed in changes nothing.
    EXPECT_EQ(outcome(call("auth.password", {{"email", "bob@example.com"}, {"password", "wrong"}})).substr(0, 12),
              "unauthorized");
    EXPECT_EQ(call("status")["result"]["email"], "bob@example.com");

    // Arguments of the wrong shape never reach the cloud.
    cloud_.clear_requests();
    // A number where a string belongs; the call after it passes three positional values where the
    // earlier sign-in by code used two.
    EXPECT_EQ(outcome(call("auth.password", {{"email", "bob@example.com"}, {"password", 5}})),
              "protocol 同步组件通信出错，请重启 Murvale 后重试");
    EXPECT_EQ(outcome(call("auth.verify", json::array({"a", "b", "c"}))), "protocol 同步组件通信出错，请重启 Murvale 后重试");
    // The log was cleared just before the two bad calls, so an empty one shows that both were
    // stopped locally.
    EXPECT_TRUE(cloud_.requests().empty());
}

// Follows one session through three replies to me: a normal one, one without a device, and a
// refusal. After each, status shows what the component kept.
TEST_F(AccountOps, MeRefreshesTheSessionAndAnUnauthorizedReplyEndsIt) {
    sign_in();
    init_keys();
    const json device = register_device();
    const json me = call("me");
    ASSERT_EQ(outcome(me), "ok") << me.dump();
    EXPECT_EQ(me["result"]["sessionDeviceId"], device["deviceId"]);
    EXPECT_EQ(me["result"]["hasKeyEnvelope"], true);
    EXPECT_EQ(me["result"]["hasPassword"], false);
    // Only the type is checked, not an amount.
    EXPECT_TRUE(me["result"]["storageUsedBytes"].is_number_unsigned());
    EXPECT_EQ(call("status")["result"]["deviceId"], device["deviceId"]);

    // The cloud no longer links a device to this session: the device id goes.
    cloud_.fault({{"path", "/v1/me"},
                  {"status", 200},
                  {"body", R"({"id":"x","email":"ann@example.com","storageUsedBytes":0,"hasPassword":true,)"
                           R"("hasKeyEnvelope":true,"sessionDeviceId":null})"}});
    // The canned reply is a success with a null sessionDeviceId, so it has to overwrite the id
    // that status reported above, not merely leave it alone.
    ASSERT_EQ(outcome(call("me")), "ok");
    EXPECT_EQ(call("status")["result"]["deviceId"], nullptr);

    // The token is refused from here on. The first me gets the cloud's refusal and ends the
    // session; the second finds no session and fails with a different code.
    cloud_.revoke("ann@example.com");
    EXPECT_EQ(outcome(call("me")), "unauthorized 登录已失效，请重新登录");
    EXPECT_EQ(call("status")["result"]["loggedIn"], false);
    EXPECT_FALSE(std::filesystem::exists(file(kSessionFileName)));
    EXPECT_TRUE(std::filesystem::exists(file(kMasterKeyFileName))) << "kept for the next sign-in";
    EXPECT_EQ(outcome(call("me")), "not_logged_in 请先登录 Murvale 账户");
}

// Three cases in a row: a normal logout, one whose connection breaks, and one with no session left
// to end.
TEST_F(AccountOps, LogoutSignsOutHereEvenWhenTheCloudCannotBeReached) {
    sign_in();
    init_keys();
    ASSERT_EQ(outcome(call("auth.logout")), "ok");
    const json logout = cloud_.last_request();
    EXPECT_EQ(logout["method"], "POST");
    EXPECT_EQ(logout["path"], "/v1/auth/logout");
    // "Bearer " is seven characters long; the token after it is not compared.
    EXPECT_EQ(header(logout, "Authorization").substr(0, 7), "Bearer ");
    EXPECT_EQ(header(logout, "Content-Type"), "<absent>");
    EXPECT_FALSE(std::filesystem::exists(file(kSessionFileName)));
    // Logging out removes the key file as well, unlike the refused token in the me test, which
    // leaves it for the next sign-in.
    EXPECT_FALSE(std::filesystem::exists(file(kMasterKeyFileName)));

    sign_in();
    cloud_.fault({{"path", "/v1/auth/logout"}, {"drop", true}});
    // The broken connection is not reported to the caller, as the local sign-out is what the
    // result stands for.
    EXPECT_EQ(outcome(call("auth.logout")), "ok");
    EXPECT_EQ(call("status")["result"]["loggedIn"], false);
    // Signed out, nothing is sent.
    cloud_.clear_requests();
    EXPECT_EQ(outcome(call("auth.logout")), "ok");
    EXPECT_TRUE(cloud_.requests().empty());
}

// Tries deletion signed out, then with the wrong address, then with the right one. Only the last
// may clear local state.
TEST_F(AccountOps, AccountDeletionIsTheCloudsDecision) {
    EXPECT_EQ(outcome(call("account.delete", {{"confirmEmail", "ann@example.com"}})), "not_logged_in 请先登录 Murvale 账户");
    sign_in();
    init_keys();
    EXPECT_EQ(outcome(call("account.delete", {{"confirmEmail", "someone@else.com"}})),
              "confirm_mismatch 输入的邮箱与账户不一致");
    // A mismatch must not touch the key, neither the one in memory nor the one on disk.
    EXPECT_TRUE(call("status")["result"]["unlocked"]);
    EXPECT_TRUE(std::filesystem::exists(file(kMasterKeyFileName)));

    ASSERT_EQ(outcome(call("account.delete", {{"confirmEmail", "ann@example.com"}})), "ok");
    EXPECT_EQ(cloud_.last_request()["body"], R"({"confirmEmail":"ann@example.com"})");
    EXPECT_EQ(call("status")["result"]["loggedIn"], false);
    EXPECT_FALSE(std::filesystem::exists(file(kSessionFileName)));
    EXPECT_FALSE(std::filesystem::exists(file(kMasterKeyFileName)));
    // Shows that the account is gone in the cloud too, not just forgotten here.
    EXPECT_TRUE(cloud_.state()["accounts"].empty());
}

TEST_F(AccountOps, AnotherAccountSigningInStartsFromNothing) {
    sign_in("ann@example.com");
    init_keys();
    // There is no logout in between, so the sign-in itself has to drop the first account's key.
    sign_in("bob@example.com");
    EXPECT_EQ(call("status")["result"], (json{{"loggedIn", true}, {"email", "bob@example.com"}, {"unlocked", false},
                                              {"deviceId", nullptr}, {"hasKeyEnvelope", false}}));
    // With ann's key file gone, signing back in as ann is not enough and she has to unlock again
    // below.
    EXPECT_FALSE(std::filesystem::exists(file(kMasterKeyFileName)));

    // Signing in again to an account whose key is in memory keeps it.
    sign_in("ann@example.com");
    // Has to be the password that init_keys used above, since this unlock must succeed.
    ASSERT_EQ(outcome(call("keys.unlock", {{"password", "correct horse battery"}})), "ok");
    sign_in("ann@example.com");
    EXPECT_TRUE(call("status")["result"]["unlocked"]);
}

// The password sign-in must fail before its request goes out, or the cloud would open a session
// that this state has no way to save.
TEST_F(AccountOps, WithoutAnInstallationIdNothingIsSentForASignIn) {
    GatewayConfig config;
    config.client_factory = [this](const ServerAddress&) -> Result<std::unique_ptr<cloud::CloudClient>> {
        return cloud::open_winhttp_session("127.0.0.1", cloud_.port(), false);
    };
    // The nullopt stands in the place of the installation id; the cloud itself is reachable, so a
    // request would arrive if one were sent.
    GatewayState bare = open_gateway_state(config, ServerAddress{"127.0.0.1", cloud_.port(), false}, dir_.path(),
                                           std::nullopt, signer_.public_key());
    EXPECT_EQ(outcome(call_on(bare, "auth.password", {{"email", "a@b.c"}, {"password", "x"}})),
              "protocol 同步组件缺少安装标识，请重启 Murvale 后重试");
    EXPECT_TRUE(cloud_.requests().empty());
    // Asking for a code needs no secret store.
    EXPECT_EQ(outcome(call_on(bare, "auth.start", {{"email", "a@b.c"}})), "ok");
}

// Contrasts an error sent by the cloud with a failure that never produced a reply.
TEST_F(AccountOps, TheCloudsErrorsKeepTheirDetailsAndATransportFailureNamesIt) {
    cloud_.fault({{"path", "/v1/auth/email/start"},
                  {"status", 429},
                  {"headers", {{"Retry-After", "30"}}},
                  {"body", R"({"error":{"code":"rate_limited","message":"请稍后再试","details":{"retryAfterSeconds":30}}})"}});
    const json limited = call("auth.start", {{"email", "ann@example.com"}});
    ASSERT_TRUE(limited.contains("error")) << limited.dump();
    // The whole object is compared: code, message and details arrive unchanged, and the
    // Retry-After header adds nothing to them.
    EXPECT_EQ(limited["error"], (json{{"code", "rate_limited"}, {"message", "请稍后再试"}, {"details", {{"retryAfterSeconds", 30}}}}));

    cloud_.fault({{"path", "/v1/auth/email/start"}, {"drop", true}});
    const json dropped = call("auth.start", {{"email", "ann@example.com"}});
    // With no reply there is no cloud text to pass on, so a fixed code and message are used and
    // the cause goes under details.transport.
    EXPECT_EQ(dropped["error"]["code"], "network");
    EXPECT_EQ(dropped["error"]["message"], "无法连接云端服务，请检查网络后重试");
    EXPECT_EQ(dropped["error"]["details"]["transport"], "无法连接到同步服务（连接被中断，错误 52，接收）");
}

// A reply that keeps coming two bytes at a time is never a stall, so only the request's own
// deadline ends it: as the cloud's network failure, long before the main program gives up on the
// component and takes it for stalled.
TEST_F(AccountOps, ACloudThatTricklesItsReplyIsCutOffAtTheRequestsDeadline) {
    testing::TricklingServer server("500 Internal Server Error");
    ASSERT_NE(server.port(), 0);
    GatewayConfig config;
    // Ignores its argument and hands out the fixture's protector.
    config.protector_factory = [this](std::string_view) { return protector_; };
    config.client_factory = [&](const ServerAddress&) -> Result<std::unique_ptr<cloud::CloudClient>> {
        return cloud::open_winhttp_session("127.0.0.1", server.port(), false, transport_);
    };
    GatewayState slow = open_gateway_state(config, ServerAddress{"127.0.0.1", server.port(), false}, dir_.path(),
                                           "install-1", signer_.public_key());
    // Set after opening and before the call. The 1.5 second budget keeps the test short while the
    // server goes on sending.
    slow.request_budget_ms = 1500;
    const json r = call_on(slow, "auth.start", {{"email", "ann@example.com"}});
    ASSERT_TRUE(r.contains("error")) << r.dump();
    EXPECT_EQ(r["error"]["code"], "network");
    EXPECT_EQ(r["error"]["message"], "无法连接云端服务，请检查网络后重试");
    // rfind with position 0 matches only at the start, so this compares the prefix and leaves the
    // ending of the message open.
    EXPECT_EQ(r["error"]["details"]["transport"].get<std::string>().rfind("无法连接到同步服务（连接超时，错误 28，", 0), 0u)
        << r.dump();
    // Waits up to 20 seconds for the server to notice the hang-up, which shows that the client
    // closed the connection and did not just stop waiting.
    EXPECT_TRUE(platform::testing::wait_for([&] { return server.dropped(); }, 20000));
}

}  // namespace
}  // namespace murvale::gateway
