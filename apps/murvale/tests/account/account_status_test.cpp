// Opening the window, the status check and the page it leads to, the one-call runner, and the
// small callbacks that need no call.

#include "account/account_sync_port.h"
#include "account_test_support.h"
#include "murvale/platform/test_support.h"

#include <atomic>
#include <thread>

namespace murvale::app::account::testing {
namespace {

using Calls = std::vector<FakeSyncPort::Call>;

// Each row names the status reply and the stored sync_enabled value, and the rest of the row is
// what the window, the snapshot and the tray must show afterwards. The expected pages follow one
// ladder: 0 when signed out or the reply is invalid, 1 without a key envelope, 2 while locked or
// when sync is not on here, 3 when nothing stands in the way.
TEST_F(AccountFixture, StatusChoosesThePageAndItsSideEffects) {
    struct Case {
        const char* name;
        const char* reply;  // the status result
        // The stored text, where "1" alone counts as on: the rows with "true" and "01" land on
        // page 2 just like the row with no value.
        std::optional<std::string> sync_enabled;
        int page;
        // Expected where the account is unlocked and has an envelope but sync is not on here. The
        // locked row also lands on page 2, yet has no choice to offer.
        bool choice;
        // Needs a deviceId in the reply as well: the row with device "d" expects true, while
        // "true" and "01", which carry no deviceId, expect false.
        bool paused_here;
        const char* email;
        const char* initial;
        const char* snapshot_text;
        // No value means the tray text stays unset. Among these rows just the locked one with sync
        // on puts its pause text there.
        std::optional<std::string> tray;
        // Title and text joined by a bar, so a lone "|" means that no message is shown.
        std::string message;
    };
    const std::vector<Case> cases{
        {"signed out", R"({"loggedIn":false,"email":null,"unlocked":false,"hasKeyEnvelope":false})", std::nullopt, 0,
         false, false, "", "", "同步未开启", std::nullopt, "|"},
        {"no envelope", R"({"loggedIn":true,"email":"bo@x.cn","unlocked":false,"hasKeyEnvelope":false})",
         std::nullopt, 1, false, false, "bo@x.cn", "B", "同步未开启", std::nullopt, "|"},
        {"locked, sync on here",
         R"({"loggedIn":true,"email":"bo@x.cn","unlocked":false,"hasKeyEnvelope":true,"deviceId":"d"})",
         std::string("1"), 2, false, false, "bo@x.cn", "B", "同步暂停（未解锁）", std::string("同步暂停（未解锁）"), "|"},
        {"unlocked, sync off here, device known",
         R"({"loggedIn":true,"email":"bo@x.cn","unlocked":true,"hasKeyEnvelope":true,"deviceId":"d"})",
         std::nullopt, 2, true, true, "bo@x.cn", "B", "同步未开启", std::nullopt, "|"},
        {"a true flag is not on", R"({"loggedIn":true,"email":"bo@x.cn","unlocked":true,"hasKeyEnvelope":true})",
         std::string("true"), 2, true, false, "bo@x.cn", "B", "同步未开启", std::nullopt, "|"},
        {"01 is not on", R"({"loggedIn":true,"email":"bo@x.cn","unlocked":true,"hasKeyEnvelope":true})",
         std::string("01"), 2, true, false, "bo@x.cn", "B", "同步未开启", std::nullopt, "|"},
        {"syncing", R"({"loggedIn":true,"email":"ßen@x.de","unlocked":true,"hasKeyEnvelope":true,"deviceId":"d"})",
         std::string("1"), 3, false, false, "ßen@x.de", "SS", "", std::nullopt, "|"},
        {"no e-mail", R"({"loggedIn":true,"unlocked":true,"hasKeyEnvelope":true})", std::string("1"), 3, false,
         false, "", "", "", std::nullopt, "|"},
        {"no hasKeyEnvelope is invalid", R"({"loggedIn":true,"email":"bo@x.cn","unlocked":true})", std::string("1"),
         0, false, false, "", "", "", std::nullopt, "同步组件没能启动|同步组件通信出错，请重启 Murvale 后重试"},
        {"a wrong type is invalid", R"({"loggedIn":"yes","unlocked":true,"hasKeyEnvelope":true})", std::nullopt, 0,
         false, false, "", "", "", std::nullopt, "同步组件没能启动|同步组件通信出错，请重启 Murvale 后重试"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgetting the window makes the opening below build a new one. A window left from the
        // previous row would bring its page and message along, and an old snapshot or tray text
        // could hide a write that did not happen.
        forget_account_window_for_tests();
        sync_status_snapshot() = {};
        set_tray_status_text(std::nullopt);
        put({{"sync_enabled", c.sync_enabled}});
        // The reply is scripted before the window opens, because opening starts the check on
        // another thread straight away.
        sync_->reply_json("status", c.reply);
        open_account_window();
        settle();
        EXPECT_EQ(w().page(), c.page);
        EXPECT_EQ(w().unlock_choice_pending(), c.choice);
        EXPECT_EQ(w().sync_paused_here(), c.paused_here);
        EXPECT_EQ(w().account_email().toStdString(), c.email);
        EXPECT_EQ(w().account_initial().toStdString(), c.initial);
        EXPECT_EQ(w().message(), c.message);
        EXPECT_EQ(sync_status_snapshot().text, c.snapshot_text);
        EXPECT_EQ(tray_status_text(), c.tray);
        EXPECT_FALSE(w().busy());
    }
}

// A component that cannot answer does not sign the account out on screen: the library's record
// chooses the page, a window already on a page keeps it, and the failure shows above it.
TEST_F(AccountFixture, AStatusCheckThatFailsKeepsThePageOfTheAccount) {
    const std::string failure = "同步组件没能启动|同步组件多次意外退出，已暂停自动重启；请稍后在账户中心重试";
    struct Case {
        const char* name;
        std::optional<std::string> email;
        std::optional<std::string> sync_enabled;
        // Pages 5 and 1 are ones the stored record would not choose by itself: with the same
        // values a new window gets 3 and 2. Staying on them therefore shows that the page was
        // kept, not chosen again.
        int page_before;  // -1: a new window
        int page;
        const char* shown_email;
    };
    const std::vector<Case> cases{
        {"signed out", std::nullopt, std::nullopt, -1, 0, ""},
        {"signed in, syncing here", "bo@x.cn", "1", -1, 3, "bo@x.cn"},
        {"signed in, sync off here", "bo@x.cn", std::nullopt, -1, 2, "bo@x.cn"},
        {"signed in, on the devices page", "bo@x.cn", "1", 5, 5, "bo@x.cn"},
        {"signed in, on the setup page", "bo@x.cn", std::nullopt, 1, 1, "bo@x.cn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forget_account_window_for_tests();
        put({{"account_email", c.email}, {"sync_enabled", c.sync_enabled}});
        if (c.page_before >= 0) {
            // A first check that succeeds gives an idle window to start from. The page under test
            // is then set by hand.
            sync_->status(true, true, true, "bo@x.cn", "d");
            open_account_window();
            settle();
            w().set_page(c.page_before);
        }
        // Scripted after the first check has settled, so the failure answers the second check and
        // not the first.
        sync_->fail("status", "restart_paused", "同步组件多次意外退出，已暂停自动重启；请稍后在账户中心重试");
        // Builds the window in the rows with -1. In the others it opens the existing window again,
        // which starts a new check.
        open_account_window();
        settle();
        EXPECT_EQ(w().page(), c.page);
        EXPECT_EQ(w().account_email().toStdString(), c.shown_email);
        EXPECT_EQ(w().message(), failure);
        EXPECT_FALSE(w().busy());
    }
}

TEST_F(AccountFixture, OpeningBuildsOnceAndChecksTheStatusOnce) {
    sync_->status(false, false, false, nullptr);
    sync_->hold("status");
    open_account_window();
    // Without this wait the second opening could come before the call is really in progress, and
    // the lock check below would prove nothing.
    ASSERT_TRUE(sync_->wait_until_held());
    EXPECT_TRUE(w().busy());
    // The held call keeps the client lock, as a real one does; opening again must not wait for it.
    EXPECT_TRUE(sync_->client_locked());
    // A second opening while the check runs: the same window, raised, no second check.
    open_account_window();
    EXPECT_EQ(windows_.size(), 1u);
    EXPECT_EQ(w().shows, 2);
    // The flag is the centring argument: the first opening centres the window, the second leaves
    // it where the user may have moved it.
    EXPECT_EQ(fits_, (std::vector<bool>{true, false}));
    sync_->release();
    settle();
    EXPECT_EQ(sync_->ops(), (std::vector<std::string>{"status"}));
    // Every opening lifts the sync component's restart pause.
    EXPECT_EQ(sync_->pause_resets(), 2);
    // The client was made from this library's install id.
    const auto id = kv("install_id");
    ASSERT_TRUE(id);
    // The creation is the first event of all, so the client exists, with this id, before the
    // status call is made.
    EXPECT_EQ(sync_->events().front(), "create client " + *id);
}

// The UI thread never waits for the client lock: with the program's own port and a real client
// whose component answers hello and then never replies, the waiting call holds that lock.
TEST(AccountProgramSyncPort, ResettingThePauseDoesNotWaitForACallInProgress) {
    platform::testing::TempDir tmp;
    const auto script = tmp / "murvale-sync";
    platform::testing::write_script(
        script, R"(read line
echo '{"id":1,"ok":true,"result":{"protocol":1,"version":"0"}}'
exec sleep 600
)");
    sync_host::SyncLaunchConfig config;
    config.program = script;
    // Much longer than the 5 seconds allowed below, so the status call cannot time out and free
    // the lock while the reset is being measured.
    config.response_timeout = std::chrono::seconds(60);
    auto client = std::make_shared<sync_host::SyncClient>(config);
    sync_host::replace_sync_client(client);
    std::atomic<bool> done{false};
    std::thread caller([&] {
        (void)client->call("status", sync::Value::object());
        done = true;
    });
    // The hello takes id 1 and the status request id 2, so a next id of 3 shows that the status
    // request has been numbered and the call is under way.
    EXPECT_TRUE(platform::testing::wait_for([&] { return client->next_id() >= 3; }));
    const auto before = std::chrono::steady_clock::now();
    program_sync_port()->reset_restart_pause();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    // The call is still waiting, so the reset did not come back merely because the lock had become
    // free.
    EXPECT_FALSE(done.load());
    // Comes before the join: the reply never arrives, and joining first could wait for the whole
    // 60-second response timeout.
    sync_host::remove_sync_client();
    caller.join();
}

TEST_F(AccountFixture, WithoutAnInstallIdNothingIsCalled) {
    // An entry without a value takes the id away before the opening, which then stops before a
    // client is created.
    put({{"install_id", std::nullopt}});
    open_account_window();
    settle();
    EXPECT_TRUE(sync_->calls().empty());
    EXPECT_FALSE(sync_->has_client());
    EXPECT_EQ(w().page(), 0);
    EXPECT_EQ(w().message(), "同步组件没能启动|命令库缺少安装标识，请重启 Murvale 后重试");
}

TEST_F(AccountFixture, ABusyWindowRefusesASecondActionSilently) {
    open_with(false, false, false, nullptr);
    w().set_login_email("ann@example.com");
    sync_->reply_json("auth.start", "{}");
    sync_->hold("auth.start");
    w().invoke_send_login_code();
    ASSERT_TRUE(sync_->wait_until_held());
    // Empties the title so that a message from one of the refused actions below would be seen.
    w().set_message_title("");
    w().invoke_send_login_code();
    w().set_login_password("pw");
    // A different action is refused as well: busy belongs to the window, not to the single button.
    w().invoke_login_with_password();
    EXPECT_EQ(w().message(), "|");
    sync_->release();
    settle();
    EXPECT_EQ(sync_->ops(), (std::vector<std::string>{"status", "auth.start"}));
}

TEST_F(AccountFixture, AResultForAReleasedWindowIsDropped) {
    open_with(false, false, false, nullptr);
    w().set_login_email("ann@example.com");
    sync_->reply_json("auth.start", "{}");
    sync_->hold("auth.start");
    w().invoke_send_login_code();
    ASSERT_TRUE(sync_->wait_until_held());
    // The pointer is good only until the event loop releases the window, so it is last used before
    // the wait below.
    FakeAccountView* first = &w();
    first->close();
    EXPECT_FALSE(first->visible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !has_window(); }, 5000));
    sync_->release();
    // Give the dropped result time to arrive; nothing may touch the released window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sync_->calls().size() == 2; }, 5000));
    QTest::qWait(50);
    // The next opening builds a new window that is not busy.
    sync_->status(false, false, false, nullptr);
    open_account_window();
    // The list counts windows built, not windows alive, so 2 means that the released one was not
    // used again.
    EXPECT_EQ(windows_.size(), 2u);
    settle();
    // A late auth.start result applied to the new window would have set this.
    EXPECT_FALSE(w().code_sent());
    EXPECT_EQ(w().notice(), "");
}

TEST_F(AccountFixture, CloseAndReopenInOneTurnKeepsTheWindow) {
    open_with(true, true, true, "ann@example.com", "d");
    w().set_verify_password("secret");
    w().set_login_email("kept@example.com");
    // Closing hides the window at once but releases it in a later turn of the event loop. Opening
    // again before that turn must call the release off.
    w().close();
    sync_->status(true, true, true, "ann@example.com", "d");
    open_account_window();
    // Gives a release left over from the close its chance to run. If it were still pending, the
    // window would be gone at the assertion below.
    QTest::qWait(20);
    settle();
    ASSERT_TRUE(has_window());
    EXPECT_EQ(windows_.size(), 1u);
    // The ordinary entry survives because the window is the same one, while the password does not
    // outlast the close.
    EXPECT_EQ(w().login_email().toStdString(), "kept@example.com");
    EXPECT_TRUE(w().verify_password().isEmpty());
}

TEST_F(AccountFixture, AThreadThatCannotStartLeavesTheWindowReady) {
    // The fixture's start_thread now returns false without running the job, so busy has to be
    // taken back by the opening itself, as no result will ever do it.
    refuse_threads_ = true;
    open_account_window();
    EXPECT_FALSE(w().busy());
    EXPECT_EQ(w().message(), "操作没能开始|无法启动后台任务，请稍后再试。");
    EXPECT_TRUE(sync_->calls().empty());
}

TEST_F(AccountFixture, JobsRunOnTheirOwnNamedThread) {
    std::string name;
    // The installed environment is const, so the test changes a copy and installs that in its
    // place.
    auto env = std::make_shared<AccountEnvironment>(*env_);
    env->start_thread = [&name](std::function<void()> body) {
        // Joining at once means the name is written before start_thread returns. The test can then
        // read it without a lock, and the captured reference cannot outlive it.
        std::thread([&name, body = std::move(body)] {
            body();
            // Read after the body on the same thread, so it is the name the job gave itself.
            name = platform::current_thread_name();
        }).join();
        return true;
    };
    set_account_environment(env);
    sync_->status(false, false, false, nullptr);
    open_account_window();
    settle();
    EXPECT_EQ(name, "murvale-account");
}

TEST_F(AccountFixture, NavigationAndTheSmallCallbacks) {
    // Unlocked with an envelope but no stored sync_enabled, which is what leaves the choice
    // pending.
    open_with(true, true, true, "ann@example.com", "d");  // the unlock page's choice
    ASSERT_TRUE(w().unlock_choice_pending());
    w().set_verify_password("pw");
    w().set_delete_open(true);
    w().invoke_open_account_page(7);
    EXPECT_EQ(w().page(), 7);
    w().set_verify_password("pw");
    w().set_identity_verified(true);
    // Going back has no stored history: the target is page 2 while the choice is pending and page
    // 3 once it is not. It also drops the typed password and the verified mark.
    w().invoke_go_back_from_account_page();
    EXPECT_EQ(w().page(), 2);
    EXPECT_TRUE(w().verify_password().isEmpty());
    EXPECT_FALSE(w().identity_verified());
    w().set_unlock_choice_pending(false);
    w().invoke_go_back_from_account_page();
    EXPECT_EQ(w().page(), 3);

    w().set_message_title("x");
    w().invoke_dismiss_account_error();
    EXPECT_TRUE(w().message_title().isEmpty());

    w().invoke_set_restore_choice(2);
    EXPECT_EQ(w().restore_version_index(), 2);

    // Two equal notices in a row both restart.
    w().invoke_notify_recovery_key_copied();
    // Leaves just the second notice's writes in the log. The two entries show that the flag is
    // written twice although the text has not changed.
    w().writes.clear();
    w().invoke_notify_recovery_key_copied();
    EXPECT_EQ(w().writes, (std::vector<std::string>{"notice_shown", "notice_shown"}));
    EXPECT_EQ(w().notice(), "恢复密钥已复制");

    pending_confirm_action() = ConfirmAction{ConfirmAction::Kind::DisableSync};
    w().invoke_cancel_confirmed_action();
    EXPECT_FALSE(pending_confirm_action());
}

TEST_F(AccountFixture, PasswordStrengthLineAndTone) {
    open_with(true, false, false);
    struct Case {
        const char* password;
        const char* label;
        int tone;
    };
    const std::vector<Case> cases{
        {"", "", 0},
        {"123456789", "太短", 4},
        {"一二三四五六七八九十", "中", 1},
    };
    for (const auto& c : cases) {
        // Makes the next line a real change in all rows. The first one sets an empty password,
        // which an already empty field might not report.
        w().set_setup_password("seed");
        w().set_setup_password(QString::fromUtf8(c.password));
        EXPECT_EQ(w().password_strength_text().toStdString(), c.label) << c.password;
        EXPECT_EQ(w().password_strength_tone(), c.tone) << c.password;
    }
}

TEST_F(AccountFixture, SetupProgressSurvivesASecondStatusRead) {
    open_with(false, false, false, nullptr);
    // This text must be gone once the window moves from page 0 to page 1. The later read finds the
    // window on page 1 already and must reset nothing.
    w().set_setup_password("typed");  // left from an earlier visit
    w().set_device_name("");
    // Arriving from the sign-in page: entries reset and the computer's name proposed.
    sync_->status(true, false, false);
    open_account_window();
    settle();
    EXPECT_EQ(w().page(), 1);
    EXPECT_TRUE(w().setup_password().isEmpty());
    EXPECT_EQ(w().device_name().toStdString(), default_device_name());
    // Already on the setup page: a second read leaves the typing alone.
    w().set_setup_password("my long password");
    sync_->status(true, false, false);
    open_account_window();
    settle();
    EXPECT_EQ(w().setup_password().toStdString(), "my long password");
}

TEST_F(AccountFixture, TheWindowStatusLineCountsCommandsWhenSynced) {
    open_with(true, true, true, "ann@example.com", "d");
    SyncStatusSnapshot s;
    s.text = "已同步 · 刚刚";
    s.state = SyncStatusState::synced;
    s.last_sync_ms = 5;
    s.sync_enabled = true;
    refresh_account_window_status(s);
    // The expected total is read from the service, so the test does not depend on how many
    // commands a new library holds. The syncing state below shows its text with no count added.
    EXPECT_EQ(w().status_text().toStdString(),
              "已同步 · 刚刚 · " + std::to_string(runtime::count_commands(*service_).total) + " 条命令");
    EXPECT_EQ(w().status_tone(), 2);
    s.text = "正在同步…";
    s.state = SyncStatusState::syncing;
    refresh_account_window_status(s);
    EXPECT_EQ(w().status_text().toStdString(), "正在同步…");
    EXPECT_EQ(w().status_tone(), 1);
}

TEST_F(AccountFixture, AWindowThatCannotBeBuiltOrShown) {
    // Not built: nothing shown, no check, but the restart pause is still lifted.
    build_error_ = "no toolkit";
    open_account_window();
    EXPECT_FALSE(has_window());
    EXPECT_TRUE(sync_->calls().empty());
    EXPECT_EQ(sync_->pause_resets(), 1);
    // Built but not shown: it stays in its slot, hidden, and the check still runs on it.
    build_error_.clear();
    // Copied into the view when it is built. That is why the retry below clears the error on the
    // view and not in the fixture.
    show_error_ = "cannot show";
    sync_->status(false, false, false, nullptr);
    open_account_window();
    ASSERT_TRUE(has_window());
    settle();
    EXPECT_FALSE(w().visible());
    EXPECT_TRUE(fits_.empty());
    EXPECT_EQ(sync_->ops(), (std::vector<std::string>{"status"}));
    // The next opening tries the same window again.
    FakeAccountView* first = &w();
    first->show_error.clear();
    sync_->status(false, false, false, nullptr);
    open_account_window();
    settle();
    EXPECT_EQ(&w(), first);
    // The count includes the attempt that failed, so 2 means one failed and one successful show of
    // the same window.
    EXPECT_EQ(first->shows, 2);
    EXPECT_TRUE(first->visible());
    EXPECT_EQ(w().message(), "|");
}

TEST_F(AccountFixture, ClosingReleasesTheWindowAndStopsTheCountdown) {
    open_with(false, false, false, nullptr);
    w().set_login_email("ann@example.com");
    sync_->reply_json("auth.start", "{}");
    w().invoke_send_login_code();
    settle();
    ASSERT_EQ(w().resend_seconds(), 60);
    // Taken while the window is alive, as a countdown timer would hold it. It expires with the
    // window, which lets a late tick be recognised.
    const AccountWindowToken token = account_window_token(w());
    w().close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !has_window(); }, 5000));
    EXPECT_TRUE(token.expired());
    // A tick of a released window does nothing.
    tick_resend_countdown(token);
    sync_->status(false, false, false, nullptr);
    open_account_window();
    settle();
    EXPECT_EQ(w().resend_seconds(), 0);
    EXPECT_FALSE(w().code_sent());
}

// A plain cast would go wrong on both sides of the limit: 2147483648 would turn negative, and
// 4294967296 + 5 would keep its low 32 bits and become 5.
TEST(AccountCounts, ClampedAtTheLargest32BitNumber) {
    EXPECT_EQ(clamp_count(0), 0);
    EXPECT_EQ(clamp_count(2147483647ULL), 2147483647);
    EXPECT_EQ(clamp_count(2147483648ULL), 2147483647);
    EXPECT_EQ(clamp_count(4294967296ULL + 5), 2147483647);
}

}  // namespace
}  // namespace murvale::app::account::testing
