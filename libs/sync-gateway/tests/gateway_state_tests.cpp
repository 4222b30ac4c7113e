/*
 * Exercises the gateway's sign-in state: opening it from disk, signing in and out, keeping the
 * master key and handing out a cloud client. State lives in memory as an optional session and an
 * optional master key, each backed by its own sealed file, and the tests compare the two sides
 * after successes and induced failures. Opening a second state on the same directory stands in for
 * a restart. Most cases run on a fake protector and an offline client; the last one uses real data
 * protection and searches the files for secrets.
 */
#include "test_support.h"

#include "murvale/cloud/base64.h"
#include "murvale/platform/protected_data.h"
#include "murvale/sync_gateway/gateway_state.h"

#include <cstring>

namespace murvale::gateway {
namespace {

using testing::FakeProtector;
using testing::read_bytes;
using testing::TempDir;

// Fails each exchange, so a passing test owes nothing to a server's answer. The counting is done
// by the fixture's client_factory in factory_calls_, not here.
class CountingClient : public cloud::CloudClient {
public:
    Result<cloud::HttpResponse> exchange(const cloud::HttpRequest&) override { return make_error("offline"); }
};

// Fills the whole key with one byte, so checking a single byte tells keys apart. Tests that check
// for wiping need a nonzero fill, because a zero byte is what a wiped key shows.
cloud::MasterKey key_with(unsigned char fill) {
    cloud::MasterKey k;
    std::memset(k.data(), fill, k.size());
    return k;
}

cloud::LoginResponse login_reply(std::string account, bool has_envelope, std::string email = "me@example.com") {
    cloud::LoginResponse r;
    // Has to come before the next line, which moves account away. For "acct-1" the token is
    // "token-for-acct-1-0123456789abcdef", the exact text the client test compares with.
    r.token = SecureString("token-for-" + account + "-0123456789abcdef");
    r.me.id = std::move(account);
    r.me.email = std::move(email);
    r.me.has_key_envelope = has_envelope;
    r.me.session_device_id = "dev-9";
    return r;
}

// States opened within one test share the directory, the protector and the factory counters. A
// switch such as fail_unprotect therefore affects states opened later too, until the test turns it
// off again.
class Gateway : public ::testing::Test {
protected:
    // Reads the directory afresh on each call, so it doubles as a restart. Passing nullopt gives a
    // state that has no secret store. The factories capture this, so a state must not outlive the
    // fixture.
    GatewayState open(std::optional<std::string> install_id = std::string("install-1")) {
        GatewayConfig config;
        config.protector_factory = [this](std::string_view) { return protector_; };
        config.client_factory = [this](const ServerAddress&) -> Result<std::unique_ptr<cloud::CloudClient>> {
            // Counted before the failure check, so factory_calls_ is the number of attempts, not
            // of clients made.
            ++factory_calls_;
            if (factory_fails_) return make_error("无法连接到同步服务（找不到服务器，错误 12007，初始化）");
            return std::unique_ptr<cloud::CloudClient>(std::make_unique<CountingClient>());
        };
        return open_gateway_state(config, ServerAddress{"sync.example.com", 443, true}, dir_.path(), std::move(install_id), {});
    }
    std::filesystem::path file(std::string_view name) const { return dir_.path() / "sync" / std::string(name); }

    TempDir dir_;
    std::shared_ptr<FakeProtector> protector_ = std::make_shared<FakeProtector>();
    int factory_calls_ = 0;
    bool factory_fails_ = false;
};

TEST_F(Gateway, GuardsAnswerInOrderOfWhatIsMissing) {
    GatewayState without_store = open(std::nullopt);
    EXPECT_EQ(require_secret_store(without_store).error().message, "同步组件缺少安装标识，请重启 Murvale 后重试");
    // With store, session and key all missing, the answer is not_logged_in: the session is checked
    // before the key, and the missing store is not what gets reported.
    EXPECT_EQ(require_unlocked(without_store).error().code, "not_logged_in");
    EXPECT_EQ(forget_session(without_store).error().code, "protocol");

    GatewayState state = open();
    EXPECT_TRUE(require_secret_store(state).ok());
    EXPECT_EQ(require_session(state).error().message, "请先登录 Murvale 账户");
    ASSERT_TRUE(complete_login(state, login_reply("acct-1", false)).ok());
    auto locked = require_unlocked(state);
    EXPECT_EQ(locked.error().code, "locked");
    EXPECT_EQ(locked.error().message, "需要输入加密密码或恢复密钥才能继续");

    cloud::MasterKey key = key_with(7);
    ASSERT_TRUE(store_master_key(state, key).ok());
    EXPECT_EQ(key.data()[0], 0) << "the caller's copy is zeroed";
    auto unlocked = require_unlocked(state);
    ASSERT_TRUE(unlocked.ok());
    // The state still holds 7 after the caller's key was wiped, so it took its own copy before the
    // wipe.
    EXPECT_EQ(unlocked->data()[0], 7);
}

// Opening returns a plain state and no error, so a file that is missing or cannot be unsealed
// shows up only as an empty optional.
TEST_F(Gateway, StartUpLoadsWhatItCanAndSaysNothingAboutTheRest) {
    {
        // The inner scope destroys this state, so whatever the next open() finds must have come
        // from the files.
        GatewayState state = open();
        ASSERT_TRUE(complete_login(state, login_reply("acct-1", true)).ok());
        cloud::MasterKey key = key_with(3);
        ASSERT_TRUE(store_master_key(state, key).ok());
    }
    GatewayState both = open();
    ASSERT_TRUE(both.session.has_value());
    EXPECT_EQ(both.session->account_id, "acct-1");
    EXPECT_EQ(both.session->device_id, std::optional<std::string>("dev-9"));
    ASSERT_TRUE(both.master_key.has_value());

    protector_->fail_unprotect = true;
    GatewayState unreadable = open();
    EXPECT_FALSE(unreadable.session.has_value());
    EXPECT_TRUE(std::filesystem::exists(file(kSessionFileName))) << "an unreadable file stays on disk";
    // Switched back so that the next state can read the session file again; otherwise the missing
    // key below would prove nothing.
    protector_->fail_unprotect = false;

    // Removing just the key file gives the signed-in but locked state: the session loads without
    // the key.
    std::filesystem::remove(file(kMasterKeyFileName));
    GatewayState locked = open();
    EXPECT_TRUE(locked.session.has_value());
    EXPECT_FALSE(locked.master_key.has_value());
}

// Attempts add up to two: the first fails and is not remembered, the second makes the client, and
// the calls after sign-in and sign-out reuse it.
TEST_F(Gateway, ApiClientIsMadeOnceCarriesTheSessionTokenAndIsRetriedAfterAFailure) {
    GatewayState state = open();
    factory_fails_ = true;
    auto failed = get_api_client(state);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code, "network");
    EXPECT_EQ(failed.error().message, "无法连接到同步服务（找不到服务器，错误 12007，初始化）");
    factory_fails_ = false;

    auto client = get_api_client(state);
    ASSERT_TRUE(client.ok());
    EXPECT_FALSE((*client)->bearer_token().has_value());
    EXPECT_EQ(factory_calls_, 2);

    ASSERT_TRUE(complete_login(state, login_reply("acct-1", false)).ok());
    // The client is fetched again after each change of session, so the test promises the right
    // token only to callers that do the same.
    client = get_api_client(state);
    ASSERT_TRUE(client.ok());
    ASSERT_TRUE((*client)->bearer_token().has_value());
    EXPECT_EQ(std::string_view((*client)->bearer_token()->data(), (*client)->bearer_token()->size()),
              "token-for-acct-1-0123456789abcdef");

    ASSERT_TRUE(forget_session(state).ok());
    client = get_api_client(state);
    ASSERT_TRUE(client.ok());
    EXPECT_FALSE((*client)->bearer_token().has_value()) << "the client stays but sends no token";
    EXPECT_EQ(factory_calls_, 2);
}

// The key file outlives all these sign-ins, because each one follows clear_session_state, which
// removes the session file alone. Whether the key is loaded then depends on two things: the
// account must be the one it was stored for, and the reply must report an envelope.
TEST_F(Gateway, SignInRestoresTheStoredKeyOnlyForItsAccountWithAnEnvelope) {
    GatewayState state = open();
    ASSERT_TRUE(complete_login(state, login_reply("acct-a", true)).ok());
    cloud::MasterKey key = key_with(0xA1);
    ASSERT_TRUE(store_master_key(state, key).ok());

    // The cloud refused the token: memory is cleared, the key file stays for a later sign-in.
    clear_session_state(state);
    EXPECT_FALSE(state.session || state.master_key);
    EXPECT_FALSE(std::filesystem::exists(file(kSessionFileName)));
    EXPECT_TRUE(std::filesystem::exists(file(kMasterKeyFileName)));

    // Same account without an envelope: the key is not used.
    ASSERT_TRUE(complete_login(state, login_reply("acct-a", false)).ok());
    EXPECT_FALSE(state.master_key.has_value());
    clear_session_state(state);

    // Another account after a refused token: A's key must not unlock B.
    auto email = complete_login(state, login_reply("acct-b", true, "b@example.com"));
    ASSERT_TRUE(email.ok());
    EXPECT_EQ(*email, "b@example.com");
    EXPECT_EQ(state.session->account_id, "acct-b");
    EXPECT_FALSE(state.master_key.has_value());
    clear_session_state(state);

    // A again, with its envelope: unlocked without a password.
    ASSERT_TRUE(complete_login(state, login_reply("acct-a", true)).ok());
    ASSERT_TRUE(state.master_key.has_value());
    // Checks the last of the 32 bytes, and also shows that B's sign-in in between left A's key
    // file in place.
    EXPECT_EQ(state.master_key->data()[31], 0xA1);

    // Signing in again to the same account keeps the key in memory.
    ASSERT_TRUE(complete_login(state, login_reply("acct-a", true)).ok());
    EXPECT_TRUE(state.master_key.has_value());
}

// Differs from the refused-token case in that A's session is still in memory when B signs in. That
// makes it a change of account, and A's key file is deleted instead of being kept for later.
TEST_F(Gateway, AnotherAccountSigningInForgetsBothFilesFirst) {
    GatewayState state = open();
    ASSERT_TRUE(complete_login(state, login_reply("acct-a", true)).ok());
    cloud::MasterKey key = key_with(1);
    ASSERT_TRUE(store_master_key(state, key).ok());

    protector_->calls.clear();
    ASSERT_TRUE(complete_login(state, login_reply("acct-b", true)).ok());
    EXPECT_FALSE(std::filesystem::exists(file(kMasterKeyFileName)));
    EXPECT_FALSE(state.master_key.has_value());
    EXPECT_EQ(state.session->account_id, "acct-b");
    // A fresh state shows that B's session also reached the disk and replaced A's.
    auto reloaded = open();
    ASSERT_TRUE(reloaded.session.has_value());
    EXPECT_EQ(reloaded.session->account_id, "acct-b");
}

TEST_F(Gateway, FailedWritesLeaveStateAndFilesAsTheyWere) {
    GatewayState state = open();
    ASSERT_TRUE(complete_login(state, login_reply("acct-a", true)).ok());
    const std::string before = read_bytes(file(kSessionFileName));

    protector_->fail_protect = true;
    // Edits a copy, so the state's own session can change only through save_session. It must still
    // say "dev-9" after the failed save.
    SyncSession changed = *state.session;
    changed.device_id = "other";
    auto st = save_session(state, changed);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().code, "protocol");
    EXPECT_EQ(st.error().message, "无法加密保存同步密钥");
    EXPECT_EQ(state.session->device_id, std::optional<std::string>("dev-9"));
    EXPECT_EQ(read_bytes(file(kSessionFileName)), before);

    cloud::MasterKey key = key_with(5);
    EXPECT_FALSE(store_master_key(state, key).ok());
    EXPECT_EQ(key.data()[0], 0) << "zeroed on failure too";
    // A key that could not be written is not kept in memory either; otherwise the state would be
    // unlocked now and locked after a restart.
    EXPECT_FALSE(state.master_key.has_value());
    EXPECT_EQ(mark_key_envelope_present(state).error().message, "无法加密保存同步密钥");
    protector_->fail_protect = false;

    // A session file that cannot be deleted: sign-out fails, memory is cleared, the key file stays.
    cloud::MasterKey k2 = key_with(6);
    ASSERT_TRUE(store_master_key(state, k2).ok());
    // The regular file has to go first, since a directory cannot be created at a path a file
    // occupies. The child "x" keeps that directory from being empty, so a plain remove cannot
    // succeed on it.
    std::filesystem::remove(file(kSessionFileName));
    std::filesystem::create_directories(file(kSessionFileName) / "x");
    auto forgot = forget_session(state);
    ASSERT_FALSE(forgot.ok());
    EXPECT_EQ(forgot.error().message, "无法删除同步密钥（is a directory）");
    EXPECT_FALSE(state.session || state.master_key);
    EXPECT_TRUE(std::filesystem::exists(file(kMasterKeyFileName)));
}

TEST_F(Gateway, MarkingTheEnvelopePersistsIt) {
    GatewayState state = open();
    // The flag is part of the session, so without a sign-in there is nothing to mark.
    EXPECT_EQ(mark_key_envelope_present(state).error().code, "not_logged_in");
    ASSERT_TRUE(complete_login(state, login_reply("acct-a", false)).ok());
    ASSERT_TRUE(mark_key_envelope_present(state).ok());
    EXPECT_TRUE(state.session->has_key_envelope);
    EXPECT_TRUE(open().session->has_key_envelope);
}

// After a whole session under the real protection, nothing secret is readable in any file of the
// data directory: not the token, not the password or recovery key typed, not the master key.
TEST(SecretsAtRest, NoSecretAppearsInTheClearInTheDataDirectory) {
    TempDir dir;
    const auto data = dir.path() / "data";
    // The protection keeps its own files in "keys", beside "data" and not inside it, so the scan
    // and the file count below cover only what the gateway writes.
    auto protection = std::shared_ptr<platform::DataProtection>(platform::open_user_data_protection(dir.path() / "keys"));
    GatewayConfig config;
    config.protector_factory = [&](std::string_view id) { return std::make_shared<DpapiProtector>(id, protection); };
    // No client_factory is set: signing in and storing the key work from the reply already in hand
    // and never ask for a client.
    GatewayState state = open_gateway_state(config, ServerAddress{"h", 443, true}, data, std::string("install-1"), {});

    const std::string token = "tok-SECRET-7f3a9c1e5b2d4a6f8e0c";
    cloud::LoginResponse reply;
    reply.token = SecureString(token);
    reply.me.id = "acct-secret-test";
    reply.me.email = "user@example.com";
    reply.me.has_key_envelope = true;
    ASSERT_TRUE(complete_login(state, reply).ok());

    // What encryption set-up makes locally: a master key, a password KEK and a recovery key.
    const std::string password = "correct horse battery staple";
    cloud::KdfParams params{cloud::Bytes(16, 3), cloud::kMinMemoryKiB, cloud::kMinIterations, 1};
    auto kek = cloud::derive_password_kek(password, params);
    ASSERT_TRUE(kek.ok());
    auto master = cloud::generate_master_key();
    auto recovery = cloud::generate_recovery_secret();
    ASSERT_TRUE(master.ok() && recovery.ok());
    // store_master_key zeroes its argument, so the copy must be taken before that call. Without it
    // the search below would look for 32 zero bytes.
    const cloud::MasterKey master_copy = *master;
    SecureString recovery_text = cloud::format_recovery_key(*recovery);
    ASSERT_TRUE(cloud::wrap_master_key(*kek, cloud::kSlotPassword, reply.me.id, *master).ok());
    ASSERT_TRUE(store_master_key(state, *master).ok());
    ASSERT_TRUE(mark_key_envelope_present(state).ok());

    // Raw keys are turned into strings with an explicit length, because a key may contain a zero
    // byte and would otherwise be cut short there.
    std::vector<std::string> needles = {token, password, std::string(recovery_text.data(), recovery_text.size()),
                                        std::string(reinterpret_cast<const char*>(master_copy.data()), 32),
                                        std::string(reinterpret_cast<const char*>(recovery->data()), 20),
                                        std::string(reinterpret_cast<const char*>(kek->data()), 32)};
    static const char hex[] = "0123456789abcdef";
    std::string master_hex;
    for (std::size_t i = 0; i < 32; ++i) {
        // High half of the byte first, then the low half: 0xA1 becomes "a1". The hex and base64
        // forms catch a key written as text, which the raw bytes would miss.
        master_hex.push_back(hex[master_copy.data()[i] >> 4]);
        master_hex.push_back(hex[master_copy.data()[i] & 15]);
    }
    needles.push_back(master_hex);
    needles.push_back(cloud::base64_encode(std::span<const unsigned char>(master_copy.data(), 32)));

    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        const std::string content = read_bytes(entry.path());
        for (const auto& needle : needles) EXPECT_EQ(content.find(needle), std::string::npos) << entry.path();
        EXPECT_EQ(content.find("user@example.com"), std::string::npos) << "even the e-mail address is sealed";
    }
    // One session file and one key file. The exact count keeps the scan from passing on an empty
    // directory and also catches a leftover temporary file.
    EXPECT_EQ(files, 2u);

    // The files do open again for this user and installation.
    GatewayState again = open_gateway_state(config, ServerAddress{"h", 443, true}, data, std::string("install-1"), {});
    ASSERT_TRUE(again.session && again.master_key);
    // Comparing all 32 bytes shows the files hold the real key in sealed form, so the search did
    // not pass merely because nothing useful was stored.
    EXPECT_EQ(std::memcmp(again.master_key->data(), master_copy.data(), 32), 0);
}

}  // namespace
}  // namespace murvale::gateway
