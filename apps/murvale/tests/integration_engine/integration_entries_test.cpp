// The program's desktop entries: the Windows-form argument text, the written entries (checked by
// desktop-file-validate and read back to exactly the list), and each state an entry path can be
// in against install and removal.

#include "integration/integration_entries.h"
#include "murvale/platform/fake_desktop_entry.h"
#include "murvale/platform/test_support.h"
#include "murvale/runtime/legacy_command.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace murvale::app::integration {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempDir;
using Kind = IntegrationEntryKind;
using State = IntegrationEntryState;

// The owner used for entries that count as ours; the state table derives foreign owners by
// changing or lengthening it.
const std::string kOwner = "0123456789abcdef0123456789abcdef";

// The shell's command -v exits with 0 only when the tool is found. Tests that need the validator
// assert this first, so a missing tool is not mistaken for an invalid entry.
bool validator_present() { return platform::testing::run_program({"sh", "-c", "command -v desktop-file-validate"}) == 0; }

// desktop-file-validate's verdict: 0 when the file has no error.
int validate(const fs::path& file) { return platform::testing::run_program({"desktop-file-validate", file.string()}); }

// One temporary world per case: a program file, a data folder and a recording layer whose entry
// folders lie under the same root, so no test writes to the user's own desktop folders.
struct Folders {
    TempDir root;
    fs::path exe, data;
    std::unique_ptr<platform::RecordingDesktopEntryLayer> layer;
    EntryIo io;

    // The name goes into the data path and from there into the entry's command line, which is how
    // tests feed in awkward characters.
    explicit Folders(const std::string& data_name = "data") {
        exe = root / "bin" / "murvale";
        fs::create_directories(exe.parent_path());
        std::ofstream(exe) << "#!/bin/sh\n";
        ::chmod(exe.c_str(), 0755);
        data = root / data_name;
        fs::create_directories(data);
        // Start-up gets a folder of its own, while the menu and Send To share one. None of the
        // entry folders exists yet; installing has to make them.
        layer = std::make_unique<platform::RecordingDesktopEntryLayer>(root / "config" / "autostart",
                                                                       root / "share" / "applications",
                                                                       root / "share" / "applications");
        // io only points at the layer, which this object owns, so io must not be used after it is
        // gone.
        io.layer = layer.get();
    }
    // The result is dereferenced unchecked, so this is for layers whose folder lookup has not been
    // set to fail.
    fs::path path(Kind kind) const { return *integration_shortcut_path(kind, io); }
};

// Writes straight to the disk, past the layer and the checks of an install. Cases can thus plant
// entries that an install would refuse, and the layer's operation counts stay untouched. The entry
// must be one that can be formatted, since the result is dereferenced unchecked.
void write_entry(const fs::path& path, const platform::DesktopEntry& e) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << *platform::format_desktop_entry(e);
}

TEST(IntegrationEntriesTest, WindowsFormArguments) {
    struct Case {
        const char* dir;
        Kind kind;
        std::string text;
    };
    // Quoting appears only when white space or a quote needs it. A backslash at the end of a
    // quoted folder is doubled, or it would escape the closing quote. Before an inner quote the
    // run is doubled and one more added: two backslashes and a quote become five backslashes and a
    // quote. Only the menu entry lacks --hidden, and only Send To adds --sendto.
    const Case cases[] = {
        {"D:\\Tools\\data", Kind::Startup,
         "--data-dir D:\\Tools\\data --integration-owner O --integration-purpose startup --hidden"},
        {"D:\\Tools\\data", Kind::StartMenu, "--data-dir D:\\Tools\\data --integration-owner O --integration-purpose start-menu"},
        {"C:\\Users\\A B\\data\\", Kind::SendTo,
         "--data-dir \"C:\\Users\\A B\\data\\\\\" --integration-owner O --integration-purpose sendto --hidden --sendto"},
        {"C:\\x\\\\\"y", Kind::StartMenu,
         "--data-dir \"C:\\x\\\\\\\\\\\"y\" --integration-owner O --integration-purpose start-menu"},
        {"C:\\\xE3\x80\x80wide", Kind::StartMenu,  // U+3000 is white space
         "--data-dir \"C:\\\xE3\x80\x80wide\" --integration-owner O --integration-purpose start-menu"},
        {"", Kind::StartMenu, "--data-dir  --integration-owner O --integration-purpose start-menu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir);
        const std::string text = build_shortcut_arguments(c.dir, "O", c.kind);
        EXPECT_EQ(text, c.text);
        // An empty folder is written as nothing between two spaces, so splitting yields no token
        // for it and there is nothing to compare.
        if (std::string_view(c.dir).empty()) continue;
        // The Windows splitting gives the directory back unchanged.
        const auto split = import::split_command_line(text);
        // Stops the test before the two indexed reads below if the split came out short.
        ASSERT_GE(split.size(), 2u);
        EXPECT_EQ(split[0], "--data-dir");
        EXPECT_EQ(split[1], c.dir);
    }
}

TEST(IntegrationEntriesTest, WrittenEntriesValidateAndReadBack) {
    ASSERT_TRUE(validator_present()) << "desktop-file-validate is missing (scripts/install-deps.sh)";
    // Folder names with characters that carry meaning in an entry's text or its Exec line: quotes,
    // backslashes, dollar, backtick, percent and a line break. Each must come back as a plain
    // character.
    const std::vector<std::string> names = {"plain",      "with space", "quote\"d",     "back\\slash", "dollar$HOME",
                                            "back`tick`", "100%",       "line\nbreak", "数据目录",    "trail\\"};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        Folders f(name);
        for (Kind kind : kEntryKinds) {
            const fs::path p = f.path(kind);
            // Every kind is installed into the same fresh world, so the menu and Send To entries
            // also have to live side by side in one folder.
            ASSERT_TRUE(install_managed_shortcut(p, f.exe, f.data, kOwner, kind, f.io).ok());
            // Two independent readers judge the file: the external validator for its form, and the
            // parser below for its content.
            EXPECT_EQ(validate(p), 0) << platform::testing::slurp(p);
            auto read = platform::parse_desktop_entry(platform::testing::slurp(p));
            ASSERT_TRUE(read.ok()) << read.message();
            std::vector<std::string> expected{f.exe.string()};
            // The first element is the program and the rest is the argument list, in order.
            // Comparing the whole list also catches an argument that was split or joined on the
            // way.
            for (auto& a : shortcut_argument_list(f.data, kOwner, kind)) expected.push_back(a);
            EXPECT_EQ(read->exec, expected);
            // Index 2 follows the program and --data-dir, so this is the folder as the started
            // program would get it.
            EXPECT_EQ(read->exec[2], f.data.string());
            EXPECT_EQ(read->comment, shortcut_description(kOwner, kind));
            // The reader must accept what the installer wrote; otherwise every later read would
            // call for a repair.
            EXPECT_EQ(read_managed_shortcut(p, f.exe, f.data, kOwner, kind, f.io), State::Verified);
        }
        const auto sendto = platform::parse_desktop_entry(platform::testing::slurp(f.path(Kind::SendTo)));
        EXPECT_TRUE(sendto->no_display);
        // %F is the field code that the desktop replaces with the selected files, so it has to
        // stand as an argument of its own at the end.
        EXPECT_EQ(sendto->exec.back(), "%F");
        EXPECT_EQ(sendto->mime_types, (std::vector<std::string>{"application/octet-stream", "inode/directory"}));
        // The folders are distinct for sign-in start, shared by the menu and Send To entries.
        EXPECT_NE(f.path(Kind::Startup).parent_path(), f.path(Kind::StartMenu).parent_path());
        EXPECT_EQ(f.path(Kind::StartMenu).parent_path(), f.path(Kind::SendTo).parent_path());
    }
}

TEST(IntegrationEntriesTest, TheIconIsNamedWhenInstalledWhereTheDesktopLooksElseGivenByItsFile) {
    ASSERT_TRUE(validator_present()) << "desktop-file-validate is missing (scripts/install-deps.sh)";
    // Bit flags, so that one case can place both icon files.
    enum Where { kInstalled = 1, kBeside = 2 };
    struct Case {
        const char* name;
        int icons;             // where icon files lie
        bool share_is_looked_in;
        const char* expected;  // "name", "installed", "beside" or "none"
    };
    // The name is used only if the icon is installed and its share folder is among those the
    // desktop reads. Otherwise the file's own path is given, the installed one before the one
    // beside the program. The last row shows that a matching share folder without an icon file
    // gives nothing.
    const Case cases[] = {
        {"installed under a prefix the desktop reads", kInstalled, true, "name"},
        {"installed under any other prefix", kInstalled, false, "installed"},
        {"run from the build tree", kBeside, false, "beside"},
        {"both: the installed one wins", kInstalled | kBeside, true, "name"},
        {"no icon file at all", 0, true, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        const fs::path exe = root / "prefix" / "bin" / "murvale";
        fs::create_directories(exe.parent_path());
        std::ofstream(exe) << "#!/bin/sh\n";
        const fs::path share = root / "prefix" / "share";
        // The share folder is found relative to the program, from prefix/bin to prefix/share, so
        // both must hang under the same prefix.
        const fs::path installed = share / "icons/hicolor/scalable/apps/murvale.svg";
        const fs::path beside = exe.parent_path() / "murvale.svg";
        if (c.icons & kInstalled) {
            fs::create_directories(installed.parent_path());
            std::ofstream(installed) << "<svg/>";
        }
        if (c.icons & kBeside) std::ofstream(beside) << "<svg/>";
        // An unrelated folder is always listed, so the cases without a match test a real
        // comparison and not an empty list.
        std::vector<fs::path> dirs{root / "elsewhere"};
        // Compared as folders, not as spellings.
        if (c.share_is_looked_in) dirs.push_back(root / "prefix" / "bin" / ".." / "share" / "");
        const std::optional<std::string> icon = desktop_icon_value(exe, dirs);
        const std::string want = c.expected;
        // Leaves the loop before the value is dereferenced, since there is none.
        if (want == "none") {
            EXPECT_EQ(icon, std::nullopt);
            continue;
        }
        ASSERT_TRUE(icon);
        if (want == "name") EXPECT_EQ(*icon, "murvale");
        // The expected path is canonical because the value is the resolved one; a temporary root
        // reached through a link would otherwise compare unequal.
        if (want == "installed") EXPECT_EQ(*icon, fs::canonical(installed).string());
        if (want == "beside") EXPECT_EQ(*icon, fs::canonical(beside).string());
        // Either form makes a valid entry.
        platform::DesktopEntry e = managed_desktop_entry(exe, root / "data", kOwner, Kind::StartMenu);
        // Replaces whatever icon the entry was built with, so that the validator sees the form
        // chosen in this case.
        e.icon = icon;
        const fs::path file = root / "murvale.desktop";
        write_entry(file, e);
        EXPECT_EQ(validate(file), 0) << platform::testing::slurp(file);
    }
}

// Unlike the validator, gio is optional: without it the launching part is skipped and the rest of
// the test still runs.
bool gio_present() { return platform::testing::run_program({"sh", "-c", "command -v gio"}) == 0; }

// A program path the desktop cannot load, or a control character it refuses, is reported and not
// installed; what is installed, GLib's own loader starts (gio launch), where it is present.
TEST(IntegrationEntriesTest, InstallRefusesEntriesTheDesktopCannotLoad) {
    struct Case {
        const char* name;
        std::string exe_folder;
        std::string data_name;
        std::string refusal;  // empty: installed
        bool glib_loads;      // what GLib's loader makes of the same entry
    };
    // A percent sign is refused only in the program's path; in the data folder it is an ordinary
    // argument character and installs. Control characters are refused in both places although GLib
    // would load them, so refusal and glib_loads are separate columns.
    const std::vector<Case> cases = {
        {"plain", "bin", "data", "", true},
        {"a % in the data folder", "bin", "100%", "", true},
        {"a % in the program's folder", "100%", "data", "程序路径含有“%”，桌面环境按 Exec 行找不到程序：", false},
        {"a field code in the program's folder", "%F", "data", "程序路径含有“%”，桌面环境按 Exec 行找不到程序：", false},
        {"a control character in the data folder", "bin", "ctl\x01x", "桌面入口含有控制字符，桌面环境不会载入它", true},
        {"a control character in the program's folder", "del\x7fx", "data", "桌面入口含有控制字符，桌面环境不会载入它",
         true},
    };
    const bool gio = gio_present();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folders f(c.data_name);
        // Created by the started script, so its presence proves that the program itself ran and
        // not merely that the launcher was content.
        const fs::path marker = f.root / "started";
        // Replaces the program made by the constructor, so that its folder can carry the awkward
        // name.
        f.exe = f.root / c.exe_folder / "murvale";
        fs::create_directories(f.exe.parent_path());
        std::ofstream(f.exe) << "#!/bin/sh\necho started > '" << marker.string() << "'\n";
        ::chmod(f.exe.c_str(), 0755);
        const fs::path p = f.path(Kind::StartMenu);
        Status st = install_managed_shortcut(p, f.exe, f.data, kOwner, Kind::StartMenu, f.io);
        if (c.refusal.empty()) {
            ASSERT_TRUE(st.ok()) << st.message();
            EXPECT_EQ(read_managed_shortcut(p, f.exe, f.data, kOwner, Kind::StartMenu, f.io), State::Verified);
        } else {
            ASSERT_FALSE(st.ok());
            // rfind with position 0 matches only at the start, so this tests a prefix and leaves
            // the rest of the message free.
            EXPECT_EQ(st.message().rfind("Murvale 开始菜单入口 未安装，桌面环境无法载入这样的入口：" + c.refusal, 0), 0u)
                << st.message();
            EXPECT_EQ(read_managed_shortcut(p, f.exe, f.data, kOwner, Kind::StartMenu, f.io), State::Absent);
            std::error_code ec;
            // With the error code, a folder that was never made gives an empty loop instead of an
            // exception. Anything found is a leftover of the refused install.
            for (const auto& e : fs::directory_iterator(p.parent_path(), ec)) ADD_FAILURE() << "left: " << e.path();
            // Puts the refused entry in place by hand, so that GLib's loader can be asked about it
            // as well.
            write_entry(p, managed_desktop_entry(f.exe, f.data, kOwner, Kind::StartMenu));
        }
        // The install checks above have already run for this case; only the launch depends on gio.
        if (!gio) continue;
        // The same entry as GLib's loader sees it.
        const int launched = platform::testing::run_program(
            {"gio", "launch", p.string()},
            {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}, {"HOME", f.root.path().string()}}, 30000);
        EXPECT_EQ(launched == 0, c.glib_loads);
        // The script runs as a process of its own and may finish after gio has returned, so its
        // marker is waited for.
        if (c.glib_loads) EXPECT_TRUE(platform::testing::wait_for([&] { return fs::exists(marker); }));
    }
}

TEST(IntegrationEntriesTest, StatesAgainstInstallAndRemove) {
    // Each row gives the state that is read and what follows from it: whether an install may write
    // there, and whether a removal deletes the file.
    struct Case {
        const char* name;
        std::function<void(Folders&, const fs::path&)> arrange;
        State state;
        bool install_ok;
        bool remove_deletes;
    };
    // Builds an entry stamped with the given owner, optionally with another program or extra
    // arguments. The values are captured by copy, because the returned function runs later, when
    // the arguments of this call are gone.
    auto stamped_with = [](std::string owner, std::string exe_override, std::vector<std::string> extra) {
        return [owner, exe_override, extra](Folders& f, const fs::path& p) {
            platform::DesktopEntry e = managed_desktop_entry(f.exe, f.data, owner, Kind::StartMenu);
            if (!exe_override.empty()) e.exec[0] = exe_override;
            for (const auto& x : extra) e.exec.push_back(x);
            write_entry(p, e);
        };
    };
    // Ownership decides everything. Foreign means neither overwritten nor deleted. An entry with
    // our owner but a different command needs repair: installing rewrites it and removing deletes
    // it. Absent lets an install go ahead and gives a removal nothing to delete.
    const std::vector<Case> cases = {
        {"nothing there", [](Folders&, const fs::path&) {}, State::Absent, true, false},
        {"ours", stamped_with(kOwner, "", {}), State::Verified, true, true},
        {"another directory's owner", stamped_with("fedcba9876543210fedcba9876543210", "", {}), State::Foreign, false,
         false},
        // Whole-field comparison: a longer token that starts with ours is not ours.
        {"our owner is a prefix of its", stamped_with(kOwner + "ffff", "", {}), State::Foreign, false, false},
        {"old target", stamped_with(kOwner, "/opt/old/murvale", {}), State::NeedsRepair, true, true},
        {"an extra argument", stamped_with(kOwner, "", {"--extra"}), State::NeedsRepair, true, true},
        {"a folder of that name", [](Folders&, const fs::path& p) { fs::create_directories(p); }, State::Foreign, false,
         false},
        {"a dangling link", [](Folders&, const fs::path& p) {
             fs::create_directories(p.parent_path());
             fs::create_symlink("/nonexistent/murvale.desktop", p);
         }, State::Absent, true, false},
        {"an unreadable file", [stamped_with](Folders& f, const fs::path& p) {
             // The file is one of ours and well formed; only loading it fails. Foreign therefore
             // follows from being unreadable alone, and what cannot be read is left untouched.
             stamped_with(kOwner, "", {})(f, p);
             f.layer->fail(platform::DesktopOp::load, EACCES, 1000);
         }, State::Foreign, false, false},
        {"bytes that are not UTF-8", [](Folders&, const fs::path& p) {
             fs::create_directories(p.parent_path());
             std::ofstream(p) << "[Desktop Entry]\nName=\xff\n";
         }, State::Foreign, false, false},
        {"the user's own entry", [](Folders&, const fs::path& p) {
             // It bears the same display name and starts a program called murvale, but carries no
             // owner, so it belongs to the user.
             write_entry(p, platform::DesktopEntry{"Application", "Murvale", "my own", {"/usr/bin/murvale"}});
         }, State::Foreign, false, false},
    };
    for (const auto& c : cases) {
        for (bool install : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (install ? " / install" : " / remove"));
            // A new world for install and for removal, so that neither sees what the other did.
            Folders f;
            const fs::path p = f.path(Kind::StartMenu);
            c.arrange(f, p);
            std::error_code ec;
            // symlink_status looks at the link itself, so a dangling link counts as existing here,
            // although its state is read as Absent.
            const bool existed = fs::exists(fs::symlink_status(p, ec));
            // Only a regular file has contents to compare later; the folder and the dangling link
            // leave this empty.
            const std::string before = fs::is_regular_file(p) ? platform::testing::slurp(p) : std::string();
            EXPECT_EQ(read_managed_shortcut(p, f.exe, f.data, kOwner, Kind::StartMenu, f.io), c.state);
            if (install) {
                Status st = install_managed_shortcut(p, f.exe, f.data, kOwner, Kind::StartMenu, f.io);
                EXPECT_EQ(st.ok(), c.install_ok) << (st.ok() ? "" : st.message());
                if (c.install_ok) {
                    // Whatever was there before, nothing, a dangling link or an outdated command,
                    // a successful install must read back as exactly ours.
                    EXPECT_EQ(read_managed_shortcut(p, f.exe, f.data, kOwner, Kind::StartMenu, f.io), State::Verified);
                } else {
                    EXPECT_EQ(st.message(), "Murvale 开始菜单入口 已存在同名非 Murvale 管理项；为避免覆盖其他软件或用户文件，未修改 " +
                                                p.string());
                    // A refusal must leave the bytes as they were, not merely keep a file of that
                    // name.
                    if (fs::is_regular_file(p)) {
                        EXPECT_EQ(platform::testing::slurp(p), before);
                    }
                }
            } else {
                Status st = apply_managed_shortcut(p, f.exe, f.data, kOwner, Kind::StartMenu, f.io);
                // Removal reports success even for an entry it leaves alone, since finding nothing
                // of ours to delete is no error.
                EXPECT_TRUE(st.ok()) << st.message();
                // For "ours" the file existed and is deleted, so nothing may remain. For a foreign
                // entry or the dangling link it existed and is not deleted, so it must still be
                // there. For "nothing there" both sides are false.
                EXPECT_EQ(fs::exists(fs::symlink_status(p, ec)), existed && !c.remove_deletes);
                // Counted at the layer, so a needless delete attempt is noticed even when it would
                // have had no effect.
                EXPECT_EQ(f.layer->count(platform::DesktopOp::remove), c.remove_deletes ? 1u : 0u);
                if (!c.remove_deletes && fs::is_regular_file(p)) {
                    EXPECT_EQ(platform::testing::slurp(p), before);
                }
            }
            // No temporary file stays behind in the folder.
            for (const auto& e : fs::directory_iterator(p.parent_path(), ec))
                EXPECT_EQ(e.path().filename().string().rfind(".murvale-", 0), std::string::npos) << e.path();
        }
    }
}

TEST(IntegrationEntriesTest, InstallWritesOnceAndFailuresLeaveNoTemporary) {
    Folders f;
    const fs::path p = f.path(Kind::SendTo);
    ASSERT_FALSE(fs::exists(p.parent_path()));  // made with its parents
    ASSERT_TRUE(install_managed_shortcut(p, f.exe, f.data, kOwner, Kind::SendTo, f.io).ok());
    // The second install finds the entry verified and must write nothing, which the two counts of
    // 1 below confirm.
    ASSERT_TRUE(install_managed_shortcut(p, f.exe, f.data, kOwner, Kind::SendTo, f.io).ok());
    EXPECT_EQ(f.layer->count(platform::DesktopOp::save), 1u);
    // An install saves first and then replaces, so the final name never shows a half-written
    // entry.
    EXPECT_EQ(f.layer->count(platform::DesktopOp::replace), 1u);

    struct Case {
        const char* name;
        platform::DesktopOp op;
        int err;
        std::string prefix;
    };
    // One failure for each step of an install, in the order in which the steps run.
    const Case cases[] = {
        {"folder", platform::DesktopOp::make_folders, EACCES, "创建系统集成目录失败："},
        {"save", platform::DesktopOp::save, ENOSPC, "保存快捷方式失败：0x80070070"},
        {"rename", platform::DesktopOp::replace, EXDEV, "原子安装快捷方式失败："},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folders g;
        const fs::path q = g.path(Kind::Startup);
        // Set before the first install, so the folder holds no earlier entry and everything found
        // afterwards comes from the failed attempt.
        g.layer->fail(c.op, c.err);
        Status st = install_managed_shortcut(q, g.exe, g.data, kOwner, Kind::Startup, g.io);
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.message().rfind(c.prefix, 0), 0u) << st.message();
        EXPECT_FALSE(fs::exists(q));
        std::error_code ec;
        // Matters most for the rename case, where the temporary file has already been saved and
        // has to be cleaned up. In the folder case the directory does not exist, and the error
        // code turns that into an empty loop.
        for (const auto& e : fs::directory_iterator(q.parent_path(), ec)) ADD_FAILURE() << "left: " << e.path();
    }
}

TEST(IntegrationEntriesTest, StatesOfAllEntriesCreateTheManifest) {
    Folders f;
    auto states = read_integration_entry_states(f.data, f.exe, f.io);
    ASSERT_TRUE(states.ok()) << states.message();
    EXPECT_EQ(*states, (EntryStates{State::Absent, State::Absent, State::Absent}));
    // Reading the states is not free of side effects: it leaves the manifest in the data folder
    // even when no entry is installed.
    EXPECT_TRUE(fs::exists(f.data / "windows-integration.json"));

    // One folder that cannot be found fails the whole reading, with its message passed on
    // unchanged, instead of giving partial states.
    f.layer->fail_folder(platform::DesktopFolder::programs, "读取 Windows 已知目录失败：0x80070002");
    auto failed = read_integration_entry_states(f.data, f.exe, f.io);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.message(), "读取 Windows 已知目录失败：0x80070002");
}

TEST(IntegrationEntriesTest, DataDirectoryThatIsNotUtf8IsRefused) {
    Folders f("plain");
    // The byte 0xFF never occurs in UTF-8, yet the file system accepts it in a name, so such a
    // data folder can really exist.
    const fs::path odd = f.root / "bad\xff";
    fs::create_directories(odd);
    const fs::path p = f.path(Kind::StartMenu);
    Status st = install_managed_shortcut(p, f.exe, odd, kOwner, Kind::StartMenu, f.io);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.message(), kDataDirNotUtf8);
    // The refusal comes before anything is written under the entry's name.
    EXPECT_FALSE(fs::exists(p));
}

}  // namespace
}  // namespace murvale::app::integration
