// The menu and folder scans on generated trees: their limits, order, what they collect and skip,
// links never followed; and the desktop entry draft reader.

#include "murvale/platform/fs.h"
#include "murvale/platform/test_support.h"
#include "murvale/runtime/import_drafts.h"
#include "murvale/runtime/program_scan.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sys/stat.h>

namespace murvale::import {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempDir;

// Creates the parent folders too, so a test can name a deep path straight away. An existing file
// is overwritten.
void touch(const fs::path& p, const std::string& bytes = "") {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// The exec text goes in untouched, so quotes and field codes reach the reader as written. Lines in
// more land in the same group and must bring their own line end.
std::string app_entry(const std::string& name, const std::string& exec, const std::string& more = "") {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + more;
}

// Keeps the order of the paths, so comparing the result checks the order of a scan as well as its
// content.
std::vector<std::string> names(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(p.filename().string());
    return out;
}

TEST(MenuScanTest, CollectsShortcutsInOrderAndSkipsTheRest) {
    TempDir t;
    const fs::path user = t / "user", common = t / "common";
    touch(user / "B.lnk");
    touch(user / "sub" / "a.lnk");
    touch(user / "APP.LNK");
    // Only the last extension counts, so this is a .bak file and not a shortcut.
    touch(user / "app.lnk.bak");
    touch(user / "readme.txt");
    touch(user / "Editor.desktop", app_entry("Editor", "editor"));
    touch(common / "0first.lnk");
    touch(common / "z.desktop", app_entry("Z", "z"));
    // A link loop and a link to a folder full of shortcuts: neither is followed.
    fs::create_directories(t / "elsewhere");
    touch(t / "elsewhere" / "hidden.lnk");
    fs::create_directory_symlink(t / "elsewhere", user / "linked");
    fs::create_directory_symlink(user, user / "sub" / "loop");
    // A link to a single shortcut is skipped as well, which is why B.lnk is expected once and
    // also-b.lnk not at all.
    fs::create_symlink(user / "B.lnk", user / "also-b.lnk");
    auto found = scan_start_menu_roots({user, common});
    ASSERT_TRUE(found.ok()) << found.message();
    // Within a root the order goes by file name without regard to case, whatever the subfolder:
    // sub/a.lnk comes before APP.LNK. The roots themselves are not merged, or 0first.lnk would
    // lead the list.
    EXPECT_EQ(names(*found),
              (std::vector<std::string>{"a.lnk", "APP.LNK", "B.lnk", "Editor.desktop", "0first.lnk", "z.desktop"}));
}

TEST(MenuScanTest, DepthAndEntryLimits) {
    TempDir t;
    fs::path deep = t / "user";
    // Each round goes one folder deeper, so levelN.lnk lies exactly N folders below the root.
    for (int i = 1; i <= 17; ++i) {
        deep /= "d" + std::to_string(i);
        touch(deep / ("level" + std::to_string(i) + ".lnk"));
    }
    auto found = scan_start_menu_roots({t / "user"});
    ASSERT_TRUE(found.ok());
    const auto got = names(*found);
    EXPECT_NE(std::find(got.begin(), got.end(), "level15.lnk"), got.end());  // depth 15 holds it
    EXPECT_NE(std::find(got.begin(), got.end(), "level16.lnk"), got.end());  // depth 16 is still read
    EXPECT_EQ(std::find(got.begin(), got.end(), "level17.lnk"), got.end());  // depth 17 is not

    // One total on the limit and one just past it. The root holds no subfolders and 8192 files
    // still pass, so the root itself is not counted as an entry.
    for (std::size_t total : {8192u, 8193u}) {
        SCOPED_TRACE(total);
        TempDir big;
        // Few shortcuts, many other files: the entry count alone decides.
        for (std::size_t i = 0; i < total; ++i) touch(big / "root" / ("f" + std::to_string(i) + (i < 10 ? ".lnk" : ".txt")));
        auto r = scan_start_menu_roots({big / "root"});
        if (total == 8192) {
            ASSERT_TRUE(r.ok()) << r.message();
            EXPECT_EQ(r->size(), 10u);
        } else {
            ASSERT_FALSE(r.ok());
            // Going over the limit refuses the whole scan; the shortcuts found until then are not
            // returned as if they were all of them.
            EXPECT_EQ(r.message(), "开始菜单扫描已达到 8192 项安全上限；没有启动快捷方式或修改命令，请改用手工选择");
        }
    }
}

TEST(MenuScanTest, SixHundredInTheUserRootLeaveTheCommonRootUnread) {
    TempDir t;
    // Adding 1000 gives every number four digits, app1000 to app1599, so the order of the names is
    // also the order of the numbers.
    for (int i = 0; i < 600; ++i) touch(t / "user" / ("app" + std::to_string(1000 + i) + ".lnk"));
    touch(t / "common" / "aaa.lnk");
    auto r = scan_start_menu_roots({t / "user", t / "common"});
    ASSERT_TRUE(r.ok());
    // One more than 512 is kept so that the caller can tell a full list from one that had to be
    // cut.
    EXPECT_EQ(r->size(), 513u);  // held before the caller's cut to 512
    for (const auto& p : *r) EXPECT_EQ(p.parent_path(), t / "user");
    EXPECT_TRUE(std::is_sorted(r->begin(), r->end()));
}

TEST(FolderScanTest, FindsProgramsWithinThreeLevels) {
    TempDir t;
    const fs::path root = t / "tools";
    touch(root / "TOOL.EXE");
    touch(root / "run.cmd");
    touch(root / "setup.msi");
    touch(root / "script.ps1");
    // Folder c is the third level below the root and is still read; d is the fourth, so deep4.exe
    // must not appear.
    touch(root / "a" / "b" / "c" / "deep3.exe");
    touch(root / "a" / "b" / "c" / "d" / "deep4.exe");
    // Written in mixed case to show that folders skipped by name are matched without regard to
    // case.
    touch(root / "Node_Modules" / "hidden.exe");
    touch(root / "$Recycle.Bin" / "gone.exe");
    touch(root / "unins000.exe");
    touch(root / "viewer.desktop", app_entry("Viewer", "/opt/viewer/run %U"));
    touch(root / "tool.sh", "#!/bin/sh\n");
    ::chmod((root / "tool.sh").c_str(), 0755);
    // The execute bit alone does not make a program: this library has the same mode as tool.sh and
    // is still left out.
    touch(root / "libx.so.1");
    ::chmod((root / "libx.so.1").c_str(), 0755);
    // If the link were followed, deep3.exe would be reachable through junction too and would be
    // listed twice.
    fs::create_directory_symlink(root / "a", root / "junction");
    auto scan = discover_folder_programs(root, {});
    ASSERT_TRUE(scan.ok()) << scan.message();
    std::vector<std::string> found;
    for (const auto& d : scan->drafts) found.push_back(d.source_path.filename().string());
    // Sorted by bytes here, which puts capitals first, so this test says nothing about the order
    // in which the scan returns its drafts.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"TOOL.EXE", "deep3.exe", "run.cmd", "tool.sh", "unins000.exe",
                                                "viewer.desktop"}));
    EXPECT_FALSE(scan->cut);
    // The uninstaller is listed but starts deselected.
    ASSERT_EQ(scan->auxiliary.size(), 1u);
    // The auxiliary list holds positions in drafts, so reordering or removing drafts without
    // adjusting it would deselect the wrong program.
    EXPECT_EQ(scan->drafts[scan->auxiliary[0]].source_path.filename(), "unins000.exe");
    // A desktop entry becomes its own command.
    for (const auto& d : scan->drafts) {
        if (d.source_path.filename() != "viewer.desktop") continue;
        ASSERT_TRUE(d.command);
        EXPECT_EQ(d.command->title, "Viewer");
        EXPECT_EQ(d.command->target, "/opt/viewer/run");
        // The %U in the entry is a placeholder for addresses passed at launch; it is dropped and
        // not handed on as an argument.
        EXPECT_TRUE(d.command->args.empty());
    }
}

TEST(FolderScanTest, LimitsCutTheScan) {
    {
        TempDir t;
        // None of these files is a program, so only the number of examined entries can stop the
        // scan.
        for (int i = 0; i < 5000; ++i) touch(t / "many" / ("n" + std::to_string(10000 + i) + ".txt"));
        auto scan = discover_folder_programs(t / "many", {});
        ASSERT_TRUE(scan.ok());
        EXPECT_EQ(scan->examined, 4000u);
        // Unlike the menu scan, this one succeeds with what it has and reports through the flag
        // that it is incomplete.
        EXPECT_TRUE(scan->cut);
    }
    {
        TempDir t;
        for (int i = 0; i < 301; ++i) touch(t / "progs" / ("p" + std::to_string(1000 + i) + ".exe"));
        auto scan = discover_folder_programs(t / "progs", {});
        ASSERT_TRUE(scan.ok());
        EXPECT_EQ(scan->drafts.size(), 300u);
        EXPECT_TRUE(scan->cut);
        // The files run from p1000 to p1300. The 300 kept end at p1299, so the cut drops the last
        // name and does not depend on the order the file system lists them in.
        EXPECT_EQ(scan->drafts.back().source_path.filename(), "p1299.exe");
    }
}

TEST(FolderScanTest, RefusesFilesLinksAndMissingFolders) {
    TempDir t;
    touch(t / "file.exe");
    fs::create_directories(t / "real");
    // Its target is a real folder, so a check that followed links would accept it.
    fs::create_directory_symlink(t / "real", t / "link");
    struct Case {
        fs::path path;
        std::string error;
    };
    const Case cases[] = {
        {t / "file.exe", "请选择一个文件夹，而不是单个文件。"},
        {t / "link", "请选择一个文件夹，而不是单个文件。"},
        {t / "missing", "无法访问所选文件夹："},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto scan = discover_folder_programs(c.path, {});
        ASSERT_FALSE(scan.ok());
        // Only the start is compared, because the sentence for a missing folder goes on with a
        // reason after the colon.
        EXPECT_EQ(scan.message().rfind(c.error, 0), 0u) << scan.message();
    }
}

TEST(DesktopEntryDraftTest, Cases) {
    // There are three outcomes: with row false the entry gives no draft at all, with a problem it
    // gives a draft without a command, and otherwise title, target and args describe the command.
    struct Case {
        const char* name;
        std::string bytes;
        bool row;
        std::optional<std::string> title, target, problem;
        std::vector<std::string> args;
    };
    // Field codes such as %F vanish from the arguments, and quotes keep a path or argument with
    // spaces in one piece. Hidden entries disappear silently, while broken ones stay visible with
    // their reason. The oversized entry is valid apart from a 70 KiB comment line, so its size
    // alone refuses it.
    const std::vector<Case> cases = {
        {"application", app_entry("编辑器", "/usr/bin/editor --new-window %F"), true, "编辑器", "/usr/bin/editor",
         std::nullopt, {"--new-window"}},
        {"quoted target", app_entry("A B", "\"/opt/a b/run\" \"x y\""), true, "A B", "/opt/a b/run", std::nullopt,
         {"x y"}},
        {"hidden", app_entry("H", "h", "Hidden=true\n"), false, {}, {}, {}, {}},
        {"not displayed", app_entry("N", "n", "NoDisplay=true\n"), false, {}, {}, {}, {}},
        {"a link entry", "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.org\n", true, {}, {},
         "只能添加应用程序类型的桌面入口（Type=Application）", {}},
        {"no exec", "[Desktop Entry]\nType=Application\nName=E\n", true, {}, {}, "桌面入口没有可启动的 Exec 命令", {}},
        {"unclosed quote", app_entry("U", "\"open"), true, {}, {}, "无法读取桌面入口：Exec 的引号没有闭合", {}},
        {"too large", app_entry("L", "l", std::string(70 * 1024, '#') + "\n"), true, {}, {},
         "桌面入口文件超过 64 KiB，未读取", {}},
    };
    TempDir t;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = t / (std::string(c.name) + ".desktop");
        touch(p, c.bytes);
        auto drafts = collect_item_drafts({p}, {}, 10, true);
        if (!c.row) {
            EXPECT_TRUE(drafts.empty());
            continue;
        }
        ASSERT_EQ(drafts.size(), 1u);
        const ItemDraft& d = drafts[0];
        if (c.problem) {
            EXPECT_FALSE(d.command);
            EXPECT_EQ(d.problem, c.problem);
            continue;
        }
        ASSERT_TRUE(d.command);
        EXPECT_EQ(d.command->title, *c.title);
        EXPECT_EQ(d.command->target, *c.target);
        EXPECT_EQ(d.command->args, c.args);
    }
}

// A folder, pipe or device named like a desktop entry is refused for what it is, whatever errno an
// earlier call left behind; a missing one keeps the system's reason.
TEST(DesktopEntryDraftTest, ItemsThatAreNoFileNameTheirOwnReason) {
    TempDir t;
    const std::string not_a_file(platform::kNotRegularFilePrefix);
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        bool (*make)(const fs::path&);
        std::string reason;  // after "无法读取桌面入口：", before the path
    };
    const Case cases[] = {
        {"folder", [](const fs::path& p) { return fs::create_directory(p); }, not_a_file},
        {"pipe", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, not_a_file},
        {"device", [](const fs::path& p) { return ::symlink("/dev/null", p.c_str()) == 0; }, not_a_file},
        {"missing", [](const fs::path&) { return true; }, platform::error_text(ENOENT)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = t / (std::string(c.name) + ".desktop");
        ASSERT_TRUE(c.make(p));
        // If the reader built its text from errno without a failed call of its own, the folder,
        // pipe and device would be reported as access denied.
        errno = EACCES;  // left over from some earlier call
        auto drafts = collect_item_drafts({p}, {}, 10, true);
        ASSERT_EQ(drafts.size(), 1u);
        EXPECT_FALSE(drafts[0].command);
        // The prefix for things that are no file is completed with the path, while the system's
        // text for a missing file stands alone.
        const std::string expected = "无法读取桌面入口：" + c.reason + (c.reason == not_a_file ? p.string() : "");
        EXPECT_EQ(drafts[0].problem, expected);
    }
}

}  // namespace
}  // namespace murvale::import
