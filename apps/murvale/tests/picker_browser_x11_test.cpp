// The built-in file browser on a private Xvfb: the pick probe opens the real window and xdotool
// works it from the keyboard as a user would (type a folder, go there, into a subfolder, the next
// page, a file, 选择); the frame's close button cancels; the window is 720 x 620 on the server.
#include "murvale/platform/test_support.h"
#include "picker/pick_report.h"
#include "support/x11_session.h"
#include "support/xdotool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace murvale::app {
namespace {

namespace fs = std::filesystem;
using platform::testing::ChildProcess;
using platform::testing::slurp;

constexpr const char* kTitle = "Murvale · 本地文件浏览";

using platform::testing::wait_for;

class PickerBrowserX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = session_.start()) GTEST_SKIP() << *why;
        testing::private_folder(dir_ / "runtime");
        // The tree: two folders and a file; the second folder holds 200 files (two pages). The
        // typed part stays ASCII: xdotool types it reliably.
        root_ = dir_ / "browse-fixture";
        fs::create_directories(root_ / "a-资料");
        fs::create_directories(root_ / "b-文件夹");
        std::ofstream(root_ / "说明.txt") << "x";
        for (int i = 0; i < 200; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "%03d.txt", i);
            std::ofstream(root_ / "b-文件夹" / (std::string("文件-") + name)) << i;
        }
    }
    std::optional<ChildProcess> pick(std::vector<std::string> args) {
        std::vector<std::string> argv = {MURVALE_PICK_PROBE, "--mode", "built_in", "--report", report().string(),
                                         "--trace", trace().string(), "--cwd", dir_.path().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        const std::string log = (dir_ / "probe.log").string();
        auto probe = ChildProcess::start(argv, session_.env(dir_ / "runtime"), nullptr, &log);
        EXPECT_TRUE(probe);
        return probe;
    }
    // The browser's X window id, once it is mapped; it takes the input focus.
    std::uint32_t browser_window() {
        if (!xdo_.wait_for_windows(kTitle)) return 0;
        const auto id = static_cast<std::uint32_t>(
            std::strtoul(xdo_.output({"search", "--onlyvisible", "--name", kTitle}).c_str(), nullptr, 10));
        if (id != 0) {
            EXPECT_EQ(xdo_.focus(kTitle), 0);
        }
        return id;
    }
    void keys(const std::vector<std::string>& names) { ASSERT_EQ(xdo_.keys_to(kTitle, names), 0); }
    // Waits until the browser's status line has shown `line`.
    bool status_seen(const std::string& line) {
        return wait_for([&] { return slurp(trace()).find(line + "\n") != std::string::npos; });
    }
    std::string outcome() const { return testing::pick_outcome(report()); }
    fs::path report() const { return dir_ / "outcome.txt"; }
    fs::path trace() const { return dir_ / "status.txt"; }
    std::string probe_log() const { return slurp(dir_ / "probe.log"); }

    platform::testing::TempDir dir_;
    testing::X11Session session_;
    testing::Xdotool xdo_{session_, dir_.path()};
    fs::path root_;
};

TEST_F(PickerBrowserX11, TheKeyboardAloneGoesToAFolderIntoASubfolderToPageTwoAndPicksAFile) {
    auto probe = pick({"--kind", "open", "--dialog-title", "选择命令目标"});
    ASSERT_TRUE(probe);
    ASSERT_NE(browser_window(), 0u) << probe_log();
    // The first listing (the program's folder) has arrived: the folder box is usable again.
    ASSERT_TRUE(wait_for([&] { return slurp(trace()).find("本地目录收录") != std::string::npos; })) << slurp(trace());
    // The folder box starts with the keyboard.
    keys({"ctrl+a"});
    ASSERT_EQ(xdo_.type(root_.string()), 0);
    // 转到: reading disables it, which takes its focus away; the listing gives it back.
    keys({"Tab"});
    ASSERT_TRUE(status_seen("focus picker.go")) << slurp(trace());
    keys({"Return"});
    ASSERT_TRUE(status_seen("本地目录收录 3 项；显示 1-3 项")) << slurp(trace());
    ASSERT_TRUE(status_seen("focus -")) << slurp(trace());
    // Into the list, down to b-文件夹 and open it.
    keys({"Tab", "Tab", "Tab", "Tab"});
    ASSERT_TRUE(status_seen("focus picker.row.0")) << slurp(trace());
    keys({"Down", "Return"});
    ASSERT_TRUE(status_seen("本地目录收录 200 项；显示 1-128 项")) << slurp(trace());
    // Back from the end of the chain: 取消, the path box, 下一页.
    keys({"shift+Tab", "shift+Tab", "shift+Tab"});
    ASSERT_TRUE(status_seen("focus picker.next")) << slurp(trace());
    keys({"Return"});
    ASSERT_TRUE(status_seen("本地目录收录 200 项；显示 129-200 项")) << slurp(trace());
    // 下一页 is disabled on the last page; back from the end: 取消, the path box, 上一页, the last row.
    keys({"shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab"});
    ASSERT_TRUE(status_seen("focus picker.row.71")) << slurp(trace());
    keys({"Return"});
    ASSERT_TRUE(status_seen("已选文件，请确认下方完整路径。")) << slurp(trace());
    // 上一页, the path box, 取消, 选择.
    keys({"Tab", "Tab", "Tab", "Tab"});
    ASSERT_TRUE(status_seen("focus picker.ok")) << slurp(trace());
    keys({"Return"});
    EXPECT_EQ(outcome(), "chosen\t" + (root_ / "b-文件夹" / "文件-199.txt").string()) << slurp(trace());
    EXPECT_EQ(probe->wait(20000), 0) << probe_log();
}

TEST_F(PickerBrowserX11, TheFrameCloseCancelsAndTheWindowIsFixedAt720By620) {
    auto probe = pick({"--kind", "folder"});
    ASSERT_TRUE(probe);
    const std::uint32_t id = browser_window();
    ASSERT_NE(id, 0u) << probe_log();
    const std::string info = (dir_ / "xwininfo.txt").string();
    auto child = ChildProcess::start({"xwininfo", "-id", std::to_string(id)}, {{"DISPLAY", session_.display()}}, nullptr, &info);
    ASSERT_TRUE(child);
    ASSERT_EQ(child->wait(10000), 0);
    const std::string text = slurp(info);
    EXPECT_NE(text.find("Width: 720\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Height: 620\n"), std::string::npos) << text;
    // One close, as the window manager sends it: the mapped window listens from the start.
    ASSERT_TRUE(testing::send_delete_window(session_.display(), id));
    ASSERT_TRUE(wait_for([&] { return fs::exists(report()); })) << slurp(trace());
    EXPECT_EQ(outcome(), "cancelled") << slurp(trace());
    EXPECT_EQ(probe->wait(20000), 0) << probe_log();
}

}  // namespace
}  // namespace murvale::app
