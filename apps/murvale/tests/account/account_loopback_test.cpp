// The controller with the real sync host: murvale-sync beside this test program, started by the
// process-wide client, against the loopback cloud. Sign-in with the mailed code, encryption set
// up, the key confirmed, this computer registered and its commands pushed, then sign-out.

#include "account_test_support.h"

#include "loopback_cloud.h"
#include "sync/sync_runner.h"

#include <cstdlib>

namespace murvale::app::account::testing {
namespace {

const std::string kEmail = "ann@example.com";

class AccountLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        // murvale-sync keeps its protected files under LOCALAPPDATA: a private one per test.
        ::setenv("LOCALAPPDATA", (dir_.path() / "local").c_str(), 1);
        auto s = runtime::open_runtime_service(dir_.path() / "data", 3, 1);
        ASSERT_TRUE(s.ok()) << s.message();
        service_.emplace(std::move(*s));
        set_account_context(AccountContext{*service_, dir_.path() / "data", cloud_.address(), program_sync_port()});
        auto env = std::make_shared<AccountEnvironment>();
        env->make_window = []() -> Result<std::unique_ptr<AccountView>> {
            return std::unique_ptr<AccountView>(std::make_unique<FakeAccountView>());
        };
        set_account_environment(env);
        sync_status_snapshot() = {};
        set_account_window_status_hook([](const SyncStatusSnapshot& s) { refresh_account_window_status(s); });
    }
    void TearDown() override {
        if (has_window()) QTest::qWaitFor([&] { return !w().busy(); }, 60000);
        forget_account_window_for_tests();
        set_account_window_status_hook(nullptr);
        set_account_environment(nullptr);
        shutdown_sync_runner();
        sync_host::remove_sync_client();
        sync_status_snapshot() = {};
        if (service_) runtime::shutdown_runtime_service(*service_);
        ::unsetenv("LOCALAPPDATA");
    }

    bool has_window() { return current_account_window() != nullptr; }
    FakeAccountView& w() { return *static_cast<FakeAccountView*>(current_account_window()); }
    // Each step may start murvale-sync or wait on the cloud: generous bounds.
    void settle() { ASSERT_TRUE(QTest::qWaitFor([&] { return !w().busy(); }, 60000)) << w().message(); }
    std::optional<std::string> kv(const std::string& key) {
        auto r = read_kv(*service_, key);
        return r ? *r : std::nullopt;
    }

    platform::testing::TempDir dir_;
    murvale::testing::LoopbackCloud cloud_;
    std::optional<runtime::RuntimeService> service_;
};

TEST_F(AccountLoopback, SignInSetUpRegisterAndSignOut) {
    open_account_window();
    settle();
    ASSERT_EQ(w().message(), "|");
    EXPECT_EQ(w().page(), 0);

    w().set_login_email(QString::fromStdString(" " + kEmail + " "));
    w().invoke_send_login_code();
    settle();
    ASSERT_TRUE(w().code_sent()) << w().message();
    const std::string code = cloud_.login_code(kEmail);
    ASSERT_FALSE(code.empty());
    w().set_login_code(QString::fromStdString(code));
    w().invoke_verify_login_code();
    settle();
    ASSERT_EQ(w().page(), 1) << w().message();
    EXPECT_EQ(w().account_email().toStdString(), kEmail);
    EXPECT_EQ(kv("account_email"), std::optional<std::string>(kEmail));

    w().set_setup_password("correct horse battery");
    w().set_setup_password_confirm("correct horse battery");
    w().invoke_advance_encryption_setup();
    settle();
    ASSERT_EQ(w().setup_step(), 1) << w().message();
    const std::string key = w().recovery_key().toStdString();
    EXPECT_EQ(recovery_key_group_count(key), 8u);
    w().invoke_advance_encryption_setup();
    std::vector<std::string> parts;
    std::string cur;
    for (char ch : key + "-") {
        if (ch == '-') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    const auto g = pending_recovery_key()->groups;
    w().set_confirm_group_1(QString::fromStdString(parts[g[0]]));
    w().set_confirm_group_2(QString::fromStdString(parts[g[1]]));
    w().set_confirm_group_3(QString::fromStdString(parts[g[2]]));
    w().set_confirm_group_4(QString::fromStdString(parts[g[3]]));
    w().invoke_advance_encryption_setup();
    ASSERT_EQ(w().setup_step(), 3) << w().message();
    w().set_device_name("书房电脑");
    w().invoke_finish_encryption_setup();
    settle();
    ASSERT_EQ(w().page(), 3) << w().message();
    EXPECT_EQ(w().notice(), "已开通同步");

    const auto space = kv("device_space_id");
    ASSERT_TRUE(space);
    EXPECT_EQ(kv("sync_enabled"), std::optional<std::string>("1"));
    EXPECT_EQ(kv("platform"), std::optional<std::string>("windows"));
    EXPECT_EQ(kv("device_name"), std::optional<std::string>("书房电脑"));
    // The cloud holds the device, and the engine pushed the three commands into its space.
    nlohmann::json state;
    const bool pushed = QTest::qWaitFor(
        [&] {
            state = cloud_.state();
            for (const auto& s : state["spaces"])
                if (s["id"] == *space && s["recordCount"] == 3) return true;
            return false;
        },
        60000);
    EXPECT_TRUE(pushed) << state.dump();
    ASSERT_EQ(state["devices"].size(), 1u);
    EXPECT_EQ(state["devices"][0]["id"], *kv("device_id"));

    w().invoke_request_logout();
    settle();
    EXPECT_EQ(w().page(), 0);
    EXPECT_EQ(w().notice(), "已退出登录，本机命令保留");
    for (const auto& k : kBindingKeys) EXPECT_FALSE(kv(k)) << k;
    EXPECT_FALSE(kv("cursor:" + *space));
    EXPECT_TRUE(kv("install_id"));
    EXPECT_FALSE(sync_runner_exists());
    EXPECT_EQ(runtime::count_commands(*service_).total, 3u);
}

}  // namespace
}  // namespace murvale::app::account::testing
