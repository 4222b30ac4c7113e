// Setting up, unlocking, checking and re-wrapping the master key against the loopback cloud.

#include "ops_fixture.h"

#include "murvale/cloud/base64.h"

#include <regex>

namespace murvale::gateway {
namespace {

using nlohmann::json;
using testing::CloudOps;
using testing::outcome;

const std::string kPassword = "correct horse battery";
// outcome() gives "ok" for success, otherwise the error code, a space and the message, so these
// constants hold both parts.
const std::string kGeneric = "protocol 同步组件通信出错，请重启 Murvale 后重试";
const std::string kWrong = "locked 加密密码或恢复密钥不正确";

// The fixture's own state plays the first computer and other_computer() a second one. Both talk to
// the same loopback cloud, which is the only thing they share.
class KeyOps : public CloudOps {
protected:
    // Reads what the cloud holds for its first account, so that account must exist already. The
    // result is a copy, so a value taken before an operation can be compared with one taken after
    // it.
    json envelope() { return cloud_.state()["accounts"][0]["envelope"]; }
    // A second computer of the same account: signed in, locked.
    std::unique_ptr<GatewayState> other_computer(const std::string& email = "ann@example.com") {
        // A separate installation id and directory mean no key file is found here, so this
        // computer starts locked even when the account has an envelope.
        auto other = std::make_unique<GatewayState>(open("install-2", dir_.path() / "other"));
        sign_in(*other, email);
        return other;
    }
    // Does for a given state what outcome_of does for the fixture's own.
    std::string on(GatewayState& s, std::string_view op, const json& args = json::object()) {
        return outcome(call_on(s, op, args));
    }
};

TEST_F(KeyOps, InitSendsANewEnvelopeAndUnlocks) {
    sign_in();
    cloud_.clear_requests();
    // Too short a password is refused before anything is made or sent.
    EXPECT_EQ(outcome_of("keys.init", {{"password", "123456789"}}), "protocol 加密密码至少需要 10 个字符");
    EXPECT_TRUE(cloud_.requests().empty());

    // Exactly ten characters, the shortest password accepted; the nine-character one above is just
    // below the limit.
    const json r = call("keys.init", {{"password", "1234567890"}});
    ASSERT_EQ(outcome(r), "ok") << r.dump();
    const std::string key = r["result"]["recoveryKey"];
    // Eight groups of four characters joined by hyphens. The alphabet is the digits and capital
    // letters without I, L, O and U.
    EXPECT_TRUE(std::regex_match(key, std::regex("([0-9A-HJKMNP-TV-Z]{4}-){7}[0-9A-HJKMNP-TV-Z]{4}"))) << key;

    const json put = cloud_.last_request();
    EXPECT_EQ(put["method"], "PUT");
    EXPECT_EQ(put["path"], "/v1/keys");
    // The whole body must match, so an extra field, another order or a space fails the test.
    // Base64 lengths fix the sizes: 22 characters plus "==" are 16 bytes of salt, and 98 plus "=="
    // are 73 bytes for each wrapped key. An expectedVersion of 0 means no envelope is expected to
    // exist yet.
    const std::regex body(R"(\{"expectedVersion":0,"kdf":\{"alg":"argon2id","memoryKiB":19456,"iterations":2,)"
                          R"("parallelism":1,"salt":"[A-Za-z0-9+/]{22}=="\},"passwordWrapped":"[A-Za-z0-9+/]{98}==",)"
                          R"("recoveryWrapped":"[A-Za-z0-9+/]{98}=="\})");
    EXPECT_TRUE(std::regex_match(put["body"].get<std::string>(), body)) << put["body"];
    EXPECT_EQ(call("status")["result"]["unlocked"], true);
    EXPECT_EQ(call("status")["result"]["hasKeyEnvelope"], true);
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "sync" / kMasterKeyFileName));

    // The account has an envelope now: a second set-up is the cloud's conflict and changes nothing.
    const std::string before = testing::read_bytes(dir_.path() / "sync" / kMasterKeyFileName);
    EXPECT_EQ(outcome_of("keys.init", {{"password", "another password"}}).substr(0, 9), "conflict ");
    EXPECT_EQ(testing::read_bytes(dir_.path() / "sync" / kMasterKeyFileName), before);
    EXPECT_EQ(envelope()["version"], 1);
}

TEST_F(KeyOps, UnlockWithThePasswordOrTheRecoveryKey) {
    sign_in();
    const std::string recovery = init_keys(kPassword);
    auto other = other_computer();
    EXPECT_EQ(on(*other, "status"), "ok");
    EXPECT_EQ(call_on(*other, "status", {})["result"]["unlocked"], false);

    struct Case {
        json args;
        std::string want;
    };
    std::string typed = recovery;
    std::transform(typed.begin(), typed.end(), typed.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
    std::string spaced = recovery;
    std::replace(spaced.begin(), spaced.end(), '-', ' ');
    // The key alphabet has no letter O, so an O in typed input can be read as a zero without
    // ambiguity.
    std::string with_o = recovery;
    std::replace(with_o.begin(), with_o.end(), '0', 'O');
    // The refused rows come first because all rows run on one computer and a successful unlock
    // stays in effect. Null counts as not given, so two nulls fail like an empty object, while a
    // password beside a null recovery key works. A malformed recovery key gets a message about its
    // format, but a well-formed wrong one gets the same answer as a wrong password. Arguments may
    // also come as an array, with the password first.
    const Case cases[] = {
        {json::object(), kGeneric},
        {{{"password", kPassword}, {"recoveryKey", recovery}}, kGeneric},
        {{{"password", nullptr}, {"recoveryKey", nullptr}}, kGeneric},
        {{{"password", 5}}, kGeneric},
        {{{"password", "123456789"}}, "protocol 加密密码至少需要 10 个字符"},
        {{{"password", "wrong password!"}}, kWrong},
        {{{"recoveryKey", "ABCD-EFGH"}}, "locked 恢复密钥格式不对：应为 32 个字符（8 组，每组 4 个），只含数字和字母"},
        {{{"recoveryKey", "0000-0000-0000-0000-0000-0000-0000-0000"}}, kWrong},
        {{{"recoveryKey", typed}}, "ok"},
        {{{"recoveryKey", spaced}}, "ok"},
        {{{"recoveryKey", with_o}}, "ok"},
        {json::array({kPassword}), "ok"},
        {{{"password", kPassword}, {"recoveryKey", nullptr}}, "ok"},
    };
    for (const auto& c : cases) {
        cloud_.clear_requests();
        EXPECT_EQ(on(*other, "keys.unlock", c.args), c.want) << c.args.dump();
        // The envelope is fetched before the choice of secret is judged; a wrong shape is not.
        const bool shape_ok = !(c.args.is_object() && c.args.contains("password") && c.args["password"].is_number());
        // Only the row with the number 5 expects no request. Even the nine-character password
        // costs one fetch here, whereas keys.init refuses it without sending anything.
        EXPECT_EQ(cloud_.requests().size(), shape_ok ? 1u : 0u) << c.args.dump();
    }
    EXPECT_EQ(call_on(*other, "status", {})["result"]["unlocked"], true);
    EXPECT_TRUE(std::filesystem::exists(other->store->path_of(kMasterKeyFileName)));
}

// Unlike keys.unlock, verifying gives one answer for a secret that is too short, malformed or
// simply wrong. A correct secret reports "ok" but leaves the computer locked and writes no key
// file.
TEST_F(KeyOps, VerifyingASecretChangesNothing) {
    sign_in();
    const std::string recovery = init_keys(kPassword);
    auto other = other_computer();
    const std::pair<json, std::string> cases[] = {
        {{{"password", kPassword}}, "ok"},
        {{{"recoveryKey", recovery}}, "ok"},
        {{{"password", "123456789"}}, kWrong},
        {{{"password", "wrong password!"}}, kWrong},
        {{{"recoveryKey", "ABCD"}}, kWrong},
        {json::object(), kGeneric},
    };
    for (const auto& [args, want] : cases) EXPECT_EQ(on(*other, "keys.verify_secret", args), want) << args.dump();
    EXPECT_EQ(call_on(*other, "status", {})["result"]["unlocked"], false);
    EXPECT_FALSE(std::filesystem::exists(other->store->path_of(kMasterKeyFileName)));
}

TEST_F(KeyOps, EnvelopeParametersAreCheckedBeforeAPasswordIsDerived) {
    sign_in();
    init_keys(kPassword);
    json weak = envelope();
    // Far below the 19456 KiB that keys.init sends.
    weak["kdf"]["memoryKiB"] = 1024;
    json other_alg = envelope();
    // Differs from the accepted "argon2id" only in its capital letter, so the algorithm name is
    // compared exactly.
    other_alg["kdf"]["alg"] = "Argon2id";
    const std::pair<json, std::string> cases[] = {
        {weak, "protocol 云端密钥参数低于安全下限，已拒绝使用"},
        {other_alg, "protocol 云端密钥使用了不支持的算法，请升级 Murvale"},
    };
    for (const auto& [env, want] : cases) {
        for (const char* op : {"keys.unlock", "keys.verify_secret"}) {
            // Set anew before each call so that both operations meet the altered envelope. The
            // password is the right one, so only the parameters can cause the refusal.
            cloud_.fault({{"path", "/v1/keys"}, {"method", "GET"}, {"status", 200}, {"body", env.dump()}});
            EXPECT_EQ(outcome_of(op, {{"password", kPassword}}), want) << op;
        }
    }
    // An envelope whose wrapped key was damaged cannot be told from a wrong secret.
    json damaged = envelope();
    std::string wrapped = damaged["passwordWrapped"];
    // Swaps one character for another from the base64 alphabet, so length and decoding stay valid
    // and the failure comes from unwrapping. 'A' becomes 'B' and anything else becomes 'A', which
    // guarantees a change.
    wrapped[10] = wrapped[10] == 'A' ? 'B' : 'A';
    damaged["passwordWrapped"] = wrapped;
    cloud_.fault({{"path", "/v1/keys"}, {"method", "GET"}, {"status", 200}, {"body", damaged.dump()}});
    EXPECT_EQ(outcome_of("keys.unlock", {{"password", kPassword}}), kWrong);
}

// Only the password side is made anew, with a fresh salt and a fresh wrapping. The recovery
// wrapping stays identical, so it must still open to the same master key.
TEST_F(KeyOps, ChangingThePasswordKeepsTheRecoveryKeyAndTheMasterKey) {
    sign_in();
    const std::string recovery = init_keys(kPassword);
    const json before = envelope();
    EXPECT_EQ(outcome_of("keys.change_password", {{"newPassword", "short"}}), "protocol 加密密码至少需要 10 个字符");
    ASSERT_EQ(outcome_of("keys.change_password", {{"newPassword", "a brand new password"}}), "ok");
    const json after = envelope();
    EXPECT_EQ(after["version"], 2);
    EXPECT_EQ(after["recoveryWrapped"], before["recoveryWrapped"]);
    EXPECT_NE(after["passwordWrapped"], before["passwordWrapped"]);
    EXPECT_NE(after["kdf"]["salt"], before["kdf"]["salt"]);
    const auto puts = requests_to("/v1/keys");
    ASSERT_GE(puts.size(), 2u);
    // Tests that the body starts with this text. The last request names version 1, the one being
    // replaced, and the cloud then holds version 2.
    EXPECT_EQ(puts.back()["body"].get<std::string>().rfind("{\"expectedVersion\":1,", 0), 0u);

    // Its first unlock comes after the change, so it works from the new envelope, where the old
    // password no longer opens anything.
    auto other = other_computer();
    EXPECT_EQ(on(*other, "keys.unlock", {{"password", kPassword}}), kWrong);
    EXPECT_EQ(on(*other, "keys.unlock", {{"recoveryKey", recovery}}), "ok");
    EXPECT_EQ(on(*other, "keys.verify_secret", {{"password", "a brand new password"}}), "ok");
}

TEST_F(KeyOps, ANewRecoveryKeyReplacesTheOldOne) {
    sign_in();
    const std::string old_key = init_keys(kPassword);
    const json before = envelope();
    // The operation takes no arguments, and even a bare string in their place is accepted.
    const json r = call("keys.new_recovery", "ignored");
    ASSERT_EQ(outcome(r), "ok");
    const std::string new_key = r["result"]["recoveryKey"];
    EXPECT_NE(new_key, old_key);
    const json after = envelope();
    // The password side must stay exactly as it was, salt included, or the password would stop
    // working when the recovery key is replaced.
    EXPECT_EQ(after["kdf"], before["kdf"]);
    EXPECT_EQ(after["passwordWrapped"], before["passwordWrapped"]);
    EXPECT_NE(after["recoveryWrapped"], before["recoveryWrapped"]);

    auto other = other_computer();
    EXPECT_EQ(on(*other, "keys.unlock", {{"recoveryKey", old_key}}), kWrong);
    EXPECT_EQ(on(*other, "keys.unlock", {{"recoveryKey", new_key}}), "ok");
    EXPECT_EQ(on(*other, "keys.unlock", {{"password", kPassword}}), "ok");
}

TEST_F(KeyOps, GuardsComeBeforeAnyRequest) {
    EXPECT_EQ(outcome_of("keys.init", {{"password", kPassword}}), "not_logged_in 请先登录 Murvale 账户");
    EXPECT_EQ(outcome_of("keys.unlock", {{"password", kPassword}}), "not_logged_in 请先登录 Murvale 账户");
    sign_in();
    cloud_.clear_requests();
    EXPECT_EQ(outcome_of("keys.change_password", {{"newPassword", "a brand new password"}}),
              "locked 需要输入加密密码或恢复密钥才能继续");
    EXPECT_EQ(outcome_of("keys.new_recovery"), "locked 需要输入加密密码或恢复密钥才能继续");
    // The computer is still locked here, yet the missing newPassword is what gets reported: the
    // shape of the arguments is checked before the lock.
    EXPECT_EQ(outcome_of("keys.change_password", {{"password", "x"}}), kGeneric);
    EXPECT_TRUE(cloud_.requests().empty());
    // Without an envelope the cloud says so.
    EXPECT_EQ(outcome_of("keys.unlock", {{"password", kPassword}}), "not_found 这个账户还没有开通加密");
}

// Revoking happens in the cloud, so each computer learns of it from its own next request and then
// drops its session.
TEST_F(KeyOps, ARefusedTokenDuringAKeyOperationEndsTheSession) {
    sign_in();
    init_keys(kPassword);
    auto other = other_computer();
    cloud_.revoke("ann@example.com");
    EXPECT_EQ(on(*other, "keys.unlock", {{"password", kPassword}}), "unauthorized 登录已失效，请重新登录");
    EXPECT_EQ(call_on(*other, "status", {})["result"]["loggedIn"], false);
    // This state was unlocked by init_keys, so it passes the local guards and the refusal really
    // comes from the cloud.
    EXPECT_EQ(outcome_of("keys.new_recovery"), "unauthorized 登录已失效，请重新登录");
    EXPECT_EQ(call("status")["result"]["loggedIn"], false);
    // The key file survives the lost session, so a later sign-in to the same account can unlock
    // without asking for the password.
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "sync" / kMasterKeyFileName));
}

}  // namespace
}  // namespace murvale::gateway
