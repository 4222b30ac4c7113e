// The save road end to end: the controller on a recording window, the real desktop thread (with
// a recording hotkey loop) and settings.json on disk.

#include "murvale/platform/fake_desktop_loop.h"
#include "settings/settings_controller.h"
#include "settings_fakes.h"
#include "shell/desktop_thread.h"
#include "shell/settings_file.h"
#include "shell_fakes.h"

#include <gtest/gtest.h>

#include <fstream>

namespace murvale::app {
namespace {

namespace fs = std::filesystem;
using platform::FakeDesktopLoop;
using testing::FakeLauncher;
using testing::FakeSettingsWindow;
using testing::spin_until;
using testing::TempDir;

std::string slurp(const fs::path& p) { return platform::testing::slurp(p); }

// A save runs from the fake window through the controller and send_settings to the desktop thread,
// which writes the file; the answer then clears saving. Tests create data(), call start(), change
// a property, invoke the save code and wait for idle() before they look at the file.
class SettingsSaveTest : public ::testing::Test {
protected:
    void start(const AppSettings& on_disk) {
        // The file, the live record and the desktop thread all begin with the same settings, so
        // later differences come from the test's own saves.
        ASSERT_TRUE(write_settings_file(data(), on_disk).ok());
        *live = on_disk;
        DesktopStartOptions o;
        o.args = {"murvale"};
        // Every variable reads as unset, which keeps the environment of the machine running the
        // test out of the result.
        o.getenv = [](const char*) -> std::optional<std::string> { return std::nullopt; };
        o.make_loop = [this]() -> Result<std::unique_ptr<platform::DesktopLoop>> {
            // The loop is handed over to the desktop thread, but control_ is shared with it, so
            // the test can still read the registrations.
            return std::unique_ptr<platform::DesktopLoop>(new FakeDesktopLoop(control_));
        };
        o.runtime_dir = dir_.path() / "run";
        fs::create_directories(*o.runtime_dir);
        o.diagnostic = [](const std::string&) {};
        o.allow_tray = false;
        auto h = start_desktop_thread(&launcher_, "Murvale.Instance.save-test", data(), on_disk, o);
        ASSERT_TRUE(h.ok()) << h.message();
        desktop_ = std::move(*h);

        SettingsServices s;
        s.live = live;
        // The record is noted before it is sent, so sends also counts saves that the desktop
        // thread refuses.
        s.send_settings = [this](const AppSettings& a) {
            sends.push_back(a);
            return send_settings_to_desktop_thread(*desktop_, a);
        };
        s.make_window = [this]() -> Result<std::unique_ptr<SettingsView>> {
            auto w = std::make_unique<FakeSettingsWindow>();
            // The controller takes ownership; this raw pointer is good only until TearDown()
            // resets the controller.
            window = w.get();
            return std::unique_ptr<SettingsView>(std::move(w));
        };
        s.probe = [](std::uint32_t, std::uint32_t) { return 0u; };
        controller_ = std::make_unique<SettingsController>(std::move(s));
        controller_->open_settings_window();
        ASSERT_NE(window, nullptr);
    }
    // The controller goes first because its send_settings dereferences desktop_. The check covers
    // a start() that failed before the thread existed.
    void TearDown() override {
        controller_.reset();
        if (desktop_) stop_desktop_thread(*desktop_);
    }

    fs::path data() const { return dir_.path() / "data"; }
    fs::path file() const { return data() / "settings.json"; }
    // The bytes the settings writer gives for `s`.
    std::string bytes_of(const AppSettings& s) {
        // Each call takes a new folder, expected-1, expected-2 and so on, so no earlier file can
        // affect the result. As the same writer makes both sides, these comparisons check which
        // record was saved; the format itself is pinned in the settings file tests.
        const fs::path other = dir_.path() / ("expected-" + std::to_string(++expected_));
        fs::create_directories(other);
        EXPECT_TRUE(write_settings_file(other, s).ok());
        return slurp(other / "settings.json");
    }
    // This waits for saving to go false, so it means something only after invoke_save_setting()
    // has set it.
    bool idle() { return spin_until([&] { return !window->saving(); }); }

    // Members are destroyed in reverse order, so the folder outlives the desktop handle and the
    // controller.
    TempDir dir_;
    FakeLauncher launcher_;
    std::shared_ptr<FakeDesktopLoop::Control> control_ = std::make_shared<FakeDesktopLoop::Control>();
    std::unique_ptr<DesktopHandle> desktop_;
    std::unique_ptr<SettingsController> controller_;
    SharedSettings live = std::make_shared<AppSettings>();
    FakeSettingsWindow* window = nullptr;
    std::vector<AppSettings> sends;
    int expected_ = 0;
};

TEST_F(SettingsSaveTest, EveryCodeReachesTheFileBytes) {
    fs::create_directories(data());
    start(default_app_settings());
    AppSettings expected = default_app_settings();
    // One save code with the window change a user would make and the matching change to the
    // expected record.
    struct Step {
        int code;
        std::function<void(FakeSettingsWindow&)> change;
        std::function<void(AppSettings&)> field;
    };
    // Window values and record values differ: list index 5 stands for 50 results, theme index 2
    // for dark, and the spaces around the typed hotkey must be gone from the saved one.
    const std::vector<Step> steps = {
        {0, [](auto& w) { w.set_theme_index(2); }, [](AppSettings& a) { a.theme = ThemeMode::dark; }},
        {1, [](auto& w) { w.set_launcher_position_index(2); }, [](AppSettings& a) { a.launcher_position = LauncherPosition::remember; }},
        {2, [](auto& w) { w.set_clear_on_hide(true); }, [](AppSettings& a) { a.clear_on_hide = true; }},
        {3, [](auto& w) { w.set_sound_enabled(false); }, [](AppSettings& a) { a.sound_enabled = false; }},
        {4, [](auto& w) { w.set_show_app_icons(true); }, [](AppSettings& a) { a.show_app_icons = true; }},
        {5, [](auto& w) { w.set_file_picker_index(1); }, [](AppSettings& a) { a.file_picker = FilePickerMode::system; }},
        {6, [](auto& w) { w.set_hotkey_text(" Ctrl+Alt+Y "); }, [](AppSettings& a) { a.hotkey = "Ctrl+Alt+Y"; }},
        {7, [](auto& w) { w.set_max_results_index(5); }, [](AppSettings& a) { a.max_results = 50; }},
        {8, [](auto& w) { w.set_account_entry_hidden(true); }, [](AppSettings& a) { a.account_entry_hidden = true; }},
        {9, [](auto& w) { w.set_auto_check_updates(true); }, [](AppSettings& a) { a.auto_check_updates = true; }},
    };
    // expected gathers the changes, so each step also proves that earlier saves survive: after
    // code 1 the file must hold both the dark theme and the remembered position.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.code);
        s.change(*window);
        window->invoke_save_setting(s.code);
        ASSERT_TRUE(idle());
        EXPECT_EQ(window->notice_title(), "") << window->notice_message().toStdString();
        s.field(expected);
        EXPECT_EQ(slurp(file()), bytes_of(expected));
        EXPECT_EQ(*live, expected);
    }
    // The new hotkey is registered by the desktop thread.
    EXPECT_EQ(control_->registrations().size(), 1u);
}

TEST_F(SettingsSaveTest, WaitingCodesAreWrittenLowestFirstAfterTheSaveInFlight) {
    fs::create_directories(data());
    start(default_app_settings());
    window->set_max_results_index(0);
    // This save is in flight when codes 4 and 2 arrive, because no events are processed between
    // the calls. They have to wait, and they are invoked in the opposite order to the one
    // expected.
    window->invoke_save_setting(7);
    window->set_show_app_icons(true);
    window->invoke_save_setting(4);
    window->set_clear_on_hide(true);
    window->invoke_save_setting(2);
    ASSERT_TRUE(spin_until([&] { return sends.size() == 3 && !window->saving(); }));
    // The condition is never true, so this simply lets time pass in which a surplus fourth send
    // would show up.
    spin_until([] { return false; }, 60);
    ASSERT_EQ(sends.size(), 3u);
    EXPECT_EQ(sends[0].max_results, 5u);
    // The switch was already on in the window, yet this record lacks it: a save takes over only
    // the field of its own code.
    EXPECT_FALSE(sends[0].clear_on_hide);
    EXPECT_TRUE(sends[1].clear_on_hide);  // 2 before 4
    EXPECT_FALSE(sends[1].show_app_icons);
    EXPECT_TRUE(sends[2].show_app_icons);
    AppSettings expected = default_app_settings();
    expected.max_results = 5;
    expected.clear_on_hide = true;
    expected.show_app_icons = true;
    EXPECT_EQ(slurp(file()), bytes_of(expected));
}

TEST_F(SettingsSaveTest, ADamagedFilePutsTheControlsBackAndStaysUntouched) {
    fs::create_directories(data());
    start(default_app_settings());
    const std::string damaged = "{ not json";
    // The damage comes after start(), so the controller has opened on good settings and only the
    // save meets the bad file.
    std::ofstream(file(), std::ios::binary | std::ios::trunc) << damaged;
    window->set_sound_enabled(false);
    window->invoke_save_setting(3);
    window->set_clear_on_hide(true);
    window->invoke_save_setting(2);  // waiting: dropped by the refusal
    ASSERT_TRUE(idle());
    EXPECT_TRUE(window->sound_enabled());
    EXPECT_FALSE(window->clear_on_hide());
    EXPECT_EQ(window->notice_title(), QStringLiteral("设置未保存"));
    EXPECT_TRUE(window->notice_message().endsWith(QStringLiteral(" · 原设置保留")));
    spin_until([] { return false; }, 60);
    // Just the first save was sent. The wait before this gives the dropped code 2 time to appear
    // if it were still queued.
    EXPECT_EQ(sends.size(), 1u);
    EXPECT_EQ(slurp(file()), damaged);
    EXPECT_TRUE(live->sound_enabled);
}

TEST_F(SettingsSaveTest, AStoredCountOutsideTheListIsKeptAndARunsHotkeyIsWrittenByTheNextSave) {
    fs::create_directories(data());
    AppSettings on_disk = default_app_settings();
    on_disk.max_results = 37;
    start(on_disk);
    // The list has no entry for 37, so the index can't be turned back into the stored value. A
    // save of another field must therefore leave max_results alone, as the check of the file below
    // shows.
    EXPECT_EQ(window->max_results_index(), 1);  // shown as 8
    live->hotkey = "Ctrl+Alt+K";  // as a run with --hotkey starts
    window->set_sound_enabled(false);
    window->invoke_save_setting(3);
    ASSERT_TRUE(idle());
    AppSettings expected = on_disk;
    expected.sound_enabled = false;
    expected.hotkey = "Ctrl+Alt+K";
    EXPECT_EQ(slurp(file()), bytes_of(expected));
    // Choosing 12 writes 12.
    window->set_max_results_index(2);
    window->invoke_save_setting(7);
    ASSERT_TRUE(idle());
    expected.max_results = 12;
    EXPECT_EQ(slurp(file()), bytes_of(expected));
}

TEST_F(SettingsSaveTest, TheLaterCheckTimeSurvivesASaveAndReachesTheFileWithTheNext) {
    fs::create_directories(data());
    start(default_app_settings());
    window->set_sound_enabled(false);
    window->invoke_save_setting(3);
    // The record on its way was taken before this line, so the first file lacks the time. The
    // answer must not replace the live value with that older record; the next save then writes it.
    live->last_update_check_ms = 1'700'000'000'000;  // a check finished while the save was on its way
    ASSERT_TRUE(idle());
    EXPECT_EQ(live->last_update_check_ms, std::optional<std::int64_t>(1'700'000'000'000));
    AppSettings written = default_app_settings();
    written.sound_enabled = false;
    EXPECT_EQ(slurp(file()), bytes_of(written));
    window->set_clear_on_hide(true);
    window->invoke_save_setting(2);
    ASSERT_TRUE(idle());
    written.clear_on_hide = true;
    written.last_update_check_ms = 1'700'000'000'000;
    EXPECT_EQ(slurp(file()), bytes_of(written));
}

}  // namespace
}  // namespace murvale::app
