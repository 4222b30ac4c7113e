// The desktop services against a real X server of their own: the hotkey grab, a press sent with
// xdotool reaching the UI thread, a conflicting grab, and two murvale processes handing over.

#include "murvale/core/instance_key.h"
#include "murvale/platform/desktop_loop.h"
#include "murvale/platform/test_support.h"
#include "shell/desktop_events.h"
#include "shell/desktop_thread.h"
#include "shell_fakes.h"
#include "support/program.h"
#include "support/x11_session.h"
#include "support/xdotool.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sstream>

namespace murvale::app {
namespace {

namespace fs = std::filesystem;
using testing::FakeLauncher;
using testing::qs;
using testing::spin_until;
using testing::TempDir;

std::string read_text(const fs::path& p) { return platform::testing::slurp(p); }

// A fresh X server and temp folder serve each test. `dir_` is declared ahead of `session_` and
// `xdo_`, so it is built first and destroyed last; `xdo_` needs both of the others in its
// initialiser.
class DesktopX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        // `start()` gives a reason when there is no server to test against. The test is then
        // skipped, not failed, and the skip also leaves `SetUp` before the runtime folder is made.
        if (auto why = session_.start()) GTEST_SKIP() << *why;
        testing::private_folder(runtime());
    }
    fs::path runtime() const { return dir_ / "runtime"; }
    DesktopStartOptions options(cli::Args args = {"murvale"}) {
        DesktopStartOptions o;
        o.args = std::move(args);
        o.runtime_dir = runtime();
        const std::string display = session_.display();
        // The display name is captured by value, so the factory still has it after this function
        // has returned.
        o.make_loop = [display] {
            platform::DesktopLoopOptions lo;
            lo.display = display;
            return platform::create_desktop_loop(lo);
        };
        // This captures the fixture, so the desktop thread must not report after the fixture is
        // gone. The lock pairs with the one in `lines()`, which hands out a copy, so a test never
        // reads the vector while a line is being added.
        o.diagnostic = [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        };
        o.allow_tray = false;
        return o;
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    int xdotool(const std::vector<std::string>& args) { return xdo_.run(args); }
    // The program on the data folder `name`, its output in `log`.
    std::optional<testing::RunningProgram> start_murvale(const std::string& name, const std::vector<std::string>& args,
                                                         const std::string& log) const {
        // The data folder varies with `name`, while the runtime folder and display are common to
        // the processes of one test. That is what lets two starts either meet as one instance or
        // only compete for the hotkey.
        return testing::RunningProgram::start({dir_ / name, runtime(), args, session_.env(runtime()), log});
    }

    TempDir dir_;
    testing::X11Session session_;
    testing::Xdotool xdo_{session_, dir_.path()};
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

TEST_F(DesktopX11Test, HotkeyPressReachesTheUiThreadAsEvent786) {
    FakeLauncher launcher;
    auto h = start_desktop_thread(&launcher, "Murvale.Instance.x11", dir_.path(), default_app_settings(), options());
    ASSERT_TRUE(h.ok()) << h.message();
    // 16385 is 0x4001 and 82 is 0x52, the letter R: the same pair that is probed below. The line
    // is expected without waiting, so it must be reported before the start returns.
    EXPECT_EQ(lines(), std::vector<std::string>{"hotkey-ready: modifiers=16385 key=82\n"});
    std::vector<std::uint32_t> seen;
    set_desktop_event_observer([&](std::uint32_t code) { seen.push_back(code); });
    ASSERT_EQ(xdotool({"key", "alt+r"}), 0);
    EXPECT_TRUE(spin_until([&] { return !seen.empty(); }));
    EXPECT_EQ(seen, std::vector<std::uint32_t>{786});
    EXPECT_EQ(launcher.requests, std::vector<std::string>{"show"});

    // A changed hotkey: the new one works, the old one is free again.
    AppSettings s = default_app_settings();
    s.hotkey = "Ctrl+Alt+Y";
    // Failure has three levels here: the message was not sent (`rx`), the reply was lost (empty
    // `reply`), or the settings were refused (`reply` not ok). Waiting for the reply also keeps
    // the probes below from running before the hotkeys are swapped.
    auto rx = send_settings_to_desktop_thread(**h, s);
    ASSERT_TRUE(rx.ok());
    auto reply = rx->recv();
    ASSERT_TRUE(reply && reply->ok()) << (reply ? reply->message() : "lost");
    // A probe gives 0 when the combination is free. 0x4003 with 0x59 is Ctrl+Alt+Y, which must now
    // be held.
    EXPECT_EQ(platform::probe_global_hotkey(0x4001, 0x52, session_.display()), 0u);
    EXPECT_EQ(platform::probe_global_hotkey(0x4003, 0x59, session_.display()), platform::kErrorHotkeyAlreadyRegistered);
    seen.clear();
    ASSERT_EQ(xdotool({"key", "ctrl+alt+y"}), 0);
    EXPECT_TRUE(spin_until([&] { return !seen.empty(); }));
    // The observer refers to the local `seen`, so it is taken out before the function returns.
    set_desktop_event_observer(nullptr);
    stop_desktop_thread(**h);
    EXPECT_EQ(platform::probe_global_hotkey(0x4003, 0x59, session_.display()), 0u);
}

TEST_F(DesktopX11Test, ConflictingGrabIsReportedWith1409AndTheThreadRuns) {
    platform::DesktopLoopOptions lo;
    lo.display = session_.display();
    auto holder = platform::create_desktop_loop(lo);
    ASSERT_TRUE(holder.ok());
    // Alt+R is taken before the desktop thread starts, and `holder` lives to the end of the test,
    // so the combination is still occupied when the new hotkey is saved.
    ASSERT_EQ((*holder)->register_hotkey(1, 0x4001, 0x52), 0u);

    FakeLauncher launcher;
    auto h = start_desktop_thread(&launcher, "Murvale.Instance.x11b", dir_.path(), default_app_settings(), options());
    // A lost hotkey is not a failed start: the handle is ok and the conflict only shows in the
    // diagnostic line and the launcher's status.
    ASSERT_TRUE(h.ok()) << h.message();
    EXPECT_EQ(lines(), std::vector<std::string>{"hotkey-conflict-or-error: modifiers=16385 key=82 win32=1409\n"});
    EXPECT_TRUE(spin_until([&] { return !launcher.status.isEmpty(); }));
    EXPECT_EQ(launcher.status, qs(kHotkeyTakenNotice));
    // Saving another hotkey while the old one is still taken works and registers it.
    AppSettings s = default_app_settings();
    s.hotkey = "Shift+Alt+2";
    auto rx = send_settings_to_desktop_thread(**h, s);
    ASSERT_TRUE(rx.ok());
    auto reply = rx->recv();
    ASSERT_TRUE(reply && reply->ok());
    // 0x4005 adds Shift (4) to the Alt value 0x4001, and 0x32 is the digit 2.
    EXPECT_EQ(platform::probe_global_hotkey(0x4005, 0x32, session_.display()), platform::kErrorHotkeyAlreadyRegistered);
}

TEST_F(DesktopX11Test, SecondMurvaleHandsOverAndEndsWithZero) {
    const std::string out = (dir_ / "first.log").string();
    auto first = start_murvale("D", {"--hidden"}, out);
    ASSERT_TRUE(first);
    // The second process may only start once the first one is up, or there would be nobody to hand
    // over to.
    ASSERT_TRUE(spin_until([&] { return read_text(out).find("hotkey-ready") != std::string::npos; }, 15000))
        << read_text(out);
    EXPECT_EQ(read_text(out), "hotkey-ready: modifiers=16385 key=82\n");
    EXPECT_NE(xdotool({"search", "--onlyvisible", "--name", "^Murvale$"}), 0);  // hidden at first

    const std::string out2 = (dir_ / "second.log").string();
    auto second = start_murvale("D", {}, out2);
    ASSERT_TRUE(second);
    // The second process must end by itself. Its empty output shows that it reported neither a
    // grabbed hotkey nor a conflict.
    EXPECT_EQ(second->wait(5000), 0) << read_text(out2);
    EXPECT_EQ(read_text(out2), "");
    // The first one was asked to show its launcher.
    EXPECT_TRUE(spin_until([&] { return xdotool({"search", "--onlyvisible", "--name", "^Murvale$"}) == 0; }, 5000));

    // A third start on another data directory finds the hotkey taken and starts anyway.
    const std::string out3 = (dir_ / "third.log").string();
    auto third = start_murvale("E", {"--hidden"}, out3);
    ASSERT_TRUE(third);
    // Waiting for the line feed makes sure that a whole line is compared, not a half-written one.
    ASSERT_TRUE(spin_until([&] { return read_text(out3).find('\n') != std::string::npos; }, 15000));
    EXPECT_EQ(read_text(out3), "hotkey-conflict-or-error: modifiers=16385 key=82 win32=1409\n");

    // The tray's "quit" as a message: each instance ends normally.
    for (const testing::RunningProgram* p : {&*first, &*third}) {
        ASSERT_TRUE(p->wait_until_up(0));
        EXPECT_TRUE(p->post(testing::kTrayQuit));
    }
    EXPECT_EQ(first->wait(10000), 0) << read_text(out);
    EXPECT_EQ(third->wait(10000), 0) << read_text(out3);
}

}  // namespace
}  // namespace murvale::app
