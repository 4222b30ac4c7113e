// The controller with the real window (its adapter, offscreen) and the real sync host:
// murvale-sync beside this test program, started by the process-wide client, against the
// loopback cloud. Sign-in with the mailed code, encryption set
// up, the key confirmed, this computer registered and its commands pushed, then sign-out.

#include "account_test_support.h"

#include "account/account_window.h"
#include "loopback_cloud.h"
#include "services/ui_state.h"
#include "sync/sync_runner.h"

#include "support/offscreen_window.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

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
        env->make_window = account_window_factory(engine_);
        set_account_environment(env);
        sync_status_snapshot() = {};
        set_account_window_status_hook([](const SyncStatusSnapshot& s) { refresh_account_window_status(s); });
    }
    void TearDown() override {
        if (has_window()) (void)QTest::qWaitFor([&] { return !w().busy(); }, 60000);
        forget_account_window_for_tests();
        set_account_window_status_hook(nullptr);
        set_account_environment(nullptr);
        shutdown_sync_runner();
        sync_host::remove_sync_client();
        sync_status_snapshot() = {};
        if (service_) runtime::shutdown_runtime_service(*service_);
        ::unsetenv("LOCALAPPDATA");
    }

    // POST requests to the cloud's devices: a registration or an attach.
    std::vector<std::string> device_posts() {
        std::vector<std::string> out;
        for (const auto& r : cloud_.requests()) {
            const std::string path = r["path"].get<std::string>();
            if (r["method"] == "POST" && path.rfind("/v1/devices", 0) == 0) out.push_back(path);
        }
        return out;
    }

    bool has_window() { return current_account_window() != nullptr; }
    AccountView& w() { return *current_account_window(); }
    std::string message() {
        return w().message_title().isEmpty() ? "|" : (w().message_title() + "|" + w().message_detail()).toStdString();
    }
    std::string notice() { return w().notice_shown() ? w().notice_text().toStdString() : std::string(); }
    // Each step may start murvale-sync or wait on the cloud: generous bounds.
    void settle() { ASSERT_TRUE(QTest::qWaitFor([&] { return !w().busy(); }, 60000)) << message(); }
    std::optional<std::string> kv(const std::string& key) {
        auto r = read_kv(*service_, key);
        return r ? *r : std::nullopt;
    }

    // Code sign-in, encryption set up with `password`, the key confirmed, this computer registered.
    void sign_in_and_set_up(const std::string& password) {
        open_account_window();
        ASSERT_TRUE(has_window());
        settle();
        ASSERT_EQ(message(), "|");
        EXPECT_EQ(w().page(), 0);
        EXPECT_TRUE(w().toolkit_window()->isVisible());

        w().set_login_email(QString::fromStdString(" " + kEmail + " "));
        w().invoke_send_login_code();
        settle();
        ASSERT_TRUE(w().code_sent()) << message();
        const std::string code = cloud_.login_code(kEmail);
        ASSERT_FALSE(code.empty());
        w().set_login_code(QString::fromStdString(code));
        w().invoke_verify_login_code();
        settle();
        ASSERT_EQ(w().page(), 1) << message();
        EXPECT_EQ(w().account_email().toStdString(), kEmail);
        EXPECT_EQ(kv("account_email"), std::optional<std::string>(kEmail));

        w().set_setup_password(QString::fromStdString(password));
        w().set_setup_password_confirm(QString::fromStdString(password));
        w().invoke_advance_encryption_setup();
        settle();
        ASSERT_EQ(w().setup_step(), 1) << message();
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
    ASSERT_EQ(w().setup_step(), 3) << message();
    w().set_device_name("书房电脑");
    w().invoke_finish_encryption_setup();
    settle();
    ASSERT_EQ(w().page(), 3) << message();
    EXPECT_EQ(notice(), "已开通同步");
    }

    // Signed out and in again with the password: the window asks to unlock the cloud data.
    void sign_out_and_in_with_password() {
        w().invoke_request_logout();
        settle();
        ASSERT_EQ(w().page(), 0);
        cloud_.create_account(kEmail, "login-password-1");
        w().set_password_login_mode(true);
        w().set_login_email(QString::fromStdString(kEmail));
        w().set_login_password("login-password-1");
        w().invoke_login_with_password();
        settle();
        ASSERT_EQ(w().page(), 2) << message();
    }

    // Signed out and in again, then unlocked: this computer has no device and the unlock choice
    // is asked, as on a new computer.
    void sign_in_again_and_unlock(const std::string& password) {
        ASSERT_NO_FATAL_FAILURE(sign_out_and_in_with_password());
        w().set_unlock_password(QString::fromStdString(password));
        w().invoke_unlock_cloud_data();
        settle();
        ASSERT_TRUE(w().unlock_choice_pending()) << message();
    }

    platform::testing::TempDir dir_;
    QQmlEngine engine_;
    murvale::testing::LoopbackCloud cloud_;
    std::optional<runtime::RuntimeService> service_;
};

TEST_F(AccountLoopback, SignInSetUpRegisterAndSignOut) {
    sign_in_and_set_up("correct horse battery");

    const auto space = kv("device_space_id");
    ASSERT_TRUE(space);
    EXPECT_EQ(kv("sync_enabled"), std::optional<std::string>("1"));
    EXPECT_EQ(kv("platform"), std::optional<std::string>("windows"));
    EXPECT_EQ(kv("device_name"), std::optional<std::string>("书房电脑"));
    // The manager's account card names the device.
    EXPECT_EQ(sync_status_snapshot().device_name, "书房电脑");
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
    EXPECT_EQ(notice(), "已退出登录，本机命令保留");
    for (const auto& k : kBindingKeys) EXPECT_FALSE(kv(k)) << k;
    EXPECT_FALSE(kv("cursor:" + *space));
    EXPECT_TRUE(kv("install_id"));
    EXPECT_FALSE(sync_runner_exists());
    EXPECT_EQ(runtime::count_commands(*service_).total, 3u);
    EXPECT_EQ(sync_status_snapshot().device_name, "");
}

// The mailed code pasted into the window's code field with a line break in it, as a mail may
// give it: the field shows the digits, the same digits are sent, and the sign-in goes through.
TEST_F(AccountLoopback, APastedCodeIsShownAndSentAsItsDigits) {
    open_account_window();
    ASSERT_TRUE(has_window());
    settle();
    w().set_login_email(QString::fromStdString(kEmail));
    w().invoke_send_login_code();
    settle();
    ASSERT_TRUE(w().code_sent()) << message();
    const std::string code = cloud_.login_code(kEmail);
    ASSERT_EQ(code.size(), 6u);
    auto* window = dynamic_cast<AccountWindow*>(&w());
    ASSERT_TRUE(window);
    QQuickItem* input = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (input = murvale::app::testing::find_named(window->quick_window()->contentItem(), "account.login.code")); },
        20000));
    input->forceActiveFocus();
    QGuiApplication::clipboard()->setText(QString::fromStdString(code.substr(0, 3) + "\n" + code.substr(3)));
    QTest::keySequence(window->quick_window(), QKeySequence::Paste);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w().login_code().isEmpty(); }, 20000));
    QTest::keyClick(window->quick_window(), Qt::Key_Return);
    settle();
    ASSERT_EQ(w().page(), 1) << message();
    const nlohmann::json requests = cloud_.requests();
    const auto verify = std::find_if(requests.begin(), requests.end(), [](const nlohmann::json& r) {
        return r["path"] == "/v1/auth/email/verify";
    });
    ASSERT_NE(verify, requests.end());
    EXPECT_EQ(nlohmann::json::parse((*verify)["body"].get<std::string>())["code"], code) << verify->dump();
}

// Deleting the account after the identity check: the cloud forgets it, and nothing of the
// binding stays on this computer, whose commands do.
TEST_F(AccountLoopback, DeletingTheAccountLeavesNoBinding) {
    sign_in_and_set_up("correct horse battery");
    const auto space = kv("device_space_id");
    ASSERT_TRUE(space);
    w().invoke_open_account_page(7);
    w().set_verify_password(QStringLiteral("correct horse battery"));
    w().invoke_verify_identity();
    settle();
    ASSERT_TRUE(w().identity_verified()) << message();
    w().set_delete_open(true);
    w().set_delete_confirm_email(QString::fromStdString(kEmail));
    w().invoke_delete_cloud_account();
    settle();
    EXPECT_EQ(w().page(), 0) << message();
    EXPECT_EQ(notice(), "云端数据已删除，账户已注销；本机命令保留");
    for (const auto& k : kBindingKeys) EXPECT_FALSE(kv(k)) << k;
    EXPECT_FALSE(kv("cursor:" + *space));
    EXPECT_TRUE(kv("install_id"));
    EXPECT_EQ(runtime::count_commands(*service_).total, 3u);
    const nlohmann::json state = cloud_.state();
    EXPECT_TRUE(state["devices"].empty()) << state.dump();
}

TEST_F(AccountLoopback, PasswordSignInUnlockAndStartFresh) {
    sign_in_and_set_up("correct horse battery");
    ASSERT_NO_FATAL_FAILURE(sign_out_and_in_with_password());
    EXPECT_FALSE(w().unlock_choice_pending());

    w().set_unlock_password("not the password");
    w().invoke_unlock_cloud_data();
    settle();
    EXPECT_EQ(message(), "没能解锁|加密密码不正确，请重新输入；忘记了可以用恢复密钥解锁。");
    w().set_unlock_password("correct horse battery");
    w().invoke_unlock_cloud_data();
    settle();
    ASSERT_EQ(notice(), "已解锁") << message();
    EXPECT_TRUE(w().unlock_choice_pending());
    EXPECT_EQ(w().existing_commands_note().toStdString(), sync_host::existing_commands_text(3));

    // Start fresh: the sign-in holds no device, so this computer becomes a second device.
    w().invoke_register_this_computer();
    settle();
    ASSERT_EQ(w().page(), 3) << message();
    EXPECT_EQ(kv("sync_enabled"), std::optional<std::string>("1"));
    EXPECT_EQ(cloud_.state()["devices"].size(), 2u);
    EXPECT_EQ(kv("device_name"), std::optional<std::string>(default_device_name()));
    EXPECT_EQ(sync_status_snapshot().device_name, default_device_name());

    // The window opened again reads the status: the stored name stays on the card.
    w().invoke_close_requested();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !has_window(); }, 30000));
    sync_status_snapshot().device_name.clear();
    open_account_window();
    settle();
    EXPECT_EQ(sync_status_snapshot().device_name, default_device_name());
}

// A restore review opened from the unlock choice waits while the account moves on: by its commit
// this computer started fresh, or the user signed out. The commit finds the account as it is then:
// no second device, no takeover of the source, no device for a signed-out account.
TEST_F(AccountLoopback, ARestoreCommittedAfterTheAccountMovedOnMakesNoDevice) {
    enum class Then { start_fresh, sign_out };
    struct Case {
        const char* name;
        bool takeover;
        Then then;
    };
    const std::vector<Case> cases{
        {"as a new computer, then started fresh", false, Then::start_fresh},
        {"taking over the source, then started fresh", true, Then::start_fresh},
        {"as a new computer, then signed out", false, Then::sign_out},
    };
    std::optional<RestoreReviewRequest> review;
    set_restore_review_opener([&review](RestoreReviewRequest request) -> Status {
        review = std::move(request);
        return ok_status();
    });
    sign_in_and_set_up("correct horse battery");
    const std::string source_id = *kv("device_id");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(sign_in_again_and_unlock("correct horse battery"));
        const std::size_t devices_before = cloud_.state()["devices"].size();

        // 从某台设备恢复 → the source → its live state → 检查并恢复: the review opens.
        review.reset();
        w().invoke_open_account_page(4);
        settle();
        const auto sources = w().account_restore_sources_model();
        ASSERT_TRUE(sources && !sources->empty()) << message();
        EXPECT_TRUE(w().restore_needs_identity());
        w().invoke_select_restore_source(0);
        w().invoke_advance_restore();
        settle();
        ASSERT_EQ(w().restore_step(), 1) << message();
        w().invoke_advance_restore();
        ASSERT_EQ(w().restore_step(), 2);
        w().set_restore_takeover(c.takeover);
        w().invoke_advance_restore();
        settle();
        ASSERT_TRUE(review) << message();

        std::optional<std::string> fresh_device;
        if (c.then == Then::start_fresh) {
            // ‹ 返回 → 全新开始.
            w().invoke_go_back_from_account_page();
            ASSERT_EQ(w().page(), 2);
            w().invoke_register_this_computer();
            settle();
            ASSERT_EQ(w().page(), 3) << message();
            fresh_device = kv("device_id");
            ASSERT_TRUE(fresh_device);
            ASSERT_NE(*fresh_device, source_id);
            ASSERT_EQ(cloud_.state()["devices"].size(), devices_before + 1);
        } else {
            w().invoke_request_logout();
            settle();
            ASSERT_EQ(w().page(), 0);
        }

        cloud_.clear_requests();
        review->on_commit();
        settle();
        EXPECT_TRUE(device_posts().empty()) << cloud_.requests().dump();
        if (c.then == Then::start_fresh) {
            EXPECT_EQ(cloud_.state()["devices"].size(), devices_before + 1);
            EXPECT_EQ(kv("device_id"), fresh_device);
            EXPECT_EQ(kv("sync_enabled"), std::optional<std::string>("1"));
            EXPECT_EQ(w().page(), 3) << message();
            EXPECT_EQ(notice(), "命令已恢复，正在同步");
        } else {
            EXPECT_EQ(cloud_.state()["devices"].size(), devices_before);
            EXPECT_FALSE(kv("device_id"));
            EXPECT_FALSE(kv("sync_enabled"));
            EXPECT_EQ(w().page(), 0) << message();
            EXPECT_EQ(message(), "命令已恢复到本机|账户已经退出登录或换了账户，这台电脑没有开通同步。");
            // Signed in again for the next case.
            w().set_password_login_mode(true);
            w().set_login_email(QString::fromStdString(kEmail));
            w().set_login_password("login-password-1");
            w().invoke_login_with_password();
            settle();
        }
    }
    set_restore_review_opener(nullptr);
}

}  // namespace
}  // namespace murvale::app::account::testing
