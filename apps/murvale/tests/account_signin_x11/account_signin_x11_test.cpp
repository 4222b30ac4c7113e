// The sign-in page in the real murvale with the real murvale-sync against the loopback cloud, on a
// private Xvfb and a private session bus: the account window opened as the tray does (desktop
// event 0x800B), typed into and clicked with xdotool, its elements read from the window's item
// tree dump. A code sent counts down from 60; the mailed code and Enter lead to the setup page; a
// wrong login password is refused with the service's sentence, the right one signs in; while a
// slow verification runs the window keeps painting "正在处理…" over dimmed controls.
#include "account_x11_support.h"

namespace murvale::app {
namespace {

using namespace account_x11;

class AccountSignInX11Test : public AccountX11Test {
protected:
    int key_reads() {
        int n = 0;
        for (const auto& r : cloud_.requests())
            if (r.value("method", "") == "GET" && r.value("path", "") == "/v1/keys") ++n;
        return n;
    }
};

TEST_F(AccountSignInX11Test, CodeSentCountsDownAndTheMailedCodeLeadsToSetup) {
    ASSERT_NO_FATAL_FAILURE(open_account_window());
    type_into("account.login.email", kEmail);
    click("account.login.send-code");
    ASSERT_TRUE(wait_for([&] { return label("account.login.send-code") == "60 秒后可重新发送"; })) << log();
    ASSERT_TRUE(wait_for([&] { return label("account.login.send-code") == "59 秒后可重新发送"; }, 5000));
    EXPECT_FALSE(entry("account.login.send-code").value("enabled", true));
    const std::string code = cloud_.login_code(kEmail);
    ASSERT_EQ(code.size(), 6u);
    type_into("account.login.code", code);
    key("Return");
    ASSERT_TRUE(wait_for([&] { return label("account.title") == "开通加密同步"; })) << log();
    EXPECT_FALSE(shown("account.login.email"));
}

TEST_F(AccountSignInX11Test, WrongLoginPasswordIsRefusedAndTheRightOneSignsIn) {
    cloud_.create_account(kEmail, "login-password-1");
    ASSERT_NO_FATAL_FAILURE(open_account_window());
    type_into("account.login.email", kEmail);
    click("account.login.use-password");
    type_into("account.login.password", "not-the-password");
    key("Return");
    ASSERT_TRUE(wait_for([&] { return label("account.info") == "没能登录：邮箱或登录密码不正确。"; })) << label("account.info");
    // The typed password stays for correcting.
    type_into("account.login.password", "login-password-1");
    key("Return");
    ASSERT_TRUE(wait_for([&] { return label("account.title") == "开通加密同步"; })) << log();
}

TEST_F(AccountSignInX11Test, FiveWrongPasswordsCoolDownThenTheRecoveryKeyUnlocks) {
    const std::string recovery_key = set_up_account_elsewhere("login-password-1", "encryption-password-1");
    ASSERT_FALSE(recovery_key.empty());
    ASSERT_NO_FATAL_FAILURE(open_account_window({"--demo", "5"}));
    type_into("account.login.email", kEmail);
    click("account.login.use-password");
    type_into("account.login.password", "login-password-1");
    key("Return");
    ASSERT_TRUE(wait_for([&] { return shown("account.unlock.password"); })) << log();
    cloud_.clear_requests();
    for (int attempt = 1; attempt <= 5; ++attempt) {
        SCOPED_TRACE(attempt);
        // Closing the last message first, so that the next one is this attempt's.
        if (shown("account.info")) {
            click("account.info.close");
            ASSERT_TRUE(wait_for([&] { return !shown("account.info"); }));
        }
        type_into("account.unlock.password", "wrong-password-" + std::to_string(attempt));
        key("Return");
        ASSERT_TRUE(wait_for([&] { return label("account.info").rfind("没能解锁：", 0) == 0; })) << label("account.info");
        EXPECT_EQ(key_reads(), attempt);
    }
    const std::string fifth = label("account.info");
    const std::string cooldown = "已连续输错 5 次，请等 30 秒后再试。";
    ASSERT_GE(fifth.size(), cooldown.size());
    EXPECT_EQ(fifth.substr(fifth.size() - cooldown.size()), cooldown) << fifth;
    // A sixth try inside the cooldown is refused here and asks nothing of the cloud.
    key("Return");
    ASSERT_TRUE(wait_for([&] { return label("account.info").rfind("尝试次数太多", 0) == 0; })) << label("account.info");
    EXPECT_EQ(key_reads(), 5);
    // After the cooldown the recovery key unlocks; the choice counts the five local commands.
    click("account.unlock.use-recovery");
    type_into("account.unlock.recovery-key", recovery_key);
    // Enter again every few seconds until the 30 s are over.
    ASSERT_TRUE(wait_for([&] {
        key("Return");
        return wait_for([&] { return shown("account.unlock.restore"); }, 3000);
    }, 60000)) << label("account.info") << log();
    EXPECT_EQ(label("account.unlock.fresh"), "全新开始");
    EXPECT_EQ(label("account.unlock.note"), "本机已有 5 条命令，将保留并作为这台设备的命令上传。");
}

TEST_F(AccountSignInX11Test, TheWindowPaintsWhileASlowVerificationRuns) {
    ASSERT_NO_FATAL_FAILURE(open_account_window());
    type_into("account.login.email", kEmail);
    click("account.login.send-code");
    ASSERT_TRUE(wait_for([&] { return label("account.login.send-code") == "60 秒后可重新发送"; })) << log();
    cloud_.fault({{"method", "POST"}, {"path", "/v1/auth/email/verify"}, {"delay_ms", 5000}});
    type_into("account.login.code", cloud_.login_code(kEmail));
    key("Return");
    // The dump is written after a drawn frame: the busy text in it means the window painted.
    // The call is held 5 s at the cloud; the busy state must show within that time (the bound is
    // generous for slow machines, the title check says the call had not ended by then).
    ASSERT_TRUE(wait_for([&] { return shown("account.busy") || label("account.title") == "开通加密同步"; })) << log();
    ASSERT_TRUE(shown("account.busy")) << "the verification ended before the window showed it was busy";
    EXPECT_FALSE(entry("account.login.code").value("enabled", true));
    const fs::path out = fs::path(MURVALE_BINARY_DIR) / "artifacts" / "account-signin";
    fs::create_directories(out);
    const fs::path shot = out / "account-signin-busy-x11.png";
    // The program's own environment: the X display, and the sanitizer options that suit libxkbcommon.
    ASSERT_EQ(testing::grab_screen(shot, env()), 0);
    EXPECT_TRUE(fs::exists(shot));
    ASSERT_TRUE(wait_for([&] { return label("account.title") == "开通加密同步"; })) << log();
}

// The code is sent while the window closes: the window comes back by itself at the code step,
// counting down, and the mailed code signs in there.
TEST_F(AccountSignInX11Test, ACodeSentAfterTheWindowClosedComesBackAtTheCodeStep) {
    ASSERT_NO_FATAL_FAILURE(open_account_window());
    type_into("account.login.email", kEmail);
    // Long enough for the close to land first.
    cloud_.fault({{"method", "POST"}, {"path", "/v1/auth/email/start"}, {"delay_ms", 10000}});
    click("account.login.send-code");
    ASSERT_TRUE(wait_for([&] { return shown("account.busy"); })) << log();
    ASSERT_TRUE(xdo_.close(kTitle)) << log();
    ASSERT_TRUE(xdo_.wait_for_windows(kTitle, 0)) << log();
    ASSERT_TRUE(xdo_.wait_for_windows(kTitle, 1, 60000)) << log();
    ASSERT_TRUE(wait_for([&] {
        const std::string l = label("account.login.send-code");
        return l.size() > 2 && l.find("秒后可重新发送") != std::string::npos && l != "60 秒后可重新发送";
    }, 30000)) << label("account.login.send-code") << log();
    ASSERT_TRUE(shown("account.login.code"));
    type_into("account.login.code", cloud_.login_code(kEmail));
    key("Return");
    ASSERT_TRUE(wait_for([&] { return label("account.title") == "开通加密同步"; })) << log();
}

// A signed-in account whose sync component dies at every request: the window does not show the
// sign-in page, and says the component failed.
TEST_F(AccountSignInX11Test, AComponentThatKeepsDyingDoesNotShowTheSignInPage) {
    ASSERT_NO_FATAL_FAILURE(open_account_window());
    type_into("account.login.email", kEmail);
    click("account.login.send-code");
    ASSERT_TRUE(wait_for([&] { return label("account.login.send-code") == "60 秒后可重新发送"; })) << log();
    type_into("account.login.code", cloud_.login_code(kEmail));
    key("Return");
    ASSERT_TRUE(wait_for([&] { return label("account.title") == "开通加密同步"; })) << log();
    ASSERT_NO_FATAL_FAILURE(stop_program());

    // The same program beside a component that ends at once.
    const fs::path bin = dir_.path() / "bin";
    fs::create_directories(bin);
    std::error_code ec;
    fs::create_hard_link(program_, bin / "murvale", ec);
    if (ec) fs::copy_file(program_, bin / "murvale");
    platform::testing::write_script(bin / "murvale-sync", "exit 3\n");
    program_ = (bin / "murvale").string();
    fs::remove(tree_file());
    app_ = testing::RunningProgram::start({data(), runtime(), {"--test-no-tray", "--no-hotkey", "--sync-server", cloud_.address()},
                                           env(), (dir_.path() / "murvale.log").string(), {}, program_});
    ASSERT_TRUE(app_);
    ASSERT_TRUE(app_->wait_until_up()) << log();
    ASSERT_TRUE(post(0x800B));
    ASSERT_TRUE(wait_for([&] { return label("account.info").rfind("同步组件没能启动：", 0) == 0; }, 60000))
        << label("account.info") << log();
    EXPECT_FALSE(shown("account.login.email"));
    EXPECT_TRUE(shown("account.unlock.password"));
    EXPECT_TRUE(shown("account.logout"));
}

}  // namespace
}  // namespace murvale::app

int main(int argc, char** argv) { return murvale::app::account_x11::run_tests(argc, argv); }
