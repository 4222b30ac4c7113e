// The edit form in the real program on a private X server, driven with xdotool like a user: a new
// command typed, its alias mended with "立即替换" and saved with Ctrl+S from the target field; a
// focused delete button that a new draft disables; Enter in a field. The library is read back with
// sqlite3.
#include "murvale/platform/instance.h"
#include "murvale/platform/test_support.h"
#include "first_run_support.h"
#include "shell_fakes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <thread>

namespace murvale::app {
namespace {

namespace fs = std::filesystem;
using platform::testing::ChildProcess;
using platform::testing::PrivateDisplay;
using platform::testing::run_program;
using testing::TempDir;

using platform::testing::wait_for;

// Points in the manager window at its first size (1180 × 760, nothing restored), centres of what
// the user clicks: the alias field of a new draft; once the draft has changes the notice above
// the panes moves the form down, so "立即替换" and the target field are read in that state.
struct Point {
    int x, y;
};
constexpr Point kAlias{880, 226};
constexpr Point kApply{1114, 360};
constexpr Point kTarget{880, 454};

class EditFormX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(runtime());
        ::chmod(runtime().c_str(), 0700);
        display_ = PrivateDisplay::start();
        if (!display_) GTEST_SKIP() << "no X server";
    }
    fs::path runtime() const { return dir_ / "runtime"; }
    fs::path data() const { return dir_ / "D"; }
    std::map<std::string, std::string> env() const {
        std::map<std::string, std::string> e{{"XDG_RUNTIME_DIR", runtime().string()},
                                             {"LOCALAPPDATA", (dir_ / "local").string()},
                                             {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"},
                                             {"QT_QUICK_BACKEND", "software"},
                                             {"QT_QPA_PLATFORM", "xcb"},
                                             {"DISPLAY", display_->name()}};
        platform::testing::pass_sanitizer_options(e);
        return e;
    }
    int xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, {{"DISPLAY", display_->name()}});
    }
    std::string output_of(const std::vector<std::string>& argv, const std::map<std::string, std::string>& e = {}) {
        const std::string out = (dir_ / ("out-" + std::to_string(++runs_) + ".txt")).string();
        auto child = ChildProcess::start(argv, e, nullptr, &out);
        if (!child || child->wait(10000) != 0) return {};
        std::string text = platform::testing::slurp(out);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    std::string aliases_in_library() {
        return output_of({"sqlite3", "-readonly", (data() / "murvale.db").string(),
                          "SELECT alias || ':' || target FROM commands ORDER BY id"});
    }
    void start_manager() {
        testing::mark_welcome_seen(data());
        program_ = ChildProcess::start({std::string(MURVALE_BINARY_DIR) + "/apps/murvale/murvale", "--data-dir",
                                        data().string(), "--no-hotkey", "--test-no-tray"},
                                       env(), nullptr, &log_);
        ASSERT_TRUE(program_);
        ASSERT_TRUE(wait_for([&] {
            auto ep = platform::instance_endpoint_for(data(), runtime());
            return ep && platform::InstanceWindow::find(*ep).has_value();
        })) << platform::testing::slurp(log_);
        auto ep = platform::instance_endpoint_for(data(), runtime());
        ASSERT_TRUE(ep);
        ASSERT_TRUE(platform::InstanceWindow::find(*ep)->post_message(0x8003));  // the tray's "命令管理"
        ASSERT_TRUE(wait_for([&] {
            window_ = output_of({"xdotool", "search", "--onlyvisible", "--name", "命令管理"}, {{"DISPLAY", display_->name()}});
            return !window_.empty();
        })) << platform::testing::slurp(log_);
        window_ = window_.substr(0, window_.find('\n'));
        xdotool({"windowactivate", "--sync", window_});
    }
    void click(Point p) {
        ASSERT_EQ(xdotool({"mousemove", "--window", window_, std::to_string(p.x), std::to_string(p.y), "click", "1"}), 0);
        settle();
    }
    void keys(const std::vector<std::string>& names) {
        std::vector<std::string> args{"key", "--clearmodifiers", "--delay", "30"};
        args.insert(args.end(), names.begin(), names.end());
        ASSERT_EQ(xdotool(args), 0);
        settle();
    }
    void type(const std::string& text) {
        ASSERT_EQ(xdotool({"type", "--delay", "30", text}), 0);
        settle();
    }
    // A user's pace between gestures: the form lays out what the last one changed (the notice
    // that moves the panes, the hint) before the next click lands. Nothing is checked after it;
    // the library is awaited with a bound.
    void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(250)); }

    TempDir dir_;
    int runs_ = 0;
    std::optional<PrivateDisplay> display_;
    std::optional<ChildProcess> program_;
    std::string log_ = (dir_ / "program.log").string();
    std::string window_;
};

TEST_F(EditFormX11Test, ANewCommandIsTypedMendedAndSavedWithCtrlS) {
    ASSERT_NO_FATAL_FAILURE(start_manager());
    click(kAlias);
    keys({"ctrl+n"});
    click(kAlias);
    type("my app");
    click(kApply);  // "立即替换"
    click(kTarget);
    type("/usr/bin/true");
    keys({"Return"});  // Enter in a field saves nothing
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(aliases_in_library(), "") << platform::testing::slurp(log_);
    keys({"ctrl+s"});
    EXPECT_TRUE(wait_for([&] { return aliases_in_library() == "my-app:/usr/bin/true"; }))
        << aliases_in_library() << "\n" << platform::testing::slurp(log_);

    // The saved command is stored: Tab from the target reaches "删除命令" (file, category, enabled,
    // the two card toggles, add); Ctrl+N disables it, and Space then Enter must do nothing.
    click(kTarget);
    keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab"});
    keys({"ctrl+n"});
    keys({"space"});
    keys({"Return"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(aliases_in_library(), "my-app:/usr/bin/true") << platform::testing::slurp(log_);
}

}  // namespace
}  // namespace murvale::app
