// The sync status line and the runner's start, on the UI thread of the test program.

#include "murvale/platform/test_support.h"
#include "murvale/runtime/service.h"
#include "murvale/sync_host/sync_pass.h"
#include "shell/tray.h"
#include "sync/sync_runner.h"
#include "sync/sync_status.h"

#include <QTest>
#include <gtest/gtest.h>

#include <atomic>

namespace murvale::app {
namespace {

using sync_host::SyncRunEvent;

constexpr std::int64_t kNow = 1'800'000'000'000;

struct RecordingCard : AccountCardView {
    bool shown = false, signed_in = false;
    std::string letter, email, text, device;
    int state = -1;
    int writes = 0;
    void set_account_entry_shown(bool v) override { shown = v, ++writes; }
    void set_signed_in(bool v) override { signed_in = v; }
    void set_avatar_letter(const std::string& v) override { letter = v; }
    void set_email(const std::string& v) override { email = v; }
    void set_status_text(const std::string& v) override { text = v; }
    void set_status_state(int v) override { state = v; }
    void set_device_name(const std::string& v) override { device = v; }
};

struct Manager : StatusLineTarget {
    RecordingCard card;
    bool open = true;
    AccountCardView* open_account_card() override { return open ? &card : nullptr; }
};

class SyncStatusLine : public ::testing::Test {
protected:
    void SetUp() override {
        sync_status_snapshot() = {};
        set_tray_status_text(std::nullopt);
        set_account_entry_hidden(false);
        set_status_line_clock_for_tests([this] { return now_; });
        manager_ = std::make_shared<Manager>();
        set_status_line_target(manager_);
        set_account_window_status_hook([this](const SyncStatusSnapshot& s) { account_window_.push_back(s); });
    }
    void TearDown() override {
        set_status_line_clock_for_tests(nullptr);
        set_status_line_target({});
        set_account_window_status_hook(nullptr);
        sync_status_snapshot() = {};
        set_tray_status_text(std::nullopt);
        if (service_) runtime::shutdown_runtime_service(*service_);
    }

    void open_library(const std::vector<runtime::SyncKeyEntry>& kv) {
        auto s = runtime::open_runtime_service(dir_.path() / std::to_string(++opened_), 0, 1);
        ASSERT_TRUE(s.ok()) << s.message();
        if (service_) runtime::shutdown_runtime_service(*service_);
        service_.emplace(std::move(*s));
        ASSERT_TRUE(sync_host::map_kv_write_result(runtime::request_write_sync_value(*service_, kv)).ok());
    }

    // The four replies are polled from a 50 ms timer: wait for them to have been taken.
    void load_and_wait() {
        load_sync_status(*service_);
        int published = static_cast<int>(account_window_.size());
        // Published once when there is an e-mail; otherwise nothing changes: give the timer time to finish.
        EXPECT_TRUE(QTest::qWaitFor([&] { return static_cast<int>(account_window_.size()) > published; }, 5000));
    }

    std::int64_t now_ = kNow;
    platform::testing::TempDir dir_;
    std::optional<runtime::RuntimeService> service_;
    int opened_ = 0;
    std::shared_ptr<Manager> manager_;
    std::vector<SyncStatusSnapshot> account_window_;
};

TEST(SyncStatusText, TextsAndStates) {
    struct Case {
        bool has_last;
        std::int64_t last;
        std::optional<std::string> error;
        SyncStatusText expected;
    };
    const std::vector<Case> cases{
        {true, kNow - 10, std::string("云端空间已满。"), {"同步出错：云端空间已满。", SyncStatusState::failed}},
        {true, kNow - 59'999, std::nullopt, {"已同步 · 刚刚", SyncStatusState::synced}},
        {true, kNow - 60'000, std::nullopt, {"已同步 · 1 分钟前", SyncStatusState::synced}},
        {true, kNow + 99'999, std::nullopt, {"已同步 · 刚刚", SyncStatusState::synced}},
        {true, kNow - 7'200'000, std::string(), {"已同步 · 2 小时前", SyncStatusState::synced}},
        {true, kNow - 3 * 86'400'000LL, std::nullopt, {"已同步 · 3 天前", SyncStatusState::synced}},
        {false, 0, std::nullopt, {"尚未同步", SyncStatusState::idle}},
    };
    for (const auto& c : cases) EXPECT_EQ(sync_status_text(c.has_last, c.last, c.error, kNow), c.expected) << c.last;
}

TEST_F(SyncStatusLine, StartUpReadsSyncKv) {
    struct Case {
        const char* name;
        std::vector<runtime::SyncKeyEntry> kv;
        std::optional<std::string> tray;
        SyncStatusState state;
    };
    const std::string last = std::to_string(kNow - 120'000);
    const std::vector<Case> cases{
        {"synced", {{"account_email", "ann@example.com"}, {"sync_enabled", "1"}, {"last_sync_ms", last},
                    {"device_name", "书房电脑"}},
         std::string("已同步 · 2 分钟前"), SyncStatusState::synced},
        {"a plus sign", {{"account_email", "ann@example.com"}, {"sync_enabled", "1"}, {"last_sync_ms", "+" + last}},
         std::string("已同步 · 2 分钟前"), SyncStatusState::synced},
        {"an error wins", {{"account_email", "a@b.c"}, {"sync_enabled", "1"}, {"last_sync_ms", last}, {"last_error", "x"}},
         std::string("同步出错：x"), SyncStatusState::failed},
        {"unreadable time", {{"account_email", "a@b.c"}, {"sync_enabled", "1"}, {"last_sync_ms", "abc"}},
         std::string("尚未同步"), SyncStatusState::idle},
        {"a lone sign", {{"account_email", "a@b.c"}, {"sync_enabled", "1"}, {"last_sync_ms", "-"}},
         std::string("尚未同步"), SyncStatusState::idle},
        {"true is not on", {{"account_email", "a@b.c"}, {"sync_enabled", "true"}}, std::nullopt, SyncStatusState::idle},
    };
    for (const auto& c : cases) {
        sync_status_snapshot() = {};
        set_tray_status_text(std::nullopt);
        open_library(c.kv);
        load_and_wait();
        EXPECT_EQ(tray_status_text(), c.tray) << c.name;
        EXPECT_EQ(sync_status_snapshot().state, c.state) << c.name;
        EXPECT_EQ(manager_->card.state, static_cast<int>(c.state)) << c.name;
        const std::string name = c.name;
        if (name == "true is not on") {
            EXPECT_EQ(sync_status_snapshot().text, "同步未开启");
        }
        // The account card names this computer's device when one is stored.
        EXPECT_EQ(manager_->card.device, name == "synced" ? "书房电脑" : "") << c.name;
        if (name == "synced") {
            EXPECT_TRUE(sync_status_snapshot().minute_refresh);
        }
        if (name == "an error wins") {
            EXPECT_FALSE(sync_status_snapshot().minute_refresh);
        }
    }
}

TEST_F(SyncStatusLine, AnEmptyEmailShowsNothing) {
    open_library({{"account_email", ""}, {"sync_enabled", "1"}});
    load_sync_status(*service_);
    // Nothing is published in this case, so wait for the replies to have been read instead.
    QTest::qWait(300);
    EXPECT_EQ(tray_status_text(), std::nullopt);
    EXPECT_TRUE(account_window_.empty());
    EXPECT_EQ(sync_status_snapshot(), SyncStatusSnapshot{});
}

TEST_F(SyncStatusLine, RunnerEventsWhileSyncIsOn) {
    auto& s = sync_status_snapshot();
    s.email = "ann@example.com";
    s.sync_enabled = true;
    struct Case {
        const char* message;  // nullptr: none
        bool running, ok, locked;
        std::string text;
        SyncStatusState state;
        bool minute;
    };
    const std::vector<Case> cases{
        {nullptr, true, false, false, "正在同步…", SyncStatusState::syncing, false},
        {nullptr, false, true, false, "已同步 · 刚刚", SyncStatusState::synced, true},
        {"需要输入加密密码才能继续同步。", false, false, true, "同步暂停（未解锁）", SyncStatusState::paused, false},
        {"云端空间已满。", false, false, false, "同步出错：云端空间已满。", SyncStatusState::failed, false},
    };
    for (const auto& c : cases) {
        SyncRunEvent event;
        if (c.message) event.message = c.message;
        event.atMs = kNow;
        event.running = c.running;
        event.ok = c.ok;
        event.locked = c.locked;
        refresh_status_line_from_runner(event);
        EXPECT_EQ(s.text, c.text);
        EXPECT_EQ(s.state, c.state);
        EXPECT_EQ(tray_status_text(), std::optional<std::string>(c.text));
        EXPECT_EQ(manager_->card.text, c.text);
        if (!c.running) {
            EXPECT_EQ(s.minute_refresh, c.minute) << c.text;
        }
    }
    EXPECT_EQ(account_window_.size(), cases.size());

    // With sync off an event changes nothing (but is still published).
    s.sync_enabled = false;
    const auto before = s;
    refresh_status_line_from_runner({std::nullopt, kNow, false, false, true});
    EXPECT_EQ(s, before);
    EXPECT_EQ(tray_status_text(), std::nullopt);
}

// A cloud error of any length or shape reaches every status line as one cut line: the live
// message of a failed pass and the stored copy read at the next start alike.
TEST_F(SyncStatusLine, ALongCloudErrorIsShownCutOnOneLine) {
    const std::string error = "第一行\n第二行\t" + std::string(3'000'000, 'x');
    const std::string expected = "同步出错：第一行 第二行 " + std::string(72, 'x') + "…";
    struct Case {
        const char* name;
        bool from_runner;
    };
    for (const Case& c : {Case{"live", true}, Case{"after a restart", false}}) {
        sync_status_snapshot() = {};
        set_tray_status_text(std::nullopt);
        if (c.from_runner) {
            auto& s = sync_status_snapshot();
            s.email = "ann@example.com";
            s.sync_enabled = true;
            SyncRunEvent event;
            event.message = error;
            event.atMs = kNow;
            refresh_status_line_from_runner(event);
        } else {
            open_library({{"account_email", "ann@example.com"}, {"sync_enabled", "1"}, {"last_error", error}});
            load_and_wait();
        }
        EXPECT_EQ(sync_status_snapshot().text, expected) << c.name;
        EXPECT_EQ(sync_status_snapshot().state, SyncStatusState::failed) << c.name;
        EXPECT_EQ(tray_status_text(), std::optional<std::string>(expected)) << c.name;
        EXPECT_EQ(manager_->card.text, expected) << c.name;
        ASSERT_FALSE(account_window_.empty());
        EXPECT_EQ(account_window_.back().text, expected) << c.name;
    }
}

TEST_F(SyncStatusLine, TheMinuteTimerMovesTheTextOnAndPublishesOnlyChanges) {
    auto& s = sync_status_snapshot();
    s.email = "ann@example.com";
    s.sync_enabled = true;
    refresh_status_line_from_runner({std::nullopt, kNow, false, true, false});
    EXPECT_TRUE(minute_refresh_started());
    const auto published = account_window_.size();
    now_ = kNow + 60'000;
    refresh_status_line_every_minute();
    EXPECT_EQ(s.text, "已同步 · 1 分钟前");
    EXPECT_EQ(account_window_.size(), published + 1);
    now_ = kNow + 3'600'000;
    refresh_status_line_every_minute();
    now_ = kNow + 3'660'000;
    refresh_status_line_every_minute();
    EXPECT_EQ(s.text, "已同步 · 1 小时前");
    EXPECT_EQ(account_window_.size(), published + 2) << "the same text is not published again";
}

TEST_F(SyncStatusLine, TheAccountCardGetsTheSnapshot) {
    auto& s = sync_status_snapshot();
    const std::vector<std::pair<std::string, std::string>> letters{{"ann@x.y", "A"}, {"\u00e9va@x.y", "\u00c9"},
                                                                   {"\u00dfen@x.y", "SS"}, {"", ""}};
    for (const auto& [email, letter] : letters) {
        s.email = email;
        s.text = "尚未同步";
        s.state = SyncStatusState::idle;
        refresh_status_line();
        EXPECT_EQ(manager_->card.letter, letter);
        EXPECT_EQ(manager_->card.signed_in, !email.empty());
        EXPECT_EQ(manager_->card.email, email);
    }
    set_account_entry_hidden(true);
    refresh_status_line();
    EXPECT_FALSE(manager_->card.shown);
    // A closed window is left alone; it applies the snapshot itself when it opens.
    manager_->open = false;
    const int writes = manager_->card.writes;
    refresh_status_line();
    EXPECT_EQ(manager_->card.writes, writes);
}

TEST_F(SyncStatusLine, ASignOutRemovesTheTrayLine) {
    auto& s = sync_status_snapshot();
    s.email = "ann@example.com";
    s.sync_enabled = true;
    refresh_status_line_from_runner({std::nullopt, kNow, false, true, false});
    ASSERT_TRUE(tray_status_text());
    s = {};
    publish_status_line();
    EXPECT_EQ(tray_status_text(), std::nullopt);
}

TEST_F(SyncStatusLine, WithSyncOffNoRunnerStarts) {
    for (const auto& kv : std::vector<std::vector<runtime::SyncKeyEntry>>{
             {{"sync_enabled", std::nullopt}}, {{"sync_enabled", "true"}}, {{"sync_enabled", "1"}, {"install_id", std::nullopt}}}) {
        open_library(kv);
        start_sync_runner_if_enabled(*service_, service_->data_dir(), std::nullopt);
        QTest::qWait(200);
        EXPECT_FALSE(sync_runner_exists());
        EXPECT_FALSE(request_sync_now());
        send_local_change_to_sync_runner();  // no runner: nothing happens
    }
}

TEST_F(SyncStatusLine, ARunnerWithSyncOnDeliversItsPassesToTheStatusLine) {
    std::atomic<int> passes{0};
    sync_host::EngineHooks hooks;
    hooks.run_pass = [&](bool) -> sync_host::SyncOutcome<sync_host::SyncPassStats> {
        ++passes;
        return sync_host::SyncPassStats{};
    };
    set_sync_engine_hooks_for_tests(hooks);
    set_status_line_clock_for_tests(nullptr);  // the engine stamps its events with the real clock
    static bool subscribed = false;
    if (!subscribed) add_sync_subscriber(&refresh_status_line_from_runner);
    subscribed = true;

    open_library({{"sync_enabled", "1"}});  // a new library has its install_id
    auto& s = sync_status_snapshot();
    s.email = "ann@example.com";
    s.sync_enabled = true;
    start_sync_runner_if_enabled(*service_, service_->data_dir(), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([] { return sync_runner_exists(); }, 5000));
    EXPECT_TRUE(request_sync_now());
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.state == SyncStatusState::synced; }, 5000));
    EXPECT_EQ(passes.load(), 1);
    EXPECT_EQ(tray_status_text(), std::optional<std::string>("已同步 · 刚刚"));
    shutdown_sync_runner();
    EXPECT_FALSE(sync_runner_exists());
    set_sync_engine_hooks_for_tests(std::nullopt);
}

}  // namespace
}  // namespace murvale::app
