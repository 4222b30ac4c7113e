// The command manager in the real program: the built-in GUI test end to end (its report, the
// library it leaves, its failure without the sample library), offscreen and under a private X
// server.

#include "murvale/core/json.h"
#include "murvale/platform/test_support.h"
#include "support/database.h"
#include "support/item_tree.h"
#include "support/program.h"
#include "support/x11_session.h"
#include "support/xdotool.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace murvale::app {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempDir;
using platform::testing::wait_for;

const std::string kManagerTitle = "^Murvale · 命令管理$";

std::string read_text(const fs::path& p) { return platform::testing::slurp(p); }

std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

class ManagerProgramTest : public ::testing::Test {
protected:
    void SetUp() override { testing::private_folder(runtime()); }

    fs::path runtime() const { return dir_.path() / "runtime"; }
    fs::path data() const { return dir_.path() / "D"; }
    fs::path report() const { return dir_.path() / "report.json"; }

    std::map<std::string, std::string> env(bool x11) const {
        const std::map<std::string, std::string> local{{"LOCALAPPDATA", (dir_.path() / "local").string()}};
        if (x11) return session_.env(runtime(), local);
        std::map<std::string, std::string> e{{"XDG_RUNTIME_DIR", runtime().string()},
                                             {"DBUS_SESSION_BUS_ADDRESS", testing::kNoSessionBus},
                                             {"QT_QUICK_BACKEND", "software"},
                                             {"QT_QPA_PLATFORM", "offscreen"}};
        e.insert(local.begin(), local.end());
        platform::testing::pass_sanitizer_options(e);
        return e;
    }

    // The program on the data folder with `args` after --data-dir; its output goes to a log of
    // its own.
    std::optional<testing::RunningProgram> start(const std::vector<std::string>& args,
                                                 const std::map<std::string, std::string>& environment) {
        return testing::RunningProgram::start(
            {data(), runtime(), args, environment, (dir_.path() / ("out-" + std::to_string(++runs_) + ".log")).string()});
    }
    std::vector<std::string> smoke_args(bool demo) const {
        std::vector<std::string> a;
        if (demo) a.insert(a.end(), {"--demo", "5"});
        a.insert(a.end(), {"--test-no-tray", "--no-hotkey", "--hidden", "--ui-smoke-report", report().string()});
        return a;
    }

    // One value of the library through the sqlite3 program, as a user would look.
    std::string sql(const std::string& query) {
        bool ok = false;
        std::string text = testing::query_database(data(), query, dir_.path() / "query.txt", &ok);
        if (!ok) return "(sqlite3 failed)";
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

    bool start_display() { return !session_.start().has_value(); }

    // The manager opened as the tray's entry does, 1180×760 at the screen's corner: its window id.
    void open_manager(const testing::RunningProgram& app, std::string& id) {
        ASSERT_TRUE(wait_for([&] { return app.post(0x8003); }, 20000)) << app.log();
        const std::vector<std::string> manager{"search", "--onlyvisible", "--name", kManagerTitle};
        ASSERT_TRUE(wait_for([&] { return xdotool(manager) == 0; }, 20000)) << app.log();
        id = xdotool_text(manager);
        while (!id.empty() && id.back() == '\n') id.pop_back();
        ASSERT_EQ(xdotool({"windowsize", "--sync", id, "1180", "760"}), 0);
        ASSERT_EQ(xdotool({"windowmove", "--sync", id, "0", "0"}), 0);
    }

    int xdotool(const std::vector<std::string>& args) { return xdo_.run(args); }
    // The output of one xdotool call.
    std::string xdotool_text(const std::vector<std::string>& args) { return xdo_.output(args); }
    // One pixel of the private display's screen as 0xRRGGBB; -1 when it cannot be read.
    long pixel(int x, int y) {
        if (!xcb_) xcb_ = xcb_connect(session_.display().c_str(), nullptr);
        if (xcb_connection_has_error(xcb_)) return -1;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(xcb_)).data;
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            xcb_, xcb_get_image(xcb_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<std::int16_t>(x),
                                static_cast<std::int16_t>(y), 1, 1, ~0u),
            nullptr);
        if (!reply) return -1;
        long out = -1;
        // 24-bit depth: four bytes a pixel, blue first.
        if (xcb_get_image_data_length(reply) >= 4) {
            const std::uint8_t* d = xcb_get_image_data(reply);
            out = (long{d[2]} << 16) | (long{d[1]} << 8) | long{d[0]};
        }
        std::free(reply);
        return out;
    }
    void TearDown() override {
        if (xcb_) xcb_disconnect(xcb_);
    }

    TempDir dir_;
    int runs_ = 0;
    testing::X11Session session_;
    testing::Xdotool xdo_{session_, dir_.path()};
    xcb_connection_t* xcb_ = nullptr;
};

void expect_passing_report(const fs::path& report, const fs::path& data_dir) {
    auto parsed = json::parse_strict(read_text(report));
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    const json::Json& r = *parsed;
    std::vector<std::string> keys;
    for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"backup_count", "boundary", "checks", "data_dir", "passed"}));
    EXPECT_EQ(r["passed"], true);
    EXPECT_GE(r["backup_count"].get<int>(), 1);
    EXPECT_EQ(r["data_dir"].get<std::string>(), data_dir.string());
    EXPECT_EQ(r["checks"], (json::Json{"pinyin", "unmatched opens manager with prefill", "commit and backup",
                                       "duplicate rejected without overwrite", "edit and disable; manager retains entry",
                                       "argument rows and environment validation/round trip",
                                       "manager released on close"}));
    // Two-space indentation.
    EXPECT_EQ(read_text(report).rfind("{\n  \"backup_count\": ", 0), 0u);
}

TEST_F(ManagerProgramTest, SmokeTestPassesAndLeavesItsCommandInTheLibrary) {
    auto app = start(smoke_args(true), env(false));
    ASSERT_TRUE(app);
    EXPECT_EQ(app->wait(60000), 0) << app->log();
    expect_passing_report(report(), data());
    EXPECT_EQ(sql("SELECT title || '|' || target || '|' || kind || '|' || enabled || '|' || args || '|' || env "
                  "FROM commands WHERE alias = 'mvale-smoke'"),
              "编辑后|Z:/not-yet-existing.exe|\"program\"|1|[\"hello world\",\"中文\"]|{\"MURVALE_SMOKE\":\"中文\"}");
    EXPECT_EQ(sql("SELECT count(*) FROM commands WHERE alias_norm = 'mvale-smoke'"), "1");
    EXPECT_FALSE(fs::exists(report().string() + ".partial"));
}

TEST_F(ManagerProgramTest, SmokeTestWithoutTheSampleLibraryFailsAtThePinyinSearch) {
    auto app = start(smoke_args(false), env(false));
    ASSERT_TRUE(app);
    EXPECT_EQ(app->wait(60000), 1) << app->log();
    EXPECT_EQ(app->log(), "pinyin search\n");
    EXPECT_FALSE(fs::exists(report()));
}

TEST_F(ManagerProgramTest, SmokeTestPassesUnderX11) {
    if (!start_display()) GTEST_SKIP() << "Xvfb could not be started";
    auto app = start(smoke_args(true), env(true));
    ASSERT_TRUE(app);
    EXPECT_EQ(app->wait(60000), 0) << app->log();
    expect_passing_report(report(), data());
}

// Batch mode by pointer and keyboard on the real program: a search, a category, three rows
// ticked, a new search (which empties the selection), one row ticked and disabled. The library
// then holds exactly one changed command, and a backup was written first.
TEST_F(ManagerProgramTest, BatchDisableChangesExactlyTheTickedCommand) {
    if (!start_display()) GTEST_SKIP() << "Xvfb could not be started";
    // Eighty commands over twenty categories: four in each.
    auto app = start({"--no-hotkey", "--test-no-tray", "--hidden", "--demo", "80",
                      "--demo-aliases3"},
                     env(true));
    ASSERT_TRUE(app);
    std::string id;
    ASSERT_NO_FATAL_FAILURE(open_manager(*app, id));
    const testing::WindowGeometry geo = xdo_.geometry(kManagerTitle);
    ASSERT_EQ(geo.width, 1180);
    // Points inside the window: the list side's own layout (no notice above the panes). Each step
    // waits until the screen shows its effect: the accent background of a chosen category, of the
    // bulk bar and of a ticked row (light or dark scheme).
    auto click = [&](int x, int y) {
        ASSERT_EQ(xdotool({"mousemove", "--sync", std::to_string(geo.x + x), std::to_string(geo.y + y), "click", "1"}), 0);
    };
    auto accent_at = [&](int x, int y) {
        const long p = pixel(geo.x + x, geo.y + y);
        return p == 0xe8efff || p == 0x22325a;
    };
    const int search_y = 85, multi_y = 127, first_row_y = 351, row_step = 48, row_edge_x = 550;
    click(380, search_y);
    ASSERT_EQ(xdotool({"type", "app"}), 0);
    // The category rows, 36 px apart from "全部分类": "未分类（空）", then the categories in key order
    // ("示例分类 0", "示例分类 1", "示例分类 10", ...). The fifth is "示例分类 10": app00010, app00030,
    // app00050 and app00070.
    const int category_y = 233 + 4 * 36;
    click(90, category_y);
    ASSERT_TRUE(wait_for([&] { return accent_at(16, category_y); }, 20000)) << "the category is not shown chosen";
    click(210, multi_y);
    ASSERT_TRUE(wait_for([&] { return accent_at(row_edge_x, 260); }, 20000)) << "no bulk bar";
    for (int k = 0; k < 3; ++k) {
        click(380, first_row_y + k * row_step);
        ASSERT_TRUE(wait_for([&] { return accent_at(row_edge_x, first_row_y + k * row_step); }, 20000)) << "row " << k;
    }
    click(380, search_y);
    ASSERT_EQ(xdotool({"key", "End", "type", "0"}), 0);  // "app0": the same four rows, none ticked any more
    ASSERT_TRUE(wait_for(
        [&] {
            for (int k = 0; k < 3; ++k)
                if (accent_at(row_edge_x, first_row_y + k * row_step)) return false;
            return true;
        },
        20000))
        << "a new search leaves rows ticked";
    click(380, first_row_y);
    ASSERT_TRUE(wait_for([&] { return accent_at(row_edge_x, first_row_y); }, 20000));
    click(527, 219);  // "停用"
    ASSERT_TRUE(wait_for([&] { return sql("SELECT count(*) FROM commands WHERE enabled = 0") == "1"; }, 20000))
        << app->log();
    EXPECT_EQ(sql("SELECT count(*) FROM commands WHERE revision > 1"), "1");
    EXPECT_EQ(sql("SELECT category FROM commands WHERE enabled = 0"), "示例分类 10") << "a row of the chosen category";
    EXPECT_EQ(sql("SELECT count(*) FROM commands"), "80");
    std::error_code ec;
    EXPECT_FALSE(fs::is_empty(data() / "backups", ec));
    EXPECT_FALSE(ec);
    EXPECT_EQ(app->stop(20000), 0) << app->log();
}

// A search that leaves fewer rows than a screenful, typed into the real program's manager over
// 5,000 commands: the window's items hold exactly the rows it paints, each showing its own
// command, with none of the first screen's rows left behind.
TEST_F(ManagerProgramTest, ASearchThatShrinksTheListLeavesNoRowsBehind) {
    if (!start_display()) GTEST_SKIP() << "Xvfb could not be started";
    const fs::path tree = dir_.path() / "manager-tree.json";
    auto environment = env(true);
    environment["MURVALE_MANAGER_TREE_FILE"] = tree.string();
    const testing::ItemTreeDump dump(tree);
    auto app = start({"--no-hotkey", "--test-no-tray", "--hidden", "--demo", "5000"}, environment);
    ASSERT_TRUE(app);
    std::string id;
    ASSERT_NO_FATAL_FAILURE(open_manager(*app, id));
    // Every row entry the window has (the rows themselves, not their parts), with its title.
    const auto rows = [&] {
        const std::string prefix = "manager.row.";
        std::vector<std::string> out;
        const nlohmann::json all = nlohmann::json::parse(dump.text(), nullptr, false);
        if (!all.is_array()) return out;
        for (const auto& e : all) {
            const std::string name = e.value("id", "");
            if (name.rfind(prefix, 0) != 0 || name.find('.', prefix.size()) != std::string::npos) continue;
            out.push_back(name + (e.value("visible", false) ? " shown " : " hidden ") + e.value("label", ""));
        }
        return out;
    };
    ASSERT_TRUE(wait_for([&] { return rows().size() > 5; }, 60000)) << dump.text();
    const nlohmann::json search = dump.entry("manager.search");
    ASSERT_TRUE(search.is_object()) << dump.text();
    ASSERT_EQ(xdo_.click_middle(kManagerTitle, search), 0);
    ASSERT_TRUE(wait_for([&] { return dump.focused("manager.search"); }, 20000)) << dump.text();
    ASSERT_EQ(xdotool({"type", "calc"}), 0);
    ASSERT_TRUE(wait_for([&] { return dump.value("manager.search") == "calc" && rows().size() <= 1; }, 60000))
        << dump.value("manager.search") << "\n" << join_lines(rows());
    EXPECT_EQ(join_lines(rows()), "manager.row.0 shown 计算器\n");
    EXPECT_EQ(app->stop(20000), 0) << app->log();
}

// An unmatched launcher query and Return open the manager with the query as the draft's alias.
// By keyboard from the search field (emptied of rows by a query that matches nothing): the title
// and target are typed and Ctrl+S stores the command. A second draft typed the same way and left
// unsaved: Alt+F4 keeps the window up behind the save-or-discard prompt, which Return answers
// with "save and close".
TEST_F(ManagerProgramTest, TypedCommandIsSavedAndAltF4AsksFirst) {
    if (!start_display()) GTEST_SKIP() << "Xvfb could not be started";
    // The manager's item tree tells when the close prompt is up, so the keys meant for it wait.
    const fs::path tree = dir_.path() / "manager-tree.json";
    auto environment = env(true);
    environment["MURVALE_MANAGER_TREE_FILE"] = tree.string();
    const testing::ItemTreeDump dump(tree);
    // The visible entry of `id`.
    const auto entry = [&](const std::string& id) {
        for (const auto& e : dump.entries(id))
            if (e.value("visible", false)) return e;
        return nlohmann::json();
    };
    const auto value_of = [&](const std::string& id) {
        const nlohmann::json e = entry(id);
        return e.is_object() ? e.value("value", std::string()) : std::string();
    };
    const auto focused = [&](const std::string& id) {
        const nlohmann::json e = entry(id);
        return e.is_object() && e.value("focus", false);
    };
    auto app = start({"--no-hotkey", "--test-no-tray", "--demo", "40", "--demo-aliases3"},
                     environment);
    ASSERT_TRUE(app);
    ASSERT_TRUE(wait_for([&] { return xdotool({"search", "--onlyvisible", "--name", "^Murvale$"}) == 0; }, 20000))
        << app->log();
    ASSERT_EQ(xdotool({"search", "--onlyvisible", "--name", "^Murvale$", "windowfocus", "--sync"}), 0);
    ASSERT_EQ(xdotool({"type", "zzqxtyped"}), 0);
    ASSERT_EQ(xdotool({"key", "Return"}), 0);
    const std::vector<std::string> manager{"search", "--onlyvisible", "--name", kManagerTitle};
    ASSERT_TRUE(wait_for([&] { return xdotool(manager) == 0; }, 20000)) << app->log();
    std::string id = xdotool_text(manager);
    while (!id.empty() && id.back() == '\n') id.pop_back();
    ASSERT_EQ(xdotool({"windowsize", "--sync", id, "1180", "760"}), 0);
    ASSERT_EQ(xdotool({"windowmove", "--sync", id, "0", "0"}), 0);
    // The field is clicked where the window has laid it out, and again until it has the focus: the
    // unsaved draft's notice above the panes may come a frame after the window.
    const auto click_until_focused = [&](const std::string& window, const std::string& field) {
        for (int attempt = 0; attempt < 20 && !focused(field); ++attempt) {
            const nlohmann::json e = entry(field);
            if (!e.is_object()) {
                wait_for([&] { return entry(field).is_object(); }, 2000);
                continue;
            }
            const int x = static_cast<int>(e.value("x", 0.0) + e.value("width", 0.0) / 2);
            const int y = static_cast<int>(e.value("y", 0.0) + e.value("height", 0.0) / 2);
            if (xdotool({"mousemove", "--window", window, "--sync", std::to_string(x), std::to_string(y), "click", "1"}) != 0)
                return false;
            wait_for([&] { return focused(field); }, 2000);
        }
        return focused(field);
    };
    ASSERT_TRUE(wait_for([&] { return value_of("manager.edit.alias") == "zzqxtyped"; }, 20000)) << read_text(tree);
    ASSERT_TRUE(click_until_focused(id, "manager.search")) << read_text(tree);
    ASSERT_EQ(xdotool({"type", "qqqq-nothing"}), 0);
    // Past multi-select, the (empty) list and the alias to the display name, then the target: one
    // Tab at a time, each once the last has landed, since a key held up on a loaded machine can
    // come twice (the X server's key repeat). The order of the stops is the offscreen tests'.
    const auto tab_to = [&](const std::string& field) {
        std::string at = dump.focused_id(), path = at;
        for (int i = 0; i < 12 && at != field; ++i) {
            if (xdotool({"key", "Tab"}) != 0) return path + " > (no key)";
            if (!wait_for([&] { return !dump.focused_id().empty() && dump.focused_id() != at; }, 20000))
                return path + " > (stayed)";
            at = dump.focused_id();
            path += " > " + at;
        }
        return at == field ? std::string() : path;
    };
    ASSERT_EQ(tab_to("manager.edit.title"), "") << read_text(tree);
    ASSERT_EQ(xdotool({"type", "Typed title"}), 0);
    ASSERT_EQ(tab_to("manager.edit.target"), "") << read_text(tree);
    ASSERT_EQ(xdotool({"type", "/usr/bin/typed"}), 0);
    ASSERT_EQ(xdotool({"key", "ctrl+s"}), 0);
    ASSERT_TRUE(wait_for([&] { return sql("SELECT title FROM commands WHERE alias = 'zzqxtyped'") == "Typed title"; },
                         20000))
        << app->log();
    EXPECT_EQ(sql("SELECT target FROM commands WHERE alias = 'zzqxtyped'"), "/usr/bin/typed");

    // A second unmatched query opens a new draft; typed and left unsaved, Alt+F4 keeps the window
    // mapped behind the prompt, and Return ("保存并关闭") saves it and closes.
    ASSERT_TRUE(app->post(0x8002));  // the tray's launcher entry
    ASSERT_TRUE(wait_for([&] { return xdotool({"search", "--onlyvisible", "--name", "^Murvale$"}) == 0; }, 20000));
    ASSERT_EQ(xdotool({"search", "--onlyvisible", "--name", "^Murvale$", "windowfocus", "--sync"}), 0);
    ASSERT_EQ(xdotool({"key", "ctrl+a", "type", "zzqxsecond"}), 0);
    ASSERT_EQ(xdotool({"key", "Return"}), 0);
    ASSERT_TRUE(wait_for([&] { return xdotool(manager) == 0; }, 20000)) << app->log();
    ASSERT_EQ(xdotool({"search", "--onlyvisible", "--name", kManagerTitle, "windowfocus", "--sync"}), 0);
    // The new draft is in the form once its alias shows; the title field is clicked where the
    // window has laid it out, since the notice above the panes may come a frame later.
    ASSERT_TRUE(wait_for([&] { return value_of("manager.edit.alias") == "zzqxsecond"; }, 20000))
        << read_text(tree);
    const std::string window_id = [&] {
        std::string w = xdotool_text(manager);
        while (!w.empty() && w.back() == '\n') w.pop_back();
        return w;
    }();
    ASSERT_TRUE(click_until_focused(window_id, "manager.edit.title")) << read_text(tree);
    ASSERT_EQ(xdotool({"type", "Second"}), 0);
    ASSERT_EQ(xdotool({"key", "Tab", "type", "/usr/bin/second"}), 0);
    ASSERT_TRUE(wait_for([&] { return value_of("manager.edit.target") == "/usr/bin/second"; }, 20000))
        << read_text(tree);
    ASSERT_EQ(xdotool({"key", "alt+F4"}), 0);
    // The keys go to the prompt once it holds the focus.
    ASSERT_TRUE(wait_for([&] { return focused("manager.confirm"); }, 20000))
        << "no prompt\n" << read_text(tree) << app->log();
    EXPECT_EQ(xdotool(manager), 0) << "closed without asking";
    EXPECT_EQ(sql("SELECT count(*) FROM commands WHERE alias = 'zzqxsecond'"), "0");
    // The prompt opens with no button reached: Shift+Tab reaches the confirming one ("保存并关闭").
    ASSERT_EQ(xdotool({"key", "shift+Tab", "Return"}), 0);
    ASSERT_TRUE(wait_for([&] { return xdotool(manager) != 0; }, 20000)) << read_text(tree) << app->log();
    EXPECT_EQ(sql("SELECT title || '|' || target FROM commands WHERE alias = 'zzqxsecond'"), "Second|/usr/bin/second");
    EXPECT_EQ(app->stop(20000), 0) << app->log();
}

}  // namespace
}  // namespace murvale::app
