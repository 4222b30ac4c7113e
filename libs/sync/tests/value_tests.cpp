/*
 * Checks the JSON value layer from text to typed fields and back: parse_value builds a Value,
 * dump_value and append_json_string write text, and ValueRecord reads named members. Most cases
 * feed a literal through one of these and compare the outcome, with dumped as the shared route
 * back to a plain string. Repeated keys follow two paths, refused during the parse under strict
 * options or recorded in a DuplicateKeys that ValueRecord::open consults later. The last test
 * depends on call order, since it searches stack memory that the call just before it has used.
 */
#include "murvale/sync/value.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace murvale::sync {
namespace {

std::string dumped(const Value& v) {
    SecureString s = dump_value(v);
    // Copies by pointer and length, so a NUL byte in the output would not cut the text short. The
    // copy is an ordinary string that nothing wipes.
    return std::string(s.data(), s.size());
}

TEST(ParseValue, AcceptsOneValueWithJsonWhiteSpaceOnly) {
    const char* good[] = {
        "{}", " \t\r\n[1,2]\n", "\"x\"", "0", "-0", "true", "null", "{\"a\":{\"b\":[null,false,1.5e3]}}",
        "\"\\u00e9\\ud83d\\ude00\\/\\b\\f\\n\\r\\t\\\\\\\"\"", "\"\xE4\xB8\xAD\xF0\x9F\x98\x80\"",
    };
    for (const char* text : good) EXPECT_TRUE(parse_value(text).has_value()) << text;

    // Each entry breaks one rule. A form feed is not JSON white space, a high surrogate must be
    // followed by a low one, F4 90 80 80 would encode U+110000, one past the last code point, and
    // 1e400 exceeds a double, so it is refused and not turned into infinity.
    const char* bad[] = {
        "", " ", "{} {}", "{}x", "\xEF\xBB\xBF{}",  // byte-order mark
        "\f{}", "{\"a\":1,}", "[1,]", "{\"a\" 1}", "{1:2}", "01", "1.", ".5", "1e", "+1", "-", "tru", "nul",
        "\"\x01\"", "\"\\x\"", "\"\\u12\"", "\"\\ud800\"", "\"\\udc00\"", "\"\\ud800\\u0041\"",
        "\"\xC0\xAF\"",      // overlong
        "\"\xED\xA0\x80\"",  // encoded surrogate
        "\"\xF4\x90\x80\x80\"", "\"\xFF\"", "\"abc", "[", "{\"a\":", "1e400", "-1e400", "[1]]",
    };
    for (const char* text : bad) EXPECT_FALSE(parse_value(text).has_value()) << text;
}

TEST(ParseValue, DecodesStringsAndNumbersAsTheProtocolNeeds) {
    auto v = parse_value("[\"\\u00e9\\ud83d\\ude00\\u0000\", 18446744073709551615, -9223372036854775808, "
                         "18446744073709551616, 1.0, 1e2, -0, 1e-400]");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(view_of((*v)[0]), std::string_view("\xC3\xA9\xF0\x9F\x98\x80\0", 7));
    EXPECT_TRUE((*v)[1].is_number_unsigned());
    EXPECT_EQ((*v)[1].get<std::uint64_t>(), UINT64_MAX);
    EXPECT_TRUE((*v)[2].is_number_integer());
    EXPECT_EQ((*v)[2].get<std::int64_t>(), INT64_MIN);
    // Beyond 64 bits, or written with a fraction or an exponent: no integer.
    EXPECT_TRUE((*v)[3].is_number_float());
    EXPECT_TRUE((*v)[4].is_number_float());
    EXPECT_TRUE((*v)[5].is_number_float());
    // A minus sign alone does not make a float, so -0 stays an integer. 1e-400 is too small for a
    // double yet is accepted as a float, unlike 1e400.
    EXPECT_TRUE((*v)[6].is_number_integer());
    EXPECT_TRUE((*v)[7].is_number_float());
}

TEST(ParseValue, RepeatedKeysKeepTheLastValueUnlessTheEnvelopeIsStrict) {
    auto lenient = parse_value("{\"a\":1,\"b\":{\"c\":1,\"c\":2},\"a\":3}");
    ASSERT_TRUE(lenient.has_value());
    EXPECT_EQ(dumped(*lenient), "{\"a\":3,\"b\":{\"c\":2}}");

    ParseOptions strict;
    // Strictness covers only the keys of the outermost object. Repeats inside a member, or in an
    // object within a top-level array, still pass.
    strict.strict_top_level = true;
    EXPECT_FALSE(parse_value("{\"a\":1,\"a\":1}", strict).has_value());
    EXPECT_TRUE(parse_value("{\"a\":{\"c\":1,\"c\":2}}", strict).has_value());
    EXPECT_TRUE(parse_value("[{\"a\":1,\"a\":2}]", strict).has_value());

    // Naming a member extends the check one level, to that member's own keys. An object nested
    // inside "error" may still repeat "k".
    strict.strict_members = {"error"};
    EXPECT_FALSE(parse_value("{\"error\":{\"code\":\"a\",\"code\":\"b\"}}", strict).has_value());
    EXPECT_TRUE(parse_value("{\"result\":{\"code\":\"a\",\"code\":\"b\"}}", strict).has_value());
    EXPECT_TRUE(parse_value("{\"error\":{\"x\":{\"k\":1,\"k\":2}}}", strict).has_value());
}

TEST(ParseValue, DeepNestingNeitherOverflowsTheStackNorCostsMemory) {
    // Deeper than any message of ours: refused as malformed before it is built.
    const std::size_t depth = 200000;
    std::string text(depth, '[');
    // The brackets balance, so depth is the only reason to refuse this text. Objects get the same
    // check below, as they nest by a different syntax.
    text += std::string(depth, ']');
    EXPECT_FALSE(parse_value(text).has_value());
    std::string objects;
    for (std::size_t i = 0; i < depth; ++i) objects += "{\"a\":";
    objects += "1" + std::string(depth, '}');
    EXPECT_FALSE(parse_value(objects).has_value());
    // The limit is inclusive: exactly kMaxNestingDepth open arrays still parse.
    std::string within(kMaxNestingDepth, '[');
    within += std::string(kMaxNestingDepth, ']');
    EXPECT_TRUE(parse_value(within).has_value());
}

TEST(DumpValue, EscapesOnlyWhatJsonRequires) {
    Value v = Value::object();
    v["z"] = make_string(std::string("\x01\x1f\x7f\"\\/\b\f\n\r\t\xC3\xA9", 13));
    v["a"] = Value::array({1, -2, true, nullptr});
    // Members come out in key order, "a" before "z", although "z" was inserted first. DEL, the
    // slash and non-ASCII bytes pass through unescaped.
    EXPECT_EQ(dumped(v), "{\"a\":[1,-2,true,null],\"z\":\"\\u0001\\u001f\x7f\\\"\\\\/\\b\\f\\n\\r\\t\xC3\xA9\"}");
    SecureString out;
    append_json_string(out, std::string_view("\x1b\r\xE4\xB8\xAD", 5));
    EXPECT_EQ(std::string_view(out.data(), out.size()), "\"\\u001b\\r\xE4\xB8\xAD\"");
}

TEST(ValueRecord, ReadsObjectsAndTheArrayFormUnderTheProtocolRules) {
    // Static storage lets the lambda below use the list without capturing it. The order matters,
    // as the array form matches elements to fields by position.
    static constexpr std::array<std::string_view, 3> fields{"name", "count", "flag"};
    const auto read = [](std::string_view text) -> std::string {
        auto v = parse_value(text);
        if (!v) return "unparsable";
        auto r = ValueRecord::open(*v, fields);
        if (!r) return "refused";
        auto name = r->string("name");
        auto count = r->u64("count", UINT32_MAX);
        // Two layers of optional: the outer one is empty when the member has the wrong type, the
        // inner one when it is absent or null. So "true" in quotes is refused, while null prints
        // as "-".
        auto flag = r->opt_boolean("flag");
        if (!name || !count || !flag) return "refused";
        return *name + "/" + std::to_string(*count) + "/" + (flag->has_value() ? (**flag ? "t" : "f") : "-");
    };
    struct Case {
        const char* text;
        const char* expected;
    };
    // In the array form a trailing optional field may be left out, but an element beyond the three
    // fields is refused. The count limit is inclusive, so 4294967295 passes and 4294967296 does
    // not, and 2.0 is refused because it parses as a float.
    const Case cases[] = {
        {"{\"name\":\"a\",\"count\":2}", "a/2/-"},
        {"{\"count\":2,\"name\":\"a\",\"other\":[1],\"flag\":true}", "a/2/t"},
        {"{\"name\":\"a\",\"count\":2,\"flag\":null}", "a/2/-"},
        {"[\"a\",2]", "a/2/-"},
        {"[\"a\",2,false]", "a/2/f"},
        {"[\"a\",2,false,1]", "refused"},
        {"[\"a\"]", "refused"},
        {"{\"name\":\"a\"}", "refused"},
        {"{\"name\":\"a\",\"count\":2.0}", "refused"},
        {"{\"name\":\"a\",\"count\":2e0}", "refused"},
        {"{\"name\":\"a\",\"count\":-1}", "refused"},
        {"{\"name\":\"a\",\"count\":4294967296}", "refused"},
        {"{\"name\":\"a\",\"count\":4294967295}", "a/4294967295/-"},
        {"{\"name\":\"a\",\"count\":\"2\"}", "refused"},
        {"{\"name\":1,\"count\":2}", "refused"},
        {"{\"name\":\"a\",\"count\":2,\"flag\":\"true\"}", "refused"},
        {"\"a\"", "refused"},
        {"null", "refused"},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.text), c.expected) << c.text;
}

TEST(ParseValue, RepeatedKeysAreNotedPerObjectWhenAsked) {
    DuplicateKeys d;
    ParseOptions options;
    options.duplicates = &d;
    // Objects deep inside growing arrays keep their identity while the parse goes on.
    std::string text = "{\"a\":1,\"a\":2,\"list\":[";
    // Only element 33 repeats its key, so a record attached to the wrong element would show up in
    // the loop below.
    for (int i = 0; i < 40; ++i) text += i == 0 ? "{\"k\":1}" : (i == 33 ? ",{\"k\":1,\"k\":2}" : ",{\"k\":1}");
    text += "]}";
    auto v = parse_value(text, options);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ((*v)["a"], 2) << "the last one is kept";
    EXPECT_TRUE(d.contains(*v, "a"));
    EXPECT_FALSE(d.contains(*v, "list"));
    const Value& list = (*v)["list"];
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(d.contains(list[i], "k"), i == 33) << i;

    static constexpr std::array<std::string_view, 2> fields{"a", "list"};
    // Refused because "a" is among the fields to be read and was recorded as repeated.
    EXPECT_FALSE(ValueRecord::open(*v, fields, ValueRecord::Rules{false, &d}).ok());
    static constexpr std::array<std::string_view, 1> only_list{"list"};
    EXPECT_TRUE(ValueRecord::open(*v, only_list, ValueRecord::Rules{false, &d}).ok()) << "an unread member may repeat";
    const auto one = parse_value("[[]]");
    EXPECT_FALSE(ValueRecord::open(*one, only_list, ValueRecord::Rules{true, &d}).ok()) << "objects only";
    EXPECT_TRUE(ValueRecord::open(*one, only_list).ok());
}

}  // namespace
}  // namespace murvale::sync

namespace murvale::sync {
namespace {

// The written text of a secret-bearing value, and nothing of it left behind.
__attribute__((noinline)) void write_and_wipe(const Value& v, std::size_t& size) {
    SecureString s = dump_value(v);
    // The size is taken before the wipe and is all that leaves this function. Being kept out of
    // line gives it a frame of its own, which is dead once it returns.
    size = s.size();
    platform::wipe_string(s);
}

// Whether the stack below the caller's frame (where write_and_wipe ran) still holds `needle`.
__attribute__((noinline)) bool dead_stack_holds(std::string_view needle) {
    volatile char area[64 * 1024];
    std::string copy(sizeof area, '\0');
    for (std::size_t i = 0; i < sizeof area; ++i) copy[i] = area[i];
    return copy.find(needle) != std::string::npos;
}

TEST(DumpValue, WritesAsNlohmannDoesAndLeavesNoSecretOnTheStack) {
    // At 57 characters the secret is too long for the inline buffer of the common std::string
    // implementations, so this copy sits on the heap, outside the stack that is searched.
    const std::string secret = "ABCD-EFGH-JKMN-PQRS-TVWX-YZ01-2345-6789-RECOVERY-KEY-TEXT";
    Value v = Value::object();
    v["recoveryKey"] = make_string(secret);
    v["list"] = Value::array({Value(1), Value(-2), Value(1.5), Value(true), Value(nullptr), make_string("\"\\\n\x01")});
    // The literal is split because b is a hex digit and would otherwise join the \xFF escape. Both
    // FF and the cut-off C3 are invalid UTF-8, which the library call below is told to replace, so
    // dump_value has to give the same replacement.
    v["bad"] = make_string(std::string_view("a\xFF" "b\xC3", 4));
    v["\xE4\xB8\xAD"] = Value::object();
    const std::string mine = dumped(v);
    const SecureString theirs = v.dump(-1, ' ', false, Value::error_handler_t::replace);
    EXPECT_EQ(mine, std::string(theirs.data(), theirs.size()));

#if !defined(__SANITIZE_ADDRESS__)  // its stack frames live elsewhere
    std::size_t size = 0;
    write_and_wipe(v, size);
    // Shows that a text longer than the secret was really written. Without this, an empty dump
    // would also pass the search below.
    EXPECT_GT(size, secret.size());
    EXPECT_FALSE(dead_stack_holds(secret));
#endif
}

}  // namespace
}  // namespace murvale::sync
