// The update check: its reading rules and schedule, and whole checks through the real
// murvale-sync against the loopback download server, through a scripted component for the
// replies only a signed feed would give, and through a temporary component.

#include "loopback_cloud.h"
#include "murvale/platform/test_support.h"
#include "murvale/runtime/service.h"
#include "murvale/sync_host/sync_client.h"
#include "settings/update_ui.h"
#include "../settings_fakes.h"
#include "../shell_fakes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

namespace murvale::app {
namespace {

namespace fs = std::filesystem;
using testing::spin_until;
using platform::testing::TempDir;

sync::Value value_of(const std::string& text) { return *sync::parse_value(text); }

const std::string kReply =
    R"({"status":"available","currentVersion":"0.5.0","latestVersion":"0.6.0","channel":"stable",)"
    R"("notesSummary":"更快的搜索","notesUrl":"https://murvale.example/notes","downloadPage":"https://murvale.example/dl",)"
    R"("installCmd":"  winget upgrade Murvale  "})";

std::string with(const std::string& extra) { return kReply.substr(0, kReply.size() - 1) + "," + extra + "}"; }

TEST(UpdateCheckReadingTest, RepliesAndInstallCommands) {
    struct Case {
        const char* name;
        std::string reply;
        bool readable;
        std::string install;
    };
    const std::vector<Case> cases = {
        {"plain", kReply, true, "winget upgrade Murvale"},
        {"unknown keys ignored", with(R"("extra":[1,2])"), true, "winget upgrade Murvale"},
        {"mirrors", with(R"("mirrors":[{"id":"a","region":"cn","baseUrl":"https://m","priority":4294967295,"x":1}])"),
         true, "winget upgrade Murvale"},
        {"mirrors null", with(R"("mirrors":null)"), false, ""},
        {"priority negative", with(R"("mirrors":[{"id":"a","region":"cn","baseUrl":"https://m","priority":-1}])"), false, ""},
        {"priority fractional", with(R"("mirrors":[{"id":"a","region":"cn","baseUrl":"https://m","priority":1.5}])"), false, ""},
        {"priority too large", with(R"("mirrors":[{"id":"a","region":"cn","baseUrl":"https://m","priority":4294967296}])"), false, ""},
        {"missing key", R"({"status":"available"})", false, ""},
        {"wrong type", with(R"("scoopCmd":7)"), false, ""},
        {"not an object", "[1,2]", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = read_update_check_result(value_of(c.reply));
        EXPECT_EQ(r.ok(), c.readable) << (r ? "" : r.message());
        if (r) EXPECT_EQ(install_command_of(*r), c.install);
    }
    UpdateCheckResult r = *read_update_check_result(value_of(kReply));
    r.install_cmd = "   ";
    r.scoop_cmd = " scoop update murvale ";
    EXPECT_EQ(install_command_of(r), "scoop update murvale");
    r.scoop_cmd.reset();
    EXPECT_EQ(install_command_of(r), "");
}

TEST(UpdateCheckReadingTest, RequestArgumentsFollowTheVersionAndTheBaseAddress) {
    struct Case {
        std::string version;
        std::optional<std::string> env;
        std::string channel;
        std::optional<std::string> base;
    };
    for (const Case& c : {Case{"0.5.0", std::nullopt, "stable", std::nullopt},
                          Case{"0.5.0-rc.1", std::nullopt, "beta", std::nullopt},
                          Case{"0.5.0-alpha.2", std::nullopt, "beta", std::nullopt},
                          Case{"garbage", std::nullopt, "stable", std::nullopt},
                          Case{"0.5.0", std::string("  \t "), "stable", std::nullopt},
                          Case{"0.5.0", std::string(" http://127.0.0.1:1/ "), "stable", std::string("http://127.0.0.1:1/")},
                          Case{"0.5.0", std::string("\xff\xfe"), "stable", std::nullopt}}) {
        SCOPED_TRACE(c.version);
        const UpdateCheckArgs a = update_check_args(c.version, c.env);
        EXPECT_EQ(a.channel, c.channel);
        EXPECT_EQ(a.base_url, c.base);
        EXPECT_EQ(a.current_version, c.version);
    }
    // On the wire the keys come sorted.
    const auto text = sync::dump_value(update_check_args_value(update_check_args("0.5.0", std::string("http://x"))));
    EXPECT_EQ(std::string(text.data(), text.size()), R"({"baseUrl":"http://x","channel":"stable","currentVersion":"0.5.0"})");
}

TEST(UpdateCheckReadingTest, TheDailySchedule) {
    constexpr std::int64_t now = 1'800'000'000'000;
    constexpr auto lo = std::numeric_limits<std::int64_t>::min();
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* name;
        bool on;
        std::optional<std::int64_t> last;
        bool test_mode;
        std::int64_t now;
        bool due;
    };
    for (const Case& c : {Case{"never checked", true, std::nullopt, false, now, true},
                          Case{"exactly a day", true, now - 86'400'000, false, now, true},
                          Case{"a millisecond short", true, now - 86'399'999, false, now, false},
                          Case{"in the future", true, now + 1, false, now, false},
                          Case{"off", false, std::nullopt, false, now, false},
                          Case{"test mode", true, std::nullopt, true, now, false},
                          Case{"saturating far past", true, lo, false, hi, true},
                          Case{"saturating far future", true, hi, false, lo, false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(auto_update_check_due(c.on, c.last, c.test_mode, c.now), c.due);
    }
}

// A component that answers hello and then each update.check with the bytes of a file.
fs::path scripted_component(const fs::path& dir) {
    const fs::path script = dir / "fake-sync.py";
    std::ofstream(script) << R"(#!/usr/bin/env python3
import json, os, sys
reply_file = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reply.json")
for line in sys.stdin:
    req = json.loads(line)
    if req["op"] == "hello":
        out = '{"id":%d,"ok":true,"result":{"protocol":1,"version":"0.5.0"}}' % req["id"]
    else:
        with open(reply_file, encoding="utf-8") as f:
            body = f.read().strip()
        if body == "silent":
            continue
        if body.startswith("error "):
            code, message = body[6:].split(" ", 1)
            out = json.dumps({"id": req["id"], "ok": False, "error": {"code": code, "message": message}}, ensure_ascii=False)
        else:
            out = '{"id":%d,"ok":true,"result":%s}' % (req["id"], body)
    sys.stdout.write(out + "\n")
    sys.stdout.flush()
)";
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

class UpdateCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_update_check();
        fs::create_directories(data());
        auto s = runtime::open_runtime_service(data(), 0, 1);
        ASSERT_TRUE(s.ok()) << s.message();
        service_.emplace(std::move(*s));
        UpdateCheckHooks h;
        h.live = live;
        h.open_window = [this]() -> SettingsView* { return window_open ? &window : nullptr; };
        h.write_settings = [this](const AppSettings& a) { writes.push_back(a); };
        h.scroll_to_update = [this] { ++scrolls; };
        h.getenv = [this](const char* name) -> std::optional<std::string> {
            if (std::string(name) == "MURVALE_UPDATE_BASE_URL") return base_url;
            return std::nullopt;
        };
        h.now_ms = [] { return std::int64_t{1'800'000'000'000}; };
        h.auto_delay_ms = 10;
        configure_update_check(std::move(h));
    }
    void TearDown() override {
        sync_host::remove_sync_client();
        reset_update_check();
        if (service_) runtime::shutdown_runtime_service(*service_);
    }
    fs::path data() const { return dir_.path() / "data"; }
    void check(bool manual) {
        start_update_check(*service_, manual);
        ASSERT_TRUE(spin_until([] { return !update_ui_state().checking; }, 60000));
    }
    void use_scripted_component(const std::string& reply, std::chrono::milliseconds wait = std::chrono::milliseconds(20000)) {
        std::ofstream(dir_.path() / "reply.json") << reply;
        if (sync_host::current_sync_client()) return;
        sync_host::SyncLaunchConfig config;
        config.program = scripted_component(dir_.path());
        config.response_timeout = wait;
        sync_host::replace_sync_client(std::make_shared<sync_host::SyncClient>(std::move(config)));
    }

    TempDir dir_;
    std::optional<runtime::RuntimeService> service_;
    SharedSettings live = std::make_shared<AppSettings>(default_app_settings());
    testing::FakeSettingsWindow window;
    bool window_open = true;
    std::vector<AppSettings> writes;
    int scrolls = 0;
    std::optional<std::string> base_url;
};

TEST_F(UpdateCheckTest, AnAvailableReleaseFillsThePanelRecordsTheTimeAndScrollsOnce) {
    use_scripted_component(kReply);
    check(true);
    const UpdateUiState& s = update_ui_state();
    EXPECT_EQ(s.status, "发现新版本 v0.6.0");
    EXPECT_TRUE(s.available);
    EXPECT_EQ(s.install_command, "winget upgrade Murvale");
    EXPECT_EQ(window.update_status_text(), "发现新版本 v0.6.0");
    EXPECT_EQ(window.update_version(), "0.6.0");
    EXPECT_EQ(window.update_detail(), "更快的搜索");
    EXPECT_EQ(window.update_download_url(), "https://murvale.example/dl");
    EXPECT_EQ(window.update_command(), "winget upgrade Murvale");
    EXPECT_FALSE(window.update_checking());
    EXPECT_EQ(scrolls, 1);
    EXPECT_EQ(live->last_update_check_ms, std::optional<std::int64_t>(1'800'000'000'000));
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].last_update_check_ms, live->last_update_check_ms);
    // The running component was shared and is left running.
    ASSERT_TRUE(sync_host::current_sync_client());
    EXPECT_TRUE(sync_host::current_sync_client()->has_process());

    // A later failure keeps the details; the status says what went wrong.
    use_scripted_component("error network 连接被拒绝");
    check(true);
    EXPECT_EQ(update_ui_state().status, "无法连接更新服务器，请检查网络后重试。");
    EXPECT_TRUE(window.update_available());
    EXPECT_EQ(window.update_version(), "0.6.0");
    EXPECT_EQ(writes.size(), 1u);  // no time for a failed check
    EXPECT_EQ(scrolls, 1);
}

TEST_F(UpdateCheckTest, OtherStatusesMeanUpToDateAndUnreadableRepliesSayTheComponentFailed) {
    struct Case {
        std::string reply;
        std::string status;
        bool recorded;
    };
    const std::string up = R"({"status":"up_to_date")" + kReply.substr(kReply.find(','));
    const std::string shouting = R"({"status":"AVAILABLE")" + kReply.substr(kReply.find(','));
    const std::vector<Case> cases = {
        {up, "已是最新版本", true},
        {shouting, "已是最新版本", true},
        {with(R"("mirrors":null)"), "同步组件通信出错，请重启 Murvale 后重试", false},
        {R"({"status":"available"})", "同步组件通信出错，请重启 Murvale 后重试", false},
        {"error not_found 暂未发布该通道的更新信息", "暂未发布该通道的更新信息", false},
        // A listed member given twice makes the reply unreadable; an unlisted one does not.
        {R"({"status":"up_to_date",)" + kReply.substr(1), "同步组件通信出错，请重启 Murvale 后重试", false},
        {R"({"status":"up_to_date","extra":1,"extra":2,)" + kReply.substr(kReply.find(',') + 1), "已是最新版本", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        update_ui_state().available = true;
        update_ui_state().latest_version = "9.9.9";
        writes.clear();
        use_scripted_component(c.reply);
        check(true);
        EXPECT_EQ(update_ui_state().status, c.status);
        EXPECT_EQ(writes.size(), c.recorded ? 1u : 0u);
        if (c.recorded) {
            EXPECT_FALSE(update_ui_state().available);
            EXPECT_EQ(update_ui_state().latest_version, "");
        } else {
            EXPECT_EQ(update_ui_state().latest_version, "9.9.9");
        }
    }
}

// The host's stall text promises a retry; nothing retries a check, so the panel says what to do.
TEST_F(UpdateCheckTest, AComponentThatStopsAnsweringGetsTheUpdatePanelsOwnSentence) {
    use_scripted_component("silent", std::chrono::milliseconds(1500));
    check(true);
    EXPECT_EQ(update_ui_state().status, "同步组件没有响应，这次更新检查没有完成，请稍后再按「检查更新」。");
    EXPECT_FALSE(update_ui_state().checking);
    EXPECT_TRUE(writes.empty());
}

TEST_F(UpdateCheckTest, AutomaticChecksAreSilentOnFailureAndASaveInFlightCarriesTheTime) {
    use_scripted_component("error network x");
    update_ui_state().status = "之前的状态";
    check(false);
    EXPECT_EQ(update_ui_state().status, "之前的状态");
    EXPECT_TRUE(writes.empty());

    // The time is kept in memory while a save is in flight; nothing is sent.
    use_scripted_component(kReply);
    window.set_saving(true);
    check(false);
    EXPECT_EQ(update_ui_state().status, "发现新版本 v0.6.0");
    EXPECT_EQ(live->last_update_check_ms, std::optional<std::int64_t>(1'800'000'000'000));
    EXPECT_TRUE(writes.empty());

    // A start while one runs changes nothing.
    update_ui_state().checking = true;
    update_ui_state().status = "x";
    start_update_check(*service_, true);
    EXPECT_EQ(update_ui_state().status, "x");
    update_ui_state().checking = false;
}

TEST_F(UpdateCheckTest, TheScheduleStartsOneAutomaticCheckWhenDue) {
    use_scripted_component(kReply);
    schedule_auto_update_check(true, std::nullopt, true, *service_);  // test mode
    schedule_auto_update_check(false, std::nullopt, false, *service_);
    schedule_auto_update_check(true, 1'800'000'000'000 - 86'399'999, false, *service_);
    testing::spin_for(100);
    EXPECT_EQ(update_ui_state().status, "");
    EXPECT_FALSE(update_ui_state().checking);
    schedule_auto_update_check(true, 1'800'000'000'000 - 86'400'000, false, *service_);
    ASSERT_TRUE(spin_until([] { return !update_ui_state().status.empty(); }, 60000));
    EXPECT_EQ(update_ui_state().status, "发现新版本 v0.6.0");  // no "checking" text for an automatic start
}

TEST_F(UpdateCheckTest, TheRealComponentAgainstTheLoopbackServer) {
    murvale::testing::LoopbackCloud cloud;
    base_url = "  " + cloud.address() + "  ";
    // No running component: a temporary one is started for the check.
    check(true);
    EXPECT_EQ(update_ui_state().status, "暂未发布该通道的更新信息");
    EXPECT_FALSE(sync_host::current_sync_client());
    const auto asked = cloud.last_request();
    EXPECT_EQ(asked["path"], "/manifest/stable.json");

    cloud.fault({{"method", "GET"}, {"path", "/manifest/stable.json"}, {"status", 500}});
    check(true);
    EXPECT_EQ(update_ui_state().status, "检查更新失败（HTTP 500），请稍后重试");

    cloud.put_file("/manifest/stable.json", "{}");
    cloud.put_file("/manifest/stable.json.sig", "not a signature");
    check(true);
    EXPECT_NE(update_ui_state().status.find("更新"), std::string::npos) << update_ui_state().status;
    EXPECT_TRUE(writes.empty());

    // The server gone: a connection failure.
    base_url = "http://127.0.0.1:1";
    check(true);
    EXPECT_EQ(update_ui_state().status, "无法连接更新服务器，请检查网络后重试。");
    EXPECT_FALSE(update_ui_state().checking);
}

}  // namespace
}  // namespace murvale::app
