// System-mode picks on a private Xvfb without a portal: the probe asks the real helper, which
// shows Qt's file dialog; xdotool answers it as a user would.

#include "murvale/platform/test_support.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>

namespace murvale::app {
namespace {

namespace fs = std::filesystem;
using platform::testing::ChildProcess;
using platform::testing::PrivateDisplay;

class PickerX11 : public ::testing::Test {
protected:
    void SetUp() override {
        display_ = PrivateDisplay::start();
        if (!display_) GTEST_SKIP() << "Xvfb could not be started";
        fs::create_directory(dir_ / "runtime");
        ::chmod((dir_ / "runtime").c_str(), 0700);
    }
    std::map<std::string, std::string> env() const {
        std::map<std::string, std::string> e{{"DISPLAY", display_->name()},
                                             {"QT_QPA_PLATFORM", "xcb"},
                                             {"XDG_RUNTIME_DIR", (dir_ / "runtime").string()},
                                             {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}};
        if (const char* asan = std::getenv("ASAN_OPTIONS")) e["ASAN_OPTIONS"] = std::string(asan) + ":strict_string_checks=0";
        return e;
    }
    // Starts a system-mode pick and waits until the probe asks for it.
    std::optional<ChildProcess> pick(std::vector<std::string> args) {
        std::vector<std::string> argv = {MURVALE_PICK_PROBE, "--mode", "system", "--helper", MURVALE_DIALOG_HELPER,
                                         "--report", report().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string ready;
        auto probe = ChildProcess::start(argv, env(), &ready);
        EXPECT_EQ(ready.rfind("ready", 0), 0u) << ready;
        return probe;
    }
    // Focuses the dialog once it is mapped and presses `key` in it. The key goes through the
    // keyboard (XTEST) rather than to the found window: a key that closes the dialog would
    // otherwise make xdotool's key release fail on the window it just destroyed.
    int press_in_dialog(const std::string& title, const std::string& key) {
        const std::map<std::string, std::string> e{{"DISPLAY", display_->name()}};
        const int found = platform::testing::run_program(
            {"xdotool", "search", "--sync", "--onlyvisible", "--name", title, "windowfocus", "--sync"}, e, 20000);
        if (found != 0) return found;
        return platform::testing::run_program({"xdotool", "sleep", "0.3", "key", "--clearmodifiers", key}, e, 20000);
    }
    std::string outcome() {
        if (!platform::testing::wait_for_file(report())) return "no report";
        std::string line;
        std::getline(std::ifstream(report()), line);
        return line;
    }
    fs::path report() const { return dir_ / "outcome.txt"; }

    platform::testing::TempDir dir_;
    std::optional<PrivateDisplay> display_;
};

TEST_F(PickerX11, EscapeCancelsTheOpenDialog) {
    auto probe = pick({"--kind", "open", "--dialog-title", "选择命令目标"});
    ASSERT_TRUE(probe);
    EXPECT_EQ(press_in_dialog("选择命令目标", "Escape"), 0);
    EXPECT_EQ(outcome(), "cancelled");
    EXPECT_EQ(probe->wait(20000), 0);
}

TEST_F(PickerX11, FolderPickTakesAChineseNamedFolder) {
    const fs::path folder = dir_ / "程序目录";
    fs::create_directory(folder);
    auto probe = pick({"--kind", "folder", "--cwd", folder.string()});
    ASSERT_TRUE(probe);
    EXPECT_EQ(press_in_dialog("选择要发掘程序的文件夹", "Return"), 0);
    EXPECT_EQ(outcome(), "chosen\t" + folder.string());
    EXPECT_EQ(probe->wait(20000), 0);
}

TEST_F(PickerX11, SavePickOffersTheFileName) {
    auto probe = pick({"--kind", "save", "--dialog-title", "保存 Murvale 恢复密钥", "--filter", "文本文件|*.txt", "--start",
                       (dir_ / "elsewhere" / "Murvale 恢复密钥.txt").string(), "--cwd", dir_.path().string()});
    ASSERT_TRUE(probe);
    EXPECT_EQ(press_in_dialog("保存 Murvale 恢复密钥", "Return"), 0);
    // Only the file name is sent; the dialog starts in its own folder.
    EXPECT_EQ(outcome(), "chosen\t" + (dir_ / "Murvale 恢复密钥.txt").string());
    EXPECT_EQ(probe->wait(20000), 0);
}

// Qt's own texts in the helper's dialog are Chinese: its buttons and labels as the dialog holds them.
TEST_F(PickerX11, TheQtDialogShowsChineseButtonTexts) {
    std::ofstream(dir_ / "in") << R"({"filter":"所有文件\u0000*.*\u0000\u0000","title":"选择命令目标","version":1})";
    const fs::path tree = dir_ / "dialog-tree.json";
    std::map<std::string, std::string> e = env();
    e["MURVALE_DIALOG_HELPER_TREE_FILE"] = tree.string();
    auto helper = ChildProcess::start(
        {"/bin/sh", "-c", "exec \"$0\" < \"$1/in\" > \"$1/out\"", MURVALE_DIALOG_HELPER, dir_.path().string()}, e);
    ASSERT_TRUE(helper);
    ASSERT_TRUE(platform::testing::wait_for([&] { return fs::exists(tree); }));
    std::vector<std::string> buttons, labels;
    const QJsonArray controls = QJsonDocument::fromJson(QByteArray::fromStdString(platform::testing::slurp(tree))).array();
    for (const QJsonValue& c : controls) {
        const QJsonObject o = c.toObject();
        const std::string text = o.value(QStringLiteral("text")).toString().toStdString();
        (o.value(QStringLiteral("class")).toString() == QStringLiteral("button") ? buttons : labels).push_back(text);
    }
    const auto has = [](const std::vector<std::string>& v, const std::string& t) {
        return std::find(v.begin(), v.end(), t) != v.end();
    };
    EXPECT_TRUE(has(buttons, "打开(&O)")) << platform::testing::slurp(tree);
    EXPECT_TRUE(has(buttons, "取消")) << platform::testing::slurp(tree);
    EXPECT_TRUE(has(labels, "查找范围：")) << platform::testing::slurp(tree);
    for (const char* english : {"&Open", "Cancel", "Open", "&Cancel"}) EXPECT_FALSE(has(buttons, english)) << english;
    EXPECT_EQ(press_in_dialog("选择命令目标", "Escape"), 0);
    EXPECT_EQ(helper->wait(20000), 0);
    EXPECT_EQ(platform::testing::slurp(dir_ / "out"), "{\"version\":1,\"result\":{\"Ok\":null}}\n");
}

TEST_F(PickerX11, AnUnusedWindowIdIsNoOwner) {
    std::ofstream(dir_ / "in") << R"({"filter":"a\u0000*.*\u0000\u0000","owner_hwnd":67108863,"title":"t","version":1})";
    std::map<std::string, std::string> e = env();
    const int code = platform::testing::run_program(
        {"/bin/sh", "-c", "exec \"$0\" < \"$1/in\" > \"$1/out\" 2> \"$1/err\"", MURVALE_DIALOG_HELPER, dir_.path().string()}, e);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(platform::testing::slurp(dir_ / "out"),
              "{\"version\":1,\"result\":{\"Err\":\"Owner window is no longer available\"}}\n");
    EXPECT_EQ(platform::testing::slurp(dir_ / "err"), "");
}

}  // namespace
}  // namespace murvale::app
