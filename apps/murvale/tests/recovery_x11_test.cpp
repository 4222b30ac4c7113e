// The startup recovery window on a private Xvfb: the real program on a damaged murvale.db, driven
// by the keyboard alone through xdotool (type the backup's path, check, tick, restore: the launcher
// follows and the damaged bytes stay in recovery/incident-<n>; or keep the current state: the
// program ends with 0 and touches nothing), and the window's screenshots in both schemes. With the
// default built-in picker, "选择备份文件" opens the program's own file browser, whose choice lands in
// the path field and is checked.
#include "support/item_tree.h"
#include "support/program.h"
#include "support/x11_session.h"
#include "support/xdotool.h"
#include "murvale/core/command_rules.h"
#include "murvale/platform/test_support.h"
#include "murvale/store/backup.h"
#include "murvale/store/library.h"
#include "murvale/store/store.h"
#include "picker/picker_window.h"
#include "recovery/recovery_window.h"
#include "shell_fakes.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace murvale::app {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) { return platform::testing::slurp(p); }

void write_bytes(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

using platform::testing::wait_for;

// A closed library with `count` commands, made by the store itself.
void make_library(const fs::path& path, int count) {
    auto conn = store::open_store(path);
    ASSERT_TRUE(conn.ok()) << conn.message();
    for (int i = 0; i < count; ++i) {
        auto saved = store::save_command(*conn, new_command("bk" + std::to_string(i), "备份命令 " + std::to_string(i),
                                                            "C:\\Apps\\bk" + std::to_string(i) + ".exe"));
        ASSERT_TRUE(saved.ok()) << saved.message();
    }
}

constexpr const char* kRecoveryTitle = "启动恢复";

class RecoveryX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = session_.start()) GTEST_SKIP() << *why;
        app::testing::private_folder(runtime());
    }
    fs::path runtime() const { return dir_ / "runtime"; }
    std::map<std::string, std::string> env() const {
        return session_.env(runtime(), {{"LOCALAPPDATA", (dir_ / "local").string()},
                                        {"MURVALE_TEST_RECOVERY_TRACE", trace().string()},
                                        {picker::kPickerTreeFileVariable, picker_tree_.file().string()},
                                        {kRecoveryTreeFileVariable, recovery_tree_.file().string()}});
    }
    fs::path trace() const { return dir_ / "trace.txt"; }
    bool traced(const std::string& status) const {
        return slurp(trace()).find(status + "\n") != std::string::npos;
    }
    bool visible(const std::string& name) const { return xdo_.visible_count(name) > 0; }
    bool recovery_visible() const { return visible(kRecoveryTitle); }
    // The recovery window holds the X input focus: keys sent now reach it.
    bool recovery_focused() const {
        return xdo_.output({"getwindowfocus", "getwindowname"}) == "Murvale · 启动恢复\n";
    }
    void keys(const std::vector<std::string>& names) { ASSERT_EQ(xdo_.keys_to(kRecoveryTitle, names), 0); }
    void type(const std::string& text) { ASSERT_EQ(xdo_.type(text), 0); }
    app::testing::RunningProgram start(const fs::path& data) {
        auto program = app::testing::RunningProgram::start(
            {data, runtime(), {"--no-hotkey", "--test-no-tray"}, env(), (dir_ / "murvale.log").string()});
        EXPECT_TRUE(program);
        return std::move(*program);
    }
    std::string log() const { return slurp(dir_ / "murvale.log"); }
    // A click in the middle of the element `id` of the window titled `title`, by its item tree.
    void click(const std::string& title, const app::testing::ItemTreeDump& tree, const std::string& id) {
        ASSERT_TRUE(wait_for([&] { return tree.shown(id); })) << id << "\n" << tree.text();
        ASSERT_EQ(xdo_.click_middle(title, tree.entry(id)), 0) << id;
    }

    testing::TempDir dir_;
    app::testing::ItemTreeDump picker_tree_{dir_ / "picker-tree.json"};
    app::testing::ItemTreeDump recovery_tree_{dir_ / "recovery-tree.json"};
    app::testing::X11Session session_;
    app::testing::Xdotool xdo_{session_, dir_.path()};
};

const std::string kDamaged = [] {
    std::string s(8192, '\0');
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 131 + 7) % 251);
    return s;
}();

TEST_F(RecoveryX11Test, TypingACheckedBackupRestoresItAndTheLauncherFollows) {
    const fs::path data = dir_ / "D";
    write_bytes(data / "murvale.db", kDamaged);
    const fs::path backup = dir_ / "backups" / "good.db";
    fs::create_directories(backup.parent_path());
    make_library(backup, 3);

    auto app = start(data);
    ASSERT_TRUE(wait_for([&] { return recovery_visible(); })) << log();
    ASSERT_TRUE(wait_for([&] { return traced("请选择备份并检查，或保留现状退出；检查不会修改命令库。"); }));
    ASSERT_TRUE(wait_for([&] { return recovery_focused(); })) << log();
    // The backup path input has the keyboard from the start.
    ASSERT_NO_FATAL_FAILURE(type(backup.string()));
    // Tab to the check button (past the pick button), Return: the check runs on a private copy.
    keys({"Tab", "Tab", "Return"});
    ASSERT_TRUE(wait_for([&] { return traced("请核对摘要并勾选确认；恢复前会完整保留原命令库及附属文件。"); }))
        << slurp(trace());
    EXPECT_EQ(slurp(data / "murvale.db"), kDamaged);  // a check changes nothing
    // Tab to the check box and tick it, then past the keep button to the restore button.
    keys({"Tab", "space", "Tab", "Tab", "Return"});
    ASSERT_TRUE(wait_for([&] { return visible("^Murvale$"); })) << slurp(trace()) << log();
    EXPECT_FALSE(recovery_visible());
    EXPECT_NE(slurp(trace()).find("恢复完成：3 条命令；原现场保留在 "), std::string::npos);

    EXPECT_EQ(app.stop(), 0) << log();
    auto commands = store::read_backup_database(data / "murvale.db", 50000);
    ASSERT_TRUE(commands.ok()) << commands.message();
    EXPECT_EQ(commands->size(), 3u);
    // The damaged library is kept, byte for byte, in a numbered incident folder.
    bool kept = false;
    for (const auto& entry : fs::directory_iterator(data / "recovery")) {
        ASSERT_EQ(entry.path().filename().string().rfind("incident-", 0), 0u) << entry.path();
        for (const auto& file : fs::directory_iterator(entry.path()))
            if (file.is_regular_file() && slurp(file.path()) == kDamaged) kept = true;
    }
    EXPECT_TRUE(kept);
}

TEST_F(RecoveryX11Test, KeepingTheCurrentStateEndsWithZeroAndTouchesNothing) {
    const fs::path data = dir_ / "D2";
    write_bytes(data / "murvale.db", kDamaged);
    auto app = start(data);
    ASSERT_TRUE(wait_for([&] { return recovery_visible(); })) << log();
    ASSERT_TRUE(wait_for([&] { return traced("请选择备份并检查，或保留现状退出；检查不会修改命令库。"); }));
    ASSERT_TRUE(wait_for([&] { return recovery_focused(); })) << log();
    // With no path named only the pick and keep buttons take focus after the path input.
    keys({"Tab", "Tab", "Return"});
    EXPECT_EQ(app.wait(20000), 0) << log();
    EXPECT_TRUE(log().empty()) << log();
    EXPECT_EQ(slurp(data / "murvale.db"), kDamaged);
    EXPECT_FALSE(fs::exists(data / "recovery"));
}

TEST_F(RecoveryX11Test, ScreenshotsOfTheFirstStateAPassedCheckAndARunningRestoreInBothSchemes) {
    const fs::path out = fs::path(MURVALE_BINARY_DIR) / "artifacts" / "recovery-window";
    const auto [started, code, printed] =
        app::testing::run_probe(session_, runtime(), "murvale_recovery_window_probe", {"--screenshots", out.string()}, 60000);
    ASSERT_TRUE(started);
    ASSERT_EQ(code, 0) << printed;
    for (const char* state : {"first", "checked", "restoring"}) {
        for (bool dark : {false, true}) {
            SCOPED_TRACE(std::string(state) + (dark ? " dark" : " light"));
            const QImage image(QString::fromStdString((out / (std::string("recovery-") + state + (dark ? "-dark.png" : "-light.png"))).string()));
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.width(), 760);
            EXPECT_EQ(image.height(), 720);
            // The window background in the corner inside the padding.
            EXPECT_EQ(QColor(image.pixel(6, 6)), QColor(QString::fromLatin1(dark ? "#15171c" : "#f6f7f9")));
        }
    }
}

TEST_F(RecoveryX11Test, TheBuiltInBrowserPicksABackupThatLandsInThePathFieldAndIsChecked) {
    const fs::path data = dir_ / "D3";
    write_bytes(data / "murvale.db", kDamaged);
    const fs::path backup = data / "backups" / "good.db";
    make_library(backup, 2);

    auto app = start(data);
    ASSERT_TRUE(wait_for([&] { return recovery_visible(); })) << log();
    ASSERT_TRUE(wait_for([&] { return traced("请选择备份并检查，或保留现状退出；检查不会修改命令库。"); }));
    ASSERT_TRUE(wait_for([&] { return recovery_focused(); })) << log();
    // A name that is not there: the browser opens on its folder, the backups.
    ASSERT_NO_FATAL_FAILURE(type((backup.parent_path() / "x").string()));
    ASSERT_NO_FATAL_FAILURE(click(kRecoveryTitle, recovery_tree_, "recovery.pick"));
    const std::string browser = "Murvale · 本地文件浏览";
    ASSERT_TRUE(wait_for([&] { return visible(browser); })) << slurp(trace()) << log();
    ASSERT_TRUE(wait_for([&] { return picker_tree_.label("picker.row.0").find("good.db") != std::string::npos; }))
        << picker_tree_.text();
    ASSERT_NO_FATAL_FAILURE(click(browser, picker_tree_, "picker.row.0"));
    ASSERT_TRUE(wait_for([&] { return picker_tree_.entry("picker.path").value("value", "") == backup.string(); }))
        << picker_tree_.text();
    ASSERT_NO_FATAL_FAILURE(click(browser, picker_tree_, "picker.ok"));
    ASSERT_TRUE(wait_for([&] { return traced("请先检查新备份，再确认恢复。"); })) << slurp(trace()) << log();
    EXPECT_FALSE(visible(browser));
    ASSERT_TRUE(wait_for([&] { return recovery_tree_.entry("recovery.source").value("value", "") == backup.string(); }))
        << recovery_tree_.text();
    // The chosen backup is checked.
    ASSERT_NO_FATAL_FAILURE(click(kRecoveryTitle, recovery_tree_, "recovery.preview"));
    ASSERT_TRUE(wait_for([&] { return traced("请核对摘要并勾选确认；恢复前会完整保留原命令库及附属文件。"); }))
        << slurp(trace()) << log();
    EXPECT_EQ(slurp(data / "murvale.db"), kDamaged);

    EXPECT_EQ(app.stop(), 0) << log();
}

// A termination signal while the built-in browser is open ends the program with both windows; the
// next start is a normal one that finds the damage again.
TEST_F(RecoveryX11Test, ATerminationSignalWhileTheBrowserIsOpenEndsTheProgram) {
    const fs::path data = dir_ / "D4";
    write_bytes(data / "murvale.db", kDamaged);
    make_library(data / "backups" / "good.db", 1);

    auto app = start(data);
    ASSERT_TRUE(wait_for([&] { return recovery_visible(); })) << log();
    ASSERT_TRUE(wait_for([&] { return traced("请选择备份并检查，或保留现状退出；检查不会修改命令库。"); }));
    ASSERT_TRUE(wait_for([&] { return recovery_focused(); })) << log();
    ASSERT_NO_FATAL_FAILURE(click(kRecoveryTitle, recovery_tree_, "recovery.pick"));
    const std::string browser = "Murvale · 本地文件浏览";
    ASSERT_TRUE(wait_for([&] { return visible(browser); })) << slurp(trace()) << log();

    EXPECT_EQ(app.stop(), 0) << log();
    EXPECT_FALSE(visible(browser));
    EXPECT_FALSE(recovery_visible());
    EXPECT_EQ(slurp(data / "murvale.db"), kDamaged);

    auto again = start(data);
    ASSERT_TRUE(wait_for([&] { return recovery_visible(); })) << log();
    EXPECT_EQ(again.stop(), 0) << log();
}

}  // namespace
}  // namespace murvale::app
