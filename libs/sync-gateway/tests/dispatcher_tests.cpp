/*
 * Sends single requests straight to the dispatcher, with no process or stream between, and
 * compares the replies as short text. The fixture builds a gateway state with or without a
 * session, a key and a store, and gives it a client factory that fails, so an operation that
 * passes its checks ends in one known network error. The reply therefore tells how far a request
 * got through the checks on arguments, session and key. States made in one test share a data
 * folder and a protector, which lets the test see what was written or called.
 */
#include "test_support.h"

#include "murvale/sync_gateway/dispatcher.h"

#include <set>

namespace murvale::gateway {
namespace {

using testing::FakeProtector;
using testing::TempDir;

// Text that is not valid JSON is reported as a test failure and gives a default Value, so the
// caller still has something to go on with.
sync::Value args_of(std::string_view json) {
    auto v = sync::parse_value(json);
    EXPECT_TRUE(v.has_value()) << json;
    return v ? std::move(*v) : sync::Value();
}

// "code message" of the reply, or "ok <result>".
std::string answer(GatewayState& state, std::string_view op, std::string_view args) {
    sync::Request r{77, std::string(op), args_of(args)};
    DispatchOutcome out = dispatch_request(state, r);
    EXPECT_EQ(out.response.id, 77u);
    // Checked for every request sent through this helper: shutdown must ask for the stop and the
    // others must not.
    EXPECT_EQ(out.stop, op == "shutdown");
    if (out.response.ok) {
        sync::SecureString s = sync::dump_value(*out.response.result);
        return "ok " + std::string(s.data(), s.size());
    }
    return out.response.error->code + " " + out.response.error->message;
}

const std::string kGeneric = "protocol 同步组件通信出错，请重启 Murvale 后重试";
const std::string kNoLogin = "not_logged_in 请先登录 Murvale 账户";
const std::string kLocked = "locked 需要输入加密密码或恢复密钥才能继续";
// The text after the code is the one the fixture's client factory returns, so the two must be
// changed together.
const std::string kNetwork = "network 无法连接到同步服务（无法连接，错误 12029，初始化）";
const std::string kNoStore = "protocol 同步组件缺少安装标识，请重启 Murvale 后重试";

// One request with its expected reply in three states. The step from column to column shows the
// guards: kNoLogin, kLocked, kNetwork means that both session and key are needed, while kNoLogin,
// kNetwork, kNetwork means that the session is enough.
struct Row {
    const char* op;
    const char* args;
    std::string signed_out;  // no session
    std::string locked;      // session, no key
    std::string unlocked;    // session and key; the cloud client cannot be made
};

class Dispatcher : public ::testing::Test {
protected:
    // Session and key are set in memory after the state was opened, so they can be combined freely
    // and need no files. Without a store, no installation id is passed.
    GatewayState state(bool session, bool key, bool with_store = true) {
        GatewayConfig config;
        // Hands out the fixture's one protector, so a test can look at its calls afterwards.
        config.protector_factory = [this](std::string_view) { return protector_; };
        config.client_factory = [](const ServerAddress&) -> Result<std::unique_ptr<cloud::CloudClient>> {
            return make_error("无法连接到同步服务（无法连接，错误 12029，初始化）");
        };
        GatewayState s = open_gateway_state(config, ServerAddress{"h", 443, true}, dir_.path(),
                                            with_store ? std::optional<std::string>("i") : std::nullopt, {});
        if (session) s.session = SyncSession{"e@x", "acct", SecureString("token-0123456789abcdef"), std::string("dev"), true};
        // A default key will do, because the guards ask whether there is a key and no request gets
        // a cloud client to use it with.
        if (key) s.master_key.emplace();
        return s;
    }
    TempDir dir_;
    std::shared_ptr<FakeProtector> protector_ = std::make_shared<FakeProtector>();
};

TEST_F(Dispatcher, EveryOperationAnswersItsGuardsBeforeTheCloud) {
    const std::string ok_empty = "ok {}";
    // Malformed arguments give the same reply in all three columns, since they are found before
    // the guards. The push marked as not deleted but carrying nothing else is different: it is
    // refused in the unlocked state, after the guards and before the cloud. Some rows sit on a
    // boundary: since takes 9223372036854775807, the largest signed 64-bit value, but not -1, and
    // limit refuses 4294967296, one more than 32 unsigned bits hold. A repeated argument name is
    // accepted, as auth.password shows.
    const Row rows[] = {
        {"me", "{}", kNoLogin, kNetwork, kNetwork},
        {"auth.start", "{\"email\":\"\"}", kNetwork, kNetwork, kNetwork},
        {"auth.start", "[\"a@b\",\"extra\"]", kGeneric, kGeneric, kGeneric},
        {"auth.verify", "[\"a@b\",\"123456\"]", kNetwork, kNetwork, kNetwork},
        {"auth.verify", "{\"email\":\"a@b\",\"code\":123456}", kGeneric, kGeneric, kGeneric},
        {"auth.password", "{\"email\":\"a@b\",\"password\":\"p\",\"password\":\"q\"}", kNetwork, kNetwork, kNetwork},
        {"account.delete", "{\"confirmEmail\":\"e@x\"}", kNoLogin, kNetwork, kNetwork},
        {"account.delete", "{}", kGeneric, kGeneric, kGeneric},
        {"keys.init", "{\"password\":\"0123456789\"}", kNoLogin, kNetwork, kNetwork},
        {"keys.init", "null", kGeneric, kGeneric, kGeneric},
        {"keys.unlock", "{}", kNoLogin, kNetwork, kNetwork},
        {"keys.unlock", "{\"password\":null,\"recoveryKey\":\"k\"}", kNoLogin, kNetwork, kNetwork},
        {"keys.unlock", "{\"password\":1}", kGeneric, kGeneric, kGeneric},
        {"keys.verify_secret", "[\"pw\"]", kNoLogin, kNetwork, kNetwork},
        {"keys.change_password", "{\"newPassword\":\"0123456789\"}", kNoLogin, kLocked, kNetwork},
        {"keys.change_password", "{}", kGeneric, kGeneric, kGeneric},
        {"keys.new_recovery", "\"ignored\"", kNoLogin, kLocked, kNetwork},
        {"records.pull", "{\"spaceId\":\"s\",\"since\":9223372036854775807,\"limit\":0}", kNoLogin, kLocked, kNetwork},
        {"records.pull", "{\"spaceId\":\"s\",\"since\":0,\"limit\":4294967296}", kGeneric, kGeneric, kGeneric},
        {"records.pull", "{\"spaceId\":\"s\",\"since\":-1,\"limit\":1}", kGeneric, kGeneric, kGeneric},
        {"records.pull", "{\"spaceId\":\"s\",\"since\":0}", kGeneric, kGeneric, kGeneric},
        {"records.push", "{\"spaceId\":\"s\",\"changes\":[]}", kNoLogin, kLocked, kNetwork},
        {"records.push", "{\"spaceId\":\"s\",\"changes\":[[\"r\",-5,true]]}", kNoLogin, kLocked, kNetwork},
        {"records.push", "{\"spaceId\":\"s\",\"changes\":[{\"recordId\":\"r\",\"baseRev\":1,\"deleted\":false}]}", kNoLogin,
         kLocked, kGeneric},
        {"records.push", "{\"spaceId\":\"s\",\"changes\":[[\"r\",1,false,null,\"x\"]]}", kGeneric, kGeneric, kGeneric},
        {"records.push", "{\"spaceId\":\"s\",\"changes\":{}}", kGeneric, kGeneric, kGeneric},
        {"snapshots.list", "{\"spaceId\":\"s\"}", kNoLogin, kNetwork, kNetwork},
        {"snapshots.get", "[\"s\",\"snap\"]", kNoLogin, kLocked, kNetwork},
        {"trash.list", "{\"spaceId\":\"s\"}", kNoLogin, kLocked, kNetwork},
        {"space.delete", "{\"spaceId\":\"s\"}", kNoLogin, kNetwork, kNetwork},
        {"space.delete", "[\"s\",\"t\"]", kGeneric, kGeneric, kGeneric},
        {"device.list", "7", kNoLogin, kLocked, kNetwork},
        {"device.register", "{\"name\":\"PC\",\"installId\":\"i\"}", kNoLogin, kLocked, kNetwork},
        {"device.attach", "{\"deviceId\":\"d\",\"installId\":\"i\",\"takeover\":true}", kNoLogin, kLocked, kNetwork},
        {"device.attach", "{\"deviceId\":\"d\",\"installId\":\"i\",\"takeover\":\"yes\"}", kGeneric, kGeneric, kGeneric},
        {"device.rename", "[\"d\",\"name\"]", kNoLogin, kLocked, kNetwork},
        {"device.rename", "[\"d\",\"name\",\"x\"]", kGeneric, kGeneric, kGeneric},
        {"device.remove", "{\"deviceId\":\"d\"}", kNoLogin, kNetwork, kNetwork},
        {"update.check", "{\"currentVersion\":\"0.5.0\",\"channel\":\"stable\"}", kNetwork, kNetwork, kNetwork},
        {"update.check", "{\"currentVersion\":\"0.5.0\",\"channel\":\"Stable\"}", "protocol 不支持的更新通道",
         "protocol 不支持的更新通道", "protocol 不支持的更新通道"},
        {"update.check", "{\"currentVersion\":\"0.5.0\",\"channel\":\"beta\",\"baseUrl\":\"http://mirror.example.com\"}",
         "protocol 更新源地址无效", "protocol 更新源地址无效", "protocol 更新源地址无效"},
        {"update.check", "{\"currentVersion\":\"0.5.0\",\"channel\":\"beta\",\"baseUrl\":\"  \"}", kNetwork, kNetwork, kNetwork},
        {"update.check", "{\"channel\":\"beta\"}", kGeneric, kGeneric, kGeneric},
        {"auth.logout", "{}", ok_empty, ok_empty, ok_empty},
        {"shutdown", "null", ok_empty, ok_empty, ok_empty},
        {"hello", "{\"protocol\":1}", "ok {\"protocol\":1,\"version\":\"0.5.0\"}", "ok {\"protocol\":1,\"version\":\"0.5.0\"}",
         "ok {\"protocol\":1,\"version\":\"0.5.0\"}"},
        {"no.such.op", "{}", kGeneric, kGeneric, kGeneric},
        {"", "{}", kGeneric, kGeneric, kGeneric},
    };
    for (const auto& row : rows) {
        // New states for each row, because operations such as auth.logout change the state they
        // run on.
        GatewayState signed_out = state(false, false);
        GatewayState locked = state(true, false);
        GatewayState unlocked = state(true, true);
        EXPECT_EQ(answer(signed_out, row.op, row.args), row.signed_out) << row.op << " " << row.args;
        EXPECT_EQ(answer(locked, row.op, row.args), row.locked) << row.op << " " << row.args;
        EXPECT_EQ(answer(unlocked, row.op, row.args), row.unlocked) << row.op << " " << row.args;
    }
}

TEST_F(Dispatcher, TheTableNamesEveryProtocolOperationOnce) {
    std::set<std::string_view> names;
    // insert reports false for a name already in the set, so a duplicate fails under its own name.
    // The size check then fixes the count, which has to be raised when an operation is added.
    for (const auto& op : operations()) EXPECT_TRUE(names.insert(op.name).second) << op.name;
    EXPECT_EQ(names.size(), 26u);
}

TEST_F(Dispatcher, PushLimitIsCheckedBeforeTheGuards) {
    std::string changes = "[";
    // Makes 501 deletions with the ids r0 to r500, one more than the limit, with a comma before
    // all but the first.
    for (int i = 0; i < 501; ++i) changes += std::string(i ? "," : "") + "[\"r" + std::to_string(i) + "\",0,true]";
    changes += "]";
    // Signed out on purpose: getting the limit message instead of kNoLogin shows that the count is
    // checked first.
    GatewayState s = state(false, false);
    EXPECT_EQ(answer(s, "records.push", "{\"spaceId\":\"s\",\"changes\":" + changes + "}"), "protocol 一次最多上传 500 条记录");
    // Cuts at the last ",[" and so drops r500, then closes the array again. The 500 records left
    // are allowed, and the request goes on to the session guard.
    const std::string five_hundred = changes.substr(0, changes.rfind(",[")) + "]";
    EXPECT_EQ(answer(s, "records.push", "{\"spaceId\":\"s\",\"changes\":" + five_hundred + "}"), kNoLogin);
}

TEST_F(Dispatcher, DeviceNamesAreCheckedBeforeAnythingIsSent) {
    // Session and key are present, so the name is what decides whether the request gets as far as
    // the cloud.
    GatewayState s = state(true, true);
    std::string name64;
    // This character takes three bytes in UTF-8, so the name has 64 characters but 192 bytes, and
    // its acceptance shows that characters are counted. The added x makes 65.
    for (int i = 0; i < 64; ++i) name64 += "名";
    EXPECT_EQ(answer(s, "device.register", "{\"name\":\"" + name64 + "\",\"installId\":\"i\"}"), kNetwork);
    EXPECT_EQ(answer(s, "device.register", "{\"name\":\"" + name64 + "x\",\"installId\":\"i\"}"), "protocol 设备名最多 64 个字符");
    EXPECT_EQ(answer(s, "device.rename", "[\"d\",\"" + name64 + "x\"]"), "protocol 设备名最多 64 个字符");
}

TEST_F(Dispatcher, StatusReportsTheStateWithoutTouchingAnything) {
    GatewayState none = state(false, false, false);
    EXPECT_EQ(answer(none, "status", "null"),
              "ok {\"deviceId\":null,\"email\":null,\"hasKeyEnvelope\":false,\"loggedIn\":false,\"unlocked\":false}");
    GatewayState locked = state(true, false);
    // Device id and envelope flag are read from the session, so clearing them there must show up
    // in the reply.
    locked.session->device_id.reset();
    locked.session->has_key_envelope = false;
    EXPECT_EQ(answer(locked, "status", "{}"),
              "ok {\"deviceId\":null,\"email\":\"e@x\",\"hasKeyEnvelope\":false,\"loggedIn\":true,\"unlocked\":false}");
    GatewayState unlocked = state(true, true);
    EXPECT_EQ(answer(unlocked, "status", "[]"),
              "ok {\"deviceId\":\"dev\",\"email\":\"e@x\",\"hasKeyEnvelope\":true,\"loggedIn\":true,\"unlocked\":true}");
    // The sessions were set in memory, so a protector call or a new folder would mean that opening
    // a state or asking for its status had touched stored data.
    EXPECT_TRUE(protector_->calls.empty());
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "sync"));
}

TEST_F(Dispatcher, SignOutWorksWithoutTheCloudAndClearsEverything) {
    GatewayState s = state(true, true);
    // Puts a session file on disk first, so that its absence after the sign-out proves a removal.
    ASSERT_TRUE(save_session(s, *s.session).ok());
    EXPECT_EQ(answer(s, "auth.logout", "{}"), "ok {}");
    EXPECT_FALSE(s.session || s.master_key);
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "sync" / kSessionFileName));
    EXPECT_EQ(answer(s, "me", "{}"), kNoLogin);

    // Without a store the password sign-in fails with kNoStore rather than kNetwork, so the store
    // is checked before the cloud; sign-out needs the store as well.
    GatewayState no_store = state(false, false, false);
    EXPECT_EQ(answer(no_store, "auth.logout", "{}"), kNoStore);
    EXPECT_EQ(answer(no_store, "auth.password", "{\"email\":\"a\",\"password\":\"b\"}"), kNoStore);
}

}  // namespace
}  // namespace murvale::gateway
