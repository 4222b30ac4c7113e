// The import review in the real murvale on a private Xvfb: three dropped files, one of them named
// like a library command, reviewed in the window the drop opens; the clashing row's choice box
// is set to "保留两者" with the pointer and the keyboard, the batch is committed without a
// confirmation, and the library (read with the sqlite3 program) holds all three, the clashing one
// as "{alias}-2", behind exactly one backup of the library as it was.
//
// The same through "导入命令" on an empty library: the system file picker (a stand-in dialog
// helper) answers with an export whose third command repeats the first one's alias; settled with
// the bulk "保留两者", the three are imported behind one backup.
//
// The window's elements are found through its item tree dump (ui/item_tree.h).
#include "support/first_run.h"
#include "murvale/core/command_rules.h"
#include "murvale/core/export_document.h"
#include "murvale/core/settings.h"
#include "murvale/platform/test_support.h"
#include "murvale/runtime/demo.h"
#include "review/review_window.h"
#include "support/database.h"
#include "support/dialog_helper_stub.h"
#include "support/item_tree.h"
#include "support/program.h"
#include "support/x11_main.h"
#include "support/x11_session.h"
#include "support/xdotool.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <unistd.h>
#include <optional>
#include <string>
#include <vector>

namespace murvale::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::testing::slurp;

using platform::testing::wait_for;

class ReviewX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = session_.start()) GTEST_SKIP() << *why;
        testing::private_folder(runtime());
        testing::mark_welcome_seen(data());
    }
    void TearDown() override {
        if (app_) app_->quit();
    }

    fs::path runtime() const { return dir_.path() / "runtime"; }
    fs::path data() const { return dir_.path() / "D"; }
    fs::path tree_file() const { return dir_.path() / "review-tree.json"; }
    std::string log() const { return slurp((dir_.path() / "murvale.log").string()); }

    void start(std::vector<std::string> extra) {
        std::vector<std::string> args{"--test-no-tray", "--no-hotkey"};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto env = session_.env(runtime(), {{"XDG_CONFIG_HOME", (dir_.path() / "config").string()},
                                                  {"LOCALAPPDATA", (dir_.path() / "local").string()},
                                                  {kReviewTreeFileVariable, tree_file().string()}});
        app_ = testing::RunningProgram::start(
            {data(), runtime(), args, env, (dir_.path() / "murvale.log").string(), {}, program_});
        ASSERT_TRUE(app_);
    }

    nlohmann::json entry(const std::string& id) const { return tree_.entry(id); }
    bool shown(const std::string& id) const { return tree_.shown(id); }
    std::string label(const std::string& id) const { return tree_.label(id); }
    // A text field's text.
    std::string value(const std::string& id) const {
        const nlohmann::json e = entry(id);
        return e.is_object() ? e.value("value", "") : std::string();
    }

    bool window_shown(const std::string& title) const { return xdo_.visible_count(title) > 0; }
    void focus_window() { ASSERT_EQ(xdo_.focus(title_), 0); }
    // A click in the middle of the element, in window coordinates.
    void click(const std::string& id) {
        ASSERT_TRUE(wait_for([&] { return shown(id); })) << id << "\n" << log();
        const json e = entry(id);
        ASSERT_TRUE(e.is_object()) << id;
        ASSERT_EQ(xdo_.click_middle(title_, e), 0) << id;
    }
    // A choice box given the keyboard with the pointer, its list opened by the click closed again.
    void focus_choices(const std::string& id) {
        ASSERT_NO_FATAL_FAILURE(click(id));
        ASSERT_TRUE(wait_for([&] { return entry(id).value("down", false); })) << id << "\n" << tree();
        ASSERT_NO_FATAL_FAILURE(key("Escape"));
        ASSERT_TRUE(wait_for([&] {
            const json e = entry(id);
            return e.is_object() && !e.value("down", true) && e.value("focus", false);
        })) << id << "\n" << tree();
    }
    std::string tree() const { return tree_.text(); }
    void key(const std::string& name) { ASSERT_EQ(xdo_.key(name), 0) << name; }

    // One value through the sqlite3 program, as a user would look.
    std::string sql(const fs::path& db, const std::string& query) {
        bool ok = false;
        std::string text =
            testing::query_database_file(db, query, dir_.path() / ("sql-" + std::to_string(++runs_) + ".txt"), &ok);
        if (!ok) return "(sqlite3 failed)";
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    std::vector<fs::path> review_backups() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(data() / "backups", ec))
            if (e.path().filename().string().rfind("before-review-", 0) == 0 && e.path().extension() == ".db")
                out.push_back(e.path());
        return out;
    }

    // The list positions of the rows that show a handling choice (the clashing ones).
    std::vector<int> rows_with_choice(int rows) const {
        std::vector<int> out;
        for (int i = 0; i < rows; ++i)
            if (shown("review.row." + std::to_string(i) + ".resolution")) out.push_back(i);
        return out;
    }

    // The program as a link in a folder of its own, beside a stand-in dialog helper that answers
    // every pick with `chosen` (the helper is looked up beside the running executable); the
    // settings choose the system picker.
    void use_stub_dialog_helper(const fs::path& chosen) {
        const fs::path bin = dir_.path() / "bin";
        fs::create_directories(bin);
        const fs::path from = program_;
        std::error_code ec;
        fs::create_hard_link(from, bin / from.filename(), ec);
        if (ec) fs::copy_file(from, bin / from.filename());
        program_ = (bin / "murvale").string();
        testing::write_stub_dialog_helper(bin, dir_.path(), chosen);
        AppSettings settings = default_app_settings();
        settings.file_picker = FilePickerMode::system;
        auto text = serialize_settings_text(settings);
        ASSERT_TRUE(text);
        std::ofstream(data() / std::string(kSettingsFileName)) << *text;
    }

    // Starts on the empty library and picks `file` through the launcher's "导入命令".
    void pick_through_import_commands(const fs::path& file) {
        ASSERT_NO_FATAL_FAILURE(use_stub_dialog_helper(file));
        title_ = "^Murvale$";
        ASSERT_NO_FATAL_FAILURE(start({}));
        // The empty library's launcher: Tab twice from the search box is "导入命令".
        ASSERT_TRUE(wait_for([&] { return window_shown(title_); })) << log();
        ASSERT_NO_FATAL_FAILURE(focus_window());
        ASSERT_NO_FATAL_FAILURE(key("Tab"));
        ASSERT_NO_FATAL_FAILURE(key("Tab"));
        ASSERT_NO_FATAL_FAILURE(key("space"));
        title_ = "^Murvale · 导入命令$";
        ASSERT_TRUE(wait_for([&] { return window_shown(title_) && shown("review.pick"); })) << log();
        ASSERT_NO_FATAL_FAILURE(click("review.pick"));
    }

    std::string program_ = testing::built_program("murvale");
    platform::testing::TempDir dir_;
    testing::ItemTreeDump tree_{tree_file()};
    testing::X11Session session_;
    testing::Xdotool xdo_{session_, dir_.path()};
    std::optional<testing::RunningProgram> app_;
    std::string title_;
    int runs_ = 0;
};

TEST_F(ReviewX11Test, DroppedFilesWithOneClashKeptBothLandInTheLibraryBehindOneBackup) {
    const std::string clash = runtime::demo_command(0, 1).alias;
    const fs::path drops = dir_.path() / "drops";
    fs::create_directories(drops);
    json manifest = json::array();
    for (const std::string& name : {clash, std::string("alpha-tool"), std::string("beta-tool")}) {
        const fs::path p = drops / name;
        std::ofstream(p) << "#!/bin/sh\n";
        fs::permissions(p, fs::perms::owner_all);
        manifest.push_back(p.string());
    }
    const fs::path manifest_file = dir_.path() / "drops.json";
    std::ofstream(manifest_file) << manifest.dump();

    title_ = "^Murvale · 添加拖入的项目$";
    ASSERT_NO_FATAL_FAILURE(start({"--demo", "5", "--drop-preview-manifest", manifest_file.string()}));
    // The check ends: three rows, the clashing one skipped by default.
    ASSERT_TRUE(wait_for([&] { return shown("review.row.2") && label("review.commit") == "添加 2 条命令"; }))
        << label("review.commit") << "\n" << log();
    ASSERT_TRUE(window_shown(title_));
    EXPECT_FALSE(shown("review.row.3"));
    const std::vector<int> choosing = rows_with_choice(3);
    ASSERT_EQ(choosing.size(), 1u) << "only one row clashes";
    const int clashing = choosing.front();

    // The row's choice box, focused with the pointer (its list closed again): each Down picks the
    // next choice, "覆盖现有" and then "保留两者".
    const std::string box = "review.row." + std::to_string(clashing) + ".resolution";
    ASSERT_NO_FATAL_FAILURE(focus_choices(box));
    ASSERT_NO_FATAL_FAILURE(key("Down"));
    ASSERT_TRUE(wait_for([&] { return label("review.summary") == "将新增 2 条 · 覆盖 1 条 · 保留两者 0 条 · 跳过 0 条"; }))
        << label("review.summary");
    ASSERT_NO_FATAL_FAILURE(key("Down"));
    ASSERT_TRUE(wait_for([&] { return label("review.summary") == "将新增 2 条 · 覆盖 0 条 · 保留两者 1 条 · 跳过 0 条"; }))
        << label("review.summary");
    ASSERT_TRUE(wait_for([&] { return label("review.commit") == "添加 3 条命令" && entry("review.commit").value("enabled", false); }))
        << label("review.commit");

    // No overwrite: the commit asks for no confirmation.
    ASSERT_NO_FATAL_FAILURE(click("review.commit"));
    ASSERT_TRUE(wait_for([&] { return label("review.toast") == "已添加 3 条命令"; }))
        << tree() << "\n" << log();
    EXPECT_FALSE(shown("review.confirm"));
    // The window closes by itself shortly after.
    ASSERT_TRUE(wait_for([&] { return !window_shown(title_); })) << log();

    const fs::path db = data() / "murvale.db";
    EXPECT_EQ(sql(db, "SELECT count(*) FROM commands"), "8");
    for (const std::string& alias : {clash, clash + "-2", std::string("alpha-tool"), std::string("beta-tool")})
        EXPECT_EQ(sql(db, "SELECT count(*) FROM commands WHERE alias = '" + alias + "'"), "1") << alias;
    EXPECT_EQ(sql(db, "SELECT target FROM commands WHERE alias = '" + clash + "-2'"), (drops / clash).string());
    // The original keeps its own target.
    EXPECT_EQ(sql(db, "SELECT target FROM commands WHERE alias = '" + clash + "'"), runtime::demo_command(0, 1).target);
    // One backup, of the library before the commit.
    const auto backups = review_backups();
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(sql(backups.front(), "SELECT count(*) FROM commands"), "5");
    EXPECT_EQ(sql(backups.front(), "SELECT count(*) FROM commands WHERE alias LIKE '%-tool' OR alias = '" + clash + "-2'"),
              "0");
}

TEST_F(ReviewX11Test, AnExportChosenThroughImportCommandsIsImportedBehindOneBackup) {
    const fs::path file = dir_.path() / "commands-export.json";
    {
        const std::vector<Command> commands{new_command("alpha", "Alpha", "/opt/tools/alpha"),
                                            new_command("beta", "Beta", "/opt/tools/beta"),
                                            new_command("alpha", "Alpha 2", "/opt/tools/alpha2")};
        std::ofstream(file) << export_document_value(commands).dump(2);
    }
    ASSERT_NO_FATAL_FAILURE(pick_through_import_commands(file));
    // The file is read: three rows, the repeated alias skipped by default.
    ASSERT_TRUE(wait_for([&] { return shown("review.row.2") && label("review.commit") == "导入 2 条命令"; }))
        << label("review.commit") << "\n" << log();
    auto request = parse_dialog_request(slurp((dir_.path() / "request.json").string()));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->title, "选择 Murvale 导出、备份或旧启动器静态配置");
    const std::vector<int> choosing = rows_with_choice(3);
    ASSERT_EQ(choosing, std::vector<int>{2});

    // Settled in bulk: "保留两者" for every ticked row takes on the repeated one alone.
    ASSERT_NO_FATAL_FAILURE(click("review.bulk.keep-both"));
    ASSERT_TRUE(wait_for([&] { return label("review.summary") == "将新增 2 条 · 覆盖 0 条 · 保留两者 1 条 · 跳过 0 条"; }))
        << label("review.summary");
    EXPECT_EQ(label("review.info"), "已把 1 条设为「保留两者」：2 条没有重名，保持不变。");
    ASSERT_TRUE(wait_for([&] { return label("review.commit") == "导入 3 条命令" && entry("review.commit").value("enabled", false); }))
        << label("review.commit");
    ASSERT_NO_FATAL_FAILURE(click("review.commit"));
    ASSERT_TRUE(wait_for([&] { return label("review.toast") == "已导入 3 条命令，备份已保存"; }))
        << label("review.toast") << "\n" << log();
    ASSERT_TRUE(wait_for([&] { return !window_shown(title_); })) << log();

    const fs::path db = data() / "murvale.db";
    EXPECT_EQ(sql(db, "SELECT group_concat(alias || '=' || target, ',') FROM (SELECT alias, target FROM commands ORDER BY alias)"),
              "alpha=/opt/tools/alpha,alpha-2=/opt/tools/alpha2,beta=/opt/tools/beta");
    const auto backups = review_backups();
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(sql(backups.front(), "SELECT count(*) FROM commands"), "0");
}

// A blocked row the user only selected is no edit: its alias with a space is not slugged, neither
// on the commit nor by a search typed and deleted, and the other row is imported.
TEST_F(ReviewX11Test, ABlockedRowOnlySelectedDoesNotHoldBackTheImport) {
    const fs::path file = dir_.path() / "commands-export.json";
    {
        const std::vector<Command> commands{new_command("alpha", "Alpha", "/opt/tools/alpha"),
                                            new_command("my tool", "My tool", "")};
        std::ofstream(file) << export_document_value(commands).dump(2);
    }
    ASSERT_NO_FATAL_FAILURE(pick_through_import_commands(file));
    ASSERT_TRUE(wait_for([&] { return shown("review.row.1") && label("review.commit") == "导入 1 条命令"; }))
        << label("review.commit") << "\n" << log();
    ASSERT_TRUE(testing::act_until([&] { click("review.row.1"); },
                                   [&] { return value("review.detail.alias") == "my tool"; }))
        << tree();
    // A search typed and deleted again.
    ASSERT_NO_FATAL_FAILURE(click("review.search"));
    ASSERT_TRUE(wait_for([&] { return entry("review.search").value("focus", false); })) << tree();
    ASSERT_EQ(xdo_.type("my"), 0);
    ASSERT_TRUE(wait_for([&] { return value("review.search") == "my"; })) << tree();
    ASSERT_NO_FATAL_FAILURE(key("BackSpace"));
    ASSERT_NO_FATAL_FAILURE(key("BackSpace"));
    ASSERT_TRUE(wait_for([&] { return value("review.search").empty() && shown("review.row.1"); })) << tree();
    EXPECT_EQ(value("review.detail.alias"), "my tool");
    ASSERT_NO_FATAL_FAILURE(click("review.commit"));
    ASSERT_TRUE(wait_for([&] { return label("review.toast") == "已导入 1 条命令，备份已保存"; }))
        << label("review.info") << "\n" << tree() << "\n" << log();
    ASSERT_TRUE(wait_for([&] { return !window_shown(title_); })) << log();
    EXPECT_EQ(sql(data() / "murvale.db", "SELECT group_concat(alias, ',') FROM commands"), "alpha");
}

}  // namespace
}  // namespace murvale::app

int main(int argc, char** argv) { return murvale::app::testing::run_x11_tests(argc, argv); }

namespace murvale::app {
namespace {

using platform::testing::another_process_sees_lock;

// Dropped links to the library's own files (as shortcuts, desktop entries and a desktop.ini beside
// a real shortcut) leave the running program's locks in place: an outside sqlite3 read keeps the
// -wal, and the command the review then adds is still there after a kill -9.
TEST_F(ReviewX11Test, DroppedLinksToTheLibraryLeaveItWholeAndTheNextCommitSurvivesAKill) {
    const fs::path db = data() / "murvale.db";
    const fs::path drops = dir_.path() / "downloads";
    const fs::path shortcut_folder = drops / "apps";
    fs::create_directories(shortcut_folder);
    json manifest = json::array();
    for (const auto& [name, own] : std::vector<std::pair<std::string, std::string>>{
             {"evil.lnk", ""}, {"evil.desktop", ""}, {"shm.lnk", "-shm"}, {"wal.desktop", "-wal"}}) {
        fs::create_symlink(db.string() + own, drops / name);
        manifest.push_back((drops / name).string());
    }
    fs::create_symlink(db, shortcut_folder / "desktop.ini");
    {
        // The smallest shortcut the reader takes: a header and a relative path.
        std::string lnk(76, '\0');
        const unsigned char head[] = {0x4C, 0, 0, 0, 0x01, 0x14, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
        std::memcpy(lnk.data(), head, sizeof head);
        lnk[20] = 0x08;  // HasRelativePath
        const std::string rel = "tool.exe";
        lnk.push_back(static_cast<char>(rel.size()));
        lnk.push_back('\0');
        lnk += rel;
        std::ofstream(shortcut_folder / "tool.lnk", std::ios::binary) << lnk;
    }
    manifest.push_back((shortcut_folder / "tool.lnk").string());
    const fs::path good = drops / "good-tool";
    std::ofstream(good) << "#!/bin/sh\n";
    fs::permissions(good, fs::perms::owner_all);
    manifest.push_back(good.string());
    const fs::path manifest_file = dir_.path() / "drops.json";
    std::ofstream(manifest_file) << manifest.dump();

    title_ = "^Murvale · 添加拖入的项目$";
    ASSERT_NO_FATAL_FAILURE(start({"--demo", "3", "--drop-preview-manifest", manifest_file.string()}));
    ASSERT_TRUE(wait_for([&] {
        const std::string commit = label("review.commit");
        return commit.rfind("添加 ", 0) == 0 && entry("review.commit").value("enabled", false);
    })) << label("review.commit") << "\n" << log();
    ASSERT_TRUE(window_shown(title_));

    EXPECT_TRUE(another_process_sees_lock(db));
    EXPECT_TRUE(another_process_sees_lock(db.string() + "-shm"));
    // As a user would look from outside: read-write, so that its close may checkpoint and remove
    // the -wal when it believes itself the last connection.
    EXPECT_EQ(platform::testing::run_program({"sqlite3", db.string(), "SELECT count(*) FROM commands"}), 0);
    EXPECT_TRUE(fs::exists(db.string() + "-wal"));

    ASSERT_NO_FATAL_FAILURE(click("review.commit"));
    ASSERT_TRUE(wait_for([&] { return label("review.toast").rfind("已添加 ", 0) == 0; })) << tree() << "\n" << log();
    ASSERT_TRUE(app_->signal(SIGKILL));
    app_->wait();
    app_.reset();
    EXPECT_EQ(sql(db, "SELECT count(*) FROM commands WHERE target = '" + good.string() + "'"), "1");
    EXPECT_EQ(sql(db, "SELECT count(*) FROM commands WHERE target LIKE '%murvale.db%'"), "0");
}

}  // namespace
}  // namespace murvale::app
