/*
 * Checks how Windows paths are split and joined as text, on whatever system the tests run. One
 * table drives the five splitting functions, and a second test covers joining.
 */
#include "murvale/runtime/windows_path.h"

#include <gtest/gtest.h>

using namespace murvale::import;

namespace {

TEST(ImportWindowsPath, Parts) {
    struct Case {
        std::string path, name, stem, ext, parent;
        bool absolute;
    };
    // Absolute takes a drive with a separator, or a server share: "C:rel\\x.lnk" still depends on
    // the current folder of C:, and "\\rooted\\x" on the current drive. The last dot splits the
    // name, except that a leading dot belongs to the stem, so ".profile" has no extension.
    const std::vector<Case> cases = {
        {"C:\\Tools\\App.EXE", "App.EXE", "App", "EXE", "C:\\Tools", true},
        {"C:\\", "", "", "", "C:\\", true},
        {"C:", "", "", "", "C:", false},
        {"C:rel\\x.lnk", "x.lnk", "x", "lnk", "C:rel", false},
        {"c:/a/b.tar.gz", "b.tar.gz", "b.tar", "gz", "c:/a", true},
        {"\\\\server\\share\\x.exe", "x.exe", "x", "exe", "\\\\server\\share", true},
        {"..\\Data\\tool.exe", "tool.exe", "tool", "exe", "..\\Data", false},
        {"dir\\", "", "", "", "dir", false},
        {".profile", ".profile", ".profile", "", "", false},
        {"\\rooted\\x", "x", "x", "", "\\rooted", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(winpath::file_name(c.path), c.name) << c.path;
        EXPECT_EQ(winpath::file_stem(c.path), c.stem) << c.path;
        EXPECT_EQ(winpath::extension(c.path), c.ext) << c.path;
        EXPECT_EQ(winpath::parent(c.path), c.parent) << c.path;
        EXPECT_EQ(winpath::is_absolute(c.path), c.absolute) << c.path;
    }
}

TEST(ImportWindowsPath, Join) {
    EXPECT_EQ(winpath::join("C:\\Links", "..\\a.exe"), "C:\\Links\\..\\a.exe");
    EXPECT_EQ(winpath::join("C:\\Links\\", "a.exe"), "C:\\Links\\a.exe");
    EXPECT_EQ(winpath::join("C:\\Links", "D:\\b.exe"), "D:\\b.exe");
    // A rooted path replaces the folders but keeps the drive of the base.
    EXPECT_EQ(winpath::join("C:\\Links", "\\b.exe"), "C:\\b.exe");
    EXPECT_EQ(winpath::join("C:\\Links", "\\\\srv\\s\\b.exe"), "\\\\srv\\s\\b.exe");
    // A native folder of this system keeps its own separator.
    EXPECT_EQ(winpath::join("/home/u/lists", "docs"), "/home/u/lists/docs");
    EXPECT_EQ(winpath::join("", "docs"), "docs");
}

}  // namespace
