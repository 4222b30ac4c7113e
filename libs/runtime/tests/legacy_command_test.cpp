#include "import_test_support.h"
#include "murvale/runtime/legacy_command.h"

#include "murvale/core/text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

using namespace murvale;
using namespace murvale::import;

namespace {

using Args = std::vector<std::string>;

TEST(LegacySplitCommandLine, WindowsQuotingRules) {
    struct Case {
        std::string text;
        Args expected;
    };
    const std::vector<Case> cases = {
        {"notepad.exe readme.txt", {"notepad.exe", "readme.txt"}},
        {"  a   b  ", {"a", "b"}},
        {"\"C:\\Program Files\\app.exe\" -x", {"C:\\Program Files\\app.exe", "-x"}},
        {"a\\\\\"b c\"", {"a\\b c"}},            // two backslashes + quote: one backslash, quote opens
        {"a\\\"b", {"a\"b"}},                    // odd run: literal quote
        {"a\\\\\\\"b", {"a\\\"b"}},              // three backslashes + quote
        {"C:\\dir\\ x", {"C:\\dir\\", "x"}},     // backslashes not before a quote stay
        {"end\\\\", {"end\\\\"}},
        {"\"\"", {}},                            // empty quoted argument dropped
        {"a \"\" b", {"a", "b"}},
        {"\"a\"\"b\"", {"ab"}},                  // two quotes in a row only toggle twice
        {"x\u3000y", {"x", "y"}},                // ideographic space separates
        {"\"x\u3000y\"", {"x\u3000y"}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_command_line(c.text), c.expected) << c.text;
}

TEST(LegacySplitCommandLine, QuoteAndPercentHelpers) {
    EXPECT_FALSE(has_unclosed_quote("\"a\" \"b\""));
    EXPECT_TRUE(has_unclosed_quote("a \"b \"c \"d"));   // three quotes
    EXPECT_FALSE(has_unclosed_quote("\"a\\\" b\""));     // escaped quote does not count
    EXPECT_TRUE(has_unclosed_quote("\"a\\\\\" b\""));    // two backslashes do not escape
    EXPECT_TRUE(has_percent_pair("%windir%\\x"));
    EXPECT_FALSE(has_percent_pair("100%"));
    EXPECT_TRUE(is_launchable_target_extension("C:\\a\\B.EXE"));
    EXPECT_FALSE(is_launchable_target_extension("C:\\a\\.exe"));
    EXPECT_FALSE(is_launchable_target_extension("\"C:\\a.exe"));
    EXPECT_FALSE(is_launchable_target_extension("C:\\a.exe\\b"));
}

// Drive letters mapped onto folders of a temporary tree, as a fixed local drive.
struct FakeDrives {
    std::filesystem::path root;
    std::set<std::string> calls;
    FixedPathProbe probe() {
        return [this](std::string_view text) {
            calls.insert(std::string(text));
            std::string rel(text.substr(3));
            for (auto& c : rel)
                if (c == '\\') c = '/';
            return std::filesystem::exists(root / std::string(1, text[0]) / rel);
        };
    }
    void create(const std::string& drive_rel) {
        std::string rel = drive_rel;
        for (auto& c : rel)
            if (c == '\\') c = '/';
        const auto p = root / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p).put('x');
    }
};

TEST(LegacyBuildCommand, UnquotedPathWithSpaces) {
    test_support::TempDir dir;
    FakeDrives drives{dir.path()};
    const std::string line = "C:\\Program Files\\Tool\\tool.exe -v";

    // Missing on this machine: the split is inferred from the extension.
    auto inferred = build_legacy_command("t", "T", line, std::string("/lists"), drives.probe());
    EXPECT_EQ(inferred.command.target, "C:\\Program Files\\Tool\\tool.exe");
    EXPECT_EQ(inferred.command.args, Args{"-v"});
    EXPECT_EQ(inferred.command.kind, CommandKind::program);
    EXPECT_EQ(inferred.command.working_dir, "");  // absolute target
    ASSERT_TRUE(inferred.note);
    EXPECT_EQ(*inferred.note, "原命令含空格且未加引号，本机未找到目标，已按扩展名推断目标为「C:\\Program Files\\Tool\\tool.exe」、其余为参数；请核对");
    EXPECT_FALSE(inferred.problem);

    drives.create("C\\Program Files\\Tool\\tool.exe");
    auto verified = build_legacy_command("t", "T", line, std::string("/lists"), drives.probe());
    EXPECT_EQ(verified.command.target, "C:\\Program Files\\Tool\\tool.exe");
    EXPECT_EQ(verified.command.args, Args{"-v"});
    EXPECT_FALSE(verified.note);

    // Without a probe nothing exists locally, so the split stays inferred.
    EXPECT_TRUE(build_legacy_command("t", "T", line, std::nullopt).note);
}

TEST(LegacyBuildCommand, FirstExistingCandidateWins) {
    test_support::TempDir dir;
    FakeDrives drives{dir.path()};
    const std::string line = "C:\\Tools\\a.exe b.exe c";
    auto none = build_legacy_command("a", "A", line, std::nullopt, drives.probe());
    EXPECT_EQ(none.command.target, "C:\\Tools\\a.exe");
    EXPECT_EQ(none.command.args, (Args{"b.exe", "c"}));
    EXPECT_TRUE(none.note);

    drives.create("C\\Tools\\a.exe b.exe");
    auto later = build_legacy_command("a", "A", line, std::nullopt, drives.probe());
    EXPECT_EQ(later.command.target, "C:\\Tools\\a.exe b.exe");
    EXPECT_EQ(later.command.args, Args{"c"});
    EXPECT_FALSE(later.note);

    // The whole line existing as one file makes it the target with no arguments.
    drives.create("C\\Tools\\a.exe b.exe c");
    auto whole = build_legacy_command("a", "A", line, std::nullopt, drives.probe());
    EXPECT_EQ(whole.command.target, line);
    EXPECT_TRUE(whole.command.args.empty());
    EXPECT_EQ(whole.command.kind, CommandKind::open);
}

TEST(LegacyBuildCommand, QuotesAndOrdinarySplits) {
    // A leading quote is not a drive path: ordinary split.
    auto quoted = build_legacy_command("a", "A", "\"C:\\Program Files\\app.exe\" -x", std::nullopt);
    EXPECT_EQ(quoted.command.target, "C:\\Program Files\\app.exe");
    EXPECT_EQ(quoted.command.args, Args{"-x"});
    EXPECT_FALSE(quoted.note);

    // The candidate has white space, so the special split holds despite the quote.
    auto mixed = build_legacy_command("a", "A", "C:\\Program Files\\app.exe \"my file.txt\"", std::nullopt);
    EXPECT_EQ(mixed.command.target, "C:\\Program Files\\app.exe");
    EXPECT_EQ(mixed.command.args, Args{"my file.txt"});

    // A quote and a candidate without white space: ordinary split.
    auto plain = build_legacy_command("a", "A", "C:\\app.exe \"x y\"", std::nullopt);
    EXPECT_EQ(plain.command.target, "C:\\app.exe");
    EXPECT_EQ(plain.command.args, Args{"x y"});
    EXPECT_FALSE(plain.note);

    auto relative = build_legacy_command("n", "N", "notepad.exe readme.txt", std::string("/home/u/lists"));
    EXPECT_EQ(relative.command.target, "notepad.exe");
    EXPECT_EQ(relative.command.args, Args{"readme.txt"});
    EXPECT_EQ(relative.command.kind, CommandKind::program);
    EXPECT_EQ(relative.command.working_dir, "/home/u/lists");

    auto url = build_legacy_command("w", "W", "https://example.invalid/x", std::string("/lists"));
    EXPECT_EQ(url.command.working_dir, "");
    auto unc = build_legacy_command("s", "S", "\\\\server\\share\\x.exe", std::string("/lists"));
    EXPECT_EQ(unc.command.working_dir, "");

    // The list folder goes only to targets that need a base folder; a path of this system that
    // starts with "/" does not, any more than a drive path does.
    struct Case {
        const char* line;
        std::string working_dir;
    };
    for (const Case& c : {Case{"/usr/bin/vim notes.txt", ""}, Case{"/usr/bin/vim", ""}, Case{"/", ""},
                          Case{"C:\\Tools\\vim.exe", ""}, Case{"bin/vim notes.txt", "/home/u/lists"},
                          Case{"./vim", "/home/u/lists"}, Case{"vim", "/home/u/lists"}}) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(build_legacy_command("v", "V", c.line, std::string("/home/u/lists")).command.working_dir, c.working_dir);
    }

    // No launchable candidate and no quote: the whole text is the target.
    auto folder = build_legacy_command("d", "D", "C:\\My Documents", std::nullopt);
    EXPECT_EQ(folder.command.target, "C:\\My Documents");
    EXPECT_EQ(folder.command.kind, CommandKind::open);
    EXPECT_FALSE(folder.problem);
    EXPECT_FALSE(folder.note);
}

TEST(LegacyBuildCommand, Problems) {
    struct Case {
        std::string text;
        std::optional<std::string> problem;
    };
    const std::vector<Case> cases = {
        {"", "静态命令为空"},
        {"   ", "静态命令为空"},
        {"\"\"", "无法拆分静态目标与参数"},
        {"a \"b \"c \"d", "命令含未闭合引号，无法安全拆分目标与参数"},
        {"notepad.exe", std::nullopt},
    };
    for (const auto& c : cases) {
        auto built = build_legacy_command("a", "A", c.text, std::nullopt);
        EXPECT_EQ(built.problem, c.problem) << c.text;
    }
    // The command is built from the split also when it is blocked.
    auto unclosed = build_legacy_command("a", "A", "a \"b \"c \"d", std::nullopt);
    EXPECT_EQ(unclosed.command.target, "a");
}

}  // namespace

namespace {

// The fast candidate walk agrees with the plain rule on a table of awkward lines.
TEST(LegacyBuildCommand, CandidatesMatchTheExtensionRule) {
    const std::vector<std::string> lines = {
        "C:\\a.exe  b.exe\tc", "C:\\x\\.exe y", "C:\\dir.exe\\z q", "C:\\a b\\c.CMD d", "C:/a/b.ps1 -x",
        "C:\\a.exe\u3000b", "C:\\a\"b.exe c", "\\\\srv\\s\\t.msc x", "C:\\a.tar.exe y"};
    for (const auto& line : lines) {
        auto built = build_legacy_command("a", "A", line, std::nullopt);
        // Recompute the first candidate the slow way.
        std::optional<std::string> first;
        std::size_t pos = 0;
        while (pos < line.size()) {
            std::size_t next = pos;
            const char32_t cp = text::next_code_point(line, next);
            if (text::is_white_space(cp)) {
                const std::string before(text::trim(line.substr(0, pos)));
                if (!first && is_launchable_target_extension(before)) first = before;
            }
            pos = next;
        }
        if (first && line.find('"') == std::string::npos) {
            EXPECT_EQ(built.command.target, *first) << line;
        }
    }
}

TEST(LegacyBuildCommand, LongLinesStayLinear) {
    // Hundreds of thousands of blanks and candidates: must finish quickly, not quadratically.
    std::string line = "C:\\Tools\\a.exe";
    for (int i = 0; i < 200000; ++i) line += " b.exe";
    auto built = build_legacy_command("a", "A", line, std::nullopt);
    EXPECT_EQ(built.command.target, "C:\\Tools\\a.exe");
    EXPECT_EQ(built.command.args.size(), 200000u);
}

}  // namespace
