/*
 * Tests the command line helpers: flag and option lookup, the sync server override, the drop
 * preview options, line splitting and the update report. Most tests run a table of argument lists
 * against the expected result, with an empty optional standing for no value. Lookup is plain text
 * comparison over the whole list, and many rows record what follows from that. The report tests
 * use the UpdateReport fixture, which gives each test its own temporary folder, and check both the
 * file and the printed text.
 */
#include "murvale/core/cli.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace murvale::cli {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Fills the first position of the argument lists, as the program path does in a real start.
const std::string kProgram = "C:\\Program Files\\Murvale\\murvale.exe";

TEST(CliFlag, ExactCaseSensitiveMatchAnywhere) {
    // The repeated flag and the upper-case one are there for the checks below: repetition does no
    // harm, and case must match.
    const Args args{kProgram, "--data-dir", "D:\\d", "--hidden", "--hidden", "--HOTKEY"};
    EXPECT_TRUE(has_cli_flag(args, "--hidden"));
    EXPECT_TRUE(has_cli_flag(args, "--data-dir"));
    EXPECT_FALSE(has_cli_flag(args, "--hotkey"));
    EXPECT_FALSE(has_cli_flag(args, "--hid"));
    EXPECT_FALSE(has_cli_flag(args, "--hidden=1"));
    EXPECT_FALSE(has_cli_flag({}, "--hidden"));
    // The program path is compared too.
    EXPECT_TRUE(has_cli_flag({"--hidden"}, "--hidden"));
    // A value that happens to equal a flag counts as the flag: there is no parser.
    EXPECT_TRUE(has_cli_flag({kProgram, "--data-dir", "--no-hotkey"}, "--no-hotkey"));
}

// The value is whatever argument follows the first match, even another option or an empty text. No
// value is reported only if the option is absent or comes last.
TEST(CliOptionValue, FirstOccurrenceWinsAndAnyTextIsAValue) {
    struct Case {
        Args args;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {{kProgram}, std::nullopt},
        {{kProgram, "--data-dir"}, std::nullopt},  // last argument: no value
        {{kProgram, "--data-dir", "D:\\a"}, "D:\\a"},
        {{kProgram, "--data-dir", "D:\\a", "--data-dir", "D:\\b"}, "D:\\a"},
        {{kProgram, "--data-dir", "--hidden"}, "--hidden"},
        {{kProgram, "--data-dir", ""}, ""},
        {{"--data-dir", "x"}, "x"},  // the program path position is looked at too
        {{kProgram, "--Data-Dir", "x"}, std::nullopt},
        {{kProgram, "--data-dir=x"}, std::nullopt},
        // The first occurrence is the last argument: later repetitions are not consulted.
        {{kProgram, "x", "--data-dir"}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(find_cli_option_value(c.args, "--data-dir"), c.value);
}

// Either of the two options is enough, with or without a value. --update-report alone does not
// switch the mode on, as it only says where the result goes.
TEST(CliReleaseMode, PresenceOfEitherOption) {
    EXPECT_TRUE(is_release_check_mode({kProgram, "--check-update-manifest"}));
    EXPECT_TRUE(is_release_check_mode({kProgram, "--verify-update-bundle", "b"}));
    EXPECT_TRUE(is_release_check_mode({kProgram, "--update-report", "r", "--check-update-manifest", "m"}));
    EXPECT_FALSE(is_release_check_mode({kProgram, "--update-report", "r"}));
    EXPECT_FALSE(is_release_check_mode({kProgram}));
}

// Stricter than find_cli_option_value: after outer blanks are trimmed, an empty value or one that
// starts with "--" counts as no override. A single dash is let through, so "-x" is a value.
// Trimming comes first, which is why " --hidden" is dropped too, and it also covers the
// ideographic and no-break spaces.
TEST(CliSyncServer, OverrideRules) {
    struct Case {
        Args args;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {{kProgram}, std::nullopt},
        {{kProgram, "--sync-server"}, std::nullopt},
        {{kProgram, "--sync-server", ""}, std::nullopt},
        {{kProgram, "--sync-server", "--hidden"}, std::nullopt},
        {{kProgram, "--sync-server", "--"}, std::nullopt},
        {{kProgram, "--sync-server", "-"}, "-"},
        {{kProgram, "--sync-server", "-x"}, "-x"},
        {{kProgram, "--sync-server", "https://sync.example"}, "https://sync.example"},
        {{kProgram, "--sync-server", "http://a", "--sync-server", "http://b"}, "http://a"},
        // The blanks a copied address brings are no part of it.
        {{kProgram, "--sync-server", " http://127.0.0.1:8787 "}, "http://127.0.0.1:8787"},
        {{kProgram, "--sync-server", "\u3000https://sync.example\u00a0"}, "https://sync.example"},
        {{kProgram, "--sync-server", "   "}, std::nullopt},
        {{kProgram, "--sync-server", " --hidden"}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(sync_server_override(c.args), c.value);
    // A control character is refused at the start with the component's own sentence.
    struct Refusal {
        std::string value;
        std::optional<std::string> message;
    };
    // Spaces around the address are trimmed, but a line break or tab is refused even at the ends.
    // In the message a tab or line break shows as one space, "\r\n" included, and the escape
    // character as U+FFFD, so the sentence stays on one line.
    const Refusal refusals[] = {
        {" http://127.0.0.1:8787 ", std::nullopt},
        {"http://127.0.0.1:8787\n", "同步服务地址无效：http://127.0.0.1:8787 "},
        {"\r\nhttp://127.0.0.1:8787", "同步服务地址无效： http://127.0.0.1:8787"},
        {"http://127.0.0.1\t:8787", "同步服务地址无效：http://127.0.0.1 :8787"},
        {"https://sync\x1b.example", "同步服务地址无效：https://sync\uFFFD.example"},
    };
    for (const auto& r : refusals) {
        // Names the failing row, since the loop runs the same check for each.
        SCOPED_TRACE(r.value);
        const Status checked = check_sync_server_override({kProgram, "--sync-server", r.value});
        // An accepted address is mapped to an empty optional, so one comparison covers both
        // outcomes.
        EXPECT_EQ(checked.ok() ? std::nullopt : std::optional<std::string>(checked.message()), r.message);
    }
    // Without the option there is nothing to refuse.
    EXPECT_TRUE(check_sync_server_override({kProgram}).ok());
}

// An absent target means launcher and an absent delay means 0.
TEST(CliDropPreview, TargetAndDelay) {
    using std::chrono::milliseconds;
    struct Case {
        std::optional<std::string> target, delay;
        bool ok;
        bool manager;
        long long ms;
    };
    // A delay is ASCII digits with at most one leading plus, from 0 to 10000 inclusive; leading
    // zeros are fine, blanks are not. 18446744073709551616 is 2 to the power of 64 and would wrap
    // to an acceptable 0 in unchecked 64-bit arithmetic, so that row guards the overflow handling.
    const Case cases[] = {
        {std::nullopt, std::nullopt, true, false, 0},
        {"launcher", "0", true, false, 0},
        {"manager", "10000", true, true, 10000},
        {std::nullopt, "+25", true, false, 25},
        {std::nullopt, "0025", true, false, 25},
        {std::nullopt, "10001", false, false, 0},
        {std::nullopt, "-1", false, false, 0},
        {std::nullopt, "", false, false, 0},
        {std::nullopt, "+", false, false, 0},
        {std::nullopt, "++1", false, false, 0},
        {std::nullopt, " 5", false, false, 0},
        {std::nullopt, "5 ", false, false, 0},
        {std::nullopt, "1e3", false, false, 0},
        {std::nullopt, "5.0", false, false, 0},
        {std::nullopt, "１", false, false, 0},  // full-width digit
        {std::nullopt, "18446744073709551616", false, false, 0},
        {std::nullopt, "99999999999999999999999999", false, false, 0},
    };
    for (const auto& c : cases) {
        auto r = parse_drop_preview_options(c.target, c.delay);
        // Stops the test on a mismatch, so that the value is not read from a failed result below.
        ASSERT_EQ(r.ok(), c.ok) << c.delay.value_or("(none)");
        if (c.ok) {
            EXPECT_EQ(r->target_is_manager, c.manager);
            EXPECT_EQ(r->delay, milliseconds(c.ms));
        } else {
            // Every bad delay gives the same sentence, whether it is malformed or out of range.
            EXPECT_EQ(r.message(), "--drop-preview-delay-ms 必须是 0 到 10000 的整数");
        }
    }
    // The target must match exactly, in case and without blanks. An empty text is refused,
    // although leaving the option out is fine.
    for (const char* bad : {"Manager", "", "both", " manager"}) {
        auto r = parse_drop_preview_options(std::string(bad), std::nullopt);
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_EQ(r.message(), "--drop-target 只能是 launcher 或 manager");
    }
    // The target is checked first.
    EXPECT_EQ(parse_drop_preview_options(std::string("x"), std::string("x")).message(),
              "--drop-target 只能是 launcher 或 manager");
}

TEST(CliDropPreview, ReadsTheValuesFromTheArguments) {
    auto r = parse_drop_preview_options(Args{kProgram, "--drop-preview-delay-ms", "+7", "--drop-target", "manager"});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, (DropPreviewOptions{true, std::chrono::milliseconds(7)}));
    // The option name that follows --drop-target is taken as its value, and it is neither launcher
    // nor manager.
    EXPECT_FALSE(parse_drop_preview_options(Args{kProgram, "--drop-target", "--drop-preview-delay-ms", "5"}).ok());
}

// The text is cut at each "\n", and each piece loses one "\r" at its end, the last piece included,
// so "\r" alone gives one empty line. A final "\n" leaves an empty line after it, yet an empty
// text gives no lines at all.
TEST(CliSplitLines, Table) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\n", {"a", "b", ""}},
        {"a\r\r\n", {"a\r", ""}},  // only one carriage return is removed
        {"\n", {"", ""}},
        {"\r", {""}},
        {"a\rb", {"a\rb"}},
        {"x\n\ny", {"x", "", "y"}},
        {"中\r\n文", {"中", "文"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_lines(c.text), c.lines);
}

// Each test works under root_, which is made fresh before it and removed after it.
class UpdateReport : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time in separate
        // processes out of each other's folders.
        root_ = fs::temp_directory_path() /
                ("murvale-cli-test-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A leftover folder with the same name could make a test pass or fail wrongly.
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override {
        // The error_code overloads keep a failed cleanup from throwing. Owner rights are set
        // first, because a folder without them could not be emptied.
        std::error_code ec;
        fs::permissions(root_, fs::perms::owner_all, ec);
        fs::remove_all(root_, ec);
    }
    // Binary mode compares the exact bytes. A file that cannot be opened reads as an empty text,
    // which then fails the comparison with the expected report.
    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The keys are set in another order than kVerdictText lists them, so the tests also fix the
    // sorted output.
    static json::Json verdict() {
        json::Json v = json::Json::object();
        v["passed"] = true;
        v["mode"] = "check";
        v["intake"] = json::Json::object({{"version", "0.5.1"}, {"channel", "stable"}});
        return v;
    }
    fs::path root_;
};

// The exact report: two-space indent, sorted keys and no newline at the end. The file must hold
// just this, while the printed form adds one newline.
constexpr const char* kVerdictText =
    "{\n"
    "  \"intake\": {\n"
    "    \"channel\": \"stable\",\n"
    "    \"version\": \"0.5.1\"\n"
    "  },\n"
    "  \"mode\": \"check\",\n"
    "  \"passed\": true\n"
    "}";

TEST_F(UpdateReport, WithoutReportPathOnlyPrints) {
    std::ostringstream out;
    ASSERT_TRUE(write_update_report({kProgram, "--check-update-manifest", "m.json"}, verdict(), out).ok());
    EXPECT_EQ(out.str(), std::string(kVerdictText) + "\n");
}

TEST_F(UpdateReport, CreatesMissingFoldersWritesWithoutFinalNewlineAndPrints) {
    // Neither "a" nor "b" exists yet, so the writer has to create both levels.
    const fs::path report = root_ / "a" / "b" / "report.json";
    std::ostringstream out;
    auto s = write_update_report({kProgram, "--update-report", report.string()}, verdict(), out);
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(slurp(report), kVerdictText);
    EXPECT_EQ(out.str(), std::string(kVerdictText) + "\n");
}

TEST_F(UpdateReport, ReplacesAnExistingFile) {
    // The old content is longer than the report, so any part of it that was left behind would show
    // in the comparison.
    const fs::path report = root_ / "report.json";
    { std::ofstream(report) << std::string(4096, 'x'); }
    std::ostringstream out;
    ASSERT_TRUE(write_update_report({kProgram, "--update-report", report.string()}, verdict(), out).ok());
    EXPECT_EQ(slurp(report), kVerdictText);
}

TEST_F(UpdateReport, FailuresAreReturnedAndNothingIsPrinted) {
    // The parent "folder" is a file.
    const fs::path blocker = root_ / "file";
    { std::ofstream(blocker) << "x"; }
    // Shared by the three cases: each must leave it empty, which shows that printing comes only
    // after the report was serialised and written.
    std::ostringstream out;
    auto s = write_update_report({kProgram, "--update-report", (blocker / "r.json").string()}, verdict(), out);
    ASSERT_FALSE(s.ok());
    EXPECT_THAT(s.message(), HasSubstr("os error"));
    EXPECT_TRUE(out.str().empty());

    // The report path is a folder.
    s = write_update_report({kProgram, "--update-report", root_.string()}, verdict(), out);
    ASSERT_FALSE(s.ok());
    EXPECT_THAT(s.message(), HasSubstr("os error"));
    EXPECT_TRUE(out.str().empty());

    // A verdict that cannot be serialised.
    json::Json bad = verdict();
    // The byte 0xFF never occurs in valid UTF-8, so the text cannot be written as JSON. No report
    // path is given below, which leaves serialising as the step that fails.
    bad["path"] = std::string("C:\\\xff");
    s = write_update_report({kProgram}, bad, out);
    ASSERT_FALSE(s.ok());
    EXPECT_TRUE(out.str().empty());
}

TEST_F(UpdateReport, RelativePathWithoutParent) {
    // The current folder belongs to the whole process. It is put back before the first assertion,
    // since a failed ASSERT leaves the test at once and later tests would run inside a removed
    // folder.
    const fs::path old = fs::current_path();
    fs::current_path(root_);
    std::ostringstream out;
    // A bare file name has an empty parent path, so there is no folder to create and that must not
    // count as an error.
    auto s = write_update_report({kProgram, "--update-report", "r.json"}, verdict(), out);
    fs::current_path(old);
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(slurp(root_ / "r.json"), kVerdictText);
}

}  // namespace
}  // namespace murvale::cli
