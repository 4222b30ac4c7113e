// Every reader of outside JSON refuses nesting deeper than 128 levels as malformed, quickly and
// without memory beyond a few times the input.

#include "murvale/core/export_document.h"
#include "murvale/core/journal.h"
#include "murvale/core/json.h"
#include "murvale/core/settings.h"
#include "murvale/core/window_position.h"
#include "murvale/platform/test_support.h"
#include "murvale/sync/protocol.h"
#include "murvale/sync/record_body.h"
#include "murvale/sync/value.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

namespace murvale::sync {
namespace {

// `depth` arrays inside one another, with a number at the bottom.
std::string nested(std::size_t depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); }

// One entry per reader. The lambdas bring the readers' different result types down to a bool and a
// refusal text, so one loop can test them all.
struct Reader {
    const char* name;
    // True when the text was read; `refusal` is the text a refusal gave.
    std::function<bool(const std::string& text, std::string& refusal)> read;
    bool any_value = false;     // takes any JSON value (the others refuse an array for its shape)
    // Added to the depth of the text before it is compared with the limit: a request line puts the
    // text inside its own object, so 127 arrays are taken there and 128 are refused.
    std::size_t wrapped_in = 0;  // levels the reader puts around the text
};

// Leaves `refusal` as it was on success, so a caller that reuses the string must clear it first.
template <class R>
bool result_of(const R& r, std::string& refusal) {
    if (!r.ok()) refusal = r.message();
    return r.ok();
}

const std::vector<Reader>& readers() {
    // Entries that leave out the last two members take the defaults: arrays are refused for their
    // shape, and nothing is wrapped around the text.
    static const std::vector<Reader> all{
        {"json::parse_strict", [](const std::string& t, std::string& e) { return result_of(json::parse_strict(t), e); }, true},
        {"settings", [](const std::string& t, std::string& e) { return result_of(parse_settings_text(t), e); }},
        {"window position", [](const std::string& t, std::string& e) { return result_of(parse_saved_position_text(t), e); }},
        {"journal", [](const std::string& t, std::string& e) { return result_of(read_journal(t), e); }},
        {"export document", [](const std::string& t, std::string& e) {
             (void)export_reader::read_direct(t);
             // Both export readers get the text, but only the checked one decides the outcome; the
             // direct one merely has to return.
             return result_of(export_reader::read_checked(t), e);
         }},
        {"sync value", [](const std::string& t, std::string& e) {
             // An empty optional carries no message, so a fixed word serves as the refusal here
             // and for the two line decoders below.
             const bool ok = parse_value(t).has_value();
             if (!ok) e = "malformed";
             return ok;
         }, true},
        {"sync request line", [](const std::string& t, std::string& e) {
             const auto d = decode_ipc_line<Request>("{\"id\":1,\"op\":\"x\",\"args\":" + t + "}");
             if (std::holds_alternative<DecodeFailure>(d)) e = "malformed";
             return !std::holds_alternative<DecodeFailure>(d);
         }, true, 1},
        {"sync response line", [](const std::string& t, std::string& e) {
             const auto d = decode_ipc_line<Response>("{\"id\":1,\"ok\":true,\"result\":" + t + "}");
             if (std::holds_alternative<DecodeFailure>(d)) e = "malformed";
             return !std::holds_alternative<DecodeFailure>(d);
         }, true, 1},
    };
    return all;
}

TEST(NestingDepth, EachReaderTakes128LevelsAndRefusesDeeperAsMalformed) {
    // The depths below are written as plain numbers around 128, so both constants are pinned
    // first.
    EXPECT_EQ(json::kMaxNestingDepth, 128u);
    EXPECT_EQ(kMaxNestingDepth, 128u);
    for (const Reader& r : readers()) {
        std::string malformed_refusal, refusal;
        r.read("[[1]", malformed_refusal);  // what an unfinished document gets
        // The first three depths straddle the limit; the last is there for a reader that would go
        // one call deeper per level and run out of stack before refusing.
        for (const std::size_t depth : {127u, 128u, 129u, 1000000u}) {
            refusal.clear();
            const std::string text = nested(depth);
            const bool read = r.read(text, refusal);
            if (depth + r.wrapped_in > 128) {
                EXPECT_FALSE(read) << r.name << " " << depth;
                // The same sentence as any malformed document, up to the detail after it.
                const auto cut = malformed_refusal.find("：");
                // A message without the full-width colon gives an empty lead, which matches any
                // refusal. The check after it therefore asks at least for some text from the
                // readers that return their own messages.
                const std::string lead = cut == std::string::npos ? "" : malformed_refusal.substr(0, cut);
                EXPECT_EQ(refusal.substr(0, lead.size()), lead) << r.name << " " << depth;
                if (cut == std::string::npos && r.wrapped_in == 0 && !r.any_value) {
                    EXPECT_FALSE(refusal.empty());
                }
            } else if (r.any_value) {
                EXPECT_TRUE(read) << r.name << " " << depth << ": " << refusal;
            } else {
                // Refused for its shape, not for its depth.
                EXPECT_EQ(refusal.find("nesting"), std::string::npos) << r.name << " " << depth;
            }
        }
    }
    EXPECT_EQ(json::parse_strict(nested(129)).message(), "嵌套超过 128 层");
    // The object counts as a level too: one object around 128 arrays makes 129.
    EXPECT_EQ(json::parse_strict("{\"a\":" + nested(128) + "}").message(), "嵌套超过 128 层");
}

TEST(NestingDepth, AMillionLevelsCostAFewTimesTheInputAtMost) {
    // Both texts are a million bytes long: a million brackets, and 200,000 object openings of five
    // bytes. The bound below is thus 4,000,000 for either.
    const std::string deep(1000000, '[');
    const std::string deep_objects = [] {
        std::string s;
        for (int i = 0; i < 200000; ++i) s += "{\"a\":";
        return s;
    }();
    for (const Reader& r : readers()) {
        for (const std::string* text : {&deep, &deep_objects}) {
            std::string refusal;
            // Starts as true, so the check below also fails if the reader was not run inside the
            // measurement.
            bool read = true;
            const long growth = platform::testing::peak_growth([&] { read = r.read(*text, refusal); });
            EXPECT_FALSE(read) << r.name;
            EXPECT_LT(growth, static_cast<long>(4 * text->size())) << r.name;
        }
    }
}

TEST(NestingDepth, ARecordBodyTooDeepToKeepIsWrittenAfresh) {
    Command c;
    c.alias = "a";
    c.title = "A";
    c.target = "/bin/true";
    // 200 arrays inside the object make 201 levels. The base cannot be carried over, yet the write
    // must still give a readable record; the base with 100 arrays below stays under the limit and
    // keeps its field.
    const std::string deep_base = "{\"deepField\":" + nested(200) + "}";
    const std::string body = record_from_command(c, std::nullopt, 5, deep_base);
    EXPECT_EQ(body.find("deepField"), std::string::npos);
    EXPECT_TRUE(command_from_record(body).ok());
    const std::string kept = record_from_command(c, std::nullopt, 5, "{\"deepField\":" + nested(100) + "}");
    EXPECT_NE(kept.find("deepField"), std::string::npos);
}

TEST(NestingDepth, BracketsInsideStringsDoNotCount) {
    // The real depth is 1. The escaped quote does not end the string, so the bracket after it must
    // not count either.
    EXPECT_TRUE(json::nesting_within("[\"" + std::string(500, '[') + "\\\"[\"]", 2));
    EXPECT_FALSE(json::nesting_within("[[[", 2));
    // Depth falls back to zero between the two pairs: four opening brackets, but never more than
    // two open at once.
    EXPECT_TRUE(json::nesting_within("[[]][[]]", 2));
}

}  // namespace
}  // namespace murvale::sync
