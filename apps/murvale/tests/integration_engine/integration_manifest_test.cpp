// windows-integration.json: the reader's judgement of hand-written files, the writer's exact
// bytes, a damaged record left alone, and the rename retried only for a file another program
// holds.

#include "integration/integration_manifest.h"
#include "murvale/platform/desktop_entry.h"
#include "murvale/platform/fs.h"
#include "murvale/platform/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <set>

namespace murvale::app::integration {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempDir;

// Ends in a colon because the parser's position and reason follow it. kInvalid stands alone: it is
// for a record that parses but whose version or owner breaks the rules.
constexpr std::string_view kDamagedPrefix = "Windows 集成清单损坏，拒绝覆盖：";
constexpr std::string_view kInvalid = "Windows 集成清单版本或 owner 无效，拒绝覆盖";
// An owner in the one accepted form. Cases bend it by a single character: substr(1) gives 31
// digits, and adding "0" gives 33.
const std::string kToken = "0123456789abcdef0123456789abcdef";

// Binary mode keeps CRLF and odd bytes as given, and truncation lets one case's file replace the
// last. The stream is a temporary, so the file is flushed and closed before the function returns
// and the reader sees the whole content.
void write_bytes(const fs::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

std::string slurp(const fs::path& p) { return platform::testing::slurp(p); }

// Sorted because directory_iterator gives no fixed order. Comparing the full list also shows up a
// temporary file that a write has left behind, which a look at the manifest alone would miss.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Each case goes through one file in one folder: an accepted record is compared by value, while a
// refused one must give its message and then survive both functions that would otherwise write the
// manifest.
TEST(IntegrationManifestTest, ReaderCases) {
    struct Case {
        const char* name;
        std::string bytes;
        // Valid: the record; else the text the error starts with (the whole text when exact).
        std::optional<IntegrationManifest> valid;
        std::string error;
        bool exact = false;
    };
    // Half the required length, made of valid digits, so that length alone is what gets it
    // refused.
    const std::string owner16 = "0123456789abcdef";
    // The column in an error is that of the last character read, counted from 1. In {"version":-1
    // the opening part fills columns 1 to 11 and -1 fills 12 and 13, so the error says 13;
    // 4294967296, one above the largest u32, ends at 21. A repeated or unknown key is reported at
    // its closing quote, column 63 here. An empty file has read nothing, hence column 0. Changing
    // a case's text therefore means counting its column again.
    const std::vector<Case> cases = {
        {"written form", "{\n  \"version\": 1,\n  \"owner\": \"" + kToken + "\",\n  \"onboarding_complete\": true\n}",
         IntegrationManifest{1, kToken, true}, {}},
        {"no flag", "{\"version\":1,\"owner\":\"" + kToken + "\"}", IntegrationManifest{1, kToken, false}, {}},
        // Only the 32 lower-case hexadecimal digits the program writes are an owner.
        {"16-byte owner", "{\"version\":1,\"owner\":\"" + owner16 + "\"}", std::nullopt, std::string(kInvalid), true},
        {"31 digits", "{\"version\":1,\"owner\":\"" + kToken.substr(1) + "\"}", std::nullopt, std::string(kInvalid),
         true},
        {"33 digits", "{\"version\":1,\"owner\":\"" + kToken + "0\"}", std::nullopt, std::string(kInvalid), true},
        {"upper-case digits", "{\"version\":1,\"owner\":\"0123456789ABCDEF0123456789abcdef\"}", std::nullopt,
         std::string(kInvalid), true},
        {"a control character", "{\"version\":1,\"owner\":\"" + kToken.substr(1) + "\\u0001\"}", std::nullopt,
         std::string(kInvalid), true},
        {"a NUL", "{\"version\":1,\"owner\":\"" + kToken.substr(1) + "\\u0000\"}", std::nullopt, std::string(kInvalid),
         true},
        {"an entry's lines", "{\"version\":1,\"owner\":\"" + kToken + "\\n[Desktop Entry]\\nExec=/bin/evil %F\\u0001;x\"}",
         std::nullopt, std::string(kInvalid), true},
        {"keys in any order, tabs and CRLF", "\t{\r\n\"owner\" :\t\"" + kToken + "\" ,\"version\":1}\r\n",
         IntegrationManifest{1, kToken, false}, {}},
        {"array with the flag", "[1, \"" + kToken + "\", true]", IntegrationManifest{1, kToken, true}, {}},
        {"array without the flag", "[1,\"" + kToken + "\"]", IntegrationManifest{1, kToken, false}, {}},
        {"15-byte owner", "{\"version\":1,\"owner\":\"0123456789abcde\"}", std::nullopt, std::string(kInvalid), true},
        {"version 2", "{\"version\":2,\"owner\":\"" + kToken + "\"}", std::nullopt, std::string(kInvalid), true},
        {"version -1", "{\"version\":-1,\"owner\":\"" + kToken + "\"}", std::nullopt,
         std::string(kDamagedPrefix) + "第 1 行第 13 列，数值超出范围，应为 u32，实际为 -1", true},
        {"version as text", "{\"version\":\"1\",\"owner\":\"" + kToken + "\"}", std::nullopt,
         std::string(kDamagedPrefix) + "第 1 行第 14 列，类型不对，应为 u32，实际为字符串 \"1\"", true},
        {"version too large", "{\"version\":4294967296,\"owner\":\"" + kToken + "\"}", std::nullopt,
         std::string(kDamagedPrefix) + "第 1 行第 21 列，数值超出范围，应为 u32，实际为 4294967296", true},
        {"a fourth key", "{\"version\":1,\"owner\":\"" + kToken + "\",\"extra\":0}", std::nullopt,
         std::string(kDamagedPrefix) + "第 1 行第 63 列，未知字段「extra」，应为「version」、「owner」、「onboarding_complete」之一",
         true},
        {"owner twice", "{\"version\":1,\"owner\":\"" + kToken + "\",\"owner\":\"" + kToken + "\"}", std::nullopt,
         std::string(kDamagedPrefix) + "第 1 行第 63 列，字段「owner」重复", true},
        {"missing owner", "{\"version\":1}", std::nullopt, std::string(kDamagedPrefix) + "第 1 行第 13 列，缺少字段「owner」", true},
        {"missing version", "{\"owner\":\"" + kToken + "\"}", std::nullopt,
         std::string(kDamagedPrefix) + "第 1 行第 44 列，缺少字段「version」", true},
        {"flag as a number", "{\"version\":1,\"owner\":\"" + kToken + "\",\"onboarding_complete\":1}", std::nullopt,
         std::string(kDamagedPrefix) + "第 1 行第 79 列，类型不对，应为布尔值，实际为数字", true},
        {"empty file", "", std::nullopt, std::string(kDamagedPrefix) + "第 1 行第 0 列，内容意外结束，此处应为 JSON 值",
         true},
        {"only white space", " \n\t", std::nullopt,
         std::string(kDamagedPrefix) + "第 2 行第 1 列，内容意外结束，此处应为 JSON 值", true},
        {"trailing data", "{\"version\":1,\"owner\":\"" + kToken + "\"} x", std::nullopt,
         std::string(kDamagedPrefix) + "第 1 行第 58 列，值后面有多余的内容", true},
        {"byte-order mark", "\xEF\xBB\xBF{\"version\":1,\"owner\":\"" + kToken + "\"}", std::nullopt,
         std::string(kDamagedPrefix) + "第 1 行第 1 列，此处应为 JSON 值", true},
        {"not UTF-8", "{\"version\":1,\"owner\":\"\xff" + kToken + "\"}", std::nullopt,
         std::string(kDamagedPrefix) + "第 1 行第 23 列，无效的 Unicode 字符", true},
        {"trailing comma", "{\"version\":1,\"owner\":\"" + kToken + "\",}", std::nullopt,
         std::string(kDamagedPrefix) + "第 1 行第 57 列，末尾多了逗号", true},
        {"array of one", "[1]", std::nullopt,
         std::string(kDamagedPrefix) + "第 1 行第 3 列，数组长度为 1，应为含 3 个元素的 struct IntegrationManifest", true},
        {"a string at the top", "\"x\"", std::nullopt,
         std::string(kDamagedPrefix) + "第 1 行第 3 列，类型不对，应为 struct IntegrationManifest，实际为字符串 \"x\"", true},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(dir / "windows-integration.json", c.bytes);
        auto read = read_integration_manifest(dir.path());
        // Two layers are unwrapped here: the result says whether the file was refused, the
        // optional inside it whether there was a file at all. Hence the double dereference in the
        // comparison.
        if (c.valid) {
            ASSERT_TRUE(read.ok()) << read.message();
            ASSERT_TRUE(read->has_value());
            EXPECT_EQ(**read, *c.valid);
            // The steps below expect a refusal. On a valid record, completing the onboarding would
            // succeed and could rewrite the file.
            continue;
        }
        ASSERT_FALSE(read.ok());
        if (c.exact) EXPECT_EQ(read.message(), c.error);
        else EXPECT_EQ(read.message().rfind(c.error, 0), 0u) << read.message();
        // The reader never writes, and no caller overwrites what it refused.
        EXPECT_FALSE(ensure_integration_owner(dir.path()).ok());
        EXPECT_FALSE(complete_integration_onboarding(dir.path()).ok());
        // Compared after both calls above, so a repair or a fresh owner written by either of them
        // would show. A new owner would cut the folder off from entries that carry the old one.
        EXPECT_EQ(slurp(dir / "windows-integration.json"), c.bytes);
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"windows-integration.json"});
    }
}

// A damaged manifest with a huge value gives a message that fits the start-up message box.
TEST(IntegrationManifestTest, HugeValuesAreCutInTheMessage) {
    // Far longer than the 80 characters a message may quote, so both the cut and the reported
    // column can be checked. {"version": takes 11 characters, so 30,000 digits end at column
    // 30011.
    const std::string digits(30000, '9');
    const std::string word(30000, 'x');
    struct Case {
        const char* name;
        std::string bytes;
        // The text after kDamagedPrefix, which the loop adds.
        std::string error;
    };
    const Case cases[] = {
        {"30,000-digit version", "{\"version\":" + digits + ",\"owner\":\"" + kToken + "\"}",
         "第 1 行第 30011 列，数值超出范围，应为 u32，实际为 " + std::string(80, '9') + "…"},
        {"30,000-digit fraction", "{\"version\":1." + digits + "}",
         "第 1 行第 30013 列，类型不对，应为 u32，实际为小数 1." + std::string(78, '9') + "…"},
        {"version as a long text", "{\"version\":\"" + word + "\"}",
         "第 1 行第 30013 列，类型不对，应为 u32，实际为字符串 \"" + std::string(80, 'x') + "…\""},
        {"a long unknown key", "{\"" + word + "\":1}",
         "第 1 行第 30003 列，未知字段「" + std::string(80, 'x') + "…」，应为「version」、「owner」、「onboarding_complete」之一"},
        {"a file over 64 KiB", "{\"version\":1,\"owner\":\"" + kToken + "\"}" + std::string(64 * 1024, ' '),
         "第 1 行第 1 列，文件超过 64 KiB"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(dir / "windows-integration.json", c.bytes);
        auto read = read_integration_manifest(dir.path());
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.message(), std::string(kDamagedPrefix) + c.error);
    }
}

// A missing file is a normal state, not an error: the result is ok and holds an empty optional,
// which is how a first run is told from a broken record.
TEST(IntegrationManifestTest, MissingUnreadableAndFolderInTheWay) {
    TempDir dir;
    auto none = read_integration_manifest(dir.path());
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
    EXPECT_TRUE(names_in(dir.path()).empty());  // reading creates nothing

    // A folder of that name makes the read itself fail. The message has its own prefix, since no
    // content was there to be judged damaged.
    fs::create_directory(dir / "windows-integration.json");
    auto folder = read_integration_manifest(dir.path());
    ASSERT_FALSE(folder.ok());
    // rfind with position 0 can only match at the start, so 0 means "starts with". The system's
    // reason follows and is left unchecked.
    EXPECT_EQ(folder.message().rfind("无法读取 Windows 集成清单：", 0), 0u) << folder.message();
    // An unreadable manifest must not count as a missing one; otherwise a new owner would be made
    // here.
    EXPECT_FALSE(ensure_integration_owner(dir.path()).ok());
    EXPECT_TRUE(fs::is_directory(dir / "windows-integration.json"));
}

TEST(IntegrationManifestTest, WriterBytesAndReadBack) {
    TempDir dir;
    const IntegrationManifest m{1, kToken, false};
    ASSERT_TRUE(write_integration_manifest(dir.path(), m).ok());
    // Pins the key order, the two-space indent and the absence of a final line break.
    EXPECT_EQ(slurp(dir / "windows-integration.json"),
              "{\n  \"version\": 1,\n  \"owner\": \"" + kToken + "\",\n  \"onboarding_complete\": false\n}");
    auto back = read_integration_manifest(dir.path());
    ASSERT_TRUE(back.ok() && back->has_value());
    EXPECT_EQ(**back, m);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"windows-integration.json"});

    // Standard escaping for an owner that needs it (only hand-made records carry one).
    const IntegrationManifest odd{1, "a\"b\\c\nd\x01-long-enough", true};
    // The writer escapes the owner but does not judge it. The rule about its form is kept on the
    // reading side.
    ASSERT_TRUE(write_integration_manifest(dir.path(), odd).ok());
    EXPECT_EQ(slurp(dir / "windows-integration.json"),
              "{\n  \"version\": 1,\n  \"owner\": \"a\\\"b\\\\c\\nd\\u0001-long-enough\",\n  \"onboarding_complete\": true\n}");
    // Such an owner is not one the program made: the record is refused as it is.
    auto odd_back = read_integration_manifest(dir.path());
    ASSERT_FALSE(odd_back.ok());
    // The whole message, without the damaged prefix: the JSON is sound and just the owner's form
    // is wrong.
    EXPECT_EQ(odd_back.message(), kInvalid);
}

TEST(IntegrationManifestTest, OwnerCreatedOnceAndOnboardingCompleted) {
    TempDir dir;
    auto first = ensure_integration_owner(dir.path());
    ASSERT_TRUE(first.ok()) << first.message();
    // The same form the reader demands. A token of another length or with capitals would be
    // refused at the next read.
    EXPECT_EQ(first->owner.size(), 32u);
    EXPECT_EQ(first->owner.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_FALSE(first->onboarding_complete);
    const std::string bytes = slurp(dir / "windows-integration.json");
    auto again = ensure_integration_owner(dir.path());
    ASSERT_TRUE(again.ok());
    // The second call returns the stored record. Shortcuts carry this owner, so a new one would
    // turn the program's own entries into foreign ones.
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(slurp(dir / "windows-integration.json"), bytes);  // not rewritten

    auto done = complete_integration_onboarding(dir.path());
    ASSERT_TRUE(done.ok());
    // Completing the first run changes the flag and must carry the owner over.
    EXPECT_EQ(done->owner, first->owner);
    EXPECT_TRUE(done->onboarding_complete);

    // Completing needs no earlier ensure_integration_owner: in an empty folder it makes the owner
    // itself.
    TempDir fresh;
    auto completed = complete_integration_onboarding(fresh.path());
    ASSERT_TRUE(completed.ok());
    EXPECT_TRUE(completed->onboarding_complete);
    EXPECT_EQ(completed->owner.size(), 32u);
}

// Three times with three directories give nine tokens. The second argument stays 42, so a
// difference can come only from the other two. The set drops duplicates, so a size of 9 means that
// no two tokens are equal.
TEST(IntegrationManifestTest, TokensDifferByTimeAndDirectory) {
    std::set<std::string> seen;
    for (Uint128 t : {static_cast<Uint128>(0), static_cast<Uint128>(1),
                                static_cast<Uint128>(1'700'000'000'000'000'000ULL)}) {
        // The first path is a prefix of the second, and the third differs in one letter in the
        // middle.
        for (const char* d : {"/home/a/data", "/home/a/data2", "/home/b/data"}) {
            const std::string token = new_owner_token(d, 42, t);
            EXPECT_EQ(token.size(), 32u);
            EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
            seen.insert(token);
        }
    }
    EXPECT_EQ(seen.size(), 9u);
}

// Renames fail as the test says; everything else is the real file system.
class FlakyRename final : public platform::ForwardingFileLayer {
public:
    FlakyRename(int err, int times) : ForwardingFileLayer(platform::system_file_layer()), err_(err), times_(times) {}
    Status rename_replace(const fs::path& a, const fs::path& b) override {
        // Counted before the outcome is decided, so the rename that succeeds is included: 5
        // failures and a success make 6 attempts.
        ++attempts;
        // A positive count runs down to 0, after which renames reach the real layer. A negative
        // count is never lowered, so it fails without end.
        if (times_ != 0) {
            if (times_ > 0) --times_;
            // Returns before anything is moved, so the target keeps its old content and the new
            // file still lies under its temporary name for the writer to clear up.
            return make_error(platform::error_text(err_));
        }
        return inner().rename_replace(a, b);
    }
    int attempts = 0;

private:
    int err_;
    int times_;  // -1: always
};

TEST(IntegrationManifestTest, RenameRetriedOnlyForSharingFailures) {
    struct Case {
        const char* name;
        int err;
        int failures;
        bool ok;
        int attempts;
        int waits;
    };
    // A write makes at most 20 attempts with a wait between two of them, so 19 waits. With 19
    // failures the 20th attempt still succeeds; a file that stays busy fails on the 20th, and no
    // wait follows it. Refused access, a read-only system and a full disk will not pass by
    // waiting, so they end after one attempt.
    const Case cases[] = {
        {"busy a few times", EBUSY, 5, true, 6, 5},
        {"text file busy", ETXTBSY, 19, true, 20, 19},
        {"busy for good", EBUSY, -1, false, 20, 19},
        {"access refused at once", EACCES, -1, false, 1, 0},
        {"read-only at once", EROFS, -1, false, 1, 0},
        {"no space at once", ENOSPC, -1, false, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Written by hand in compact form and without the flag, so its bytes differ from what the
        // writer would produce and a replaced file cannot pass for the old one.
        write_bytes(dir / "windows-integration.json", "{\"version\":1,\"owner\":\"" + kToken + "\"}");
        const std::string before = slurp(dir / "windows-integration.json");
        FlakyRename files(c.err, c.failures);
        int waits = 0;
        ManifestIo io;
        // The layer is passed by pointer, so it has to outlive the write. Being declared inside
        // the loop, its counters start afresh for each case.
        io.files = &files;
        // Stands in for the real pause, so the test does not sleep. In earnest, 19 waits of 50 ms
        // would add up to 950 ms for each case that uses them all.
        io.wait = [&](std::chrono::milliseconds ms) {
            EXPECT_EQ(ms.count(), 50);
            ++waits;
        };
        Status st = write_integration_manifest(dir.path(), IntegrationManifest{1, kToken, true}, io);
        EXPECT_EQ(st.ok(), c.ok);
        EXPECT_EQ(files.attempts, c.attempts);
        EXPECT_EQ(waits, c.waits);
        if (!c.ok) {
            EXPECT_EQ(st.message(), platform::error_text(c.err));  // the system's text, no prefix
            // The new content reaches the real name only through the rename, so a failed write
            // leaves the earlier record whole.
            EXPECT_EQ(slurp(dir / "windows-integration.json"), before);
        }
        // No temporary file is left either way.
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"windows-integration.json"});
    }
}

}  // namespace
}  // namespace murvale::app::integration
