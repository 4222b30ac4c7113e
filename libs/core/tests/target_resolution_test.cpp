/*
 * Checks how a typed target becomes an absolute Windows path, without touching a real disk. The
 * spelling tests cover the pure string rules: splitting PATH, joining, extensions, telling
 * addresses from names. The resolve tests put files into FakeWindowsDisk, take a TargetLookup from
 * it and pass that to resolve_target_path. The lookup answers from the disk's map and notes the
 * PATH candidates in probes, so a test can check the order of the search as well as its result.
 * The lookup points back into its disk, so the disk has to outlive it.
 */
#include "murvale/core/target_resolution.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace murvale {
namespace {

// A Windows file system in memory: paths as written, with the current folder C:\cwd.
class FakeWindowsDisk {
public:
    enum class Kind { file, folder };

    // Give paths absolute and in the exact spelling the search will build: the map compares byte
    // for byte, so an entry notepad.exe would not answer a probe for notepad.EXE. Unlike on
    // Windows, letter case counts here.
    void add_file(std::string path) { objects_[std::move(path)] = Kind::file; }
    void add_folder(std::string path) { objects_[std::move(path)] = Kind::folder; }

    // nullopt stands for an unset variable, which is not the same as a set but empty one. The
    // callbacks read the disk when they are called, so files added or fail_absolute set after this
    // call still count.
    TargetLookup lookup(std::optional<std::string> path_env, std::optional<std::string> pathext_env = std::nullopt) {
        TargetLookup l = windows_spelling_lookup(path_env, pathext_env);
        l.exists = [this](const std::string& p) { return objects_.count(absolute_of(p)) != 0; };
        // This callback records probes and exists above does not, so probes lists PATH candidates
        // alone. A folder is recorded but counts as a miss.
        l.is_search_hit = [this](const std::string& p) {
            probes.push_back(p);
            auto it = objects_.find(absolute_of(p));
            return it != objects_.end() && it->second == Kind::file;
        };
        l.absolute = [this](const std::string& p) -> Result<std::string> {
            if (fail_absolute) return make_error("路径无法转换");
            return absolute_of(p);
        };
        return l;
    }

    std::vector<std::string> probes;
    bool fail_absolute = false;

private:
    // A relative path lands under C:\cwd: tool.exe becomes C:\cwd\tool.exe. Neither .. nor letter
    // case is normalised.
    static std::string absolute_of(const std::string& p) {
        return is_windows_absolute_path(p) ? p : join_windows_path("C:\\cwd", p);
    }
    std::map<std::string, Kind> objects_;
};

// ---- Windows spelling ------------------------------------------------------------------------

TEST(TargetResolutionSpelling, SplitsPathListsAtUnquotedSemicolons) {
    using V = std::vector<std::string>;
    // An empty list is one empty piece, not none; in a PATH search that piece stands for the
    // current folder.
    EXPECT_EQ(split_windows_path_list(""), V{""});
    EXPECT_EQ(split_windows_path_list("C:\\a;C:\\b"), (V{"C:\\a", "C:\\b"}));
    EXPECT_EQ(split_windows_path_list("C:\\a;;C:\\b;"), (V{"C:\\a", "", "C:\\b", ""}));
    EXPECT_EQ(split_windows_path_list("\"C:\\x;y\";C:\\z"), (V{"C:\\x;y", "C:\\z"}));
    EXPECT_EQ(split_windows_path_list("C:\\Pro\"gram \"Files"), V{"C:\\Program Files"});
}

// C:x depends on the current folder of drive C, and \x on the current drive, so neither is
// absolute.
TEST(TargetResolutionSpelling, AbsoluteMeansRootedDriveOrUnc) {
    EXPECT_TRUE(is_windows_absolute_path("C:\\x"));
    EXPECT_TRUE(is_windows_absolute_path("d:/x"));
    EXPECT_TRUE(is_windows_absolute_path("\\\\server\\share"));
    EXPECT_FALSE(is_windows_absolute_path("C:x"));
    EXPECT_FALSE(is_windows_absolute_path("\\x"));
    EXPECT_FALSE(is_windows_absolute_path("tools\\x.exe"));
    EXPECT_FALSE(is_windows_absolute_path("/usr/bin"));
}

TEST(TargetResolutionSpelling, JoinsWithOneBackslash) {
    EXPECT_EQ(join_windows_path("C:\\a", "b"), "C:\\a\\b");
    EXPECT_EQ(join_windows_path("C:\\a\\", "b"), "C:\\a\\b");
    // No backslash is added after a bare drive: C:\b would mean the drive's root instead of its
    // current folder.
    EXPECT_EQ(join_windows_path("C:", "b"), "C:b");
    EXPECT_EQ(join_windows_path("", "b"), "b");
}

TEST(TargetResolutionSpelling, PathextDefaultsOnlyWhenUnsetOrInvalid) {
    EXPECT_EQ(pathext_or_default(std::nullopt), ".COM;.EXE;.BAT;.CMD");
    EXPECT_EQ(pathext_or_default(std::string("\xff\xfe")), ".COM;.EXE;.BAT;.CMD");
    EXPECT_EQ(pathext_or_default(std::string("")), "");
    EXPECT_EQ(pathext_or_default(std::string(".PY")), ".PY");
    using V = std::vector<std::string>;
    // An entry survives if it starts with a dot and holds no slash, backslash or colon; its letter
    // case is kept.
    EXPECT_EQ(usable_pathext_entries(";.EXE;;EXE;.a/b;.c\\d;.e:f;.Ps1"), (V{".EXE", ".Ps1"}));
    EXPECT_EQ(usable_pathext_entries(""), V{});
}

TEST(TargetResolutionSpelling, AddressesAndBareNames) {
    EXPECT_TRUE(is_address_target("https://example.com"));
    // The :// may stand anywhere in the text, while mailto: has to open it, colon included.
    EXPECT_TRUE(is_address_target("see ftp://host/x"));
    EXPECT_TRUE(is_address_target("MailTo:a@b.c"));
    EXPECT_FALSE(is_address_target("mailto"));
    EXPECT_FALSE(is_address_target("C:\\mailto:x"));
    EXPECT_TRUE(is_bare_target_name("notepad"));
    EXPECT_FALSE(is_bare_target_name("tools\\x.exe"));
    EXPECT_FALSE(is_bare_target_name("a/b"));
    EXPECT_FALSE(is_bare_target_name("c:notepad"));
    EXPECT_TRUE(has_name_extension("notepad.exe"));
    EXPECT_FALSE(has_name_extension("notepad"));
    EXPECT_FALSE(has_name_extension(".profile"));
    EXPECT_FALSE(has_name_extension("dir.d\\name"));
}

// ---- resolve_target_path -----------------------------------------------------------------------

TEST(ResolveTargetPath, RefusesEmptyAndAddressTargets) {
    FakeWindowsDisk disk;
    auto lookup = disk.lookup(std::nullopt);
    for (const char* t : {"", "   ", "\t"}) EXPECT_EQ(resolve_target_path(t, "", lookup).message(), "请先填写目标");
    for (const char* t : {"https://x.org", " ftp://files/a ", "HTTP://X", "mailto:a@b.c", "MAILTO:a@b.c", "x://y"})
        EXPECT_EQ(resolve_target_path(t, "", lookup).message(), "网址目标无需在文件管理器中定位") << t;
    // Without its colon this is a plain name: it passes the address check, is looked for and not
    // found.
    EXPECT_EQ(resolve_target_path("mailto", "", lookup).message(), "目标不存在或无法定位：mailto");
}

TEST(ResolveTargetPath, ExistingTargetsAndWorkingDirectory) {
    FakeWindowsDisk disk;
    // The same name in both folders lets the result show which base was used.
    disk.add_file("C:\\work\\tool.exe");
    disk.add_file("C:\\cwd\\tool.exe");
    disk.add_folder("C:\\Users\\me\\Docs");
    auto lookup = disk.lookup(std::nullopt);
    // Relative against the working directory, not the current folder.
    EXPECT_EQ(*resolve_target_path("tool.exe", " C:\\work ", lookup), "C:\\work\\tool.exe");
    EXPECT_EQ(*resolve_target_path("tool.exe", "", lookup), "C:\\cwd\\tool.exe");
    // An absolute target ignores the working directory; a folder resolves like a file.
    EXPECT_EQ(*resolve_target_path("  C:\\Users\\me\\Docs ", "C:\\work", lookup), "C:\\Users\\me\\Docs");
    // The target exists, so the failure comes from the conversion, and its message is passed on
    // unchanged.
    disk.fail_absolute = true;
    EXPECT_EQ(resolve_target_path("C:\\Users\\me\\Docs", "", lookup).message(), "路径无法转换");
}

TEST(ResolveTargetPath, SearchesPathDirectoriesBeforeExtensions) {
    FakeWindowsDisk disk;
    disk.add_file("C:\\b\\notepad.EXE");
    disk.add_file("C:\\c\\notepad");
    disk.add_file("C:\\a\\notepad.CMD");
    auto lookup = disk.lookup(std::string("C:\\a;C:\\b;C:\\c"));
    // The first directory holding any form wins: C:\a has notepad.CMD.
    EXPECT_EQ(*resolve_target_path("notepad", "", lookup), "C:\\a\\notepad.CMD");
    // Five probes, all in C:\a: the name as written, then the four default extensions in order.
    // The .EXE in C:\b stands earlier in that order than .CMD, yet the search ends before reaching
    // its directory.
    const std::vector<std::string> first_dir{"C:\\a\\notepad", "C:\\a\\notepad.COM", "C:\\a\\notepad.EXE",
                                             "C:\\a\\notepad.BAT", "C:\\a\\notepad.CMD"};
    EXPECT_EQ(disk.probes, first_dir);
}

TEST(ResolveTargetPath, PlainNameWinsOverItsExtensionsInTheSameDirectory) {
    FakeWindowsDisk disk;
    disk.add_file("C:\\a\\notepad");
    disk.add_file("C:\\a\\notepad.COM");
    EXPECT_EQ(*resolve_target_path("notepad", "", disk.lookup(std::string("C:\\a"))), "C:\\a\\notepad");
}

TEST(ResolveTargetPath, NameWithExtensionIsLookedUpAsWritten) {
    FakeWindowsDisk disk;
    disk.add_file("C:\\b\\notepad.exe");
    auto lookup = disk.lookup(std::string("C:\\a;C:\\b"));
    EXPECT_EQ(*resolve_target_path("notepad.exe", "", lookup), "C:\\b\\notepad.exe");
    // One probe per directory: a name that has an extension gets no further one appended.
    EXPECT_EQ(disk.probes, (std::vector<std::string>{"C:\\a\\notepad.exe", "C:\\b\\notepad.exe"}));
}

TEST(ResolveTargetPath, EmptyPathextTriesNoExtension) {
    FakeWindowsDisk disk;
    disk.add_file("C:\\a\\notepad.EXE");
    auto lookup = disk.lookup(std::string("C:\\a"), std::string(""));
    EXPECT_EQ(resolve_target_path("notepad", "", lookup).message(), "目标不存在或无法定位：notepad");
    // PATHEXT is set but empty, so the defaults do not step in and notepad.EXE is missed.
    EXPECT_EQ(disk.probes, std::vector<std::string>{"C:\\a\\notepad"});
}

TEST(ResolveTargetPath, EmptyPathPiecesMeanTheCurrentFolder) {
    FakeWindowsDisk disk;
    disk.add_file("C:\\cwd\\tool.BAT");
    disk.add_file("C:\\b\\tool.BAT");
    // Unset PATH: one empty piece, the current folder.
    EXPECT_EQ(*resolve_target_path("tool", "", disk.lookup(std::nullopt)), "C:\\cwd\\tool.BAT");
    // An empty piece between two directories puts the current folder at that place.
    EXPECT_EQ(*resolve_target_path("tool", "", disk.lookup(std::string("C:\\x;;C:\\b"))), "C:\\cwd\\tool.BAT");
    EXPECT_EQ(*resolve_target_path("tool", "", disk.lookup(std::string("C:\\b;;C:\\x"))), "C:\\b\\tool.BAT");
}

TEST(ResolveTargetPath, OnlyBareNamesAreSearchedAndFoldersAreNoHits) {
    FakeWindowsDisk disk;
    // Both files lie where a PATH search would find them, so the failures below show that a
    // backslash or a colon keeps a target out of that search.
    disk.add_file("C:\\a\\sub\\tool.exe");
    disk.add_file("C:\\a\\c:tool");
    disk.add_folder("C:\\a\\dir");
    auto lookup = disk.lookup(std::string("C:\\a"));
    EXPECT_EQ(resolve_target_path("sub\\tool.exe", "", lookup).message(), "目标不存在或无法定位：sub\\tool.exe");
    EXPECT_EQ(resolve_target_path("c:tool", "", lookup).message(), "目标不存在或无法定位：c:tool");
    EXPECT_EQ(resolve_target_path("dir", "", lookup).message(), "目标不存在或无法定位：dir");
    EXPECT_TRUE(disk.probes.size() == 5u);  // only "dir" was searched: as written and four extensions
}

TEST(FindOnPath, FirstRegularFileWinsWithoutExtensions) {
    FakeWindowsDisk disk;
    disk.add_folder("C:\\a\\wt.exe");
    disk.add_file("C:\\b\\wt.exe");
    disk.add_file("C:\\c\\wt.exe");
    auto lookup = disk.lookup(std::nullopt);
    EXPECT_EQ(find_on_path("wt.exe", split_windows_path_list("C:\\a;C:\\b;C:\\c"), lookup), "C:\\b\\wt.exe");
    // wt.exe is in C:\b, but find_on_path appends no extension by itself.
    EXPECT_EQ(find_on_path("wt", split_windows_path_list("C:\\b"), lookup), std::nullopt);
    EXPECT_EQ(find_on_path("pwsh.exe", split_windows_path_list(""), lookup), std::nullopt);
}

}  // namespace
}  // namespace murvale
