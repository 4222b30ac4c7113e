// The stored JSON forms of kind, args and env: written compactly, read exactly as the strict
// JSON reader reads them, whichever path the reading takes.

#include "command_codec.h"

#include "murvale/core/json.h"

#include <gtest/gtest.h>

namespace murvale::store {
namespace {

// What the strict reader alone makes of a text.
Result<std::vector<std::string>> strict_args(std::string_view text) {
    // Serves as the reference for decode_args. Its error texts are its own and are never compared;
    // the tests look only at success and at the decoded values.
    auto v = json::parse_strict(text);
    if (!v.ok()) return v.error();
    if (!v->is_array()) return make_error("not an array");
    std::vector<std::string> out;
    for (const auto& e : *v) {
        if (!e.is_string()) return make_error("not a string");
        out.push_back(e.get<std::string>());
    }
    return out;
}

Result<std::map<std::string, std::string>> strict_env(std::string_view text) {
    auto v = json::parse_strict(text);
    if (!v.ok()) return v.error();
    if (!v->is_object()) return make_error("not an object");
    std::map<std::string, std::string> out;
    for (auto it = v->begin(); it != v->end(); ++it) {
        if (!it.value().is_string()) return make_error("not a string");
        out.emplace(it.key(), it.value().get<std::string>());
    }
    return out;
}

// Each text must be accepted or refused by both readers alike. The list mixes plain arrays with
// escapes, spaces, trailing commas, wrong types, text after the end and broken UTF-8. The tab is a
// raw control character, which JSON forbids inside a string, while a raw 0x7f is allowed.
TEST(Codec, ArgsReadLikeTheStrictReader) {
    const std::vector<std::string> texts = {
        "[]",        "[\"a\"]",        "[\"a\",\"b c\",\"\"]", "[ \"a\" ]",      "[\"a\",]",     "[\"a\"",
        "[\"a\\\"b\"]", "[\"\\u4e2d\"]", "[\"中文\"]",          "[1]",            "[\"a\",1]",    "{}",
        "[\"a\"]x",  "[\"tab\there\"]", "[\"\x7f\"]",          "[\"bad \xff\"]", "",            "[\"a\"][\"b\"]",
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t);
        auto ours = decode_args(t);
        auto strict = strict_args(t);
        // Must be an ASSERT, since the values are dereferenced below on the strength of ours.ok()
        // alone.
        ASSERT_EQ(ours.ok(), strict.ok()) << (ours.ok() ? "" : ours.message());
        if (ours.ok()) {
            EXPECT_EQ(*ours, *strict);
        }
    }
}

// For a repeated key such as A with "1" and then "2", the test names no winner; it only requires
// decode_env to do what the strict reader does.
TEST(Codec, EnvReadLikeTheStrictReader) {
    const std::vector<std::string> texts = {
        "{}",           "{\"A\":\"1\"}",         "{\"B\":\"2\",\"A\":\"1\"}", "{\"A\":\"1\",\"A\":\"2\"}",
        "{\"A\":1}",    "{\"A\":\"1\",}",        "{ \"A\" : \"1\" }",         "{\"路径\":\"值\"}",
        "{\"A\":\"x\\\\y\"}", "[]",             "{\"A\"}",                   "{\"A\":\"1\"}}",
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t);
        auto ours = decode_env(t);
        auto strict = strict_env(t);
        ASSERT_EQ(ours.ok(), strict.ok()) << (ours.ok() ? "" : ours.message());
        if (ours.ok()) {
            EXPECT_EQ(*ours, *strict);
        }
    }
}

// The values need escaping or are empty, so a missed escape would change them on the way back. The
// kind is stored as a JSON string, quotes included.
TEST(Codec, WrittenFormsReadBack) {
    Command c;
    c.kind = CommandKind::program;
    c.args = {"", "a b", "引号\"", "back\\slash", "\ttab"};
    c.env = {{"Z", "1"}, {"A", "路径"}, {"Q", "\"q\""}};
    auto encoded = encode_columns(c);
    ASSERT_TRUE(encoded.ok());
    EXPECT_EQ(encoded->kind, "\"program\"");
    EXPECT_EQ(*decode_kind(encoded->kind), CommandKind::program);
    EXPECT_EQ(*decode_args(encoded->args), c.args);
    EXPECT_EQ(*decode_env(encoded->env), c.env);

    Command bad;
    // 0xc3 opens a two-byte UTF-8 sequence that never ends, so encoding must fail and not store
    // text that could not be read back.
    bad.args = {"not utf-8 \xc3"};
    EXPECT_FALSE(encode_columns(bad).ok());
}

}  // namespace
}  // namespace murvale::store
