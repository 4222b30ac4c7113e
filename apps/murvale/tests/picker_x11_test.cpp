// System-mode picks on a private Xvfb without a portal: the probe asks the real helper, which
// shows Qt's file dialog; xdotool answers it as a user would.

#include "murvale/platform/test_support.h"
#include "picker/pick_report.h"
#include "support/item_tree.h"
#include "support/x11_session.h"
#include "support/xdotool.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

namespace murvale::app {
namespace {

namespace fs = std::filesystem;
using platform::testing::ChildProcess;

class PickerX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = session_.start()) GTEST_SKIP() << *why;
        testing::private_folder(dir_ / "runtime");
    }
    std::map<std::string, std::string> env() const { return session_.env(dir_ / "runtime"); }
    // Starts a system-mode pick and waits until the probe asks for it.
    std::optional<ChildProcess> pick(std::vector<std::string> args, std::map<std::string, std::string> extra_env = {}) {
        std::vector<std::string> argv = {MURVALE_PICK_PROBE, "--mode", "system", "--helper", MURVALE_DIALOG_HELPER,
                                         "--report", report().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::map<std::string, std::string> e = env();
        for (auto& [name, value] : extra_env) e[name] = value;
        std::string ready;
        auto probe = ChildProcess::start(argv, e, &ready);
        EXPECT_EQ(ready.rfind("ready", 0), 0u) << ready;
        return probe;
    }
    // Focuses the dialog once it is mapped and presses `key` in it, again seconds apart until
    // `done` (a key that comes before the dialog has taken the keyboard is lost). The key goes
    // through the keyboard (XTEST) rather than to the found window: a key that closes the dialog
    // would otherwise make xdotool's key release fail on the window it just destroyed.
    bool press_in_dialog(const std::string& title, const std::string& key, const std::function<bool()>& done) {
        if (xdo_.run({"search", "--sync", "--onlyvisible", "--name", title, "windowfocus", "--sync"}, 20000) != 0)
            return false;
        return testing::act_until([&] { xdo_.key(key); }, done);
    }
    bool reported() const { return fs::exists(report()); }
    std::string outcome() const { return testing::pick_outcome(report()); }
    fs::path report() const { return dir_ / "outcome.txt"; }

    platform::testing::TempDir dir_;
    testing::X11Session session_;
    testing::Xdotool xdo_{session_, dir_.path()};
};

TEST_F(PickerX11, EscapeCancelsTheOpenDialog) {
    auto probe = pick({"--kind", "open", "--dialog-title", "选择命令目标"});
    ASSERT_TRUE(probe);
    EXPECT_TRUE(press_in_dialog("选择命令目标", "Escape", [&] { return reported(); }));
    EXPECT_EQ(outcome(), "cancelled");
    EXPECT_EQ(probe->wait(20000), 0);
}

TEST_F(PickerX11, FolderPickTakesAChineseNamedFolder) {
    const fs::path folder = dir_ / "程序目录";
    fs::create_directory(folder);
    auto probe = pick({"--kind", "folder", "--cwd", folder.string()});
    ASSERT_TRUE(probe);
    EXPECT_TRUE(press_in_dialog("选择要发掘程序的文件夹", "Return", [&] { return reported(); }));
    EXPECT_EQ(outcome(), "chosen\t" + folder.string());
    EXPECT_EQ(probe->wait(20000), 0);
}

// Only the file name is sent; the dialog opens in the user's documents folder (the one the
// user's folder settings name, else ~/Documents), else the temporary folder, never in the
// folder the program was started from.
TEST_F(PickerX11, SavePickOffersTheFileNameInTheDocumentsFolder) {
    const fs::path home = dir_ / "home";
    const fs::path named = home / "我的文档";
    struct Case {
        const char* why;
        std::string user_dirs;  // ~/.config/user-dirs.dirs, none when empty
        std::vector<fs::path> folders;
        fs::path expected;
    };
    const Case cases[] = {
        {"~/Documents", "", {home / "Documents"}, home / "Documents"},
        {"the folder the user's settings name", "XDG_DOCUMENTS_DIR=\"$HOME/我的文档\"\n", {named, home / "Documents"}, named},
        {"no documents folder", "", {}, dir_ / "tmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        fs::remove_all(home);
        fs::remove(report());
        fs::create_directories(home / ".config");
        fs::create_directories(dir_ / "tmp");
        for (const fs::path& f : c.folders) fs::create_directories(f);
        if (!c.user_dirs.empty()) std::ofstream(home / ".config" / "user-dirs.dirs") << c.user_dirs;
        auto probe = pick({"--kind", "save", "--dialog-title", "保存 Murvale 恢复密钥", "--filter", "文本文件|*.txt",
                           "--start", (dir_ / "elsewhere" / "Murvale 恢复密钥.txt").string(), "--cwd", dir_.path().string()},
                          {{"HOME", home.string()}, {"XDG_CONFIG_HOME", (home / ".config").string()},
                           {"TMPDIR", (dir_ / "tmp").string()}});
        ASSERT_TRUE(probe);
        EXPECT_TRUE(press_in_dialog("保存 Murvale 恢复密钥", "Return", [&] { return reported(); }));
        EXPECT_EQ(outcome(), "chosen\t" + (c.expected / "Murvale 恢复密钥.txt").string());
        EXPECT_EQ(probe->wait(20000), 0);
    }
}

// Qt's own texts in the helper's dialog are Chinese: its buttons and labels as the dialog holds them.
TEST_F(PickerX11, TheQtDialogShowsChineseButtonTexts) {
    std::ofstream(dir_ / "in") << R"({"filter":"所有文件\u0000*.*\u0000\u0000","title":"选择命令目标","version":1})";
    // The helper's dialog dumps its controls (class and text) when it opens.
    const testing::ItemTreeDump tree{dir_ / "dialog-tree.json"};
    std::map<std::string, std::string> e = env();
    e["MURVALE_DIALOG_HELPER_TREE_FILE"] = tree.file().string();
    auto helper = ChildProcess::start(
        {"/bin/sh", "-c", "exec \"$0\" < \"$1/in\" > \"$1/out\"", MURVALE_DIALOG_HELPER, dir_.path().string()}, e);
    ASSERT_TRUE(helper);
    ASSERT_TRUE(platform::testing::wait_for([&] { return fs::exists(tree.file()); }));
    std::vector<std::string> buttons, labels;
    const QJsonArray controls = QJsonDocument::fromJson(QByteArray::fromStdString(tree.text())).array();
    for (const QJsonValue& c : controls) {
        const QJsonObject o = c.toObject();
        const std::string text = o.value(QStringLiteral("text")).toString().toStdString();
        (o.value(QStringLiteral("class")).toString() == QStringLiteral("button") ? buttons : labels).push_back(text);
    }
    const auto has = [](const std::vector<std::string>& v, const std::string& t) {
        return std::find(v.begin(), v.end(), t) != v.end();
    };
    EXPECT_TRUE(has(buttons, "打开(&O)")) << tree.text();
    EXPECT_TRUE(has(buttons, "取消")) << tree.text();
    EXPECT_TRUE(has(labels, "查找范围：")) << tree.text();
    for (const char* english : {"&Open", "Cancel", "Open", "&Cancel"}) EXPECT_FALSE(has(buttons, english)) << english;
    EXPECT_TRUE(press_in_dialog("选择命令目标", "Escape",
                                [&] { return !platform::testing::slurp(dir_ / "out").empty(); }));
    EXPECT_EQ(helper->wait(20000), 0);
    EXPECT_EQ(platform::testing::slurp(dir_ / "out"), "{\"version\":1,\"result\":{\"Ok\":null}}\n");
}

// The file list speaks Chinese too (type names, dates), and the dialog's own settings (the
// folders visited) are kept nowhere: no QtProject.conf appears.
TEST_F(PickerX11, TheQtDialogListsInChineseAndWritesNoSettings) {
    const fs::path start = dir_ / "start";
    fs::create_directories(start / "子文件夹");
    std::ofstream(dir_ / "in") << R"({"filter":"","pick_folder":true,"title":"选择文件夹","version":1})";
    const testing::ItemTreeDump tree{dir_ / "dialog-tree.json"};
    const fs::path config = dir_ / "config";
    std::map<std::string, std::string> e = env();
    e["MURVALE_DIALOG_HELPER_TREE_FILE"] = tree.file().string();
    e["XDG_CONFIG_HOME"] = config.string();
    auto helper = ChildProcess::start({"/bin/sh", "-c", "cd \"$1/start\" && exec \"$0\" < \"$1/in\" > \"$1/out\"",
                                       MURVALE_DIALOG_HELPER, dir_.path().string()},
                                      e);
    ASSERT_TRUE(helper);
    // The row of the folder once the list has read it: name, size, type, date.
    QJsonArray row;
    ASSERT_TRUE(platform::testing::wait_for(
        [&] {
            for (const QJsonValue& c : QJsonDocument::fromJson(QByteArray::fromStdString(tree.text())).array()) {
                const QJsonArray cells = c.toObject().value(QStringLiteral("cells")).toArray();
                if (!cells.isEmpty() && cells.at(0).toString() == QStringLiteral("子文件夹")) row = cells;
            }
            return !row.isEmpty();
        },
        20000))
        << tree.text();
    ASSERT_EQ(row.size(), 4) << tree.text();
    EXPECT_EQ(row.at(2).toString().toStdString(), "文件夹") << tree.text();
    const std::string date = row.at(3).toString().toStdString();
    // Chinese dates lead with the year ("2026/12/28 01:23"), English ones with the month.
    EXPECT_EQ(date.rfind("20", 0), 0u) << date;
    EXPECT_EQ(date.find('M'), std::string::npos) << date;  // no AM or PM
    EXPECT_TRUE(press_in_dialog("选择文件夹", "Escape", [&] { return !platform::testing::slurp(dir_ / "out").empty(); }));
    EXPECT_EQ(helper->wait(20000), 0);
    EXPECT_FALSE(fs::exists(config / "QtProject.conf"));
    const char* home = std::getenv("HOME");
    ASSERT_TRUE(home);
    EXPECT_FALSE(fs::exists(fs::path(home) / ".config" / "QtProject.conf"));
}

// The save dialog opens in the documents folder; its list gives a small file's size in Chinese
// too ("194 字节", not "194 bytes"), whatever the system's locale.
TEST_F(PickerX11, TheSaveDialogGivesSizesInChinese) {
    const fs::path home = dir_ / "home";
    fs::create_directories(home / "Documents" / "子文件夹");
    std::ofstream(home / "Documents" / "small.txt") << std::string(194, 'x');
    std::ofstream(home / "Documents" / "larger.txt") << std::string(2000, 'x');
    std::ofstream(dir_ / "in")
        << R"({"filter":"文本\u0000*.txt\u0000\u0000","save_name":"导出.txt","title":"保存导出","version":1})";
    const testing::ItemTreeDump tree{dir_ / "dialog-tree.json"};
    std::map<std::string, std::string> e = env();
    e["MURVALE_DIALOG_HELPER_TREE_FILE"] = tree.file().string();
    e["HOME"] = home.string();
    e["XDG_CONFIG_HOME"] = (dir_ / "config").string();
    e["LANG"] = "C.UTF-8";
    e["LC_ALL"] = "C.UTF-8";
    auto helper = ChildProcess::start({"/bin/sh", "-c", "exec \"$0\" < \"$1/in\" > \"$1/out\"", MURVALE_DIALOG_HELPER,
                                       dir_.path().string()},
                                      e);
    ASSERT_TRUE(helper);
    std::map<std::string, std::string> sizes;
    ASSERT_TRUE(platform::testing::wait_for(
        [&] {
            for (const QJsonValue& c : QJsonDocument::fromJson(QByteArray::fromStdString(tree.text())).array()) {
                const QJsonArray cells = c.toObject().value(QStringLiteral("cells")).toArray();
                if (cells.size() == 4) sizes[cells.at(0).toString().toStdString()] = cells.at(1).toString().toStdString();
            }
            return sizes.count("small.txt") && sizes.count("larger.txt") && sizes.count("子文件夹");
        },
        20000))
        << tree.text();
    EXPECT_EQ(sizes["small.txt"], "194 字节") << tree.text();
    EXPECT_EQ(sizes["larger.txt"], "1.95 KiB") << tree.text();
    EXPECT_EQ(sizes["子文件夹"], "") << tree.text();
    EXPECT_TRUE(press_in_dialog("保存导出", "Escape", [&] { return !platform::testing::slurp(dir_ / "out").empty(); }));
    EXPECT_EQ(helper->wait(20000), 0);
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
