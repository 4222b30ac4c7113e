/*
 * Checks the JSON form of the recovery journal and of the incident manifest entries.
 * sample_journal supplies a valid journal that the writing tests compare, read back or spoil one
 * field at a time. The reading tests use handwritten JSON to show which input read_journal
 * tolerates and which it refuses.
 */
#include "murvale/core/journal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace murvale {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;

Journal sample_journal() {
    Journal j;
    j.stage = "prepared";
    // The paths hold backslashes, which JSON must escape, and a non-ASCII character, which is
    // written as it stands.
    j.incident_dir = "C:\\Users\\李\\AppData\\Local\\Murvale\\data\\recovery\\incident-17";
    j.staging = "C:\\Users\\李\\AppData\\Local\\Murvale\\data\\murvale.recovery-17.db";
    j.displaced = "C:\\Users\\李\\AppData\\Local\\Murvale\\data\\murvale.displaced-17.db";
    // The largest 64-bit unsigned value, 2^64 - 1. A signed integer or a double on the way would
    // not preserve it.
    j.expected_count = 18446744073709551615ull;
    j.expected_sha256 = std::string(64, 'a');
    return j;
}

TEST(Journal, WrittenInFieldOrderPrettyPrintedWithoutFinalNewline) {
    auto text = write_journal(sample_journal());
    ASSERT_TRUE(text.ok()) << text.message();
    EXPECT_EQ(*text,
              "{\n"
              "  \"stage\": \"prepared\",\n"
              "  \"incident_dir\": \"C:\\\\Users\\\\李\\\\AppData\\\\Local\\\\Murvale\\\\data\\\\recovery\\\\incident-17\",\n"
              "  \"staging\": \"C:\\\\Users\\\\李\\\\AppData\\\\Local\\\\Murvale\\\\data\\\\murvale.recovery-17.db\",\n"
              "  \"displaced\": \"C:\\\\Users\\\\李\\\\AppData\\\\Local\\\\Murvale\\\\data\\\\murvale.displaced-17.db\",\n"
              "  \"expected_count\": 18446744073709551615,\n"
              "  \"expected_sha256\": \"" + std::string(64, 'a') + "\"\n"
              "}");
}

TEST(Journal, RoundTrips) {
    const Journal j = sample_journal();
    auto back = read_journal(*write_journal(j));
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(*back, j);
}

TEST(Journal, PathThatIsNotUtf8CannotBeWritten) {
    // Each round spoils one of the three path fields and leaves the others valid, so the refusal
    // must come from that field.
    for (int field = 0; field < 3; ++field) {
        Journal j = sample_journal();
        // Where paths are byte strings, as on POSIX, both bytes are kept unchanged, and neither
        // can occur in UTF-8.
        const std::filesystem::path bad(std::string("/data/\xff\xfe"));
        (field == 0 ? j.incident_dir : field == 1 ? j.staging : j.displaced) = bad;
        auto text = write_journal(j);
        ASSERT_FALSE(text.ok()) << field;
        EXPECT_EQ(text.message(), "path contains invalid UTF-8 characters");
    }
}

TEST(Journal, UnknownKeysAreSkipped) {
    // Unknown keys stand before and after the known ones, and one holds a nested value that has to
    // be skipped whole.
    auto j = read_journal(R"({"note":{"any":[1,2]},"stage":"verified","incident_dir":"i","staging":"s",
                              "displaced":"d","expected_count":0,"expected_sha256":"h","extra":null})");
    ASSERT_TRUE(j.ok()) << j.message();
    EXPECT_EQ(j->stage, "verified");
    EXPECT_EQ(j->displaced, std::filesystem::path("d"));
}

TEST(Journal, RefusesMissingRepeatedOrWrongTypedKeys) {
    // The members carry no braces, so a case can append a further key before closing the object.
    const std::string all = R"("stage":"prepared","incident_dir":"i","staging":"s","displaced":"d",)"
                            R"("expected_count":1,"expected_sha256":"h")";
    struct Case {
        std::string text;
        // Each part must occur somewhere in the message, which leaves the rest of the wording
        // free.
        std::vector<std::string> parts;
    };
    // A repeated key is refused even inside a value that is otherwise skipped. The count must be a
    // non-negative integer as written, so 1.0 fails as -1 does. Empty input and text after the
    // closing brace are reported with their line.
    const std::vector<Case> cases = {
        {R"({"incident_dir":"i","staging":"s","displaced":"d","expected_count":1,"expected_sha256":"h"})",
         {"缺少字段「stage」"}},
        {R"({"stage":"prepared","incident_dir":"i","staging":"s","displaced":"d","expected_sha256":"h"})",
         {"缺少字段「expected_count」"}},
        {"{" + all + R"(,"stage":"verified"})", {"字段「stage」重复"}},
        {"{" + all + R"(,"skipped":{"x":1,"x":2}})", {"skipped 中的字段「x」重复"}},
        {R"({"stage":"p","incident_dir":"i","staging":"s","displaced":"d","expected_count":-1,"expected_sha256":"h"})",
         {"字段「expected_count」"}},
        {R"({"stage":"p","incident_dir":"i","staging":"s","displaced":"d","expected_count":1.0,"expected_sha256":"h"})",
         {"字段「expected_count」"}},
        {R"({"stage":"p","incident_dir":null,"staging":"s","displaced":"d","expected_count":1,"expected_sha256":"h"})",
         {"字段「incident_dir」"}},
        {R"({"stage":1,"incident_dir":"i","staging":"s","displaced":"d","expected_count":1,"expected_sha256":"h"})",
         {"字段「stage」"}},
        {R"(["prepared","i","s","d",1,"h"])", {"应为对象，"}},
        {"", {"第 1 行"}},
        {"{" + all + "}x", {"第 1 行"}},
    };
    for (const auto& c : cases) {
        auto j = read_journal(c.text);
        // The assertion guards the loop below, since message() is examined only for a failed read.
        ASSERT_FALSE(j.ok()) << c.text;
        for (const auto& p : c.parts) EXPECT_THAT(j.message(), HasSubstr(p)) << c.text;
    }
}

TEST(IncidentManifestEntries, KeysInByteOrder) {
    // The arguments come as path, count, size and hash, but the output is sorted by key, so
    // "count" comes first and "size_bytes" last.
    auto by_path = incident_path_entry_value("C:\\备份\\commands-1.db", 12, 4096, "ab");
    ASSERT_TRUE(by_path.ok());
    EXPECT_EQ(*json::write(*by_path),
              "{\n"
              "  \"count\": 12,\n"
              "  \"path\": \"C:\\\\备份\\\\commands-1.db\",\n"
              "  \"sha256\": \"ab\",\n"
              "  \"size_bytes\": 4096\n"
              "}");
    // The name entry goes straight to the writer, while the path entry is a result that must be
    // checked first because a path can be refused.
    EXPECT_EQ(*json::write(incident_name_entry_value("murvale.db-wal", 32, "cd"), json::kCompact),
              R"({"name":"murvale.db-wal","sha256":"cd","size_bytes":32})");
}

TEST(IncidentManifestEntries, PathThatIsNotUtf8IsRefused) {
    // 0xC3 opens a two-byte UTF-8 sequence, and the text ends before its second byte.
    auto bad = incident_path_entry_value(std::string("/x/\xc3"), 0, 0, "");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.message(), "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace murvale
