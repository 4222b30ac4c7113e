/*
 * Checks both directions of the sync payloads: JSON text read into typed pull and push results,
 * and typed arguments built into JSON. Each reading test walks a table in which an empty expected
 * value means the read must fail. The argument tests compare the exact dumped text, so a change in
 * key order or null handling shows up as well. The last test covers how error codes and messages
 * are paired.
 */
#include "murvale/sync_host/sync_calls.h"

#include <gtest/gtest.h>

namespace murvale::sync_host {
namespace {

// Bad text is recorded as a failure and an empty Value goes back, because the fatal ASSERT macros
// cannot be used in a function that returns a value.
sync::Value parse(std::string_view text) {
    auto v = sync::parse_value(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : sync::Value();
}

// Copies by pointer and length, so the tests can compare plain std::string whatever string type
// dump_value returns.
std::string dump(const sync::Value& v) {
    const auto s = sync::dump_value(v);
    return std::string(s.data(), s.size());
}

TEST(SyncCalls, PullResultsReadUnderTheProtocolRules) {
    struct Case {
        const char* json;
        std::optional<RecordsPullResult> expected;  // none: the read fails
    };
    // Objects need all three fields but may carry unknown ones, while the positional array form
    // takes exactly three. nextSince is unsigned and must be written as an integer: -1 and 1.0
    // fail, and the largest 64-bit value passes. A body that is null or absent reads as none, but
    // a number fails. Of two equal keys the later wins, so hasMore false then true gives true.
    const std::vector<Case> cases{
        {R"({"records":[],"nextSince":7,"hasMore":false})", RecordsPullResult{{}, 7, false}},
        {R"({"records":[],"nextSince":7})", std::nullopt},
        {R"([[],7,false])", RecordsPullResult{{}, 7, false}},
        {R"([[],7,false,1])", std::nullopt},
        {R"({"records":[],"nextSince":7,"hasMore":true,"spaceSeq":3})", RecordsPullResult{{}, 7, true}},
        {R"({"records":[],"nextSince":-1,"hasMore":false})", std::nullopt},
        {R"({"records":[],"nextSince":1.0,"hasMore":false})", std::nullopt},
        {R"({"records":[],"nextSince":18446744073709551615,"hasMore":false})",
         RecordsPullResult{{}, 18446744073709551615ull, false}},
        {R"({"records":[{"recordId":"a","rev":3,"deleted":false,"body":"{}"},{"recordId":"b","rev":-4,"deleted":true,"body":null},{"recordId":"c","rev":1,"deleted":true}],"nextSince":9,"hasMore":false})",
         RecordsPullResult{{{"a", 3, false, "{}"}, {"b", -4, true, std::nullopt}, {"c", 1, true, std::nullopt}}, 9, false}},
        {R"({"records":[{"recordId":"a","rev":3,"deleted":false,"body":5}],"nextSince":9,"hasMore":false})", std::nullopt},
        {R"({"records":{},"nextSince":9,"hasMore":false})", std::nullopt},
        {R"({"records":[],"nextSince":1,"hasMore":false,"hasMore":true})", RecordsPullResult{{}, 1, true}},
        {R"("text")", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = read_records_pull_result(parse(c.json));
        if (!c.expected) {
            EXPECT_FALSE(r.ok()) << c.json;
        } else {
            // Fatal on purpose: the next line dereferences the result, which must hold a value.
            ASSERT_TRUE(r.ok()) << c.json << ": " << r.message();
            EXPECT_EQ(*r, *c.expected) << c.json;
        }
    }
}

TEST(SyncCalls, PushOutcomesRead) {
    struct Case {
        const char* json;
        std::optional<std::vector<PushOutcome>> expected;
    };
    // currentRev may be absent, null or left off the end of the array form, and reads as none each
    // time; the string "7" fails the read. A missing rev fails too. An empty results list is
    // valid, but a missing one is not.
    const std::vector<Case> cases{
        {R"({"results":[{"recordId":"a","ok":true,"rev":2,"conflict":false}]})",
         std::vector<PushOutcome>{{"a", true, 2, false, std::nullopt}}},
        {R"({"results":[{"recordId":"a","ok":false,"rev":0,"conflict":true,"currentRev":7}]})",
         std::vector<PushOutcome>{{"a", false, 0, true, 7}}},
        {R"({"results":[{"recordId":"a","ok":false,"rev":0,"conflict":true,"currentRev":null}]})",
         std::vector<PushOutcome>{{"a", false, 0, true, std::nullopt}}},
        {R"({"results":[["a",true,2,false]]})", std::vector<PushOutcome>{{"a", true, 2, false, std::nullopt}}},
        {R"({"results":[{"recordId":"a","ok":true,"conflict":false}]})", std::nullopt},
        {R"({"results":[{"recordId":"a","ok":true,"rev":2,"conflict":false,"currentRev":"7"}]})", std::nullopt},
        {R"({"results":[]})", std::vector<PushOutcome>{}},
        {R"({})", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = read_records_push_result(parse(c.json));
        if (!c.expected) {
            EXPECT_FALSE(r.ok()) << c.json;
        } else {
            ASSERT_TRUE(r.ok()) << c.json << ": " << r.message();
            EXPECT_EQ(*r, *c.expected) << c.json;
        }
    }
}

TEST(SyncCalls, ArgumentObjects) {
    // A negative since is raised to 0, while the largest signed value below goes through
    // unchanged.
    EXPECT_EQ(dump(records_pull_args("sp", -5, 500)), R"({"limit":500,"since":0,"spaceId":"sp"})");
    EXPECT_EQ(dump(records_pull_args("sp", 9223372036854775807, 1)),
              R"({"limit":1,"since":9223372036854775807,"spaceId":"sp"})");
    EXPECT_EQ(dump(records_push_args("sp", {})), R"({"changes":[],"spaceId":"sp"})");
    // Unlike since, a negative baseRev is kept. The body travels as a JSON string with its quotes
    // escaped, and a missing body is written as null instead of being left out.
    EXPECT_EQ(dump(records_push_args("sp", {{"r1", -3, false, "{\"a\":1}"}, {"r2", 4, true, std::nullopt}})),
              R"({"changes":[{"baseRev":-3,"body":"{\"a\":1}","deleted":false,"recordId":"r1"},)"
              R"({"baseRev":4,"body":null,"deleted":true,"recordId":"r2"}],"spaceId":"sp"})");
}

TEST(SyncErrors, Constructors) {
    // The code "locked" swaps the given text for a fixed message, whereas "conflict" below keeps
    // the text it was given. The parentheses around SyncError stop the macro from splitting its
    // arguments at the comma inside the braces.
    EXPECT_EQ(make_sync_error("locked", "whatever"), (SyncError{"locked", "需要输入加密密码才能继续同步。"}));
    EXPECT_EQ(make_sync_error("conflict", "the component's text"), (SyncError{"conflict", "the component's text"}));
    EXPECT_EQ(make_protocol_error("同步组件缺失，请重新安装 Murvale"),
              (SyncError{"protocol", "同步组件缺失，请重新安装 Murvale"}));
}

}  // namespace
}  // namespace murvale::sync_host
