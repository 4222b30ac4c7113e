// The security page: the identity check and its throttle, the new password, the new recovery
// key's question and the deletion of the account with its outcomes.

#include "account_pages_support.h"

#include "account/account_throttle.h"

namespace murvale::app::account::testing {
namespace {

// Signed in, the security page open and the identity checked.
void verified(PagesHarness& h) {
    // Page 7 is the security page.
    h.w().invoke_open_account_page(7);
    h.w().set_verify_password(QStringLiteral("the password"));
    // The reply has to be queued before the check is invoked, since the call takes it from the
    // port.
    h.port->reply_json("keys.verify_secret", "{}");
    h.w().invoke_verify_identity();
    ASSERT_TRUE(h.wait_idle());
    ASSERT_TRUE(h.w().identity_verified());
    // Drops the check's own call, so that a test's calls() and events() start with what it does
    // itself.
    h.port->clear_log();
}

// Replaces the clock behind the unlock throttle, whose count and clock outlive any window or
// harness. Tests declare it before the PagesHarness, so it is destroyed after it.
class FakeClock {
public:
    // Clears wrong attempts left by earlier tests, then makes the throttle read now, which moves
    // only when a test adds to it.
    FakeClock() {
        reset_unlock_throttle();
        set_throttle_clock_for_tests([this] { return now; });
    }
    // The installed function holds a pointer to this object, so the real clock must be back before
    // the object goes away. The reset keeps a cooldown started here from reaching the next test.
    ~FakeClock() {
        reset_unlock_throttle();
        set_throttle_clock_for_tests([] { return std::chrono::steady_clock::now(); });
    }
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
};

TEST(AccountSecurityTest, WhatTheIdentityCheckSends) {
    struct Case {
        const char* name;
        bool recovery;
        QString typed;
        std::optional<std::string> sent;  // none: no call
    };
    // A password goes out exactly as typed, because blanks may be part of it. A recovery key of
    // blanks alone counts as empty, yet one with blanks around it is sent untrimmed.
    const std::vector<Case> cases = {
        {"empty password", false, QString(), std::nullopt},
        {"blank password, as typed", false, QStringLiteral("   "), R"(keys.verify_secret {"password":"   "})"},
        {"blank recovery key", true, QStringLiteral(" \u3000 "), std::nullopt},
        {"recovery key with blanks around it", true, QStringLiteral(" ABCD-EFGH "),
         R"(keys.verify_secret {"recoveryKey":" ABCD-EFGH "})"},
    };
    for (const auto& c : cases) {
        // A new clock and harness for each case, so neither attempts nor field contents carry
        // over.
        FakeClock clock;
        PagesHarness h;
        h.w().invoke_open_account_page(7);
        h.w().set_verify_use_recovery_key(c.recovery);
        (c.recovery ? h.w().set_verify_recovery_key(c.typed) : h.w().set_verify_password(c.typed));
        h.port->reply_json("keys.verify_secret", "{}");
        h.w().invoke_verify_identity();
        ASSERT_TRUE(h.wait_idle());
        // Empty input is refused silently: no call and no message.
        if (!c.sent) {
            EXPECT_TRUE(h.port->calls().empty()) << c.name;
            EXPECT_TRUE(h.w().message_title().isEmpty()) << c.name;
            continue;
        }
        EXPECT_EQ(h.calls(), std::vector<std::string>{*c.sent}) << c.name;
        EXPECT_TRUE(h.w().identity_verified()) << c.name;
        EXPECT_EQ(h.w().notice(), "身份验证通过") << c.name;
        // Both secrets leave the window once the check has passed, whichever one was used.
        EXPECT_TRUE(h.w().verify_password().isEmpty() && h.w().verify_recovery_key().isEmpty()) << c.name;
    }
}

TEST(AccountSecurityTest, FiveWrongSecretsStartTheCooldown) {
    FakeClock clock;
    PagesHarness h;
    h.w().invoke_open_account_page(7);
    h.w().set_verify_password(QStringLiteral("wrong password"));
    for (int i = 1; i <= 5; ++i) {
        // The code "locked" means a wrong secret. The page shows its own text for it, chosen by
        // the kind of secret typed, and not the text that comes with the failure.
        h.port->fail("keys.verify_secret", "locked", "加密密码或恢复密钥不正确");
        h.w().invoke_verify_identity();
        ASSERT_TRUE(h.wait_idle());
        const std::string text = "身份验证未通过|加密密码不正确，请重新输入；忘记了可以改用恢复密钥验证。";
        // Only the fifth failure in a row adds the cooldown sentence; the first four show the
        // plain text.
        EXPECT_EQ(h.w().message(), i < 5 ? text : text + "已连续输错 5 次，请等 30 秒后再试。") << i;
        // The wrong password stays in the field so that it can be corrected.
        EXPECT_EQ(str(h.w().verify_password()), "wrong password");
    }
    h.port->clear_log();
    // 30 s - 10.5 s leaves 19.5 s, and the message rounds up to 20, so waiting as long as it says
    // is always enough.
    clock.now += std::chrono::milliseconds(10500);
    h.w().invoke_verify_identity();
    EXPECT_EQ(h.w().message(), "尝试次数太多|请等 20 秒后再试。");
    EXPECT_TRUE(h.port->calls().empty());
    EXPECT_FALSE(h.w().identity_verified());
    // The recovery key's own text; a network failure counts nothing.
    clock.now += std::chrono::seconds(20);
    // 30.5 s have passed since the fifth failure, so the cooldown is over. The next wrong secret
    // is sent again and starts a new count: its message has no cooldown sentence.
    h.w().set_verify_use_recovery_key(true);
    h.w().set_verify_recovery_key(QStringLiteral("AAAA-BBBB"));
    h.port->fail("keys.verify_secret", "locked", "x");
    h.w().invoke_verify_identity();
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(h.w().message(), "身份验证未通过|恢复密钥不正确，请对照你保存的恢复密钥重新输入。");
    // Six failures, one more than the limit, so a cooldown would show if network errors were
    // counted. Their text is shown as the port gave it.
    for (int i = 0; i < 6; ++i) {
        h.port->fail("keys.verify_secret", "network", "暂时连不上同步服务，稍后会自动重试。");
        h.w().invoke_verify_identity();
        ASSERT_TRUE(h.wait_idle());
    }
    EXPECT_EQ(h.w().message(), "身份验证未通过|暂时连不上同步服务，稍后会自动重试。");
    EXPECT_FALSE(cooldown_seconds_now());
}

// Closing the window before the answer is no way around the cooldown: one wrong password shown,
// four more answered after the window closed, each counted and shown in the window opened again.
TEST(AccountSecurityTest, WrongSecretsAnsweredAfterTheWindowClosedCountToo) {
    FakeClock clock;
    PagesHarness h;
    const std::string wrong = "身份验证未通过|加密密码不正确，请重新输入；忘记了可以改用恢复密钥验证。";
    for (int i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        h.w().invoke_open_account_page(7);
        h.w().set_verify_password(QStringLiteral("wrong password"));
        h.port->fail("keys.verify_secret", "locked", "加密密码或恢复密钥不正确");
        // The first attempt is answered while the window is open, which mixes both ways of
        // counting in one run of five.
        if (i == 1) {
            h.w().invoke_verify_identity();
            ASSERT_TRUE(h.wait_idle());
            EXPECT_EQ(h.w().message(), wrong);
            continue;
        }
        // Holding the answer lets the window close while the call is under way. Waiting until it
        // is held makes sure that the call was sent before the close.
        h.port->hold("keys.verify_secret");
        h.w().invoke_verify_identity();
        ASSERT_TRUE(h.port->wait_until_held());
        h.w().close();
        ASSERT_TRUE(spin([] { return current_account_window() == nullptr; }));
        h.port->status(true, true, true, "ann@example.com", "dev-here");  // read by the window opened again
        h.port->release();
        // The window is tested for first, because it may not be back yet when the condition is
        // polled.
        ASSERT_TRUE(spin([&] { return current_account_window() && !h.w().busy() && !h.w().message_title().isEmpty(); }));
        // The count carries on across closed windows: the fifth wrong answer starts the cooldown
        // although four of the five arrived without a window.
        EXPECT_EQ(h.w().message(), i < 5 ? wrong : wrong + "已连续输错 5 次，请等 30 秒后再试。");
        EXPECT_FALSE(h.w().identity_verified());
    }
    // The sixth is refused before anything is sent.
    h.port->clear_log();
    h.w().invoke_open_account_page(7);
    h.w().set_verify_password(QStringLiteral("wrong password"));
    h.w().invoke_verify_identity();
    // The fake clock has not moved since the fifth failure, so the full 30 seconds remain.
    EXPECT_EQ(h.w().message(), "尝试次数太多|请等 30 秒后再试。");
    EXPECT_TRUE(h.port->calls().empty());
}

TEST(AccountSecurityTest, ChangingTheEncryptionPassword) {
    PagesHarness h;
    h.w().invoke_open_account_page(7);
    // Not verified yet: the page asks for the identity check before it looks at the new password
    // at all.
    h.w().invoke_change_encryption_password();
    EXPECT_EQ(h.w().message(),
              "请先验证身份|为了保护你的云端账户，执行这项敏感操作前，请先验证当前加密密码或恢复密钥。");
    verified(h);
    // The first is 9 characters but 27 bytes in UTF-8, so the minimum of 10 must count characters.
    // The second has exactly 10 and passes that check, which leaves the mismatch with its
    // repetition as the reason.
    const std::vector<std::tuple<QString, QString, std::string>> refused = {
        {QStringLiteral("九个汉字的密码啊啊"), QStringLiteral("九个汉字的密码啊啊"), "还不能修改|加密密码至少需要 10 个字符。"},
        {QStringLiteral("ten chars!"), QStringLiteral("ten chars?"), "还不能修改|两次输入的加密密码不一样，请重新输入。"},
    };
    for (const auto& [pw, again, message] : refused) {
        h.w().set_new_password(pw);
        h.w().set_new_password_confirm(again);
        h.w().invoke_change_encryption_password();
        EXPECT_EQ(h.w().message(), message);
    }
    EXPECT_TRUE(h.port->calls().empty());
    // The blanks at both ends must reach the call unchanged; trimming them would set a password
    // other than the one typed.
    h.w().set_new_password(QStringLiteral(" 十个汉字的加密密码啊 "));
    h.w().set_new_password_confirm(QStringLiteral(" 十个汉字的加密密码啊 "));
    // Here "locked" does not lead to the wrong-secret text of the identity check: the failure's
    // own text is shown, and the typed password stays for another try.
    h.port->fail("keys.change_password", "locked", "需要输入加密密码或恢复密钥才能继续");
    h.w().invoke_change_encryption_password();
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(h.w().message(), "没能修改加密密码|需要输入加密密码或恢复密钥才能继续");
    EXPECT_FALSE(h.w().new_password().isEmpty());
    h.port->reply_json("keys.change_password", "{}");
    h.w().invoke_change_encryption_password();
    ASSERT_TRUE(h.wait_idle());
    // Index 1 because the failed attempt above is call 0; the log was last cleared in verified().
    EXPECT_EQ(h.calls()[1], R"(keys.change_password {"newPassword":" 十个汉字的加密密码啊 "})");
    EXPECT_EQ(h.w().notice(), "加密密码已修改，其他电脑下次解锁时要输入新密码");
    EXPECT_TRUE(h.w().new_password().isEmpty() && h.w().new_password_confirm().isEmpty());
    // Changing the password does not use up the identity check, so further sensitive actions need
    // no new one.
    EXPECT_TRUE(h.w().identity_verified());
}

TEST(AccountSecurityTest, ANewRecoveryKeyIsAskedAndCheckedAgain) {
    PagesHarness h;
    verified(h);
    // Only opens the question; the call waits for the confirmation.
    h.w().invoke_ask_regenerate_recovery_key();
    EXPECT_EQ(str(h.w().confirm_title()), "重新生成恢复密钥？");
    EXPECT_EQ(h.w().confirm_tone(), 3);
    EXPECT_EQ(str(h.w().confirm_button_text()), "重新生成");
    // The check is cleared before the answer.
    h.w().set_identity_verified(false);
    // The check is tested again when the answer comes, not just when the question opens, so a
    // confirmation left standing cannot outlive it.
    h.confirm();
    EXPECT_EQ(h.w().message(),
              "请先验证身份|为了保护你的云端账户，执行这项敏感操作前，请先验证当前加密密码或恢复密钥。");
    // Gives a call sent by mistake time to reach the log before it is found empty.
    spin_ms(50);
    EXPECT_TRUE(h.port->calls().empty());
    h.w().invoke_run_confirmed_action();  // the action went with the failed check
    spin_ms(50);
    EXPECT_TRUE(h.port->calls().empty());

    h.w().set_identity_verified(true);
    h.w().invoke_ask_regenerate_recovery_key();
    h.port->reply_json("keys.new_recovery", R"({"recoveryKey":"AAAA-BBBB-CCCC-DDDD-EEEE-FFFF-GGGG-HHHH"})");
    h.confirm();
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(h.port->ops(), (std::vector<std::string>{"keys.new_recovery"}));
    // Success leaves the security page for page 1, with regenerating_key set to tell this visit
    // from a first setup.
    EXPECT_EQ(h.w().page(), 1);
    EXPECT_TRUE(h.w().regenerating_key());
}

TEST(AccountSecurityTest, DeletingTheAccount) {
    PagesHarness h;
    // Without the identity check the deletion stops before the e-mail is compared.
    h.w().invoke_delete_cloud_account();
    EXPECT_EQ(str(h.w().message_title()), "请先验证身份");
    verified(h);
    h.w().set_delete_open(true);
    // Empty, one letter short, and an accented letter, which is not folded to its plain form.
    // After each refusal the typed text stays in the field.
    for (const QString& typed : {QString(), QStringLiteral("ann@example.co"), QStringLiteral("ánn@example.com")}) {
        h.w().set_delete_confirm_email(typed);
        h.w().invoke_delete_cloud_account();
        EXPECT_EQ(h.w().message(), "邮箱不一致|请输入当前登录的邮箱以确认删除。");
        EXPECT_EQ(h.w().delete_confirm_email(), typed);
    }
    EXPECT_TRUE(h.port->calls().empty());
    // Filled in first, because the comparison with an empty snapshot at the end would prove
    // nothing if these had never been set.
    sync_status_snapshot().email = "ann@example.com";
    sync_status_snapshot().sync_enabled = true;
    // Matches the account once trimmed and folded, but only the trimming reaches the call:
    // confirmEmail keeps the typed capitals.
    h.w().set_delete_confirm_email(QStringLiteral("  ANN@Example.com "));
    h.port->reply_json("account.delete", "{}");
    h.w().invoke_delete_cloud_account();
    ASSERT_TRUE(h.wait_idle());
    // The sync runner must stop before the call goes out, so that it does not go on syncing into
    // an account that is being deleted.
    EXPECT_EQ(h.port->events(), (std::vector<std::string>{"stop runner", "call account.delete"}));
    EXPECT_EQ(h.calls(), (std::vector<std::string>{R"(account.delete {"confirmEmail":"ANN@Example.com"})"}));
    EXPECT_TRUE(h.stored_binding().empty());
    // Only the binding to the account is cleared; the id of this installation survives the
    // deletion.
    EXPECT_EQ(h.kv("install_id"), std::optional<std::string>("install-1"));
    EXPECT_EQ(h.w().page(), 0);
    EXPECT_EQ(h.w().notice(), "云端数据已删除，账户已注销；本机命令保留");
    EXPECT_TRUE(h.w().account_email().isEmpty());
    EXPECT_FALSE(h.w().identity_verified());
    EXPECT_FALSE(h.w().delete_open());
    EXPECT_TRUE(h.w().message_title().isEmpty());
    EXPECT_EQ(sync_status_snapshot(), SyncStatusSnapshot{});
    // Signed out: a copied recovery key leaves the clipboard.
    EXPECT_EQ(h.clipboard_clears, 1);
}

TEST(AccountSecurityTest, DeletionOutcomes) {
    {
        // The cloud refuses: nothing changes here but the stopped engine.
        PagesHarness h;
        verified(h);
        h.w().set_delete_confirm_email(QStringLiteral("ann@example.com"));
        h.port->fail("account.delete", "network", "暂时连不上同步服务，稍后会自动重试。");
        h.w().invoke_delete_cloud_account();
        ASSERT_TRUE(h.wait_idle());
        EXPECT_EQ(h.w().message(), "没能删除云端数据|暂时连不上同步服务，稍后会自动重试。");
        // The binding stays whole, so this computer is still signed in and the deletion can be
        // tried again from the same page without a new identity check.
        EXPECT_EQ(h.stored_binding(), binding_keys());
        EXPECT_FALSE(h.port->engine_running());
        EXPECT_EQ(h.w().page(), 7);
        EXPECT_TRUE(h.w().identity_verified());
        EXPECT_EQ(h.clipboard_clears, 0);
    }
    {
        // The cloud deleted the account, then this computer's record could not be cleared: the
        // deletion is reported as done, and the local failure beside it.
        PagesHarness h;
        verified(h);
        h.w().set_delete_confirm_email(QStringLiteral("ann@example.com"));
        h.port->reply_json("account.delete", "{}");
        // The held answer opens a gap between the deletion in the cloud and the clearing of the
        // local record.
        h.port->hold("account.delete");
        h.w().invoke_delete_cloud_account();
        ASSERT_TRUE(h.port->wait_until_held());
        // With the runtime service shut down the local record can no longer be cleared, while the
        // cloud's answer, released next, still reports success.
        runtime::shutdown_runtime_service(*h.service);
        h.port->release();
        ASSERT_TRUE(h.wait_idle());
        EXPECT_EQ(h.w().page(), 0);
        // Notice and message appear together: the notice reports the deletion, the message only
        // the local failure. Telling the user that the deletion failed would be false, since the
        // account is gone.
        EXPECT_EQ(h.w().notice(), "云端数据已删除，账户已注销；本机命令保留");
        EXPECT_EQ(str(h.w().message_title()), "云端数据已删除，但本机的同步记录没能清除");
        EXPECT_FALSE(h.w().message_detail().isEmpty());
        EXPECT_EQ(h.w().message_kind(), 4);
        // The status is reset and the clipboard cleared even though the local record could not be.
        EXPECT_EQ(sync_status_snapshot(), SyncStatusSnapshot{});
        EXPECT_EQ(h.clipboard_clears, 1);
    }
    {
        // The window is gone when the result arrives: the status line is reset all the same.
        PagesHarness h;
        verified(h);
        sync_status_snapshot().email = "ann@example.com";
        sync_status_snapshot().sync_enabled = true;
        h.w().set_delete_confirm_email(QStringLiteral("ann@example.com"));
        h.port->reply_json("account.delete", "{}");
        h.port->hold("account.delete");
        h.w().invoke_delete_cloud_account();
        ASSERT_TRUE(h.port->wait_until_held());
        h.w().close();
        ASSERT_TRUE(spin([] { return current_account_window() == nullptr; }));
        // Set after the window has closed and before the answer is released, so its disappearance
        // can only come from handling the result.
        set_tray_status_text(std::string("刚刚同步"));
        h.port->release();
        // There is no window whose busy state could be waited on, so the test polls the shared
        // status itself.
        ASSERT_TRUE(spin([] { return sync_status_snapshot() == SyncStatusSnapshot{}; }));
        EXPECT_EQ(tray_status_text(), std::nullopt);
        // Polled separately, so the test does not depend on the binding being cleared before the
        // status is reset.
        EXPECT_TRUE(spin([&] { return h.stored_binding().empty(); }));
        EXPECT_EQ(h.clipboard_clears, 1);
    }
}

}  // namespace
}  // namespace murvale::app::account::testing
