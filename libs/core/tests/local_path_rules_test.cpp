/*
 * Fixes the rules for local paths as tables of input and expected outcome, for Windows and POSIX
 * forms alike. The form is an argument, so both sets of rules are tested on whichever platform
 * runs them. Full paths go through expect_check, which compares the exact error and thereby also
 * settles which rule wins when a path breaks several. The remaining tests cover the pieces used
 * for browsing: drive roots, comparison keys, entry names, type filters, parents and joins.
 */
#include "murvale/core/local_path_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace murvale {
namespace {

using namespace std::string_literals;

// The input is a std::string because some cases contain a zero byte, which would end a plain C
// string. The s suffix on those literals keeps their full length. The error is only a view, so the
// text behind it must outlive the table.
struct PathCase {
    std::string input;
    std::string_view error;  // empty: accepted unchanged
};

// An ASSERT returns from this function only: a failed case skips the rest of its table, while the
// calling test carries on. The trace adds the input to the failure text.
void expect_check(PathForm form, const std::vector<PathCase>& cases) {
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.input);
        const Result<std::string> r = check_local_file_path(c.input, form);
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok()) << r.message();
            // Accepted paths come back exactly as given, so forward slashes, doubled separators
            // and single-dot components are not tidied up.
            EXPECT_EQ(*r, c.input);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.message(), c.error);
        }
    }
}

TEST(LocalPathRules, WindowsFilePathsInRuleOrder) {
    expect_check(PathForm::windows, {
        {"", kPathEmpty},
        {" \t\u3000", kPathEmpty},
        {" C:\\a.exe", kPathBlankEnds},
        {"C:\\a.exe ", kPathBlankEnds},
        {"C:\\a.exe\u3000", kPathBlankEnds},
        {"C:\\a\0b.exe"s, kPathInvalidOrTooLong},
        {"\"C:\\a.exe\"", kPathQuoted},
        {"C:\\a.exe\"", kPathQuoted},
        {"a.exe", kPathNotAbsoluteWindows},
        {"C:a.exe", kPathNotAbsoluteWindows},
        {"\\a.exe", kPathNotAbsoluteWindows},
        {"\\\\server", kPathNotAbsoluteWindows},
        {"\\\\?\\C:\\a.exe", kPathDeviceNamespace},
        {"\\\\?\\UNC\\server\\share\\a.exe", kPathDeviceNamespace},
        {"\\\\.\\COM1", kPathDeviceNamespace},
        {"//?/C:/a.exe", kPathDeviceNamespace},
        {"//./pipe/x", kPathDeviceNamespace},
        {"\\\\server\\share\\a.exe", ""},
        {"//server/share/a.exe", ""},
        {"C:\\a\\..\\b.exe", kPathParentJump},
        {"C:\\a\\.\\b.exe", ""},
        {"C:\\a\\\\b.exe", ""},
        {"C:/a/b.exe", ""},
        {"C:\\a\\file.txt:stream", kPathColon},
        {"C:\\dir\\con.txt", kPathReservedName},
        {"C:\\dir\\CON .log", kPathReservedName},
        {"C:\\LPT\u00B9\\a.txt", kPathReservedName},
        {"C:\\dir\\COM0.txt", ""},
        {"C:\\dir\\a.\\b.txt", kPathTrailingSpaceOrDot},
        {"C:\\dir \\b.txt", kPathTrailingSpaceOrDot},
        {"C:\\dir\\b.", kPathTrailingSpaceOrDot},
        // The first offending component decides, and within one the colon comes first.
        {"C:\\con:x\\..\\a", kPathColon},
        {"C:\\a\\..\\con", kPathParentJump},
        // The prefix is not walked: a reserved server name is a server.
        {"\\\\con\\share\\a.txt", ""},
        {"C:\\程序\\测试.exe", ""},
    });
}

TEST(LocalPathRules, LengthLimitCountsCharacters) {
    const std::string at_limit = "C:\\" + std::string(kMaxLocalPathChars - 3, 'a');
    const std::string over = at_limit + "a";
    EXPECT_TRUE(check_local_file_path(at_limit, PathForm::windows).ok());
    EXPECT_EQ(check_local_file_path(over, PathForm::windows).message(), kPathInvalidOrTooLong);
    // Characters, not bytes: 32764 three-byte characters after "C:\" still pass.
    const std::string wide = "C:\\" + [] { std::string s; for (std::size_t i = 0; i < kMaxLocalPathChars - 3; ++i) s += "字"; return s; }();
    EXPECT_TRUE(check_local_file_path(wide, PathForm::windows).ok());
    EXPECT_EQ(check_local_file_path(wide + "字", PathForm::windows).message(), kPathInvalidOrTooLong);
    // Here the slash itself is the one character too many.
    EXPECT_EQ(check_local_file_path("/" + std::string(kMaxLocalPathChars, 'a'), PathForm::posix).message(),
              kPathInvalidOrTooLong);
}

TEST(LocalPathRules, PosixFilePathsKeepTheSharedRules) {
    // A backslash and a colon are ordinary characters in this form, and a leading double slash is
    // just an absolute path. The row "/dir/a./b " fails for its blank at the very end, a rule both
    // forms share; the dot after a is accepted, as the next row shows.
    expect_check(PathForm::posix, {
        {"", kPathEmpty},
        {"  ", kPathEmpty},
        {" /a.txt", kPathBlankEnds},
        {"/a.txt\n", kPathBlankEnds},
        {"/a\0b"s, kPathInvalidOrTooLong},
        {"\"/a.txt\"", kPathQuoted},
        {"a.txt", kPathNotAbsolutePosix},
        {"./a.txt", kPathNotAbsolutePosix},
        {"~/a.txt", kPathNotAbsolutePosix},
        {"C:\\a.exe", kPathNotAbsolutePosix},
        {"/a/../b.txt", kPathParentJump},
        {"/a/..", kPathParentJump},
        {"/a/./b.txt", ""},
        {"/a//b.txt", ""},
        // Windows-only rules do not apply: these are ordinary names here.
        {"/a/file.txt:stream", ""},
        {"/dir/con.txt", ""},
        {"/dir/a./b ", kPathBlankEnds},
        {"/dir/a./b", ""},
        {"/dir/a\\b.txt", ""},
        {"//server/share", ""},
        {"/home/用户/恢复密钥.txt", ""},
    });
}

TEST(LocalPathRules, ReservedDeviceNames) {
    struct Case { const char* name; bool reserved; };
    // Only the part before the first dot counts, without regard to case and with blanks at its end
    // dropped, so AUX.tar.gz and "CON .log" are reserved. A leading blank makes it another name.
    // COM and LPT need exactly one digit after them, with 0 excluded and the superscripts ¹, ² and
    // ³ counted as digits; COM10 and LPT⁴ are free.
    const Case cases[] = {
        {"CON", true}, {"con", true}, {"Con.txt", true}, {"CON .log", true}, {"NUL", true},
        {"PRN", true}, {"AUX.tar.gz", true}, {"CONIN$", true}, {"conout$", true}, {"CLOCK$", true},
        {"COM1", true}, {"com9.txt", true}, {"LPT1", true}, {"LPT\u00B9", true}, {"COM\u00B2", true},
        {"lpt\u00B3.x", true}, {"COM0", false}, {"LPT0", false}, {"COM10", false}, {"CONX", false},
        {" CON", false}, {"CON_", false}, {"COM", false}, {"LPT\u2074", false}, {"", false},
        {"COMa", false}, {"xCON", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_reserved_device_name(c.name), c.reserved) << c.name;
    }
}

TEST(LocalPathRules, BrowseRoots) {
    struct Case { PathForm form; const char* path; std::string_view expected; bool ok; };
    const Case cases[] = {
        {PathForm::windows, "c:\\users", "C:\\", true},
        {PathForm::windows, "d:/data/x", "D:\\", true},
        {PathForm::windows, "C:\\", "C:\\", true},
        {PathForm::windows, "C:\\users\\.", "C:\\", true},
        {PathForm::windows, "C:", kBrowseNeedsRootedDrive, false},
        {PathForm::windows, "C:users", kBrowseNeedsRootedDrive, false},
        {PathForm::windows, "\\\\server\\share", kBrowseNoShares, false},
        {PathForm::windows, "\\\\?\\C:\\x", kBrowseNoShares, false},
        {PathForm::windows, "\\\\.\\PhysicalDrive0", kBrowseNoShares, false},
        {PathForm::windows, "users", kBrowseLocalDrivesOnly, false},
        {PathForm::windows, "\\users", kBrowseLocalDrivesOnly, false},
        {PathForm::windows, "C:\\users\\..", kBrowseNoJumps, false},
        {PathForm::posix, "/home/user", "/", true},
        {PathForm::posix, "/", "/", true},
        {PathForm::posix, "home", kBrowseLocalDrivesOnly, false},
        {PathForm::posix, "", kBrowseLocalDrivesOnly, false},
        {PathForm::posix, "C:\\", kBrowseLocalDrivesOnly, false},
        {PathForm::posix, "/home/..", kBrowseNoJumps, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Result<std::string> r = browse_root_of(c.path, c.form);
        ASSERT_EQ(r.ok(), c.ok);
        // One column holds either the root or the error. The assertion before it guarantees that
        // the value is read only from a successful result.
        EXPECT_EQ(c.ok ? *r : r.message(), c.expected);
    }
}

TEST(LocalPathRules, ComparablePaths) {
    EXPECT_EQ(comparable_path("C:\\Users\\", PathForm::windows), "c:\\users");
    EXPECT_EQ(comparable_path("c:/users", PathForm::windows), "c:\\users");
    EXPECT_EQ(comparable_path("\\\\?\\C:\\Users", PathForm::windows), "c:\\users");
    // Lower-casing reaches beyond ASCII: ǅ is the title-case letter U+01C5 and becomes U+01C6.
    EXPECT_EQ(comparable_path("C:\\ÄÖ\\ǅ", PathForm::windows), "c:\\äö\\ǆ");
    EXPECT_EQ(comparable_path("\\\\?\\\\\\?\\C:", PathForm::windows), "\\\\?\\c:");  // only one prefix goes
    // All trailing slashes go, but case stays, since names differing in case are different files
    // in this form.
    EXPECT_EQ(comparable_path("/Home/User///", PathForm::posix), "/Home/User");
    // Stripping leaves nothing of the root, so an empty key stands for / and is no sign of
    // failure.
    EXPECT_EQ(comparable_path("/", PathForm::posix), "");
}

TEST(LocalPathRules, ListableEntryNames) {
    // A single name is judged like one component of a path: reserved names, a trailing dot or
    // blank and a colon rule it out on Windows only. Invalid UTF-8 rules it out on POSIX too.
    EXPECT_TRUE(is_listable_entry_name("report.txt", PathForm::windows));
    EXPECT_FALSE(is_listable_entry_name("con.txt", PathForm::windows));
    EXPECT_FALSE(is_listable_entry_name("name.", PathForm::windows));
    EXPECT_FALSE(is_listable_entry_name("name ", PathForm::windows));
    EXPECT_FALSE(is_listable_entry_name("a:b", PathForm::windows));
    EXPECT_TRUE(is_listable_entry_name("con.txt", PathForm::posix));
    EXPECT_TRUE(is_listable_entry_name("a:b.", PathForm::posix));
    EXPECT_TRUE(is_listable_entry_name("中文", PathForm::posix));
    EXPECT_FALSE(is_listable_entry_name("bad\xff", PathForm::posix));
}

TEST(LocalPathRules, TypeFilters) {
    // A filter is a run of label and pattern-list pairs in which every string ends in a zero byte,
    // with one more zero to close the run. Without the s suffix the text would end after the first
    // label.
    const std::string save = "文本文件\0*.txt\0\0"s;
    const std::string all_first = "所有文件\0*.*\0程序\0*.exe\0\0"s;
    // Patterns are separated by semicolons; blanks around them and empty ones between two
    // semicolons are ignored.
    const std::string programs = "程序与快捷方式\0*.exe; *.COM ;*.bat;;*.cmd;*.lnk\0\0"s;
    struct Case { std::string filter; const char* name; bool match; };
    // A pattern is compared with the whole end of the name, so *.tar.gz does not accept a.gz. *.*
    // also accepts a name without a dot.
    const Case cases[] = {
        {save, "a.txt", true}, {save, "A.TXT", true}, {save, "a.txt.bak", false}, {save, "txt", false},
        {all_first, "anything", true}, {all_first, "a.exe", true},
        {programs, "run.exe", true}, {programs, "RUN.com", true}, {programs, "x.lnk", true},
        {programs, "x.txt", false},
        {"归档\0*.tar.gz\0\0"s, "a.tar.gz", true}, {"归档\0*.tar.gz\0\0"s, "a.gz", false},
        {"任意\0*\0\0"s, "noext", true},
        {"问号\0?.txt;a*.txt;*.t?t\0\0"s, "a.txt", false},  // no other wild cards
        {"", "x.bin", true},  // no pair: every file
        {"名称\0"s, "x.bin", false},  // an empty pattern list matches nothing
        {"Ä\0*.ÄÖ\0\0"s, "x.äö", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matches_type_filter(c.name, c.filter), c.match) << c.name;
    }
}

TEST(LocalPathRules, ParentsAndJoins) {
    using O = std::optional<std::string>;
    EXPECT_EQ(parent_directory("C:\\a\\b.exe", PathForm::windows), O("C:\\a"));
    // The root keeps its backslash, because C: alone would mean the current directory of that
    // drive. A share root further down keeps its own for the same shape.
    EXPECT_EQ(parent_directory("C:\\a", PathForm::windows), O("C:\\"));
    EXPECT_EQ(parent_directory("C:\\", PathForm::windows), std::nullopt);
    EXPECT_EQ(parent_directory("\\\\server\\share\\a.txt", PathForm::windows), O("\\\\server\\share\\"));
    EXPECT_EQ(parent_directory("/home/user/a.txt", PathForm::posix), O("/home/user"));
    // A trailing slash is dropped before the last component is cut off; otherwise the answer would
    // be /home/user.
    EXPECT_EQ(parent_directory("/home/user/", PathForm::posix), O("/home"));
    EXPECT_EQ(parent_directory("/home", PathForm::posix), O("/"));
    EXPECT_EQ(parent_directory("//home", PathForm::posix), O("/"));
    EXPECT_EQ(parent_directory("/", PathForm::posix), std::nullopt);
    EXPECT_EQ(parent_directory("a.txt", PathForm::posix), std::nullopt);
    EXPECT_EQ(join_local_path("C:\\a", "b.txt", PathForm::windows), "C:\\a\\b.txt");
    // The separator is added only where the directory does not already end in one.
    EXPECT_EQ(join_local_path("C:\\", "b.txt", PathForm::windows), "C:\\b.txt");
    EXPECT_EQ(join_local_path("/", "b.txt", PathForm::posix), "/b.txt");
    EXPECT_EQ(join_local_path("/a", "b.txt", PathForm::posix), "/a/b.txt");
    EXPECT_EQ(join_local_path("/a/", "b.txt", PathForm::posix), "/a/b.txt");
}

}  // namespace
}  // namespace murvale
