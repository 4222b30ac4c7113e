// The edit form in the real program on a private X server, driven with xdotool like a user: a new
// command typed, its alias mended with "立即替换" and saved with Ctrl+S from the target field; a
// focused delete button that a new draft disables; Enter in a field. The library is read back with
// sqlite3.
#include "manager/manager_window.h"
#include "murvale/platform/test_support.h"
#include "support/database.h"
#include "support/item_tree.h"
#include "support/program.h"
#include "support/x11_session.h"
#include "support/xdotool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace murvale::app {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempDir;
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
        testing::private_folder(runtime());
        if (auto why = session_.start()) GTEST_SKIP() << *why;
    }
    fs::path runtime() const { return dir_ / "runtime"; }
    fs::path data() const { return dir_ / "D"; }
    std::string log() const { return app_ ? app_->log() : std::string(); }
    std::map<std::string, std::string> env() const {
        return session_.env(runtime(), {{"LOCALAPPDATA", (dir_ / "local").string()},
                                        {kManagerTreeFileVariable, tree_.file().string()}});
    }
    int xdotool(const std::vector<std::string>& args) { return xdo_.run(args); }
    std::string aliases_in_library() {
        std::string text = testing::query_database(data(), "SELECT alias || ':' || target FROM commands ORDER BY id",
                                                   dir_ / "query.txt");
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    void start_manager() {
        testing::mark_welcome_seen(data());
        app_ = testing::RunningProgram::start(
            {data(), runtime(), {"--no-hotkey", "--test-no-tray"}, env(), (dir_ / "program.log").string()});
        ASSERT_TRUE(app_);
        ASSERT_TRUE(app_->wait_until_up()) << log();
        ASSERT_TRUE(app_->post(0x8003));  // the tray's "命令管理"
        ASSERT_TRUE(wait_for([&] {
            window_ = xdo_.output({"search", "--onlyvisible", "--name", "命令管理"});
            return !window_.empty();
        })) << log();
        window_ = window_.substr(0, window_.find('\n'));
        xdotool({"windowactivate", "--sync", window_});
    }
    // A click at `p` while the element `id` lies under it (the notice that moves the panes, the
    // hint, laid out), again seconds apart until `done` shows the click took.
    void click(Point p, const std::string& id, const std::function<bool()>& done) {
        ASSERT_TRUE(testing::act_until(
            [&] {
                if (covers(id, p)) click_at(p.x, p.y);
            },
            done))
            << id << " under " << p.x << "," << p.y << "?\n" << tree_.text();
    }
    // A click in the middle of the element where the window has laid it out, until `done`.
    void click_middle(const std::string& id, const std::function<bool()>& done) {
        ASSERT_TRUE(testing::act_until(
            [&] {
                const nlohmann::json e = tree_.entry(id);
                if (!e.is_object() || !e.value("visible", false)) return;
                const auto at = testing::ItemTreeDump::middle_of(e);
                click_at(std::stoi(at[0]), std::stoi(at[1]));
            },
            done))
            << id << "\n" << tree_.text();
    }
    void click_at(int x, int y) {
        xdotool({"mousemove", "--window", window_, std::to_string(x), std::to_string(y), "click", "1"});
    }
    bool covers(const std::string& id, Point p) const {
        const nlohmann::json e = tree_.entry(id);
        if (!e.is_object() || !e.value("visible", false)) return false;
        const double x = e["x"].get<double>(), y = e["y"].get<double>();
        return p.x >= x && p.x < x + e["width"].get<double>() && p.y >= y && p.y < y + e["height"].get<double>();
    }
    void keys(const std::vector<std::string>& names) {
        std::vector<std::string> args{"key", "--clearmodifiers", "--delay", "30"};
        args.insert(args.end(), names.begin(), names.end());
        ASSERT_EQ(xdotool(args), 0);
    }
    // Types into the focused field until it shows `shows`.
    void type(const std::string& id, const std::string& text, const std::string& shows) {
        ASSERT_EQ(xdotool({"type", "--delay", "30", text}), 0);
        ASSERT_TRUE(wait_for([&] { return value(id) == shows; })) << id << " shows '" << value(id) << "'";
    }
    std::string value(const std::string& id) const {
        const nlohmann::json e = tree_.entry(id);
        return e.is_object() ? e.value("value", "") : std::string();
    }

    TempDir dir_;
    testing::X11Session session_;
    testing::Xdotool xdo_{session_, dir_.path()};
    testing::ItemTreeDump tree_{dir_ / "manager-tree.json"};
    std::optional<testing::RunningProgram> app_;
    std::string window_;
};

TEST_F(EditFormX11Test, ANewCommandIsTypedMendedAndSavedWithCtrlS) {
    ASSERT_NO_FATAL_FAILURE(start_manager());
    const auto alias_focused = [&] { return tree_.focused("manager.edit.alias"); };
    const auto target_focused = [&] { return tree_.focused("manager.edit.target"); };
    ASSERT_NO_FATAL_FAILURE(click(kAlias, "manager.edit.alias", alias_focused));
    keys({"ctrl+n"});
    ASSERT_NO_FATAL_FAILURE(click(kAlias, "manager.edit.alias", alias_focused));
    ASSERT_NO_FATAL_FAILURE(type("manager.edit.alias", "my app", "my app"));
    // "立即替换"
    ASSERT_NO_FATAL_FAILURE(
        click(kApply, "manager.edit.alias-apply", [&] { return value("manager.edit.alias") == "my-app"; }));
    ASSERT_NO_FATAL_FAILURE(click(kTarget, "manager.edit.target", target_focused));
    ASSERT_NO_FATAL_FAILURE(type("manager.edit.target", "/usr/bin/true", "/usr/bin/true"));
    keys({"Return"});  // Enter in a field saves nothing
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(aliases_in_library(), "") << log();
    keys({"ctrl+s"});
    EXPECT_TRUE(wait_for([&] { return aliases_in_library() == "my-app:/usr/bin/true"; }))
        << aliases_in_library() << "\n" << log();

    // The saved command is stored: Tab from the target reaches "删除命令"; Ctrl+N disables it, and
    // Space then Enter must do nothing. With no changes left the notice goes and the form moves up:
    // the target is clicked where it is. The library shows the command before the window hears the
    // save's answer, so the form is first waited for until it is no longer busy.
    ASSERT_TRUE(wait_for([&] {
        return tree_.entry("manager.edit.enabled").value("enabled", false) &&
               tree_.entry("manager.delete").value("enabled", false);
    })) << tree_.text();
    ASSERT_NO_FATAL_FAILURE(click_middle("manager.edit.target", target_focused));
    // Tab until "删除命令" has the focus, one key at a time, each once the last has landed. The
    // order of the stops is the offscreen form test's; here a key held up on a loaded machine can
    // come twice (the X server's key repeat), so the stops are not counted.
    std::string at = "manager.edit.target";
    std::string path = at;
    for (int i = 0; i < 40 && at != "manager.delete"; ++i) {
        keys({"Tab"});
        ASSERT_TRUE(wait_for([&] {
            const std::string now = tree_.focused_id();
            return !now.empty() && now != at;
        })) << "after " << at << "\n" << tree_.text();
        at = tree_.focused_id();
        path += " > " + at;
    }
    ASSERT_EQ(at, "manager.delete") << path;
    keys({"ctrl+n"});
    ASSERT_TRUE(wait_for([&] { return !tree_.entry("manager.delete").value("enabled", true); })) << tree_.text();
    keys({"space"});
    keys({"Return"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(aliases_in_library(), "my-app:/usr/bin/true") << log();
}

}  // namespace
}  // namespace murvale::app
