/*
 * Pins down the JSON layer from the outside in three groups: the writer, the strict parser and the
 * record reader. Literal documents go in, and the tests compare either the exact output or
 * fragments of the Chinese error text, so the wording counts as behaviour here. Calls hand back a
 * result that holds a value or a message. Record tests usually turn their text into a value with
 * the parsed helper and then open it against one of three specs, which share a key table and
 * differ only in how they treat unknown keys and the array form.
 */
#include "murvale/core/json.h"

#include "murvale/core/text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace murvale::json {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;

// ---- writer ----------------------------------------------------------------------------

TEST(JsonWrite, ObjectKeysComeOutInAscendingByteOrderAtEveryDepth) {
    // The expected order follows the first byte of each key: Z is 0x5A, _ is 0x5F, a is 0x61, z is
    // 0x7A and é starts with 0xC3. Upper case therefore precedes lower case, and the nested object
    // repeats this with B, b, y.
    Json v = Json::object();
    v["zeta"] = 1;
    v["é"] = 2;  // 0xC3 sorts after every ASCII key
    v["Zeta"] = 3;
    v["_"] = 4;
    v["a"] = Json::object({{"y", 1}, {"b", 2}, {"B", 3}});
    auto out = write(v, kCompact);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(*out, R"({"Zeta":3,"_":4,"a":{"B":3,"b":2,"y":1},"zeta":1,"é":2})");
}

TEST(JsonWrite, OrderedJsonKeepsInsertionOrder) {
    // Sorted keys would read alpha, count, stage, so the expected text can only come from a
    // container that remembers the order of insertion.
    OrderedJson v = OrderedJson::object();
    v["stage"] = "prepared";
    v["count"] = 3;
    v["alpha"] = true;
    auto out = write(v, kCompact);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(*out, R"({"stage":"prepared","count":3,"alpha":true})");
}

TEST(JsonWrite, PrettyPrintUsesTwoSpacesAndCompactEmptyContainers) {
    // Without options, write indents and adds no final newline. Empty containers stay closed on
    // one line both as array elements and as field values.
    Json v = Json::object();
    v["list"] = Json::array({1, Json::array(), Json::object()});
    v["map"] = Json::object({{"k", "v"}});
    v["none"] = Json::object();
    auto out = write(v);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(*out,
              "{\n"
              "  \"list\": [\n"
              "    1,\n"
              "    [],\n"
              "    {}\n"
              "  ],\n"
              "  \"map\": {\n"
              "    \"k\": \"v\"\n"
              "  },\n"
              "  \"none\": {}\n"
              "}");
}

TEST(JsonWrite, FinalNewlineOnlyWhenAsked) {
    const Json v = Json::array({1});
    // The first flag selects the indented form and the second the newline at the end. They are
    // independent, so compact output can end in a newline too.
    EXPECT_EQ(*write(v, WriteOptions{true, false}), "[\n  1\n]");
    EXPECT_EQ(*write(v, WriteOptions{true, true}), "[\n  1\n]\n");
    EXPECT_EQ(*write(v, WriteOptions{false, true}), "[1]\n");
}

TEST(JsonWrite, EscapesOnlyWhatJsonRequires) {
    const std::string s = std::string("q\"b\\s/\t\n\r\b\f") + '\x01' + '\x1f' + '\x7f' + "中\u2028😀";
    auto out = write(Json(s), kCompact);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(*out, "\"q\\\"b\\\\s/\\t\\n\\r\\b\\f\\u0001\\u001f\x7f中\u2028😀\"");
}

TEST(JsonWrite, InvalidUtf8IsAnErrorNotMangledOutput) {
    // Three ways to be invalid: 0xFF occurs nowhere in UTF-8, 0xC3 announces a second byte that is
    // absent, and ED A0 80 encodes the surrogate U+D800.
    for (const std::string& bad : {std::string("a\xff"), std::string("\xc3"), std::string("\xed\xa0\x80")}) {
        Json v = Json::object();
        v["k"] = bad;
        auto out = write(v);
        ASSERT_FALSE(out.ok()) << bad;
        EXPECT_THAT(out.message(), HasSubstr("UTF-8"));
        // nlohmann::json tags its exception texts with json.exception, so finding that here would
        // mean the library's wording had reached the caller.
        EXPECT_THAT(out.message(), ::testing::Not(HasSubstr("json.exception")));
    }
    // Keys are checked as well as values; 0xFE cannot occur in UTF-8 either.
    Json key = Json::object();
    key["\xfe"] = 1;
    EXPECT_FALSE(write(key).ok());
}

TEST(JsonWrite, PathTextRefusesInvalidUtf8) {
    EXPECT_EQ(*path_text("C:\\数据\\murvale.db"), "C:\\数据\\murvale.db");
    auto bad = path_text(std::string("/tmp/\xff.db"));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.message(), "path contains invalid UTF-8 characters");
}

// ---- strict parser ---------------------------------------------------------------------

TEST(JsonParse, AcceptsOrdinaryDocuments) {
    auto v = parse_strict(" {\"a\": [1, -2, 3.5, true, null, \"中\"], \"b\": {}} \n");
    ASSERT_TRUE(v.ok()) << v.message();
    EXPECT_EQ((*v)["a"][1], -2);
    EXPECT_EQ((*v)["a"][5], "中");
}

TEST(JsonParse, RefusesByteOrderMark) {
    // EF BB BF is the byte order mark in UTF-8. It is an error at the very first position,
    // although the {} behind it would parse by itself.
    auto v = parse_strict("\xEF\xBB\xBF{}");
    ASSERT_FALSE(v.ok());
    EXPECT_THAT(v.message(), AllOf(HasSubstr("第 1 行"), HasSubstr("第 1 列")));
}

TEST(JsonParse, RefusesKeyGivenTwiceAtAnyDepthAndNamesIt) {
    struct Case {
        const char* text;
        const char* key;
    };
    // The repeats sit at the top level, in a nested object, in an array element and below two
    // arrays with another key in between. The third case gives equal values, so a repeat is
    // refused even when both copies agree.
    const Case cases[] = {
        {R"({"a":1,"a":2})", "「a」"},
        {R"({"outer":{"x":1,"inner":{"deep":1,"deep":2}}})", "「deep」"},
        {R"([{"ok":1},{"id":1,"id":1}])", "「id」"},
        {R"({"k":[[{"v":1,"w":2,"v":3}]]})", "「v」"},
    };
    for (const auto& c : cases) {
        auto v = parse_strict(c.text);
        ASSERT_FALSE(v.ok()) << c.text;
        EXPECT_THAT(v.message(), AllOf(HasSubstr("重复"), HasSubstr(c.key))) << c.text;
    }
    // The place is written as a path from the root with array indices from zero, so the second
    // command is commands[1]. A repeat in the root object has no path, and its message starts with
    // the field.
    EXPECT_THAT(parse_strict(R"({"commands":[{"id":1},{"env":{"A":"1","A":"2"}}]})").message(),
                HasSubstr("commands[1].env 中的字段「A」重复"));
    EXPECT_EQ(parse_strict(R"({"a":1,"a":2})").message(), "字段「a」重复");
    // The same key in sibling objects is not a repetition.
    EXPECT_TRUE(parse_strict(R"([{"id":1},{"id":2}])").ok());
    // A child may reuse the key of its parent, so keys already seen have to be tracked per object
    // and not per document.
    EXPECT_TRUE(parse_strict(R"({"a":{"a":{"a":1}}})").ok());
}

TEST(JsonParse, SyntaxErrorsNameLineAndColumn) {
    struct Case {
        const char* text;
        const char* where;
    };
    // Beside broken text, the table holds forms that lenient readers tolerate: a trailing comma, a
    // leading zero, single quotes and a comment. The second case shows that newlines are counted,
    // since tru stands on the third line.
    const Case cases[] = {
        {"", "第 1 行第 1 列"},
        {"{\n  \"a\": 1,\n  \"b\": tru,\n}", "第 3 行"},
        {"{\"a\": 1,}", "第 1 行"},
        {"[1, 2", "第 1 行"},
        {"{\"a\": 01}", "第 1 行"},
        {"{'a': 1}", "第 1 行"},
        {"// note\n{}", "第 1 行"},
        {"{\"a\": \"\xff\"}", "第 1 行"},       // invalid UTF-8 inside a string
        {"{\"a\": \"\\ud800\"}", "第 1 行"},  // unpaired surrogate escape
    };
    for (const auto& c : cases) {
        auto v = parse_strict(c.text);
        ASSERT_FALSE(v.ok()) << c.text;
        EXPECT_THAT(v.message(), HasSubstr(c.where)) << c.text;
        EXPECT_THAT(v.message(), ::testing::Not(HasSubstr("json.exception"))) << c.text;
    }
}

TEST(JsonParse, SyntaxErrorsReadInChineseWithTheirLineAndColumn) {
    struct Case {
        std::string text;
        const char* where;   // the message starts with it
        const char* phrase;  // and says this
    };
    const Case cases[] = {
        {"{\"version\": 1, \x07}", "第 1 行第 16 列", "解析对象的键时出现语法错误，无效的字面量，最后读到 '"},
        {"{\"a\": 1,}", "第 1 行第 9 列", "解析对象的键时出现语法错误，意外的'}'；此处应为字符串"},
        {"{\n  \"a\": tru\n}", "第 3 行第 0 列", "解析值时出现语法错误，无效的字面量"},
        {"{\"a\" 1}", "第 1 行第 6 列", "解析对象的冒号时出现语法错误，意外的数字；此处应为':'"},
        {"[1, 2", "第 1 行第 6 列", "解析数组时出现语法错误，内容意外结束；此处应为']'"},
        {"{\"a\": \"x", "第 1 行第 9 列", "解析值时出现语法错误，字符串缺少结尾的引号"},
        {"{\"a\": -}", "第 1 行第 8 列", "解析值时出现语法错误，数字无效，'-' 后面应为数字"},
        {"{\"a\": \"\x01\"}", "第 1 行第 8 列", "解析值时出现语法错误，字符串中的控制字符 U+0001 必须转义"},
        {"{\"a\": \"\xff\"}", "第 1 行第 8 列", "解析值时出现语法错误，字符串中有无效的 UTF-8 字节"},
        {"{} x", "第 1 行第 4 列", "；此处应为文本结尾"},
        {"", "第 1 行第 1 列", "解析值时出现语法错误，内容意外结束；此处应为'['、'{' 或字面量"},
        {"\xEF\xBB\xBF{}", "第 1 行第 1 列", "，文件以字节顺序标记（BOM）开头，此处应为 JSON 值"},
    };
    for (const auto& c : cases) {
        auto v = parse_strict(c.text);
        ASSERT_FALSE(v.ok()) << c.text;
        // With position 0, rfind can match only at the very start, which makes this a starts-with
        // test.
        EXPECT_EQ(v.message().rfind(c.where, 0), 0u) << v.message();
        EXPECT_THAT(v.message(), HasSubstr(c.phrase)) << c.text;
        // The English phrase would show that part of the library's own text was passed through
        // untranslated.
        EXPECT_THAT(v.message(), ::testing::Not(HasSubstr("syntax error"))) << c.text;
        // Callers end their own sentence with a full-width colon before the reader's text.
        EXPECT_EQ(v.message().find("："), std::string::npos) << v.message();
    }
    // The bytes last read are quoted back only in part.
    auto long_literal = parse_strict("[" + std::string(5000, 'x') + "]");
    ASSERT_FALSE(long_literal.ok());
    EXPECT_LT(long_literal.message().size(), 300u) << long_literal.message();
}

TEST(JsonParse, ErrorTextsAreValidUtf8EvenForBrokenInput) {
    // The inputs hold stray 0xFF and 0xFE bytes, a lead byte cut off by a bracket and two bytes of
    // a three-byte character. A message that quoted the last bytes read as they are would become
    // invalid itself.
    for (const char* text : {"{\"a\": \"\xff\xfe\"}", "[\xc3]", "{\"\xe4\xb8\": 1}", "\xff"}) {
        auto v = parse_strict(text);
        ASSERT_FALSE(v.ok());
        // The loop variable is also called text, but a name in front of :: is looked up only among
        // namespaces, types and templates, so this still reaches the namespace.
        EXPECT_TRUE(text::is_valid_utf8(v.message())) << v.message();
        // The message can itself go into a JSON report.
        EXPECT_TRUE(write(Json(v.message())).ok());
    }
}

TEST(JsonParse, RefusesTrailingData) {
    for (const char* text : {"{} {}", "[1]x", "1 2", "{\"a\":1}}", "null,"}) {
        auto v = parse_strict(text);
        ASSERT_FALSE(v.ok()) << text;
        EXPECT_THAT(v.message(), HasSubstr("第 1 行")) << text;
    }
    // White space after the value is not trailing data, carriage return and tab included.
    EXPECT_TRUE(parse_strict("{}\r\n\t ").ok());
}

TEST(JsonParse, DeepNestingDoesNotExhaustTheStack) {
    // Deeper than any document of ours: refused as malformed, without recursion or memory.
    const std::size_t depth = 40000;
    std::string text(depth, '[');
    text.append(depth, ']');
    // Unlike a syntax error, this message carries no line or column, and the number in it is
    // spelled out rather than taken from kMaxNestingDepth.
    EXPECT_EQ(parse_strict(text).message(), "嵌套超过 128 层");
    // Exactly kMaxNestingDepth levels still pass, so the limit is inclusive.
    std::string within(kMaxNestingDepth, '[');
    within.append(kMaxNestingDepth, ']');
    EXPECT_TRUE(parse_strict(within).ok());
    // One bracket fewer leaves the outermost array open; a document at the limit must still be
    // complete.
    within.pop_back();
    EXPECT_FALSE(parse_strict(within).ok());
}

// ---- record reader ---------------------------------------------------------------------

const RecordSpec kPoint{"struct Point", {"name", "x", "y", "tag"}, UnknownKeys::refuse, ArrayForm::refuse};
// The order of the keys matters in array form, where an element's position selects its key. The
// table says nothing about types or required fields; the getter that is called decides both.
const RecordSpec kPointArray{"struct Point", {"name", "x", "y", "tag"}, UnknownKeys::refuse, ArrayForm::accept};
const RecordSpec kPointLenient{"struct Point", {"name", "x", "y", "tag"}, UnknownKeys::skip, ArrayForm::refuse};

// EXPECT is used because ASSERT cannot appear in a function that returns a value. On a parse
// failure the test is marked failed and goes on with a null value instead of dereferencing an
// error.
Json parsed(const char* text) {
    auto v = parse_strict(text);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? *v : Json();
}

TEST(JsonRecord, UnknownKeyRefusedWithExpectedKeysOrSkipped) {
    const Json v = parsed(R"({"name":"p","x":1,"y":2,"icon":"i"})");
    // Unknown keys are found while opening, before any field is read. The third argument names the
    // record's place and appears in the message.
    auto strict = Record::open(v, kPoint, "points[3]");
    ASSERT_FALSE(strict.ok());
    EXPECT_THAT(strict.message(), AllOf(HasSubstr("points[3]"), HasSubstr("未知字段「icon」"),
                                        HasSubstr("应为「name」、「x」、「y」、「tag」之一")));
    auto lenient = Record::open(v, kPointLenient);
    ASSERT_TRUE(lenient.ok());
    // A skipped key stays out of reach afterwards, even though the document holds it.
    EXPECT_FALSE(lenient->has("icon"));
    EXPECT_EQ(*lenient->i64("y"), 2);
}

TEST(JsonRecord, MissingAndWrongTypedFieldsNameTheKey) {
    const Json v = parsed(R"({"name":7,"x":"1"})");
    auto r = Record::open(v, kPoint, "ctx");
    // Opening succeeds although name and x have the wrong type and y is absent: those faults
    // surface only when a getter asks for the field.
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->string("name").message(), "ctx：字段「name」：类型不对，应为字符串，实际为整数 7");
    EXPECT_THAT(r->i64("x").message(), AllOf(HasSubstr("字段「x」"), HasSubstr("实际为字符串 \"1\"")));
    EXPECT_EQ(r->i64("y").message(), "ctx：缺少字段「y」");
    EXPECT_THAT(r->boolean("name").message(), HasSubstr("应为布尔值"));
    EXPECT_THAT(r->object("name").message(), HasSubstr("字段「name」：类型不对，应为对象"));
    EXPECT_THAT(r->array("name").message(), HasSubstr("字段「name」：类型不对，应为数组"));
}

TEST(JsonRecord, NotAnObjectNamesTheExpectation) {
    for (const char* text : {"[1]", "\"s\"", "3", "null"}) {
        const Json v = parsed(text);
        auto r = Record::open(v, kPoint);
        ASSERT_FALSE(r.ok()) << text;
        // The comma belongs to the fragment, so the expectation must end at the object and cannot
        // go on to offer an array as an alternative.
        EXPECT_THAT(r.message(), AllOf(HasSubstr("类型不对"), HasSubstr("应为对象，"))) << text;
    }
}

TEST(JsonRecord, IntegersRefuseFractionExponentAndValuesOutOfRange) {
    struct Case {
        const char* value;
        bool ok_i64;  // read with range -10..10
        bool ok_u64;  // read with range 0..10
    };
    // Both ends of a range are included: 10 and -10 pass, 11 and -11 do not. 1.0, 1E0 and -0.0
    // equal whole numbers within range but are refused for the way they are written. The value
    // 2^64 still parses and fails only in the getters.
    const Case cases[] = {
        {"0", true, true},         {"10", true, true},        {"-10", true, false},
        {"11", false, false},      {"-11", false, false},     {"1.0", false, false},
        {"1e2", false, false},     {"1E0", false, false},     {"-0.0", false, false},
        {"\"5\"", false, false},   {"true", false, false},    {"null", false, false},
        {"18446744073709551615", false, false},
        {"18446744073709551616", false, false},  // beyond 64 bits
    };
    for (const auto& c : cases) {
        // The value is pasted in as raw JSON, so the case with inner quotes becomes a string and
        // not a number.
        const std::string text = std::string(R"({"x":)") + c.value + "}";
        const Json v = parsed(text.c_str());
        auto r = Record::open(v, kPoint);
        ASSERT_TRUE(r.ok());
        auto i = r->i64("x", -10, 10);
        auto u = r->u64("x", 0, 10);
        EXPECT_EQ(i.ok(), c.ok_i64) << c.value;
        EXPECT_EQ(u.ok(), c.ok_u64) << c.value;
        if (!i.ok()) {
            EXPECT_THAT(i.message(), HasSubstr("字段「x」：")) << c.value;
        }
    }
}

TEST(JsonRecord, FullSixtyFourBitRanges) {
    const Json v = parsed(R"({"x":-9223372036854775808,"y":9223372036854775807,"tag":18446744073709551615,
                              "name":9223372036854775808})");
    auto r = Record::open(v, kPoint);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r->i64("x"), INT64_MIN);
    EXPECT_EQ(*r->i64("y"), INT64_MAX);
    EXPECT_EQ(*r->u64("tag"), UINT64_MAX);
    // 9223372036854775808 is 2^63, one more than INT64_MAX, so the signed getter refuses it and
    // the unsigned one further down returns it.
    EXPECT_THAT(r->i64("name").message(), HasSubstr("数值超出范围"));
    EXPECT_FALSE(r->i64("tag").ok());
    EXPECT_FALSE(r->u64("x").ok());
    EXPECT_EQ(*r->u64("name"), 9223372036854775808ull);
}

TEST(JsonRecord, NullIsRefusedUnlessTreatedAsAbsent) {
    const Json v = parsed(R"({"name":null,"x":null,"y":null,"tag":null})");
    auto r = Record::open(v, kPoint);
    ASSERT_TRUE(r.ok());
    EXPECT_THAT(r->string("name").message(), HasSubstr("类型不对，应为字符串，实际为 null"));
    // By default null is a present value of the wrong type, so the optional getters fail as well
    // instead of reporting absence.
    EXPECT_FALSE(r->opt_string("name").ok());
    EXPECT_FALSE(r->opt_i64("x").ok());
    EXPECT_FALSE(r->opt_string_array("tag").ok());

    auto s = r->opt_string("name", NullIs::absent);
    ASSERT_TRUE(s.ok());
    EXPECT_FALSE(s->has_value());
    EXPECT_FALSE(r->opt_u64("x", 0, 10, NullIs::absent)->has_value());
    EXPECT_FALSE(r->opt_boolean("y", NullIs::absent)->has_value());
    auto raw = r->opt_value("tag", NullIs::absent);
    ASSERT_TRUE(raw.ok());
    // opt_value has no optional inside its result; absence compares equal to nullptr.
    EXPECT_EQ(*raw, nullptr);
}

TEST(JsonRecord, OptionalFieldsAbsentOrPresent) {
    const Json v = parsed(R"({"name":"n","tag":["a","b"]})");
    auto r = Record::open(v, kPoint);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->opt_i64("x")->has_value());
    // The first star opens the result and the second the optional within it.
    EXPECT_EQ(**r->opt_string_array("tag"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(**r->opt_string("name"), "n");
    EXPECT_EQ(*r->opt_value("x"), nullptr);
}

TEST(JsonRecord, StringArrayElementsAreChecked) {
    const Json v = parsed(R"({"tag":["a",1,"c"],"name":"s"})");
    auto r = Record::open(v, kPoint);
    ASSERT_TRUE(r.ok());
    auto a = r->string_array("tag");
    ASSERT_FALSE(a.ok());
    // Items are counted from one here, so index 1 is item 2, whereas the paths in repeated-key
    // errors count from zero.
    EXPECT_THAT(a.message(), AllOf(HasSubstr("字段「tag」"), HasSubstr("第 2 项"), HasSubstr("应为字符串")));
    // A lone string is not taken for an array of one element.
    EXPECT_THAT(r->string_array("name").message(), HasSubstr("应为字符串数组"));
}

TEST(JsonRecord, ArrayFormFollowsTableOrder) {
    const Json v = parsed(R"(["p", 1, 2, ["t"]])");
    auto r = Record::open(v, kPointArray, "pt");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r->string("name"), "p");
    EXPECT_EQ(*r->i64("x"), 1);
    EXPECT_EQ(*r->i64("y"), 2);
    EXPECT_EQ(**r->opt_string_array("tag"), std::vector<std::string>{"t"});

    // Refused where the record does not allow it.
    EXPECT_THAT(Record::open(v, kPoint).message(), HasSubstr("应为对象，"));
}

TEST(JsonRecord, ArrayFormTooShortOrTooLongGivesTheLength) {
    const Json two = parsed(R"(["p", 1])");
    auto short_form = Record::open(two, kPointArray, "pt");
    // A short array opens without error, since the elements it lacks may be optional; only reading
    // a required one fails.
    ASSERT_TRUE(short_form.ok());
    EXPECT_EQ(*short_form->i64("x"), 1);
    EXPECT_FALSE(short_form->opt_string_array("tag")->has_value());  // optional beyond the end: absent
    EXPECT_EQ(short_form->i64("y").message(), "pt：数组长度为 2，应为含 4 个元素的数组");

    const Json five = parsed(R"(["p", 1, 2, [], 5])");
    // A fifth element has no key in the table to belong to, so this is refused at once.
    auto long_form = Record::open(five, kPointArray, "pt");
    ASSERT_FALSE(long_form.ok());
    EXPECT_THAT(long_form.message(), AllOf(HasSubstr("数组长度为 5"), HasSubstr("含 4 个元素")));

    const Json none = parsed("[]");
    auto empty = Record::open(none, kPointArray);
    ASSERT_TRUE(empty.ok());
    EXPECT_THAT(empty->string("name").message(), HasSubstr("数组长度为 0"));
}

TEST(JsonRecord, LongStringValuesAreCutInMessages) {
    const std::string long_value(5000, 'x');
    const Json v = Json::object({{"x", long_value}});
    auto r = Record::open(v, kPoint);
    ASSERT_TRUE(r.ok());
    auto n = r->i64("x");
    ASSERT_FALSE(n.ok());
    // The limit is in bytes and covers the whole message, not just the quoted part of the
    // 5000-character value.
    EXPECT_LT(n.message().size(), 200u);
    EXPECT_THAT(n.message(), HasSubstr("…"));
}

TEST(JsonRecord, StandaloneChecksUseTheSameWording) {
    // The second argument goes in front of the message as it is, so the caller supplies the colon.
    EXPECT_EQ(as_string(Json(1), "env「A」：").message(), "env「A」：类型不对，应为字符串，实际为整数 1");
    EXPECT_EQ(*as_i64(Json(-3), ""), -3);
    // A negative number is an integer of the right type, yet the message still has to ask for a
    // non-negative one.
    EXPECT_THAT(as_u64(Json(-3), "").message(), HasSubstr("非负整数"));
    EXPECT_THAT(as_bool(Json("true"), "").message(), HasSubstr("应为布尔值"));
    EXPECT_EQ(type_name(Json(1.5)), "小数");
    EXPECT_EQ(type_name(Json::array()), "数组");
}

}  // namespace
}  // namespace murvale::json
