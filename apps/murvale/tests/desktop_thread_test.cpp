/*
 * Runs the desktop thread, mostly on a fake loop, and checks what it registers, reports, saves and
 * passes on to the UI. Tests inject hotkeys, window messages and hand-over texts through a control
 * object shared with the fake loop, and read the registration calls back from it. Settings are
 * sent to the thread and answered through a reply channel, while launcher requests show up only
 * once the test turns the UI loop. One test uses the real loop to reach a socket path limit, and
 * the last one reads thread names from /proc.
 */
#include "murvale/core/instance_key.h"
#include "murvale/platform/fake_desktop_loop.h"
#include "shell/desktop_events.h"
#include "shell/desktop_thread.h"
#include "shell/position_memory.h"
#include "shell/settings_file.h"
#include "shell_fakes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sstream>

namespace murvale::app {
namespace {

namespace fs = std::filesystem;
using platform::FakeDesktopLoop;
using testing::FakeLauncher;
using testing::qs;
using testing::spin_until;
using testing::TempDir;
using Call = FakeDesktopLoop::Call;

// The values for Alt+R, printed in decimal as 16385 and 82 in the diagnostic line. Across these
// tests Alt adds 1, Ctrl 2 and Shift 4 to 0x4000, so Ctrl+Alt is 0x4003.
constexpr std::uint32_t kAltR = 0x4001, kR = 0x52;

std::string read_text(const fs::path& p) { return platform::testing::slurp(p); }

// The callbacks handed to the thread point back into this fixture. That holds because a handle is
// a local of the test body and is gone before the fixture's members are.
class DesktopThreadTest : public ::testing::Test {
protected:
    DesktopStartOptions options(cli::Args args = {"murvale"}) {
        DesktopStartOptions o;
        o.args = std::move(args);
        // Reads from env_ instead of the process environment, so variables set on the machine
        // running the tests have no influence.
        o.getenv = [this](const char* name) -> std::optional<std::string> {
            auto it = env_.find(name);
            return it == env_.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        // loop_fails_ and control_ are read when the thread's loop is made, so a test can change
        // either between two starts.
        o.make_loop = [this]() -> Result<std::unique_ptr<platform::DesktopLoop>> {
            if (loop_fails_) return make_error("no eventfd");
            return std::unique_ptr<platform::DesktopLoop>(new FakeDesktopLoop(control_));
        };
        o.runtime_dir = dir_.path();
        o.diagnostic = [this](const std::string& line) {
            // The line may come from the desktop thread while the test reads the list, so both
            // sides take the mutex.
            std::lock_guard lock(lines_mutex_);
            lines_.push_back(line);
        };
        // Keeps a real tray icon out of the tests. It is separate from no_tray(), which is worked
        // out from arguments and environment and can still be false here.
        o.allow_tray = false;
        return o;
    }
    Result<std::unique_ptr<DesktopHandle>> start(cli::Args args = {"murvale"}, AppSettings s = default_app_settings()) {
        // The same temporary folder serves as data folder here and as runtime folder in the
        // options.
        return start_desktop_thread(&launcher_, "Murvale.Instance.test", dir_.path(), s, options(std::move(args)));
    }
    std::vector<std::string> lines() {
        // Returns a copy made under the lock, so the caller can compare it while the thread keeps
        // writing.
        std::lock_guard lock(lines_mutex_);
        return lines_;
    }
    // Sending can be refused, the channel can close without an answer, and the answer itself can
    // be an error. All three come back as a failed reply, so tests that care about the difference
    // call the send function directly.
    DesktopReply save(DesktopHandle& h, const AppSettings& s) {
        auto rx = send_settings_to_desktop_thread(h, s);
        if (!rx) return rx.error();
        auto reply = rx->recv();
        if (!reply) return make_error("reply lost");
        return std::move(*reply);
    }

    TempDir dir_;
    FakeLauncher launcher_;
    std::shared_ptr<FakeDesktopLoop::Control> control_ = std::make_shared<FakeDesktopLoop::Control>();
    std::map<std::string, std::string> env_;
    bool loop_fails_ = false;
    std::mutex lines_mutex_;
    std::vector<std::string> lines_;
};

TEST_F(DesktopThreadTest, HotkeyReadyLineAndRegistrationWithIdOne) {
    auto h = start();
    ASSERT_TRUE(h.ok()) << h.message();
    EXPECT_EQ(lines(), std::vector<std::string>{"hotkey-ready: modifiers=16385 key=82\n"});
    // A call holds its name, the id, modifiers, key and the resulting code, where 0 is success.
    // Taking the calls also empties the record, so the next check sees only what came later.
    EXPECT_EQ(control_->take_calls(), (std::vector<Call>{{"register", 1, kAltR, kR, 0}}));
    ASSERT_TRUE(control_->window.has_value());
    EXPECT_EQ(control_->window->title, "Murvale.Instance.test");
    stop_desktop_thread(**h);
    // After shut-down the hotkey is free again.
    EXPECT_EQ(control_->take_calls(), (std::vector<Call>{{"unregister", 1, 0, 0, 0}}));
    stop_desktop_thread(**h);  // a second stop does nothing
}

TEST_F(DesktopThreadTest, TakenHotkeyIsReportedAndStartUpGoesOn) {
    control_->refuse(kAltR, kR, 1409);
    auto h = start();
    ASSERT_TRUE(h.ok()) << h.message();
    EXPECT_EQ(lines(), std::vector<std::string>{"hotkey-conflict-or-error: modifiers=16385 key=82 win32=1409\n"});
    // The notice has to travel through the UI loop, unlike the diagnostic line, which is already
    // there when start returns.
    EXPECT_TRUE(spin_until([&] { return !launcher_.status.isEmpty(); }));
    EXPECT_EQ(launcher_.status, qs(kHotkeyTakenNotice));
}

TEST_F(DesktopThreadTest, NoHotkeyRunRegistersNothingAndSaysNothing) {
    auto h = start({"murvale", "--no-hotkey"});
    ASSERT_TRUE(h.ok());
    EXPECT_TRUE(lines().empty());
    EXPECT_TRUE(control_->take_calls().empty());
    // Gives a mistaken notice time to arrive before its absence is checked.
    testing::spin_for(50);
    EXPECT_TRUE(launcher_.status.isEmpty());
}

TEST_F(DesktopThreadTest, StartRefusals) {
    AppSettings bad = default_app_settings();
    // The key must be a single letter or digit, so F1 fails to parse and the start ends with that
    // message.
    bad.hotkey = "Alt+F1";
    auto parse = start({"murvale"}, bad);
    ASSERT_FALSE(parse.ok());
    EXPECT_EQ(parse.message(), "热键格式应为 Alt+R 或 Ctrl+Alt+Y（单个字母/数字键）");

    // The flag alone is refused and not ignored, since leaving the tray out is meant for isolated
    // test runs.
    auto misuse = start({"murvale", "--test-no-tray"});
    ASSERT_FALSE(misuse.ok());
    EXPECT_EQ(misuse.message(), kTestNoTrayMisuse);

    loop_fails_ = true;
    auto no_loop = start();
    ASSERT_FALSE(no_loop.ok());
    EXPECT_EQ(no_loop.message(), kDesktopClassFailed);
    // Switched back so that the next refusal comes from the window and not from the loop.
    loop_fails_ = false;

    control_->fail_window = true;
    auto no_window = start();
    ASSERT_FALSE(no_window.ok());
    EXPECT_EQ(no_window.message(), kDesktopWindowFailed);
}

// With the real loop: a runtime folder too long for the instance's socket is named as the reason.
TEST_F(DesktopThreadTest, RuntimeFolderTooLongForTheSocketIsTheStatedReason) {
    DesktopStartOptions o = options();
    o.make_loop = [] { return platform::create_desktop_loop(); };
    // On Linux the path of a Unix socket holds at most 108 bytes, so a folder name of 120 letters
    // cannot fit whatever the socket is called.
    o.runtime_dir = fs::path("/") / std::string(120, 'r');
    auto h = start_desktop_thread(&launcher_, "Murvale.Instance.test", dir_.path(), default_app_settings(), o);
    ASSERT_FALSE(h.ok());
    EXPECT_EQ(h.message(), std::string(kDesktopWindowFailed) + "：" + std::string(platform::kRuntimeDirTooLong));
}

TEST_F(DesktopThreadTest, TrayIsLeftOutOnlyInIsolatedTestRuns) {
    struct Case {
        cli::Args args;
        std::optional<std::string> env;
        bool no_tray;
    };
    // Leaving out the tray takes the flag or the variable with the exact value "1", a --data-dir,
    // and either --demo or --no-hotkey. "true" is not enough, and a variable without the other
    // conditions is quietly ignored, whereas the flag would stop the start.
    const Case cases[] = {
        {{"murvale", "--test-no-tray", "--data-dir", "D", "--demo", "3"}, std::nullopt, true},
        {{"murvale", "--test-no-tray", "--data-dir", "D", "--no-hotkey"}, std::nullopt, true},
        {{"murvale", "--data-dir", "D", "--no-hotkey"}, "1", true},
        {{"murvale", "--data-dir", "D", "--no-hotkey"}, "true", false},
        {{"murvale", "--no-hotkey"}, "1", false},
        {{"murvale", "--data-dir", "D"}, "1", false},
        {{"murvale"}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        // The variable is removed when a case has none, otherwise the value of the case before
        // would still apply.
        if (c.env) env_["MURVALE_GUI_TEST_NO_TRAY"] = *c.env;
        else env_.erase("MURVALE_GUI_TEST_NO_TRAY");
        // A fresh control per case keeps the window and registrations of earlier runs out of this
        // one.
        control_ = std::make_shared<FakeDesktopLoop::Control>();
        auto h = start(c.args);
        ASSERT_TRUE(h.ok()) << h.message();
        EXPECT_EQ((*h)->no_tray(), c.no_tray) << c.args.size() << " " << c.env.value_or("-");
    }
}

TEST_F(DesktopThreadTest, HotkeyAndWindowMessagesReachTheUiThread) {
    auto h = start();
    ASSERT_TRUE(h.ok());
    std::vector<std::uint32_t> seen;
    set_desktop_event_observer([&](std::uint32_t code) { seen.push_back(code); });
    // Whatever its id, a hotkey reaches the UI as code 786.
    control_->inject_hotkey(1);
    control_->inject_hotkey(2);  // the id after a change is handled alike
    for (std::uint32_t code : {0x8002u, 0x8003u, 0x8004u, 0x8005u, 0x8006u, 0x8007u, 0x800Bu,
                               // Not for outsiders: the wake-up, the theme broadcast, the tray click.
                               0x8008u, 0x8009u, 0x800Au, 0x8001u, 0x1234u}) {
        control_->inject_window_message(code);
    }
    // Messages are handled in order, so once this one has arrived, the five refused codes before
    // it have been dealt with as well.
    control_->inject_window_message(0x8002);  // the last one marks the end
    // Ten is two hotkeys, seven accepted codes and the closing message.
    EXPECT_TRUE(spin_until([&] { return seen.size() >= 10; }));
    // A refused code that slipped through late would be counted in this extra time.
    testing::spin_for(30);
    set_desktop_event_observer(nullptr);
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{786, 786, 0x8002, 0x8003, 0x8004, 0x8005, 0x8006, 0x8007, 0x800B,
                                                0x8002}));
    // One fewer than the codes seen, because 0x800B is not a launcher request.
    EXPECT_EQ(launcher_.requests, (std::vector<std::string>{"show", "show", "show", "manager", "about", "hide", "quit",
                                                            "settings", "show"}));
}

TEST_F(DesktopThreadTest, HandOverTextIsCheckedThenDeliveredToTheCollectRequest) {
    auto h = start();
    ASSERT_TRUE(h.ok());
    const std::string list = "[\"/home/u/\xE6\x96\x87\xE4\xBB\xB6.txt\"]";
    // Waiting for the result gives the answer the sender would get; delivery to the launcher
    // happens later, on the UI loop.
    EXPECT_TRUE(control_->inject_copy_data(kHandoverMarker, list).get());
    EXPECT_FALSE(control_->inject_copy_data(kHandoverMarker + 1, list).get());
    EXPECT_FALSE(control_->inject_copy_data(kHandoverMarker, "").get());
    // 0xC3 opens a two-byte UTF-8 character, but 0x28 cannot continue one, so the text is refused
    // as invalid.
    EXPECT_FALSE(control_->inject_copy_data(kHandoverMarker, "[\"\xC3\x28\"]").get());
    EXPECT_FALSE(control_->inject_copy_data(kHandoverMarker, std::string(kMaxHandoverBytes + 1, 'a')).get());
    // Exactly the limit is accepted, one byte more is not. The text is no list at all, which shows
    // that only marker, size and encoding are checked at this point.
    EXPECT_TRUE(control_->inject_copy_data(kHandoverMarker, std::string(kMaxHandoverBytes, 'a')).get());
    EXPECT_TRUE(spin_until([&] { return launcher_.collected.size() >= 2; }));
    ASSERT_EQ(launcher_.collected.size(), 2u);
    EXPECT_EQ(launcher_.collected[0], QString::fromUtf8(list.c_str()));
    EXPECT_EQ(launcher_.collected[1].size(), static_cast<qsizetype>(kMaxHandoverBytes));
}

TEST_F(DesktopThreadTest, SameHotkeyIsSavedWithoutTouchingTheRegistration) {
    auto h = start();
    ASSERT_TRUE(h.ok());
    // Drops the registration made at start, so the later check covers the save alone.
    control_->take_calls();
    AppSettings s = default_app_settings();
    // Case and spaces do not matter when hotkeys are compared: this is still Alt+R, so nothing is
    // registered again, yet the file keeps the text as it was written.
    s.hotkey = "alt + r";
    s.clear_on_hide = true;
    auto reply = save(**h, s);
    ASSERT_TRUE(reply.ok()) << reply.message();
    EXPECT_EQ(*reply, s);
    EXPECT_TRUE(control_->take_calls().empty());
    auto loaded = load_settings(dir_.path());
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(*loaded, s);
}

TEST_F(DesktopThreadTest, ChangedHotkeysAlternateIdsAndHoldOneRegistration) {
    auto h = start();
    ASSERT_TRUE(h.ok());
    control_->take_calls();
    AppSettings s = default_app_settings();
    s.hotkey = "Ctrl+Alt+Y";
    ASSERT_TRUE(save(**h, s).ok());
    // The new combination is registered under the free id before the old one is released. If it is
    // refused, the old hotkey has not been given up.
    EXPECT_EQ(control_->take_calls(), (std::vector<Call>{{"register", 2, 0x4003, 0x59, 0}, {"unregister", 1, 0, 0, 0}}));
    s.hotkey = "Shift+1";
    ASSERT_TRUE(save(**h, s).ok());
    // Id 1 was freed by the change before, so the ids swap back: 1 to 2 to 1.
    EXPECT_EQ(control_->take_calls(), (std::vector<Call>{{"register", 1, 0x4004, 0x31, 0}, {"unregister", 2, 0, 0, 0}}));
    EXPECT_EQ(control_->registrations().size(), 1u);
}

// What the key grab met, in this system's words, with the code the registration answered.
TEST(DesktopThreadTexts, ARefusedHotkeySaysWhatTheGrabMet) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {1409, "热键占用或注册失败：另一个程序已占用这个组合键，错误1409"},
        {87, "热键占用或注册失败：键盘上没有这个键，错误87"},
        {1459, "热键占用或注册失败：连不上 X 显示，错误1459"},
        {5, "热键占用或注册失败：X 显示没有接受这个组合键，错误5"},
    };
    for (const auto& [code, text] : cases) {
        EXPECT_EQ(hotkey_register_failure(code), text);
        EXPECT_EQ(hotkey_register_failure(code).find("Windows"), std::string::npos);
    }
}

TEST_F(DesktopThreadTest, RefusedHotkeyKeepsTheOldOneAndTheFile) {
    auto h = start();
    ASSERT_TRUE(h.ok());
    // Saved once first so that there is a file whose content can be compared after the refusal.
    ASSERT_TRUE(save(**h, default_app_settings()).ok());
    const std::string before = read_text(dir_ / "settings.json");
    control_->take_calls();
    control_->refuse(0x4003, 0x59, 1409);
    AppSettings s = default_app_settings();
    s.hotkey = "Ctrl+Alt+Y";
    auto reply = save(**h, s);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.message(), "热键占用或注册失败：另一个程序已占用这个组合键，错误1409");
    EXPECT_EQ(read_text(dir_ / "settings.json"), before);
    // The old combination is still held under id 1, and the refused one has left nothing behind.
    EXPECT_EQ(control_->registrations(), (std::map<int, std::pair<std::uint32_t, std::uint32_t>>{{1, {kAltR, kR}}}));
    // The old hotkey still works.
    std::vector<std::uint32_t> seen;
    set_desktop_event_observer([&](std::uint32_t code) { seen.push_back(code); });
    control_->inject_hotkey(1);
    EXPECT_TRUE(spin_until([&] { return !seen.empty(); }));
    set_desktop_event_observer(nullptr);
}

TEST_F(DesktopThreadTest, DamagedFileIsNeverOverwrittenAndTheNewRegistrationIsReleased) {
    auto h = start();
    ASSERT_TRUE(h.ok());
    // The temporary stream closes at the end of this statement, so the broken text is on disk
    // before the save reads the file.
    std::ofstream(dir_ / "settings.json") << "{\"version\": 1, \"hotkey\": \"Alt+R\"";  // cut short
    control_->take_calls();
    AppSettings s = default_app_settings();
    s.hotkey = "Ctrl+Alt+Y";
    auto reply = save(**h, s);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.message().rfind(std::string(kSettingsDamagedPrefix), 0), 0u) << reply.message();
    EXPECT_EQ(read_text(dir_ / "settings.json"), "{\"version\": 1, \"hotkey\": \"Alt+R\"");
    // The hotkey is registered before the file is dealt with. When the damaged file stops the
    // save, id 2 is released again and id 1 stays as it was.
    EXPECT_EQ(control_->take_calls(), (std::vector<Call>{{"register", 2, 0x4003, 0x59, 0}, {"unregister", 2, 0, 0, 0}}));
    EXPECT_EQ(control_->registrations(), (std::map<int, std::pair<std::uint32_t, std::uint32_t>>{{1, {kAltR, kR}}}));
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
        EXPECT_EQ(entry.path().extension(), ".json") << entry.path();  // no temporary file left
    }
}

TEST_F(DesktopThreadTest, FailedStartRegistrationIsRetriedOnEverySave) {
    control_->refuse(kAltR, kR, 1409);
    auto h = start();
    ASSERT_TRUE(h.ok());
    control_->take_calls();
    AppSettings s = default_app_settings();
    // The hotkey text is unchanged, but nothing is registered for it, so the save tries again
    // instead of taking it as already held.
    s.sound_enabled = false;  // only another setting changes
    auto reply = save(**h, s);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.message(), "热键占用或注册失败：另一个程序已占用这个组合键，错误1409");
    // A refused hotkey fails the whole save, including the sound setting that had nothing to do
    // with it.
    EXPECT_FALSE(fs::exists(dir_ / "settings.json"));
    control_->allow(kAltR, kR);
    ASSERT_TRUE(save(**h, s).ok());
    // Both attempts use id 1, since the failed start left it free.
    EXPECT_EQ(control_->take_calls(),
              (std::vector<Call>{{"register", 1, kAltR, kR, 1409}, {"register", 1, kAltR, kR, 0}}));
}

TEST_F(DesktopThreadTest, NoHotkeyRunSavesTheTextAndRemembersIt) {
    auto h = start({"murvale", "--no-hotkey"});
    ASSERT_TRUE(h.ok());
    AppSettings s = default_app_settings();
    s.hotkey = "Ctrl+Alt+Y";
    ASSERT_TRUE(save(**h, s).ok());
    // The second save finds the same text already stored and still registers nothing.
    ASSERT_TRUE(save(**h, s).ok());
    EXPECT_TRUE(control_->take_calls().empty());
    EXPECT_EQ(load_settings(dir_.path())->hotkey, "Ctrl+Alt+Y");
}

TEST_F(DesktopThreadTest, RequestsAfterTheThreadEndedAreRefused) {
    auto h = start();
    ASSERT_TRUE(h.ok());
    AppSettings bad = default_app_settings();
    bad.hotkey = "R";
    // A hotkey without a modifier is refused by the send itself, before there is a reply to wait
    // for.
    auto refused = send_settings_to_desktop_thread(**h, bad);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(), "热键需要 Alt、Ctrl 或 Shift 修饰键");
    AppSettings other_version = default_app_settings();
    other_version.version = 3;
    auto reply = save(**h, other_version);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.message(), kSettingsInvalidVersion);

    stop_desktop_thread(**h);
    // Sending to a stopped thread fails at once with its own message instead of leaving the caller
    // waiting for a reply.
    auto gone = send_settings_to_desktop_thread(**h, default_app_settings());
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.message(), kDesktopThreadGone);
}

}  // namespace
}  // namespace murvale::app

namespace murvale::app {
namespace {

// Linux lists each thread of the process as a folder under /proc/self/task, with its name in the
// file comm.
std::vector<std::string> thread_names() {
    std::vector<std::string> out;
    // Threads come and go while we read: the non-throwing iterator skips a vanished one.
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        // If the thread ended after it was listed, the open fails and the name stays empty, which
        // matches no name asked for.
        std::ifstream in(task.path() / "comm");
        std::string name;
        std::getline(in, name);
        out.push_back(name);
    }
    return out;
}

// Compares whole names, so callers must pass a long name in its cut form.
bool has_thread(const std::string& name) {
    const auto names = thread_names();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Linux keeps 16 bytes for a thread name including the closing zero, which leaves 15 to read back.
TEST(ShellThreads, CarryTheirNamesCutTo15Bytes) {
    testing::TempDir dir;
    testing::FakeLauncher launcher;
    auto control = std::make_shared<platform::FakeDesktopLoop::Control>();
    DesktopStartOptions o;
    o.args = {"murvale"};
    o.runtime_dir = dir.path();
    o.allow_tray = false;
    o.diagnostic = [](const std::string&) {};
    // Holds its own reference to the control, so the loop can be made without relying on the
    // test's variable.
    o.make_loop = [control]() -> Result<std::unique_ptr<platform::DesktopLoop>> {
        return std::unique_ptr<platform::DesktopLoop>(new platform::FakeDesktopLoop(control));
    };
    auto h = start_desktop_thread(&launcher, "t", dir.path(), default_app_settings(), o);
    ASSERT_TRUE(h.ok());
    // The name has exactly 15 bytes and appears uncut. It may be set a moment after start returns,
    // so it is waited for.
    EXPECT_TRUE(testing::spin_until([] { return has_thread("murvale-desktop"); }));
    auto memory = start_position_worker(dir.path(), &launcher);
    ASSERT_TRUE(memory.ok());
    // "murvale-position" keeps its first 15 bytes; the writer names itself as it starts.
    EXPECT_TRUE(testing::spin_until([] { return has_thread("murvale-positio"); }));
    // Both threads are stopped before the launcher and the folder they were given go out of scope.
    stop_position_worker(**memory);
    stop_desktop_thread(**h);
    // A joined thread can still be listed for a moment: the kernel removes it after waking the joiner.
    EXPECT_TRUE(testing::spin_until([] { return !has_thread("murvale-desktop") && !has_thread("murvale-positio"); }));
}

}  // namespace
}  // namespace murvale::app
