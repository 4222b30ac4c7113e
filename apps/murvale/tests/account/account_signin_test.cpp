// Sign-in with a code or the password, the resend countdown, and sign-out with sync_kv before
// and after.

#include "account_test_support.h"

namespace murvale::app::account::testing {
namespace {

using Call = FakeSyncPort::Call;

// Each address is tried through both ways of signing in. The message is read directly after the
// call, with no settle(), so the refusal has to happen at once and not in a background reply.
TEST_F(AccountFixture, RefusedAddressesStartNothing) {
    open_with(false, false, false, nullptr);
    for (const char* email : {"ann @example.com", "@example.com", "ann@example", "ann@.example.com",
                              "ann@example.com.", "ann@ex@ample.com", ""}) {
        w().set_login_email(QString::fromUtf8(email));
        w().invoke_send_login_code();
        EXPECT_EQ(w().message(), "邮箱地址不正确|请检查后重新输入，例如 name@example.com。") << email;
        // Clears the first refusal, or the second check could pass on the message left by the code
        // request.
        w().set_message_title("");
        w().invoke_login_with_password();
        EXPECT_EQ(w().message(), "邮箱地址不正确|请检查后重新输入，例如 name@example.com。") << email;
    }
    // The one operation is the status read made on opening; no address reached the port.
    EXPECT_EQ(sync_->ops(), (std::vector<std::string>{"status"}));
}

// An address with a control character or a password the field may have cut is refused with a
// sentence; nothing is sent.
TEST_F(AccountFixture, OneLineSignInInputsAreCheckedBeforeTheyAreSent) {
    struct Case {
        const char* name;
        QString email;
        QString password;
        std::string message;
    };
    // In each case just one input is at fault. The address cases carry a short password, and the
    // last has a good address with 32768 characters of password, one more than the 32767 its
    // message allows.
    const std::vector<Case> cases{
        {"a control character in the address", QStringLiteral("ann\u0007@example.com"), QStringLiteral("pw"),
         "邮箱地址不正确|邮箱不能包含控制字符，请删掉后重新输入。"},
        // An invisible character would sign in to another account that looks the same.
        {"a zero-width space in the address", QStringLiteral("alice@exa\u200bmple.com"), QStringLiteral("pw"),
         "邮箱地址不正确|邮箱不能包含看不见的格式字符（例如零宽空格或文字方向标记），请删掉后重新输入。"},
        {"a byte order mark before the address", QStringLiteral("\ufeffalice@example.com"), QStringLiteral("pw"),
         "邮箱地址不正确|邮箱不能包含看不见的格式字符（例如零宽空格或文字方向标记），请删掉后重新输入。"},
        {"a right-to-left override in the address", QStringLiteral("alice@\u202emoc.elpmaxe"), QStringLiteral("pw"),
         "邮箱地址不正确|邮箱不能包含看不见的格式字符（例如零宽空格或文字方向标记），请删掉后重新输入。"},
        {"a zero-width joiner in the address", QStringLiteral("al\u200dice@example.com"), QStringLiteral("pw"),
         "邮箱地址不正确|邮箱不能包含看不见的格式字符（例如零宽空格或文字方向标记），请删掉后重新输入。"},
        // Not format characters, yet drawn as nothing all the same.
        {"a combining grapheme joiner in the address", QStringLiteral("alice@exa\u034fmple.com"), QStringLiteral("pw"),
         "邮箱地址不正确|邮箱不能包含看不见的格式字符（例如零宽空格或文字方向标记），请删掉后重新输入。"},
        {"a Hangul filler in the address", QStringLiteral("alice\u3164@example.com"), QStringLiteral("pw"),
         "邮箱地址不正确|邮箱不能包含看不见的格式字符（例如零宽空格或文字方向标记），请删掉后重新输入。"},
        {"a half-width Hangul filler in the address", QStringLiteral("alice@example\uffa0.com"), QStringLiteral("pw"),
         "邮箱地址不正确|邮箱不能包含看不见的格式字符（例如零宽空格或文字方向标记），请删掉后重新输入。"},
        {"a variation selector in the address", QStringLiteral("alice@exa\ufe00mple.com"), QStringLiteral("pw"),
         "邮箱地址不正确|邮箱不能包含看不见的格式字符（例如零宽空格或文字方向标记），请删掉后重新输入。"},
        {"a password longer than a field keeps", QStringLiteral("ann@example.com"), QString(32768, u'p'),
         "还不能登录|密码最多 32767 个字符，粘贴的内容可能不完整，请检查后重新输入。"},
    };
    open_with(false, false, false, nullptr);
    // Drops the status call made on opening, so that an empty call list after the loop means that
    // no case sent anything.
    sync_->clear_log();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w().set_message_title("");
        w().set_login_email(c.email);
        w().set_login_password(c.password);
        w().invoke_login_with_password();
        settle();
        EXPECT_EQ(w().message(), c.message);
    }
    EXPECT_TRUE(sync_->calls().empty());
    // The code request checks the address the same way.
    w().set_message_title("");
    w().set_login_email(QStringLiteral("alice@exa\u200bmple.com"));
    w().invoke_send_login_code();
    EXPECT_EQ(w().message(), "邮箱地址不正确|邮箱不能包含看不见的格式字符（例如零宽空格或文字方向标记），请删掉后重新输入。");
    EXPECT_TRUE(sync_->calls().empty());
    // A pasted line break is a space: the address is as the field now shows it.
    w().set_login_email(QStringLiteral("ann@example.com\n"));
    sync_->reply_json("auth.start", "{}");
    w().invoke_send_login_code();
    settle();
    // The trailing break becomes a space and is then trimmed, so the request carries the bare
    // address.
    EXPECT_EQ(sync_->calls().back(), (Call{"auth.start", R"({"email":"ann@example.com"})"}));
}

// A code is digits: the white space a paste brings is dropped wherever it stands, and the field
// shows the code as it was sent; a control character is refused before anything is sent.
TEST_F(AccountFixture, TheCodeIsTakenAsOneLine) {
    // An empty sent value selects the refusal branch in the loop, where the message is compared
    // and no call may have been made.
    struct Case {
        const char* name;
        QString code;
        std::string sent;     // the code sent; empty when refused
        std::string message;  // the refusal
    };
    // The ideographic space U+3000 and the line separator U+2028 count as white space as well, so
    // "123 \r\n 456" followed by U+3000 goes out as 123456. The escape U+001B is a control
    // character but not white space, so it is refused and not dropped.
    const std::vector<Case> cases{
        {"a line break", QStringLiteral("123\n456"), "123456", ""},
        {"CR LF at the end", QStringLiteral("123456\r\n"), "123456", ""},
        {"a tab", QStringLiteral("12\t34"), "1234", ""},
        {"spaces between groups and around", QStringLiteral(" 123 456 "), "123456", ""},
        {"a line break and spaces", QStringLiteral("123 \r\n 456\u3000"), "123456", ""},
        {"a line separator", QStringLiteral("123\u2028456"), "123456", ""},
        {"an escape", QStringLiteral("12\u001b34"), "", "还不能登录|验证码不能包含控制字符，请删掉后重新输入。"},
    };
    open_with(false, false, false, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w().set_message_title("");
        w().set_login_email(QStringLiteral("ann@example.com"));
        w().set_code_sent(true);
        w().set_login_code(c.code);
        sync_->clear_log();
        // The server's answer is a failure on purpose: a successful sign-in empties the code
        // field, and the check on what the field shows would have nothing to read.
        sync_->fail("auth.verify", "unauthorized", "x");
        w().invoke_verify_login_code();
        settle();
        if (c.sent.empty()) {
            EXPECT_EQ(w().message(), c.message);
            EXPECT_TRUE(sync_->calls().empty());
        } else {
            ASSERT_FALSE(sync_->calls().empty());
            // Arguments are compared as JSON text, so the order of the keys matters: code comes
            // before email.
            EXPECT_EQ(sync_->calls().front(), (Call{"auth.verify", R"({"code":")" + c.sent + R"(","email":"ann@example.com"})"}));
            EXPECT_EQ(w().login_code().toStdString(), c.sent);
        }
    }
}

TEST_F(AccountFixture, ACodeRequestStartsTheCountdown) {
    open_with(false, false, false, nullptr);
    // The padding has an ideographic space in front and a tab behind. The request below goes out
    // trimmed, while the field keeps what was typed.
    w().set_login_email(QString::fromUtf8("\u3000 ann@example.com \t"));
    w().set_login_code("old");
    // The failing request comes first, to show that neither the code step nor the countdown starts
    // until a send has succeeded.
    sync_->fail("auth.start", "network", "暂时连不上同步服务，稍后会自动重试。");
    w().invoke_send_login_code();
    settle();
    EXPECT_EQ(w().message(), "没能发送验证码|暂时连不上同步服务，稍后会自动重试。");
    EXPECT_FALSE(w().code_sent());
    EXPECT_EQ(w().resend_seconds(), 0);

    sync_->reply_json("auth.start", "{}");
    w().invoke_send_login_code();
    settle();
    EXPECT_EQ(sync_->calls().back(), (Call{"auth.start", R"({"email":"ann@example.com"})"}));
    EXPECT_TRUE(w().code_sent());
    // Both hold the address as typed, padding included, and not the trimmed form that was sent.
    EXPECT_EQ(w().code_sent_email(), w().login_email());
    EXPECT_TRUE(w().login_code().isEmpty());
    EXPECT_EQ(w().resend_seconds(), 60);
    EXPECT_EQ(w().message(), "验证码已发送|请查看邮箱，把 6 位验证码填到下面。");
    const AccountWindowToken token = account_window_token(w());
    // The ticks are called directly instead of being waited for: 59 of them take the count from 60
    // to 1.
    for (int i = 0; i < 59; ++i) tick_resend_countdown(token);
    EXPECT_EQ(w().resend_seconds(), 1);
    // The first of these two ticks reaches 0 and the second must leave it there, not go below.
    tick_resend_countdown(token);
    tick_resend_countdown(token);
    EXPECT_EQ(w().resend_seconds(), 0);
}

// A code sent while the window closes is not lost: the window comes back at the code step, with
// the address it went to and a running countdown, and the code signs in with that address.
TEST_F(AccountFixture, ACodeSentAfterTheWindowClosedComesBackAtTheCodeStep) {
    open_with(false, false, false, nullptr);
    w().set_login_email(QStringLiteral(" ann@example.com"));
    sync_->reply_json("auth.start", "{}");
    // The hold keeps the request inside the port, so the window can be closed while the answer is
    // still outstanding. It has to be set before the request is made.
    sync_->hold("auth.start");
    w().invoke_send_login_code();
    // Closing before the request is held would test a different case, a window closed with nothing
    // yet under way.
    ASSERT_TRUE(sync_->wait_until_held());
    w().close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !has_window(); }, 5000));
    sync_->status(false, false, false, nullptr);  // read by the window opened again
    sync_->release();
    // has_window() is asked first because w() needs a window, and for a while there is none.
    ASSERT_TRUE(QTest::qWaitFor([&] { return has_window() && w().code_sent(); }, 15000));
    EXPECT_TRUE(w().visible());
    EXPECT_EQ(w().page(), 0);
    // The leading space survives the reopening, so the field comes back as typed; the sign-in
    // further down still sends the address trimmed.
    EXPECT_EQ(w().code_sent_email(), QStringLiteral(" ann@example.com"));
    EXPECT_EQ(w().login_email(), QStringLiteral(" ann@example.com"));
    EXPECT_EQ(w().message(), "验证码已发送|请查看邮箱，把 6 位验证码填到下面。");
    // The countdown may already have ticked once by the time it is read, so 59 is accepted as well
    // as 60.
    EXPECT_GE(w().resend_seconds(), 59);
    // The countdown runs in the new window.
    EXPECT_TRUE(QTest::qWaitFor([&] { return has_window() && w().resend_seconds() < 60; }, 15000));
    sync_->clear_log();
    // Prepared before the code is sent, since a successful verify is followed by a status read.
    sync_->status(true, false, false, "ann@example.com");
    w().set_login_code(QStringLiteral("123456"));
    w().invoke_verify_login_code();
    settle();
    ASSERT_FALSE(sync_->calls().empty());
    EXPECT_EQ(sync_->calls().front(), (Call{"auth.verify", R"({"code":"123456","email":"ann@example.com"})"}));
}

TEST_F(AccountFixture, CodeSignInStartsFromAnEmptyBinding) {
    // Leaves the binding of an earlier space on the computer, with its cursor, for the sign-in to
    // clear away.
    bind_computer("space-9");
    open_with(false, false, false, nullptr);
    w().set_login_email(" ann@example.com ");
    w().set_login_code(" 12 ");
    w().set_login_password("typed");
    w().set_code_sent(true);
    // An empty code does nothing at all.
    w().set_login_code("   ");
    // A code of nothing but spaces is empty once the white space is dropped. busy() is read with
    // no settle(), so a request started by mistake would show.
    w().invoke_verify_login_code();
    EXPECT_FALSE(w().busy());
    w().set_login_code(" 12 ");

    sync_->reply_json("auth.verify", R"({"email":"Ann@Example.com"})");
    sync_->status(true, false, false, "Ann@Example.com");
    sync_->clear_log();
    w().invoke_verify_login_code();
    settle();
    EXPECT_EQ(sync_->calls().front(), (Call{"auth.verify", R"({"code":"12","email":"ann@example.com"})"}));
    // The order matters: the runner is stopped only after the code has been accepted, and before
    // the new status is read, so it does not keep working on the old binding.
    EXPECT_EQ(sync_->events(), (std::vector<std::string>{"call auth.verify", "stop runner", "call status"}));
    // The old binding and its cursor are gone; the reply's address is remembered.
    EXPECT_EQ(binding(), (KvMap{{"account_email", "Ann@Example.com"}}));
    EXPECT_FALSE(kv("cursor:space-9"));
    EXPECT_TRUE(kv("install_id"));
    // A status with only the first flag set, signed in but nothing further, leads to page 1.
    EXPECT_EQ(w().page(), 1);
    EXPECT_FALSE(w().code_sent());
    EXPECT_TRUE(w().login_code().isEmpty());
    EXPECT_TRUE(w().login_password().isEmpty());
    // The address stays in its field as typed, spaces included, although the code and the password
    // are wiped.
    EXPECT_EQ(w().login_email().toStdString(), " ann@example.com ");
    EXPECT_EQ(w().notice(), "已登录");
}

// Fills both the code and the password on each pass, whichever way of signing in is used, so a
// failure in one way is also seen to leave the other's input alone.
TEST_F(AccountFixture, SignInFailuresKeepTheInputs) {
    struct Case {
        bool password;
        const char* code;
        const char* detail;
    };
    const std::vector<Case> cases{
        {false, "unauthorized", "验证码不正确或已过期，请重新输入或重新发送。"},
        {true, "unauthorized", "邮箱或登录密码不正确。"},
        {true, "network", "暂时连不上同步服务，稍后会自动重试。"},
    };
    open_with(false, false, false, nullptr);
    for (const auto& c : cases) {
        w().set_login_email("ann@example.com");
        w().set_login_code("123456");
        w().set_login_password(" pw ");
        sync_->fail(c.password ? "auth.password" : "auth.verify", c.code, c.detail);
        if (c.password)
            w().invoke_login_with_password();
        else
            w().invoke_verify_login_code();
        settle();
        // The title is the same for each failure, and the port's own detail text follows the bar
        // unchanged.
        EXPECT_EQ(w().message(), std::string("没能登录|") + c.detail);
        EXPECT_EQ(w().login_password().toStdString(), " pw ");
        EXPECT_EQ(w().login_code().toStdString(), "123456");
    }
    // The password went as typed, with its spaces.
    EXPECT_EQ(sync_->calls().back(), (Call{"auth.password", R"({"email":"ann@example.com","password":" pw "})"}));
}

TEST_F(AccountFixture, SignOutClearsTheBindingAndTheWindow) {
    struct Case {
        const char* name;
        bool space_stored;
        bool cloud_fails;
        std::string notice;
        std::string message;
    };
    // The second case joins two troubles, a missing space id and an unreachable cloud. Sign-out
    // still has to finish on this computer, but it reports through a message instead of the
    // notice.
    const std::vector<Case> cases{
        {"cloud reached", true, false, "已退出登录，本机命令保留", "|"},
        {"no space id, cloud unreachable", false, true, "", "已在本机退出登录|暂时连不上同步服务，稍后会自动重试。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bind_computer();
        if (!c.space_stored) put({{"device_space_id", std::nullopt}});
        // A cursor of some other space, which sign-out must leave alone.
        put({{"cursor:other", "7"}});
        forget_account_window_for_tests();
        open_with(true, true, true, "ann@example.com", "dev-1");
        ASSERT_EQ(w().page(), 3);
        ASSERT_EQ(tray_status_text(), std::nullopt);  // nothing synced yet, no text
        // Puts a text in the tray first, so that its absence after sign-out is a change and not
        // the starting state.
        sync_status_snapshot().text = "已同步 · 刚刚";
        publish_status_line();
        ASSERT_TRUE(tray_status_text());
        w().set_login_email("ann@example.com");
        w().set_unlock_password("pw");
        w().set_password_login_mode(true);
        if (c.cloud_fails)
            sync_->fail("auth.logout", "network", "暂时连不上同步服务，稍后会自动重试。");
        else
            sync_->reply_json("auth.logout", "{}");
        sync_->set_engine_running(true);
        sync_->clear_log();
        const int clears = clipboard_clears_;
        w().invoke_request_logout();
        settle();
        // Here the runner stops before the cloud is called, the reverse of sign-in, where the code
        // must be accepted first.
        EXPECT_EQ(sync_->events(), (std::vector<std::string>{"stop runner", "call auth.logout"}));
        EXPECT_TRUE(binding().empty());
        // Without a stored space id no cursor is known to delete.
        EXPECT_EQ(kv("cursor:space-1").has_value(), !c.space_stored);
        put({{"cursor:space-1", std::nullopt}});
        EXPECT_EQ(kv("cursor:other"), std::optional<std::string>("7"));
        EXPECT_TRUE(kv("install_id"));
        EXPECT_EQ(w().page(), 0);
        EXPECT_EQ(w().notice(), c.notice);
        // message() joins title and detail with a bar, so "|" alone means that both are empty.
        EXPECT_EQ(w().message(), c.message);
        EXPECT_TRUE(w().account_email().isEmpty());
        EXPECT_TRUE(w().unlock_password().isEmpty());
        EXPECT_FALSE(w().password_login_mode());
        EXPECT_EQ(w().login_email().toStdString(), "ann@example.com");
        EXPECT_EQ(sync_status_snapshot(), SyncStatusSnapshot{});
        EXPECT_EQ(tray_status_text(), std::nullopt);
        // Compared with the count taken just before, since the counter runs on across the cases:
        // each sign-out clears the clipboard exactly once.
        EXPECT_EQ(clipboard_clears_, clears + 1);
        put({{"cursor:other", std::nullopt}});
    }
}

TEST_F(AccountFixture, SignOutAfterTheWindowClosedStillResetsTheStatusLines) {
    bind_computer();
    open_with(true, true, true, "ann@example.com", "dev-1");
    sync_status_snapshot().text = "已同步 · 刚刚";
    publish_status_line();
    sync_->reply_json("auth.logout", "{}");
    sync_->hold("auth.logout");
    w().invoke_request_logout();
    ASSERT_TRUE(sync_->wait_until_held());
    w().close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !has_window(); }, 5000));
    sync_->release();
    // No window is left to settle on, so the test waits for the tray text to disappear as the sign
    // that sign-out has finished.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tray_status_text(); }, 10000));
    EXPECT_EQ(sync_status_snapshot(), SyncStatusSnapshot{});
    EXPECT_TRUE(binding().empty());
}

TEST_F(AccountFixture, ASignOutThatCouldNotClearTheBindingIsNotASignOut) {
    bind_computer();
    open_with(true, true, true, "ann@example.com", "dev-1");
    // The store refuses every request from now on: the binding cannot be cleared.
    runtime::shutdown_runtime_service(*service_);
    sync_->reply_json("auth.logout", "{}");
    sync_->status(false, false, false, nullptr);
    w().invoke_request_logout();
    settle();
    // rfind with position 0 matches only at the start, so this is a prefix test; the rest of the
    // message is the reason, which is not pinned down here.
    EXPECT_EQ(w().message().rfind("没能退出登录|没能退出登录：", 0), 0u) << w().message();
    EXPECT_EQ(w().notice(), "");
    service_.reset();
}

TEST_F(AccountFixture, SignOutAsksOnlyWhileAFreshKeyWaits) {
    sync_->reply_json("keys.init", R"({"recoveryKey":"AAAA-BBBB-CCCC-DDDD-EEEE-FFFF-GGGG-HHHH"})");
    open_with(true, false, false);
    w().set_setup_password("0123456789");
    w().set_setup_password_confirm("0123456789");
    w().invoke_advance_encryption_setup();
    settle();
    // Step 1 is where the new recovery key waits to be confirmed as saved, the state in which
    // signing out must ask first.
    ASSERT_EQ(w().setup_step(), 1);
    w().invoke_request_logout();
    EXPECT_TRUE(w().confirm_shown());
    EXPECT_EQ(w().confirm_title().toStdString(), "恢复密钥还没确认保存");
    EXPECT_EQ(w().confirm_button_text().toStdString(), "退出登录");
    EXPECT_EQ(w().confirm_tone(), 3);
    // The request is parked as a pending action and runs only when the question is confirmed.
    ASSERT_TRUE(pending_confirm_action());
    EXPECT_EQ(pending_confirm_action()->kind, ConfirmAction::Kind::Logout);
    // Cancelling changes nothing.
    w().set_confirm_shown(false);
    // The test plays the dialog's part: it hides the question, then reports the choice.
    w().invoke_cancel_confirmed_action();
    EXPECT_FALSE(w().busy());
    // The last operation is still the key creation, so neither the request nor the cancel sent a
    // sign-out.
    EXPECT_EQ(sync_->ops().back(), "keys.init");
    // Confirming signs out, and the key goes with the sign-in.
    w().invoke_request_logout();
    sync_->reply_json("auth.logout", "{}");
    w().set_confirm_shown(false);
    w().invoke_run_confirmed_action();
    settle();
    EXPECT_EQ(w().page(), 0);
    // The unsaved key must not outlive the sign-in it belonged to.
    EXPECT_FALSE(pending_recovery_key());
    // On another page, or with a regenerated key, no question.
    w().set_page(3);
    sync_->reply_json("auth.logout", "{}");
    w().invoke_request_logout();
    // Read before settle(), because the question, if there were one, would appear at once. The
    // last check then shows that the sign-out went straight through.
    EXPECT_FALSE(w().confirm_shown());
    settle();
    EXPECT_EQ(sync_->ops().back(), "auth.logout");
}

}  // namespace
}  // namespace murvale::app::account::testing
