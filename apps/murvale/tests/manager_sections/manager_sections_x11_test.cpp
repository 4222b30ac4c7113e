// The edit sections and overlays in the real program on a private X server, driven with xdotool
// like a user and read back through the manager's item tree dump and the library (sqlite3): a
// program command with two extra aliases, two arguments and an environment saved, with its toast;
// a malformed environment refused with every edit kept (and saved once mended); "删除命令"
// answered by keyboard in the confirm dialog, once kept with Escape and once deleted with Tab,
// Tab, Enter.
#include "manager/manager_window.h"
#include "murvale/platform/test_support.h"
#include "support/database.h"
#include "support/item_tree.h"
#include "support/program.h"
#include "support/x11_main.h"
#include "support/x11_session.h"
#include "support/xdotool.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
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
using nlohmann::json;

const std::string kTitle = "^Murvale · 命令管理$";

using platform::testing::wait_for;

class ManagerSectionsX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = session_.start()) GTEST_SKIP() << *why;
        testing::private_folder(runtime());
    }
    void TearDown() override {
        // The tray's "退出"; a program still asking about a draft is ended the hard way (what
        // the tests check is in the library by then).
        if (app_ && app_->quit() < 0) app_->terminate();
    }

    fs::path runtime() const { return dir_.path() / "runtime"; }
    fs::path data() const { return dir_.path() / "D"; }
    fs::path tree_file() const { return dir_.path() / "manager-tree.json"; }
    std::string log() const { return platform::testing::slurp((dir_.path() / "murvale.log").string()); }

    std::map<std::string, std::string> env() const {
        return session_.env(runtime(), {{"LOCALAPPDATA", (dir_.path() / "local").string()},
                                        {kManagerTreeFileVariable, tree_file().string()}});
    }

    // The program on an empty library with the manager open as the tray opens it, a new draft
    // in the form.
    void open_manager(const std::vector<std::string>& more_args = {}) {
        testing::mark_welcome_seen(data());
        std::vector<std::string> args{"--no-hotkey", "--test-no-tray"};
        args.insert(args.end(), more_args.begin(), more_args.end());
        app_ = testing::RunningProgram::start({data(), runtime(), args, env(), (dir_.path() / "murvale.log").string()});
        ASSERT_TRUE(app_);
        ASSERT_TRUE(app_->wait_until_up()) << log();
        ASSERT_TRUE(app_->post(0x8003));  // the tray's "命令管理"
        ASSERT_TRUE(wait_for([&] { return shown("manager.edit.alias"); })) << log();
        focus_window();
    }

    // Every entry of `id` in the latest dump, in tree order.
    std::vector<json> entries(const std::string& id) const { return tree_.entries(id); }
    json entry(const std::string& id) const { return tree_.entry(id); }
    bool shown(const std::string& id) const { return tree_.shown(id); }
    std::string value(const std::string& id) const { return tree_.value(id); }
    std::string label(const std::string& id) const { return tree_.label(id); }
    bool focused(const std::string& id) const { return tree_.focused(id); }

    int xdotool(const std::vector<std::string>& args) { return xdo_.run(args); }
    void focus_window() { ASSERT_EQ(xdo_.focus(kTitle), 0); }
    // The pointer to a point of the window, then `times` clicks of `button` (1, or 4 and 5 for
    // the wheel), in one xdotool call so the server takes them in that order.
    void click_at(double x, double y, const std::string& button, int times = 1) {
        ASSERT_EQ(xdotool({"search", "--onlyvisible", "--name", kTitle, "mousemove", "--window", "%1",
                           std::to_string(static_cast<int>(x)), std::to_string(static_cast<int>(y)), "click",
                           "--repeat", std::to_string(times), "--delay", "10", button}),
                  0);
    }

    // Whether the element's middle lies well inside the form's viewport, clear of its edges: the
    // form's scroll bars lie over the viewport's bottom and right 10 px (the horizontal one is there
    // even while the cards fit and takes a press without showing), so a click too near the bottom
    // lands on the bar and the element under it gets nothing.
    static constexpr double kViewMargin = 24;
    bool in_form_view(const json& e) const {
        const json view = entry("manager.edit.scroll");
        if (!view.is_object() || !e.is_object()) return false;
        const double top = view["y"].get<double>(), bottom = top + view["height"].get<double>();
        const double middle = e["y"].get<double>() + e["height"].get<double>() / 2;
        return middle >= top + kViewMargin && middle <= bottom - kViewMargin;
    }
    // Scrolls the form with the wheel until the element's middle lies well inside its viewport (a
    // click there reaches it); the form does not follow the focus, a user scrolls. The wheel turns
    // over the cards' left padding, where no inner list or text area would take it.
    void reveal(const json& e_in, int which = 0) {
        json e = e_in;
        const std::string id = e.value("id", "");
        std::string seen;
        for (int turn = 0; turn < 40; ++turn) {
            const json view = entry("manager.edit.scroll");
            ASSERT_TRUE(view.is_object());
            const double top = view["y"].get<double>(), bottom = top + view["height"].get<double>();
            const double middle = e["y"].get<double>() + e["height"].get<double>() / 2;
            if (in_form_view(e)) return;
            seen += " " + std::to_string(static_cast<int>(middle)) + " in " + std::to_string(static_cast<int>(top)) +
                    "-" + std::to_string(static_cast<int>(bottom)) + ";";
            // A wheel step moves the form as far as the list (some 70 px): one step when near.
            const double away =
                middle < top + kViewMargin ? top + kViewMargin - middle : middle - (bottom - kViewMargin);
            const int steps = std::clamp(static_cast<int>(away / 100) + 1, 1, 5);
            click_at(view["x"].get<double>() + 6, (top + bottom) / 2, middle < top + kViewMargin ? "4" : "5", steps);
            ASSERT_TRUE(wait_for([&] {
                const auto all = entries(id);
                return static_cast<int>(all.size()) > which && all[which]["y"] != e["y"];
            })) << id << " did not move:" << seen;
            e = entries(id)[which];
        }
        FAIL() << id << " stays out of the form's view:" << seen;
    }
    // The dump's entries whose id starts with `prefix`, for a failure's message.
    std::string dump_of(const std::string& prefix) const {
        const json tree = json::parse(tree_.text(), nullptr, false);
        std::string out;
        if (tree.is_array())
            for (const auto& e : tree)
                if (e.value("id", "").rfind(prefix, 0) == 0) out += e.dump() + "\n";
        return out;
    }
    // A click in the middle of the element (the `which`-th of that id, in tree order).
    void click(const std::string& id, int which = 0) {
        ASSERT_TRUE(wait_for([&] {
            const auto all = entries(id);
            return static_cast<int>(all.size()) > which && all[which].value("visible", false);
        })) << id << "\n" << dump_of(id.substr(0, id.rfind('.')));
        auto nth = [&] {
            const auto all = entries(id);
            return static_cast<int>(all.size()) > which ? all[which] : json();
        };
        const bool in_form = id.rfind("manager.edit.", 0) == 0 && id != "manager.edit.scroll";
        json e = nth();
        for (int round = 0;; ++round) {
            if (in_form) {
                ASSERT_NO_FATAL_FAILURE(reveal(e, which));
                e = nth();
            }
            // The panes move when a notice comes or goes, and the form glides on after a wheel turn
            // (a press on a gliding form only stops it): the place must hold for half a second.
            ASSERT_TRUE(wait_for([&] {
                const json before = nth();
                for (int look = 0; look < 2; ++look) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(250));
                    e = nth();
                    if (!e.is_object() || !before.is_object() || e["x"] != before["x"] || e["y"] != before["y"])
                        return false;
                }
                return true;
            })) << id << " keeps moving";
            // A notice that came meanwhile may have pushed the element towards an edge again.
            if (!in_form || in_form_view(e)) break;
            ASSERT_LT(round, 5) << id << " does not stay in the form's view\n" << dump_of(id.substr(0, id.rfind('.')));
        }
        focus_window();
        click_at(e["x"].get<double>() + e["width"].get<double>() / 2, e["y"].get<double>() + e["height"].get<double>() / 2, "1");
    }
    // Clicks until `done` holds (each click here shows its effect): a click that only stopped the
    // form's glide after a wheel turn does nothing, the next one acts.
    void click_until(const std::string& id, int which, const std::function<bool()>& done) {
        testing::act_until([&] { if (!HasFatalFailure()) click(id, which); },
                           [&] { return HasFatalFailure() || done(); });
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(done()) << id << " did nothing\n" << dump_of(id.substr(0, id.rfind('.'))) << log();
    }
    void key(const std::string& name) { ASSERT_EQ(xdotool({"key", "--clearmodifiers", "--delay", "40", name}), 0); }
    void type(const std::string& text) { ASSERT_EQ(xdotool({"type", "--delay", "30", text}), 0); }
    // Clicks an input until it has the focus, replaces its text and waits for the text to show.
    void type_into(const std::string& id, const std::string& text) {
        // A click that only stopped the form's glide gives no focus; another one does.
        testing::act_until([&] { if (!HasFatalFailure()) click(id); },
                           [&] { return HasFatalFailure() || focused(id); });
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(focused(id)) << id << " took no focus";
        key("ctrl+a");
        type(text);
        ASSERT_TRUE(wait_for([&] { return value(id) == text; })) << id << " shows '" << value(id) << "'";
    }

    std::string sql(const fs::path& db, const std::string& query) {
        bool ok = false;
        std::string text = testing::query_database_file(db, query, dir_.path() / "query.txt", &ok);
        if (!ok) return "(sqlite3 failed)";
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    std::string library(const std::string& query) { return sql(data() / "murvale.db", query); }
    // How many of the backups hold a command with this alias.
    int backups_holding(const std::string& alias) {
        int n = 0;
        std::error_code ec;
        for (const auto& f : fs::directory_iterator(data() / "backups", ec))
            if (f.path().extension() == ".db" &&
                sql(f.path(), "SELECT count(*) FROM commands WHERE alias = '" + alias + "'") == "1")
                ++n;
        return n;
    }

    // A new command "road" to /usr/bin/env typed into the empty form.
    void type_basic_command() {
        ASSERT_NO_FATAL_FAILURE(type_into("manager.edit.alias", "road"));
        ASSERT_NO_FATAL_FAILURE(type_into("manager.edit.title", "Road"));
        ASSERT_NO_FATAL_FAILURE(type_into("manager.edit.target", "/usr/bin/env"));
    }

    platform::testing::TempDir dir_;
    testing::X11Session session_;
    testing::Xdotool xdo_{session_, dir_.path()};
    testing::ItemTreeDump tree_{tree_file()};
    std::optional<testing::RunningProgram> app_;
};

const char* const kStoredRoad =
    "Road|/usr/bin/env|\"program\"|[\"a b\",\"\\\"q\\\"\"]|{\"A\":\"1\"}|road-two,road-three";
const char* const kStoredQuery =
    "SELECT c.title || '|' || c.target || '|' || c.kind || '|' || c.args || '|' || c.env || '|' || "
    "(SELECT group_concat(alias, ',') FROM (SELECT alias FROM command_aliases a WHERE a.command_id = c.id "
    "AND ordinal > 0 ORDER BY ordinal)) FROM commands c";

TEST_F(ManagerSectionsX11Test, AProgramCommandWithAliasesArgumentsAndEnvironmentIsSavedAndABadEnvironmentRefused) {
    ASSERT_NO_FATAL_FAILURE(open_manager());
    ASSERT_NO_FATAL_FAILURE(type_basic_command());

    // Two extra aliases with the list open ("编辑"): the card header's "添加" adds the first, the
    // list's own "添加别名" (the second button of that id, after the header's) the next.
    ASSERT_NO_FATAL_FAILURE(click_until("manager.edit.extra-aliases-toggle", 0,
                                        [&] { return entries("manager.edit.extra-alias.add").size() == 2; }));
    ASSERT_NO_FATAL_FAILURE(click_until("manager.edit.extra-alias.add", 0, [&] { return shown("manager.edit.extra-alias.0"); }));
    ASSERT_NO_FATAL_FAILURE(type_into("manager.edit.extra-alias.0", "road-two"));
    ASSERT_NO_FATAL_FAILURE(click_until("manager.edit.extra-alias.add", 1, [&] { return shown("manager.edit.extra-alias.1"); }));
    ASSERT_NO_FATAL_FAILURE(type_into("manager.edit.extra-alias.1", "road-three"));
    EXPECT_EQ(label("manager.edit.extra-alias.1"), "附加别名 2");

    // "程序及参数" by keyboard on the launch kind (a click would open its popup).
    ASSERT_NO_FATAL_FAILURE(click_until("manager.edit.advanced-toggle", 0, [&] { return shown("manager.edit.workdir"); }));
    ASSERT_NO_FATAL_FAILURE(click_until("manager.edit.workdir", 0, [&] { return focused("manager.edit.workdir"); }));
    key("shift+Tab");
    ASSERT_TRUE(wait_for([&] { return focused("manager.edit.kind"); }));
    key("Down");
    ASSERT_TRUE(wait_for([&] { return shown("manager.edit.args.add"); })) << log();

    ASSERT_NO_FATAL_FAILURE(click_until("manager.edit.args.add", 0, [&] { return shown("manager.edit.args.0"); }));
    ASSERT_NO_FATAL_FAILURE(click_until("manager.edit.args.add", 0, [&] { return shown("manager.edit.args.1"); }));
    ASSERT_NO_FATAL_FAILURE(type_into("manager.edit.args.0", "a b"));
    ASSERT_NO_FATAL_FAILURE(type_into("manager.edit.args.1", "\"q\""));
    EXPECT_EQ(label("manager.edit.args.1"), "参数 2");
    ASSERT_NO_FATAL_FAILURE(type_into("manager.edit.env", "A=1"));

    key("ctrl+s");
    ASSERT_TRUE(wait_for([&] { return library(kStoredQuery) == kStoredRoad; }))
        << library(kStoredQuery) << "\n" << log();
    EXPECT_EQ(library("SELECT count(*) FROM commands"), "1");
    EXPECT_EQ(library("SELECT alias FROM commands"), "road");
    // The save's toast.
    ASSERT_TRUE(wait_for([&] { return shown("manager.toast") && label("manager.toast") == "已保存"; })) << log();

    // An environment line without "=" (and a new title typed beside it): the save is refused with
    // the reason, the library keeps the stored command and the form keeps every edit.
    ASSERT_NO_FATAL_FAILURE(type_into("manager.edit.title", "Road edited"));
    ASSERT_NO_FATAL_FAILURE(type_into("manager.edit.env", "A"));
    key("ctrl+s");
    ASSERT_TRUE(wait_for([&] {
        return label("manager.info").find("环境变量格式错误：每行需要 NAME=值") != std::string::npos;
    })) << label("manager.info") << "\n" << log();
    EXPECT_EQ(library(kStoredQuery), kStoredRoad);
    EXPECT_EQ(value("manager.edit.env"), "A");
    EXPECT_EQ(value("manager.edit.title"), "Road edited");
    EXPECT_EQ(value("manager.edit.args.0"), "a b");
    EXPECT_EQ(value("manager.edit.args.1"), "\"q\"");
    EXPECT_EQ(value("manager.edit.extra-alias.0"), "road-two");
    EXPECT_EQ(value("manager.edit.extra-alias.1"), "road-three");
    EXPECT_TRUE(shown("manager.edit.args.add"));  // still "程序及参数"

    // The line mended, the kept edits save as they stand.
    ASSERT_NO_FATAL_FAILURE(type_into("manager.edit.env", "A=2"));
    key("ctrl+s");
    ASSERT_TRUE(wait_for([&] {
        return library(kStoredQuery) ==
               "Road edited|/usr/bin/env|\"program\"|[\"a b\",\"\\\"q\\\"\"]|{\"A\":\"2\"}|road-two,road-three";
    })) << library(kStoredQuery) << "\n" << log();
}

// "删除命令" opens the confirm dialog with the focus in it and no button reached: Escape keeps
// the command; Tab (cancel), Tab (delete), Enter deletes it after a backup that still holds it.
TEST_F(ManagerSectionsX11Test, DeleteIsAnsweredByKeyboardInTheConfirmDialog) {
    ASSERT_NO_FATAL_FAILURE(open_manager());
    ASSERT_NO_FATAL_FAILURE(type_basic_command());
    key("ctrl+s");
    ASSERT_TRUE(wait_for([&] { return library("SELECT alias FROM commands") == "road"; })) << log();
    ASSERT_TRUE(wait_for([&] { return entry("manager.delete").value("enabled", false); })) << log();

    ASSERT_NO_FATAL_FAILURE(
        click_until("manager.delete", 0, [&] { return shown("manager.confirm.ok") && focused("manager.confirm"); }));
    EXPECT_FALSE(focused("manager.confirm.cancel"));
    EXPECT_FALSE(focused("manager.confirm.ok"));
    key("Escape");
    ASSERT_TRUE(wait_for([&] { return !shown("manager.confirm.ok"); })) << log();
    EXPECT_EQ(library("SELECT count(*) FROM commands"), "1");

    const int held_before = backups_holding("road");
    ASSERT_NO_FATAL_FAILURE(
        click_until("manager.delete", 0, [&] { return shown("manager.confirm.ok") && focused("manager.confirm"); }));
    key("Tab");
    ASSERT_TRUE(wait_for([&] { return focused("manager.confirm.cancel"); }));
    key("Tab");
    ASSERT_TRUE(wait_for([&] { return focused("manager.confirm.ok"); }));
    EXPECT_EQ(label("manager.confirm.ok"), "删除");
    key("Return");
    ASSERT_TRUE(wait_for([&] { return library("SELECT count(*) FROM commands") == "0"; })) << log();
    EXPECT_TRUE(wait_for([&] { return !shown("manager.confirm.ok"); }));
    EXPECT_EQ(backups_holding("road"), held_before + 1);
    ASSERT_TRUE(wait_for([&] { return shown("manager.toast") && label("manager.toast") == "已删除"; })) << log();
}

// The demo library; "aa" typed as the alias (the reminder card comes and the list gets shorter)
// and /bin/ls as the target, then Ctrl+S: the list is written anew while it holds rows of the old
// one; then two searches write it anew again. Every row on screen shows the command that a click
// on it opens.
TEST_F(ManagerSectionsX11Test, EveryListRowOpensTheCommandItShowsAfterASave) {
    ASSERT_NO_FATAL_FAILURE(open_manager({"--demo", "20"}));
    ASSERT_TRUE(wait_for([&] { return shown("manager.row.5"); })) << log();
    ASSERT_NO_FATAL_FAILURE(type_into("manager.edit.alias", "aa"));
    ASSERT_NO_FATAL_FAILURE(type_into("manager.edit.target", "/bin/ls"));
    key("ctrl+s");
    ASSERT_TRUE(wait_for([&] { return library("SELECT count(*) FROM commands WHERE alias = 'aa'") == "1"; })) << log();
    ASSERT_TRUE(wait_for([&] { return shown("manager.toast"); })) << log();
    // Each row on screen, clicked, opens the command it shows; returns how many were checked.
    auto rows_open_what_they_show = [&](const std::string& step) {
        SCOPED_TRACE(step);
        const json list = entry("manager.list");
        EXPECT_TRUE(list.is_object());
        if (!list.is_object()) return 0;
        const double bottom = list["y"].get<double>() + list["height"].get<double>();
        int checked = 0;
        for (int k = 0; k < 8; ++k) {
            const std::string id = "manager.row." + std::to_string(k);
            const json row = entry(id);
            if (!row.is_object() || row["y"].get<double>() + row["height"].get<double>() / 2 > bottom - 4) break;
            const std::string shows = label(id);
            click(id);
            // The form opens the clicked command: its title, or its alias when it has none.
            EXPECT_TRUE(wait_for([&] {
                const std::string title = value("manager.edit.title");
                return (title.empty() ? value("manager.edit.alias") : title) == shows;
            })) << id << " shows '" << shows << "', the form opened '" << value("manager.edit.title") << "' / '"
                << value("manager.edit.alias") << "'";
            ++checked;
        }
        return checked;
    };
    EXPECT_GE(rows_open_what_they_show("after the save"), 5);
    // A search (fewer rows), then all of them again: the list is written anew each time.
    ASSERT_NO_FATAL_FAILURE(type_into("manager.search", "0001"));
    ASSERT_TRUE(wait_for([&] { return !shown("manager.row.12"); })) << log();
    EXPECT_GE(rows_open_what_they_show("a search"), 1);
    ASSERT_NO_FATAL_FAILURE(type_into("manager.search", "a"));
    ASSERT_TRUE(wait_for([&] { return shown("manager.row.8"); })) << log();
    EXPECT_GE(rows_open_what_they_show("a wider search"), 5);
}

}  // namespace
}  // namespace murvale::app

int main(int argc, char** argv) { return murvale::app::testing::run_x11_tests(argc, argv); }
