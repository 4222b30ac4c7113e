// The settings road in the real program (--demo 5) on a private Xvfb and a private session bus,
// driven by xdotool: the tray's settings entry (the gear's road) opens the settings window; the
// sound switch, "深色" and the system file dialog chosen by keyboard are written to settings.json;
// Ctrl+Alt+K recorded and saved in the editor card brings the launcher up and Alt+R no longer
// does; a file damaged behind the program's back stays as it was; the About window opened from the
// settings and twice from the tray is one window.
#include "murvale/platform/test_support.h"
#include "shell_fakes.h"
#include "support/program.h"
#include "support/x11_session.h"
#include "support/xdotool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

namespace murvale::app {
namespace {

namespace fs = std::filesystem;

using platform::testing::wait_for;

class SettingsFlowX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = session_.start(true)) GTEST_SKIP() << *why;
        testing::private_folder(runtime());
    }
    fs::path runtime() const { return dir_.path() / "runtime"; }
    fs::path data() const { return dir_.path() / "D"; }
    fs::path settings_file() const { return data() / "settings.json"; }
    std::map<std::string, std::string> env() const {
        return session_.env(runtime(), {{"LOCALAPPDATA", (dir_.path() / "local").string()}});
    }
    int xdotool(const std::vector<std::string>& args) { return xdo_.run(args); }
    bool post(std::uint32_t code) {
        return platform::testing::post_to_program(data(), runtime(), code);
    }
    std::string file() const { return platform::testing::slurp(settings_file()); }
    // Keys to the settings window: it gets the X input focus first.
    void keys_to_settings(const std::vector<std::string>& names) {
        ASSERT_EQ(xdo_.focus("^Murvale · 设置$"), 0);
        for (const auto& k : names) ASSERT_EQ(xdo_.key(k), 0) << k;
    }

    platform::testing::TempDir dir_;
    testing::X11Session session_;
    testing::Xdotool xdo_{session_, dir_.path()};
};

TEST_F(SettingsFlowX11Test, TraySettingsSaveByKeyboardRefusedSaveAndOneAboutWindow) {
    const std::string log = (dir_.path() / "murvale.log").string();
    auto app = testing::RunningProgram::start({data(), runtime(), {"--demo", "5", "--test-no-tray"}, env(), log});
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->wait_until_up()) << platform::testing::slurp(log);

    // The tray's "设置" (desktop event 0x8007) takes the gear's road.
    ASSERT_TRUE(post(0x8007));
    ASSERT_TRUE(xdo_.wait_for_windows("^Murvale · 设置$", 1)) << platform::testing::slurp(log);

    // Tab past the five sidebar entries, the hotkey button, the two lists, the clear-on-hide
    // switch and the theme's three entries to "settings.sound"; Space turns it off.
    std::vector<std::string> tabs(13, "Tab");
    tabs.push_back("space");
    keys_to_settings(tabs);
    ASSERT_TRUE(wait_for([&] { return file().find("\"sound_enabled\": false") != std::string::npos; })) << file();

    // The hotkey: Shift+Tab back to "修改" (seven stops), Space records, Ctrl+Alt+K is captured; Tab
    // to the editor card's field and on to "保存热键", Space saves it.
    std::vector<std::string> back(7, "shift+Tab");
    back.push_back("space");
    keys_to_settings(back);
    ASSERT_EQ(xdotool({"key", "ctrl+alt+k"}), 0);
    keys_to_settings({"Tab", "Tab", "space"});
    ASSERT_TRUE(wait_for([&] { return file().find("\"hotkey\": \"Ctrl+Alt+K\"") != std::string::npos; })) << file();
    // The new hotkey brings the launcher up; the old one is gone.
    ASSERT_EQ(xdotool({"search", "--onlyvisible", "--name", "^Murvale$", "windowfocus", "--sync"}), 0);
    ASSERT_EQ(xdotool({"key", "Escape"}), 0);
    ASSERT_TRUE(xdo_.wait_for_windows("^Murvale$", 0, 5000)) << "the launcher stays up";
    ASSERT_EQ(xdotool({"key", "alt+r"}), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(xdo_.visible_count("^Murvale$"), 0);
    ASSERT_EQ(xdotool({"key", "ctrl+alt+k"}), 0);
    EXPECT_TRUE(xdo_.wait_for_windows("^Murvale$", 1, 5000));
    ASSERT_EQ(xdotool({"search", "--onlyvisible", "--name", "^Murvale$", "windowfocus", "--sync"}), 0);
    ASSERT_EQ(xdotool({"key", "Escape"}), 0);
    ASSERT_TRUE(xdo_.wait_for_windows("^Murvale$", 0, 5000));

    // From "保存热键": six stops on is "深色", three more the file picker list.
    std::vector<std::string> to_dark(6, "Tab");
    to_dark.push_back("Return");
    keys_to_settings(to_dark);
    ASSERT_TRUE(wait_for([&] { return file().find("\"theme\": \"dark\"") != std::string::npos; })) << file();
    keys_to_settings({"Tab", "Tab", "Tab", "Down"});
    ASSERT_TRUE(wait_for([&] { return file().find("\"file_picker\": \"system\"") != std::string::npos; })) << file();

    // A file damaged behind the program's back: the next save is refused and nothing is written.
    const std::string damaged = "{ \"sound_enabled\": tru";
    std::ofstream(settings_file(), std::ios::trunc) << damaged;
    // Two stops back is the sound switch.
    keys_to_settings({"shift+Tab", "shift+Tab", "space"});
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(file(), damaged);

    // About from the settings' "关于" (six stops on: the icons switch, the file picker list, the
    // integration button, the account switch and button), then twice from the tray (0x8004): one
    // window.
    std::vector<std::string> to_about(6, "Tab");
    to_about.push_back("space");
    keys_to_settings(to_about);
    ASSERT_TRUE(xdo_.wait_for_windows("^Murvale · 关于$", 1));
    ASSERT_TRUE(post(0x8004));
    ASSERT_TRUE(post(0x8004));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(xdo_.visible_count("^Murvale · 关于$"), 1);

    // The tray's quit (0x8006) ends the program cleanly.
    ASSERT_TRUE(post(0x8006));
    EXPECT_EQ(app->wait(20000), 0) << platform::testing::slurp(log);
}

}  // namespace
}  // namespace murvale::app
