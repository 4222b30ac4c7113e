// The desktop integration window on a private Xvfb. The probe photographs it in both schemes: the
// welcome during the check, the normal mode with the four entry states, the minimum size scrolled.
// The real program on temporary XDG folders: a fresh start opens the welcome, which creates the
// manifest with the flag false; the keyboard turns the three switches on and applies; the three
// desktop entries appear and pass desktop-file-validate, the window leaves the welcome mode and the
// next start opens no welcome. Another fresh start closed with "稍后再说" records the flag too.
// With the system file dialog chosen in the settings, the program as built finds its dialog helper
// and the welcome's folder discovery takes the folder Qt's dialog gives.
#include "integration/integration_manifest.h"
#include "murvale/core/settings.h"
#include "murvale/platform/test_support.h"
#include "shell_fakes.h"
#include "support/program.h"
#include "support/x11_session.h"
#include "support/xdotool.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

namespace murvale::app {
namespace {

namespace fs = std::filesystem;
using platform::testing::run_program;
using platform::testing::slurp;

const char* const kTitle = "^Murvale · Windows 集成与应用发现$";

using platform::testing::wait_for;

// The Icon= value of a desktop entry's text; empty when it has none.
std::string icon_of(const std::string& entry) {
    const auto at = entry.find("\nIcon=");
    if (at == std::string::npos) return {};
    const auto from = at + 6;
    return entry.substr(from, entry.find('\n', from) - from);
}

TEST(IntegrationX11Test, ScreenshotsOfTheWelcomeTheEntryStatesAndTheMinimumSizeInBothSchemes) {
    testing::X11Session session;
    if (auto why = session.start()) GTEST_SKIP() << *why;
    platform::testing::TempDir dir;
    const fs::path out = fs::path(MURVALE_BINARY_DIR) / "artifacts" / "integration-window";
    fs::remove_all(out);
    const auto [started, code, printed] =
        testing::run_probe(session, dir.path(), "murvale_integration_window_probe", {"--screenshots", out.string()});
    ASSERT_TRUE(started);
    ASSERT_EQ(code, 0) << printed;
    std::printf("%s", printed.c_str());
    for (const char* scene : {"welcome-checking", "normal-states", "normal-absent", "minimum-scrolled"}) {
        QImage light(QString::fromStdString((out / ("integration-" + std::string(scene) + "-light.png")).string()));
        QImage dark(QString::fromStdString((out / ("integration-" + std::string(scene) + "-dark.png")).string()));
        ASSERT_FALSE(light.isNull()) << scene;
        ASSERT_FALSE(dark.isNull()) << scene;
        EXPECT_EQ(light.size(), dark.size()) << scene;
        EXPECT_NE(light, dark) << scene;
        // The window background near the bottom-left corner, in each scheme.
        EXPECT_GT(light.pixelColor(6, light.height() - 6).lightness(), dark.pixelColor(6, dark.height() - 6).lightness())
            << scene;
        EXPECT_EQ(light.size(), std::string(scene) == "minimum-scrolled" ? QSize(540, 480) : QSize(680, 740)) << scene;
    }
}

class IntegrationProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = session_.start()) GTEST_SKIP() << *why;
        for (const fs::path& p : {runtime(), config(), share()}) testing::private_folder(p);
    }
    fs::path runtime() const { return dir_.path() / "runtime"; }
    fs::path config() const { return dir_.path() / "config"; }
    fs::path share() const { return dir_.path() / "share"; }
    fs::path data(const char* name) const { return dir_.path() / name; }
    fs::path report() const { return dir_.path() / "integration-report.txt"; }
    std::map<std::string, std::string> env() const {
        return session_.env(runtime(), {{"XDG_CONFIG_HOME", config().string()},
                                        {"XDG_DATA_HOME", share().string()},
                                        {"LOCALAPPDATA", (dir_.path() / "local").string()}});
    }
    // The program as the build made it, started in `cwd` (the test's own folder when empty).
    std::optional<testing::RunningProgram> start(const fs::path& data_dir, const std::string& log, const fs::path& cwd = {},
                                                 std::optional<std::map<std::string, std::string>> with_env = {}) {
        fs::remove(report());
        return testing::RunningProgram::start({data_dir, runtime(),
                                               {"--test-no-tray", "--no-hotkey", "--test-integration-report", report().string()},
                                               with_env ? *with_env : env(), log, cwd});
    }
    std::string state() const { return slurp(report().string()); }
    // Waits for the welcome and its check. The window reports idle once before its check starts;
    // the manifest the welcome writes shows that the check has run.
    void wait_for_checked_welcome(const fs::path& d, const std::string& log) {
        ASSERT_TRUE(xdo_.wait_for_windows(kTitle, 1)) << slurp(log);
        ASSERT_TRUE(wait_for([&] { return manifest(d).find("\"onboarding_complete\": false") != std::string::npos; }))
            << manifest(d) << slurp(log);
        ASSERT_TRUE(wait_for([&] { return idle(); })) << state() << slurp(log);
    }
    // Idle means the check (or the apply) has reported; only then do the buttons take keys.
    bool idle() const { return state().find("busy=0") != std::string::npos; }
    void keys(const std::vector<std::string>& names) {
        ASSERT_EQ(xdo_.focus(kTitle), 0);
        for (const auto& k : names) ASSERT_EQ(xdo_.key(k), 0) << k;
    }
    static std::string manifest(const fs::path& data_dir) { return slurp((data_dir / "windows-integration.json").string()); }
    // Settings that choose the system file dialog, in a new data folder `d`; with settings the
    // folder is not new, so a manifest still waiting for the welcome opens it.
    static void choose_system_dialog(const fs::path& d) {
        fs::create_directories(d);
        AppSettings settings = default_app_settings();
        settings.file_picker = FilePickerMode::system;
        auto text = serialize_settings_text(settings);
        ASSERT_TRUE(text);
        std::ofstream(d / std::string(kSettingsFileName)) << *text;
        ASSERT_TRUE(integration::ensure_integration_owner(d));
    }
    // The tray's quit (desktop event 0x8006) ends the program cleanly.
    void quit(testing::RunningProgram& app, const std::string& log) {
        ASSERT_TRUE(app.post(testing::kTrayQuit));
        EXPECT_EQ(app.wait(20000), 0) << slurp(log);
    }

    platform::testing::TempDir dir_;
    testing::X11Session session_;
    testing::Xdotool xdo_{session_, dir_.path()};
};

TEST_F(IntegrationProgramTest, TheWelcomeAppliesTheThreeEntriesByKeyboardAndIsNotOfferedAgain) {
    const fs::path d = data("D");
    const std::string log = (dir_.path() / "first.log").string();
    auto app = start(d, log);
    ASSERT_TRUE(app);
    ASSERT_NO_FATAL_FAILURE(wait_for_checked_welcome(d, log));
    EXPECT_NE(state().find("welcome=1"), std::string::npos) << state();

    // Tab onto each switch and turn it on; six stops on from the last is apply.
    keys({"Tab", "space", "Tab", "space", "Tab", "space", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Return"});
    const fs::path entries[] = {config() / "autostart" / "murvale.desktop", share() / "applications" / "murvale.desktop",
                                share() / "applications" / "murvale-sendto.desktop"};
    ASSERT_TRUE(wait_for([&] { return state().find("welcome=0 busy=0") != std::string::npos; })) << state() << slurp(log);
    for (const fs::path& e : entries) {
        ASSERT_TRUE(fs::exists(e)) << e;
        EXPECT_EQ(run_program({"desktop-file-validate", e.string()}, {}), 0) << slurp(e.string());
        // Run from the build tree, the entries name the icon file beside the program.
        const std::string icon = icon_of(slurp(e.string()));
        EXPECT_TRUE(fs::path(icon).is_absolute()) << slurp(e.string());
        EXPECT_FALSE(QImage(QString::fromStdString(icon)).isNull()) << icon;
    }
    EXPECT_NE(manifest(d).find("\"onboarding_complete\": true"), std::string::npos) << manifest(d);
    quit(*app, log);

    // The next start opens no welcome: the launcher comes, the integration window never does.
    const std::string second = (dir_.path() / "second.log").string();
    auto again = start(d, second);
    ASSERT_TRUE(again);
    ASSERT_TRUE(xdo_.wait_for_windows("^Murvale$", 1)) << slurp(second);
    // Well past the 80 ms after which a welcome would have opened.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(xdo_.visible_count(kTitle), 0);
    EXPECT_FALSE(fs::exists(report()));
    quit(*again, second);
}

// A data folder typed relative to the working folder: the entries name it absolute, so the
// desktop starts the program on this folder wherever it looks the program up.
TEST_F(IntegrationProgramTest, ARelativeDataFolderIsWrittenIntoTheEntriesAbsolute) {
    const fs::path cwd = dir_.path() / "relcwd";
    fs::create_directories(cwd);
    const fs::path d = cwd / "reldata";
    const std::string log = (dir_.path() / "relative.log").string();
    auto app = start("reldata", log, cwd);
    ASSERT_TRUE(app);
    ASSERT_NO_FATAL_FAILURE(wait_for_checked_welcome(d, log));
    keys({"Tab", "space", "Tab", "space", "Tab", "space", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Return"});
    ASSERT_TRUE(wait_for([&] { return state().find("welcome=0 busy=0") != std::string::npos; })) << state() << slurp(log);
    const fs::path entries[] = {config() / "autostart" / "murvale.desktop", share() / "applications" / "murvale.desktop",
                                share() / "applications" / "murvale-sendto.desktop"};
    for (const fs::path& e : entries) {
        const std::string text = slurp(e.string());
        EXPECT_NE(text.find("--data-dir " + d.string() + " "), std::string::npos) << e << "\n" << text;
    }
    EXPECT_EQ(app->stop(), 0) << slurp(log);
    // Nothing was made beside the program or anywhere but the folder typed.
    EXPECT_FALSE(fs::exists(fs::path(testing::built_program("murvale")).parent_path() / "reldata"));
    EXPECT_FALSE(fs::exists(dir_.path() / "reldata"));
}

// Without SystemRoot, "添加系统常用命令" finds the Linux counterparts on PATH and opens their review
// instead of answering that there is no Windows system folder.
TEST_F(IntegrationProgramTest, SystemCommandsOpenTheirReviewFromTheLinuxCounterparts) {
    const fs::path bin = dir_.path() / "bin";
    fs::create_directories(bin);
    platform::testing::write_script(bin / "xcalc", "exit 0\n");
    platform::testing::write_script(bin / "xterm", "exit 0\n");
    const fs::path d = data("S");
    const std::string log = (dir_.path() / "system.log").string();
    std::map<std::string, std::string> e = env();
    e["PATH"] = bin.string() + ":/usr/bin:/bin";
    auto app = start(d, log, {}, e);
    ASSERT_TRUE(app);
    ASSERT_NO_FATAL_FAILURE(wait_for_checked_welcome(d, log));
    // Three switches and three buttons on is "添加系统常用命令…".
    keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space"});
    EXPECT_TRUE(xdo_.wait_for_windows("^Murvale · 添加系统常用命令$", 1)) << state() << slurp(log);
    EXPECT_EQ(state().find("无法确定 Windows 系统目录"), std::string::npos) << state();
    app->terminate();
}

// The welcome is offered whenever the manifest does not exist: a folder that a hidden start
// filled with a library, and that holds settings, still gets it.
TEST_F(IntegrationProgramTest, AFolderWithALibraryAndSettingsButNoManifestGetsTheWelcome) {
    const fs::path d = data("W");
    const std::string hidden_log = (dir_.path() / "hidden.log").string();
    auto hidden = testing::RunningProgram::start({d, runtime(), {"--test-no-tray", "--no-hotkey", "--hidden"}, env(), hidden_log});
    ASSERT_TRUE(hidden);
    ASSERT_TRUE(hidden->wait_until_up(20000)) << slurp(hidden_log);
    quit(*hidden, hidden_log);
    ASSERT_TRUE(fs::exists(d / "murvale.db"));
    auto settings = serialize_settings_text(default_app_settings());
    ASSERT_TRUE(settings.ok());
    std::ofstream(d / "settings.json") << *settings;
    ASSERT_FALSE(fs::exists(d / "windows-integration.json"));

    const std::string log = (dir_.path() / "welcome.log").string();
    auto app = start(d, log);
    ASSERT_TRUE(app);
    ASSERT_NO_FATAL_FAILURE(wait_for_checked_welcome(d, log));
    EXPECT_NE(state().find("welcome=1"), std::string::npos) << state();
    quit(*app, log);
}

TEST_F(IntegrationProgramTest, ClosingTheWelcomeWithLaterRecordsTheFlag) {
    const fs::path d = data("E");
    const std::string log = (dir_.path() / "later.log").string();
    auto app = start(d, log);
    ASSERT_TRUE(app);
    ASSERT_NO_FATAL_FAILURE(wait_for_checked_welcome(d, log));
    // Three switches and four buttons on is "稍后再说".
    keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space"});
    ASSERT_TRUE(xdo_.wait_for_windows(kTitle, 0)) << state() << slurp(log);
    EXPECT_NE(manifest(d).find("\"onboarding_complete\": true"), std::string::npos) << manifest(d);
    // Nothing was applied.
    EXPECT_FALSE(fs::exists(config() / "autostart" / "murvale.desktop"));
    EXPECT_FALSE(fs::exists(share() / "applications" / "murvale.desktop"));
    quit(*app, log);
}

TEST_F(IntegrationProgramTest, TheBuiltProgramFindsItsDialogHelperAndQtsDialogChoosesTheFolderToDiscoverIn) {
    const fs::path d = data("F");
    ASSERT_NO_FATAL_FAILURE(choose_system_dialog(d));
    // Qt's folder dialog opens in the working folder; Return takes it.
    const fs::path folder = dir_.path() / "discover-here";
    fs::create_directories(folder);
    const std::string log = (dir_.path() / "system-dialog.log").string();
    auto app = start(d, log, folder);
    ASSERT_TRUE(app);
    ASSERT_TRUE(xdo_.wait_for_windows(kTitle, 1)) << slurp(log);
    // The manifest was there before: the check's own note shows that it has run.
    ASSERT_TRUE(wait_for([&] { return state().find("busy=0 status=所有集成都默认关闭") != std::string::npos; }))
        << state() << slurp(log);
    // Past the three switches and "发现应用" is "从文件夹发掘".
    keys({"Tab", "Tab", "Tab", "Tab", "Tab", "space"});
    ASSERT_TRUE(wait_for([&] { return state().find("status=请选择要扫描程序的本地文件夹…") != std::string::npos; }))
        << state() << slurp(log);
    // The key goes through the keyboard once the dialog has it: a key that closes the dialog would
    // otherwise make xdotool's key release fail on the window it just destroyed.
    ASSERT_EQ(xdo_.run({"search", "--sync", "--onlyvisible", "--name", "^选择要发掘程序的文件夹$", "windowfocus", "--sync"}, 30000),
              0)
        << state() << slurp(log);
    ASSERT_EQ(xdo_.run({"sleep", "0.3", "key", "--clearmodifiers", "Return"}), 0);
    ASSERT_TRUE(wait_for([&] {
        return state().find("status=在「" + folder.string() + "」（最多 3 层）中没有发现可添加的程序") != std::string::npos;
    })) << state() << slurp(log);
    quit(*app, log);
}

// The program ending while the system folder dialog is open, politely (SIGTERM, SIGHUP: the
// terminal closed) or not (SIGKILL): the dialog helper and its dialog end with it, and the next
// start is a normal one.
TEST_F(IntegrationProgramTest, TheProgramsEndWhileTheSystemDialogIsOpenEndsItsHelperToo) {
    struct Case {
        const char* name;
        int sig;
        int code;  // the program's exit code as wait() gives it
    };
    const std::vector<Case> cases = {{"SIGTERM", SIGTERM, 0}, {"SIGHUP", SIGHUP, 0}, {"SIGKILL", SIGKILL, -1}};
    const fs::path d = data("G");
    ASSERT_NO_FATAL_FAILURE(choose_system_dialog(d));
    const char* const dialog = "^选择要发掘程序的文件夹$";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = (dir_.path() / ("dialog-" + std::string(c.name) + ".log")).string();
        auto app = start(d, log);
        ASSERT_TRUE(app);
        ASSERT_TRUE(xdo_.wait_for_windows(kTitle, 1)) << slurp(log);
        ASSERT_TRUE(wait_for([&] { return state().find("busy=0 status=所有集成都默认关闭") != std::string::npos; }))
            << state() << slurp(log);
        keys({"Tab", "Tab", "Tab", "Tab", "Tab", "space"});
        ASSERT_TRUE(xdo_.wait_for_windows(dialog, 1)) << state() << slurp(log);
        const std::vector<int> helpers = testing::child_processes(app->pid());
        ASSERT_FALSE(helpers.empty());

        ASSERT_TRUE(app->signal(c.sig));
        EXPECT_EQ(app->wait(20000), c.code) << slurp(log);
        for (const int helper : helpers) EXPECT_TRUE(wait_for([&] { return !testing::process_alive(helper); })) << helper;
        EXPECT_TRUE(xdo_.wait_for_windows(dialog, 0));
        for (const int helper : helpers)
            if (testing::process_alive(helper)) ::kill(helper, SIGKILL);  // nothing outlives the test
    }

    const std::string second = (dir_.path() / "dialog-signal-again.log").string();
    auto again = start(d, second);
    ASSERT_TRUE(again);
    ASSERT_TRUE(again->wait_until_up()) << slurp(second);
    quit(*again, second);
}

}  // namespace
}  // namespace murvale::app
