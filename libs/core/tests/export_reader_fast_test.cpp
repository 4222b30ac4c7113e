// The direct reader of the export document against the checked reader it stands in for: a
// document either reads the same through both, or the direct reader declines and the answer,
// value or message, is the checked reader's.

#include "murvale/core/export_document.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace murvale {
namespace {

using json::Json;
using json::OrderedJson;
using ::testing::HasSubstr;

// deserialize_export_document gives exactly what the checked reader gives, and the direct
// reader, when it answers at all, gives the same document. Returns whether it answered.
bool expect_same_answer(const std::string& text) {
    // The checks below do not name the document, so the trace attaches the text to any failure.
    // They are EXPECT rather than ASSERT because a fatal assertion needs a function that returns
    // void, and this one returns bool.
    SCOPED_TRACE("text: " + text);
    // An empty result from the direct reader means that it declined, not that the document is bad.
    // It gives no reason, so the two cases cannot be told apart here; the checked reader decides.
    const auto direct = export_reader::read_direct(text);
    const auto checked = export_reader::read_checked(text);
    const auto answer = deserialize_export_document(text);
    // A direct answer for a text that the checked reader refuses is the gravest mismatch, as the
    // fallback would not run and the bad document would be taken in.
    if (direct) {
        EXPECT_TRUE(checked.ok()) << checked.message();
        if (checked.ok()) {
            EXPECT_EQ(*direct, *checked);
        }
    }
    // The three comparisons from here on cover the public function whichever path it took: the
    // same verdict, then the same value, or the same message.
    EXPECT_EQ(answer.ok(), checked.ok());
    if (answer.ok() && checked.ok()) {
        EXPECT_EQ(*answer, *checked);
    }
    if (!answer.ok() && !checked.ok()) {
        EXPECT_EQ(answer.message(), checked.message());
    }
    return direct.has_value();
}

// Kept as text instead of a JSON value, because the cases need things a JSON value cannot hold: a
// key given twice, broken escapes and bytes that are not UTF-8. Replacements must match this
// spelling, which has no blanks.
const std::string kEntry =
    R"({"id":1,"alias":"a","extra_aliases":["b"],"category":"c","title":"t","target":"x.exe",)"
    R"("kind":"program","args":["-v"],"working_dir":"w","env":{"K":"V"},"enabled":true,"revision":3})";

// Both parameters are pasted in as they stand. Several commands are passed as one string with
// commas between them, and an empty string gives an empty list.
std::string document(const std::string& commands, const std::string& version = "2") {
    return R"({"format":"murvale-command-export","version":)" + version + R"(,"commands":[)" + commands + "]}";
}

// The entry with the first occurrence of `from` replaced.
std::string entry_with(const std::string& from, const std::string& to) {
    std::string e = kEntry;
    const auto at = e.find(from);
    // A mistyped piece is reported as a failure here, and the guard on the next line keeps replace
    // from throwing on npos. Otherwise the unchanged entry would be tested in place of the
    // intended one.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) e.replace(at, from.size(), to);
    return e;
}

// For a text that is refused, the direct reader must decline and leave the wording to the checked
// reader, so that a user sees one set of messages whichever reader ran first.
TEST(ExportReaderDirect, RefusalsGiveTheCheckedReadersMessage) {
    struct Case {
        std::string text;
        std::string message_part;  // shows the case fails for the reason it is meant to
    };
    const std::string doc = document(kEntry);
    // The newline inserted at offset 30 falls inside the format string, which covers offsets 11 to
    // 32, so it is a raw control character there and not a blank between tokens. The id
    // 9223372036854775808 is 2^63, one above the signed maximum but still an unsigned 64-bit
    // number, while -9223372036854775809 fits neither type; the two get different messages. The
    // name ı upper-cases to a plain I, which is why it clashes with "I".
    const std::vector<Case> cases = {
        // Text the parser refuses.
        {"", "第 1 行"},
        {" \n\t", "行"},
        {"\xEF\xBB\xBF" + doc, "字节顺序标记"},
        {" \xEF\xBB\xBF" + doc, "第 1 行"},
        {doc + " x", "第 1 行"},
        {doc + "{}", "第 1 行"},
        {doc.substr(0, doc.size() - 1), "第 1 行"},
        {document(entry_with(R"("t")", "\"\xFF\"")), "第 1 行"},
        {document(entry_with(R"("t")", "\"a\x01\"")), "第 1 行"},
        {document(entry_with(R"("t")", R"("\x")")), "第 1 行"},
        {document(entry_with(R"("t")", R"("\ud800")")), "第 1 行"},
        {document(entry_with(R"("K")", "\"\xC3\"")), "第 1 行"},
        {document(entry_with(R"("id":1)", R"("id":1 2)")), "第 1 行"},
        {document(entry_with(R"("id":1)", R"("id":- 1)")), "第 1 行"},
        {document(entry_with("true", "tr ue")), "第 1 行"},
        {document(kEntry + "," + kEntry).insert(30, "\n"), "控制字符"},
        // Keys given twice, at every depth, before any check of the records.
        {R"({"format":"x","format":"y","version":2,"commands":[]})", "字段「format」重复"},
        {R"({"format":"x","version":2,"version":2,"commands":[]})", "字段「version」重复"},
        {R"({"format":"x","version":2,"commands":[],"commands":[]})", "字段「commands」重复"},
        {document(entry_with(R"("id":1)", R"("id":1,"id":1)")), "字段「id」重复"},
        {document(entry_with(R"("alias":"a")", R"("alias":"a","alias":"b")")), "字段「alias」重复"},
        {document(entry_with(R"("K":"V")", R"("K":"V","K":"V")")), "commands[0].env 中的字段「K」重复"},
        {document(entry_with(R"("id":1)", R"("icon":{"a":1,"a":2},"id":1)")), "字段「a」重复"},
        // A syntax error late in the text wins over a missing key early in it.
        {document(entry_with(R"("id":1,)", "") + "," + kEntry + ",[}"), "第 1 行"},
        // The document record.
        {R"("murvale-command-export")", "应为对象（命令导出文件）"},
        {"null", "应为对象（命令导出文件）"},
        {"2", "应为对象（命令导出文件）"},
        {R"(["murvale-command-export", 2])", "数组长度为 2"},
        {R"({"format":"f","version":2,"commands":[],"extra":1})", "未知字段「extra」"},
        {R"({"version":2,"commands":[]})", "缺少字段「format」"},
        {R"({"format":"f","commands":[]})", "缺少字段「version」"},
        {R"({"format":"f","version":2})", "缺少字段「commands」"},
        {R"({"format":null,"version":2,"commands":[]})", "字段「format」"},
        {R"({"format":2,"version":2,"commands":[]})", "字段「format」"},
        {document("", "-1"), "字段「version」"},
        {document("", "1.5"), "小数"},
        {document("", "2.0"), "小数"},
        {document("", "2e0"), "小数"},
        {document("", "4294967296"), "字段「version」"},
        // An integer too long for 64 bits is still no fraction.
        {document("", "18446744073709551616"), "实际为超出范围的整数"},
        {document("", "99999999999999999999999"), "实际为超出范围的整数"},
        {document("", R"("2")"), "字段「version」"},
        {document("", "null"), "字段「version」"},
        {R"({"format":"f","version":2,"commands":{}})", "字段「commands」"},
        {R"({"format":"f","version":2,"commands":null})", "字段「commands」"},
        {document("1"), "commands[0]"},
        {document("null"), "commands[0]"},
        {document(R"("cmd")"), "应为对象（一条命令）"},
        {document(R"([1, "a", [], "", "t", "x", "open", [], "", {}, true])"), "数组长度为 11"},
        // Command records.
        {document(entry_with(R"("id":1,)", "")), "缺少字段「id」"},
        {document(entry_with(R"("alias":"a",)", "")), "缺少字段「alias」"},
        {document(entry_with(R"("title":"t",)", "")), "缺少字段「title」"},
        {document(entry_with(R"("target":"x.exe",)", "")), "缺少字段「target」"},
        {document(entry_with(R"("kind":"program",)", "")), "缺少字段「kind」"},
        {document(entry_with(R"(,"enabled":true)", "")), "缺少字段「enabled」"},
        {document(entry_with(R"(,"revision":3)", "")), "缺少字段「revision」"},
        {document(entry_with(R"("id":1)", R"("icon":"x","id":1)")), "未知字段「icon」"},
        {document(kEntry + "," + entry_with(R"(,"revision":3)", "")), "commands[1]：缺少字段「revision」"},
        {document(entry_with(R"("id":1)", R"("id":9223372036854775808)")), "数值超出范围"},
        {document(entry_with(R"("id":1)", R"("id":-9223372036854775809)")), "实际为超出范围的整数"},
        {document(entry_with(R"("id":1)", R"("id":1.0)")), "小数"},
        {document(entry_with(R"("id":1)", R"("id":"1")")), "字段「id」"},
        {document(entry_with(R"("revision":3)", R"("revision":3e2)")), "字段「revision」"},
        {document(entry_with(R"("revision":3)", R"("revision":null)")), "字段「revision」"},
        {document(entry_with(R"("alias":"a")", R"("alias":null)")), "字段「alias」"},
        {document(entry_with(R"("title":"t")", R"("title":["t"])")), "字段「title」"},
        {document(entry_with(R"("target":"x.exe")", R"("target":{})")), "字段「target」"},
        {document(entry_with(R"("category":"c")", R"("category":null)")), "字段「category」"},
        {document(entry_with(R"("working_dir":"w")", R"("working_dir":1)")), "字段「working_dir」"},
        {document(entry_with("true", "1")), "字段「enabled」"},
        {document(entry_with("true", "null")), "字段「enabled」"},
        {document(entry_with(R"("kind":"program")", R"("kind":"Program")")), "未知的取值「Program」"},
        {document(entry_with(R"("kind":"program")", R"("kind":"")")), "未知的取值「」"},
        {document(entry_with(R"("kind":"program")", R"("kind":1)")), "字段「kind」"},
        {document(entry_with(R"("kind":"program")", R"("kind":null)")), "字段「kind」"},
        {document(entry_with(R"("kind":"program")", R"("kind":{"open":1})")), "应为 null"},
        {document(entry_with(R"("kind":"program")", R"("kind":{"run":null})")), "未知的取值「run」"},
        {document(entry_with(R"("kind":"program")", R"("kind":{})")), "对象有 0 个键"},
        {document(entry_with(R"("kind":"program")", R"("kind":{"open":null,"program":null})")), "对象有 2 个键"},
        {document(entry_with(R"("kind":"program")", R"("kind":["open"])")), "字段「kind」"},
        {document(entry_with(R"(["-v"])", "null")), "字段「args」"},
        {document(entry_with(R"(["-v"])", R"(["-v",2])")), "第 2 项"},
        {document(entry_with(R"(["-v"])", R"([["-v"]])")), "字段「args」"},
        {document(entry_with(R"(["-v"])", R"("-v")")), "字段「args」"},
        {document(entry_with(R"(["b"])", "null")), "字段「extra_aliases」"},
        {document(entry_with(R"(["b"])", "[null]")), "字段「extra_aliases」"},
        {document(entry_with(R"(["b"])", R"({"b":"c"})")), "字段「extra_aliases」"},
        {document(entry_with(R"({"K":"V"})", "null")), "字段「env」"},
        {document(entry_with(R"({"K":"V"})", "[]")), "应为对象（环境变量名互不重复），实际为数组"},
        {document(entry_with(R"({"K":"V"})", R"("K=V")")), "应为对象（环境变量名互不重复），实际为字符串"},
        {document(entry_with(R"({"K":"V"})", R"({"K":1})")), "「K」"},
        {document(entry_with(R"({"K":"V"})", R"({"K":null})")), "「K」"},
        {document(entry_with(R"({"K":"V"})", R"({"K":["V"]})")), "「K」"},
        {document(entry_with(R"({"K":"V"})", R"({"K":{"V":"W"}})")), "「K」"},
        {document(entry_with(R"({"K":"V"})", R"({"Path":"a","PATH":"b"})")), "重复的环境变量名称"},
        {document(entry_with(R"({"K":"V"})", R"({"STRASSE":"a","straße":"b"})")), "重复的环境变量名称"},
        {document(entry_with(R"({"K":"V"})", R"({"A":"1","b":"2","B":"3"})")), "重复的环境变量名称"},
        {document(entry_with(R"({"K":"V"})", R"({"ı":"1","I":"2"})")), "重复的环境变量名称"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Checked by itself, since the answer would also be right if the direct reader returned a
        // value equal to some accepted document's.
        EXPECT_FALSE(export_reader::read_direct(c.text).has_value());
        const auto answer = deserialize_export_document(c.text);
        const auto checked = export_reader::read_checked(c.text);
        // Both results must be refusals before their messages are compared.
        ASSERT_FALSE(answer.ok());
        ASSERT_FALSE(checked.ok());
        EXPECT_EQ(answer.message(), checked.message());
        // Equal messages prove just that the readers agree. This part shows that the text failed
        // at the intended spot and not through a slip in the test data.
        EXPECT_THAT(answer.message(), HasSubstr(c.message_part));
    }
}

// Besides equal results, this fixes which documents the direct reader handles itself. Falling back
// on a common form would still give the right value, so nothing but the flag would show it.
TEST(ExportReaderDirect, AcceptedDocumentsReadTheSame) {
    struct Case {
        std::string text;
        bool direct;  // the direct reader answers; otherwise the checked reader does
    };
    // Without extra_aliases and category the entry looks like one from a version 1 document.
    // `bare` drops the other three optional keys too, which leaves the seven required ones.
    Json v1 = Json::parse(kEntry);
    v1.erase("extra_aliases");
    v1.erase("category");
    Json bare = v1;
    for (const char* k : {"args", "working_dir", "env"}) bare.erase(k);
    const std::vector<Case> cases = {
        {document(kEntry), true},
        {document(kEntry + "," + kEntry), true},
        {document(""), true},
        {document(v1.dump(), "1"), true},
        {document(bare.dump()), true},
        {document(v1.dump(2, ' ', true), "1"), true},
        {"\n  " + document(kEntry) + " \r\n\t", true},
        {R"({"commands":[],"version":3,"format":"other"})", true},
        {document("", "0"), true},
        {document("", "4294967295"), true},
        {document("", "-0"), false},
        {document(entry_with(R"("id":1)", R"("id":-9223372036854775808)")), true},
        {document(entry_with(R"("id":1)", R"("id":9223372036854775807)")), true},
        {document(entry_with(R"("id":1)", R"("id":-0)")), true},
        {document(entry_with(R"("revision":3)", R"("revision":-3)")), true},
        {document(entry_with(R"("id":1)", R"("\u0069d":1)")), true},
        {document(entry_with(R"("t")", R"("\"\\\/\b\f\n\r\t\u0000\u00e9\u4e2d\ud83d\ude00 ")")), true},
        {document(entry_with(R"("t")", "\"中文 😀 \xE3\x80\x80\"")), true},
        {document(entry_with(R"({"K":"V"})", "{}")), true},
        {document(entry_with(R"(["-v"])", "[]")), true},
        {document(entry_with(R"(["b"])", R"(["b","","c"])")), true},
        {document(entry_with(R"({"K":"V"})", R"({"b":"1","a":"2","中":"3","":""})")), true},
        {document(entry_with(R"({"K":"V"})", R"({"ß":"1","S":"2","İ":"3","i":"4"})")), true},
        {document(entry_with("true", "false")), true},
        {document(entry_with(R"("kind":"program")", R"("kind":"open")")), true},
        {document(entry_with(R"("kind":"program")", R"("kind":{"open":null})")), false},
        {document(entry_with(R"("kind":"program")", R"("kind":{"program":null})")), false},
        {document(R"([5, "a", ["b"], "cat", "title", "x", "program", ["-v"], "w", {"K": "V"}, false, 9])"), false},
        {R"(["murvale-command-export", 2, [)" + kEntry + "]]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The text must be good to begin with; otherwise a case flagged false could pass merely
        // because both readers refuse it.
        ASSERT_TRUE(export_reader::read_checked(c.text).ok()) << export_reader::read_checked(c.text).message();
        EXPECT_EQ(expect_same_answer(c.text), c.direct);
    }
}

// ---- generated and corrupted documents ------------------------------------------------

class Generator {
public:
    // A fixed seed makes a run repeatable with the same standard library. The engine's output is
    // set by the C++ standard but that of the distributions is not, so another library may produce
    // other documents.
    explicit Generator(std::uint64_t seed) : rng_(seed) {}

    // Gives 0 to n - 1. The argument must not be zero: n - 1 would wrap to the largest size_t and
    // the result would lie outside any container.
    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
    template <class T>
    const T& pick(const std::vector<T>& from) {
        // Returns a reference into the list, which the callers below keep in a static, so it
        // outlives the call. The list must not be empty.
        return from[below(from.size())];
    }

    std::string text() {
        // The parts include JSON punctuation and keywords that must stay plain text inside a
        // string, characters that need an escape, and letters such as ß, ﬀ, İ and ı whose
        // upper-casing is irregular.
        static const std::vector<std::string> parts = {
            "",  "a",  "Z",  "cmd", " ",  "\xE3\x80\x80", "中文", "😀", "\"", "\\", "/",  "\n", "\t", "\x01",
            "\x7F", "é", "ß", "ﬀ", "İ", "ı", "-", "0", "true", "null", "{", "]", ",", ":", "C:\\Program Files\\x.exe"};
        std::string out;
        // The count is drawn once, in the loop's first clause, and gives zero to three parts. An
        // empty string is therefore a common result.
        for (std::size_t n = below(4); n > 0; --n) out += pick(parts);
        // About one text in twenty gets 90 to 109 more bytes, so long strings turn up as well as
        // short ones.
        if (chance(0.05)) out += std::string(90 + below(20), 'x');
        return out;
    }
    std::int64_t integer() {
        // Three times in ten the number is one of these, among them both ends of the 64-bit range,
        // which a draw between minus and plus one million cannot reach.
        static const std::vector<std::int64_t> edges = {0, 1, -1, std::numeric_limits<std::int64_t>::max(),
                                                        std::numeric_limits<std::int64_t>::min()};
        if (chance(0.3)) return pick(edges);
        return std::uniform_int_distribution<std::int64_t>(-1000000, 1000000)(rng_);
    }
    OrderedJson strings() {
        OrderedJson a = OrderedJson::array();
        for (std::size_t n = below(4); n > 0; --n) a.push_back(text());
        return a;
    }
    OrderedJson env() {
        // Some of these names clash after upper-casing: PATH with Path, b with B, ß with SS. A
        // generated document can thus be one that both readers must refuse, before anything is
        // corrupted.
        static const std::vector<std::string> names = {"PATH", "Path", "A", "b", "B", "ß", "SS", "中", "İ", "i", "X_1", ""};
        OrderedJson e = OrderedJson::object();
        // Drawing the same name twice overwrites its value, so no key is repeated here. Repeated
        // keys come from the changes made to the text.
        for (std::size_t n = below(4); n > 0; --n) e[pick(names)] = text();
        return e;
    }
    OrderedJson kind() {
        // The object form is kept rare because the direct reader declines it, and one such command
        // sends the whole document to the checked reader.
        if (chance(0.05)) return OrderedJson::object({{chance(0.5) ? "open" : "program", nullptr}});
        return chance(0.5) ? "open" : "program";
    }

    // A command object, its keys in any order, the optional ones present or not.
    OrderedJson command(bool version2) {
        // The seven required members, which go into every generated command; the optional ones are
        // added below.
        std::vector<std::pair<std::string, OrderedJson>> members = {
            {"id", integer()},       {"alias", text()},        {"title", text()},
            {"target", text()},      {"kind", kind()},         {"enabled", chance(0.5)},
            {"revision", integer()},
        };
        // Version 2 commands get both keys. One version 1 command in ten gets them too, so the
        // readers are also compared on a version number that does not fit the keys.
        if (version2 || chance(0.1)) {
            members.emplace_back("extra_aliases", strings());
            members.emplace_back("category", text());
        }
        if (chance(0.7)) members.emplace_back("args", strings());
        if (chance(0.7)) members.emplace_back("working_dir", text());
        if (chance(0.7)) members.emplace_back("env", env());
        // The shuffle has an effect because OrderedJson keeps the order of insertion; a JSON type
        // that sorts its keys would undo it.
        std::shuffle(members.begin(), members.end(), rng_);
        OrderedJson c = OrderedJson::object();
        for (auto& [k, v] : members) c[k] = std::move(v);
        return c;
    }
    OrderedJson document_value() {
        // Decided once for the document, so that the version number and the commands agree apart
        // from the exceptions made in command().
        const bool version2 = chance(0.7);
        OrderedJson list = OrderedJson::array();
        for (std::size_t n = below(5); n > 0; --n) list.push_back(command(version2));
        std::vector<std::pair<std::string, OrderedJson>> members = {
            {"format", chance(0.9) ? "murvale-command-export" : "other"},
            {"version", version2 ? 2 : 1},
            {"commands", std::move(list)},
        };
        std::shuffle(members.begin(), members.end(), rng_);
        OrderedJson d = OrderedJson::object();
        for (auto& [k, v] : members) d[k] = std::move(v);
        return d;
    }
    std::string dump(const OrderedJson& v) {
        switch (below(4)) {
            case 0: return v.dump();
            case 1: return v.dump(2);
            case 2: return v.dump(1, '\t');
            default: return v.dump(-1, ' ', true);  // every non-ASCII character escaped
        }
    }

    // Somewhere in the value: a random object member or array element.
    OrderedJson* random_node(OrderedJson& v, int depth = 0) {
        // Stops at a scalar, at an empty container, below depth 4, or by chance one time in four,
        // which also lets the root itself be picked. The test for empty must come before the draw
        // below, since below(0) is not allowed. The pointer refers into the given document and
        // holds until that part of it is changed.
        if (!v.is_structured() || v.empty() || depth > 4 || chance(0.25)) return &v;
        auto it = v.begin();
        std::advance(it, static_cast<std::ptrdiff_t>(below(v.size())));
        return random_node(*it, depth + 1);
    }
    // Valid JSON, but often of the wrong type or just out of range for the place it lands in. Some
    // values do fit, such as "open" or {"K":"V"}, so a change need not make the document bad.
    OrderedJson odd_value() {
        static const std::vector<std::string> values = {
            "null", "true", "false", "0", "-1", "-0", "1.5", "1e2", "9223372036854775808", "18446744073709551615",
            "4294967296", "\"\"", "\"open\"", "\"Program\"", "[]", "[\"x\"]", "[1]", "{}", "{\"open\":null}",
            "{\"program\":1}", "{\"Path\":\"a\",\"PATH\":\"b\"}", "{\"K\":\"V\"}"};
        return OrderedJson::parse(pick(values));
    }

    // One change to the value: a member replaced, removed or added, a record in array form.
    void change_value(OrderedJson& doc) {
        OrderedJson* node = random_node(doc);
        // A change that does not suit the picked node, such as removing a member from a number,
        // does nothing. The document then goes through the comparison as it was, which costs a
        // round but cannot give a wrong result.
        switch (below(5)) {
            case 0: *node = odd_value(); break;
            case 1:
                if (node->is_object() && !node->empty()) {
                    auto it = node->begin();
                    std::advance(it, static_cast<std::ptrdiff_t>(below(node->size())));
                    // The key is copied first, because it.key() may refer to the very member that
                    // erase destroys.
                    const std::string key = it.key();
                    node->erase(key);
                }
                break;
            case 2:
                if (node->is_object()) (*node)[chance(0.5) ? "icon" : "Alias"] = odd_value();
                break;
            case 3:
                if (node->is_object()) {
                    // The values are gathered in a separate array and assigned afterwards, since
                    // the node is still being read in the loop. They keep the shuffled member
                    // order, so the array form often has fields in the wrong positions as well as
                    // the right number of them.
                    OrderedJson values = OrderedJson::array();
                    for (auto& [k, v] : node->items()) values.push_back(v);
                    *node = std::move(values);
                }
                break;
            default:
                if (node->is_array()) node->push_back(odd_value());
                break;
        }
    }

    // One change to the bytes.
    std::string change_text(std::string t) {
        // Structure characters, pieces of numbers and keywords, and bytes that break UTF-8. The
        // slash after \x01 ends the hex escape; with the letter a directly behind it, the compiler
        // would read \x01a as one character.
        static const std::string bytes = "{}[],:\"\\ \n0-1.eE+tfnu\xFF\xC3\x80\x01/a";
        // An earlier change may have cut the text down to nothing, and below(0) is not allowed, so
        // an empty text becomes a single byte.
        if (t.empty()) return std::string(1, bytes[below(bytes.size())]);
        const std::size_t at = below(t.size());
        switch (below(8)) {
            case 0: t.erase(at, 1); break;
            case 1: t.insert(at, 1, bytes[below(bytes.size())]); break;
            case 2: t[at] = bytes[below(bytes.size())]; break;
            // Keeps the bytes before `at`, as in a file that was only partly written. With `at` 0
            // the text becomes empty.
            case 3: t.resize(at); break;
            case 4: t.insert(at, chance(0.5) ? " " : "\n "); break;  // a blank inside a token splits it
            case 5: {
                // A copy of a stretch of the text elsewhere: a member given twice, an element more.
                const std::size_t len = 1 + below(std::min<std::size_t>(40, t.size() - at));
                // The length is 1 to 40 bytes and ends within the text, because it is drawn from
                // what remains after `at`.
                const std::string piece = t.substr(at, len);
                // The + 1 allows the very end as a position, so a copy can also follow the closing
                // brace.
                t.insert(below(t.size() + 1), piece);
                break;
            }
            case 6: {
                // A member given twice: the text after an opening brace copied up to its first comma.
                const auto open = t.find('{', at);
                if (open == std::string::npos) break;
                const auto comma = t.find(',', open);
                if (comma == std::string::npos) break;
                // With {"a":1,"b":2} the brace is at 0 and the comma at 6, so the six bytes "a":1,
                // are copied, and the text becomes {"a":1,"a":1,"b":2}. If the first comma lies
                // inside a string or a nested value, the outcome is simply another kind of
                // corrupted text.
                t.insert(open + 1, t.substr(open + 1, comma - open));
                break;
            }
            // A byte order mark at the very start and one behind a blank are distinct cases, with
            // different messages in the refusal test above.
            default: t.insert(0, chance(0.5) ? "\xEF\xBB\xBF" : " \xEF\xBB\xBF"); break;
        }
        return t;
    }

private:
    std::mt19937_64 rng_;
};

// The writer's own output is what the direct reader must cope with, so here a fallback counts as a
// failure even though its answer would be right. Random commands go through the writer and both
// readers and must come back equal.
TEST(ExportReaderDirect, WrittenDocumentsAreReadDirectly) {
    Generator g(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<Command> commands;
        for (std::size_t n = g.below(6); n > 0; --n) {
            Command c;
            c.id = g.integer();
            c.revision = g.integer();
            c.alias = g.text();
            for (std::size_t k = g.below(3); k > 0; --k) c.extra_aliases.push_back(g.text());
            c.category = g.text();
            c.title = g.text();
            c.target = g.text();
            c.kind = g.chance(0.5) ? CommandKind::open : CommandKind::program;
            for (std::size_t k = g.below(3); k > 0; --k) c.args.push_back(g.text());
            c.working_dir = g.text();
            // Distinct names, even after upper-casing.
            for (const char* name : {"PATH", "b", "中"})
                if (g.chance(0.5)) c.env[name] = g.text();
            c.enabled = g.chance(0.5);
            commands.push_back(std::move(c));
        }
        auto written = write_export_document(commands);
        // The generated texts are built from whole UTF-8 characters, so the writer has no reason
        // to refuse them.
        ASSERT_TRUE(written.ok());
        SCOPED_TRACE(*written);
        EXPECT_TRUE(expect_same_answer(*written));
        auto doc = deserialize_export_document(*written);
        ASSERT_TRUE(doc.ok()) << doc.message();
        // The sizes must agree before the two lists are indexed together.
        ASSERT_EQ(doc->commands.size(), commands.size());
        for (std::size_t i = 0; i < commands.size(); ++i)
            EXPECT_EQ(wire_command_to_command(doc->commands[i]), commands[i]);
    }
}

// Runs 400 documents, each first as generated and then in 12 changed forms, which makes 4800
// changed texts. No particular verdict is expected for any one of them, just the same from both
// readers.
TEST(ExportReaderDirect, GeneratedAndCorruptedDocumentsGetTheCheckedAnswer) {
    Generator g(20240611);
    std::size_t direct = 0, accepted = 0, refused = 0;
    for (int round = 0; round < 400; ++round) {
        const OrderedJson doc = g.document_value();
        const std::string text = g.dump(doc);
        // The returned flag is ignored, because a generated document may hold a kind in object
        // form or clashing environment names and so rightly be declined.
        expect_same_answer(text);
        for (int m = 0; m < 12; ++m) {
            std::string changed;
            // Half the changes are made to the value, which keeps the text valid JSON and gets
            // past the parser to the checks on records. The other half touch the bytes and mostly
            // exercise the parser.
            if (g.chance(0.5)) {
                // Works on a copy, so the 12 changed forms start from the same document instead of
                // piling up their faults.
                OrderedJson v = doc;
                for (std::size_t n = 1 + g.below(2); n > 0; --n) g.change_value(v);
                changed = g.dump(v);
            } else {
                changed = text;
                for (std::size_t n = 1 + g.below(3); n > 0; --n) changed = g.change_text(changed);
            }
            if (expect_same_answer(changed)) ++direct;
            // Counted from the checked reader, which sets the verdict, so accepted and refused
            // together make up the number of changed texts.
            if (export_reader::read_checked(changed).ok()) ++accepted;
            else ++refused;
            // Leaves at the first mismatch, since one difference between the readers tends to
            // recur and would bury the useful trace under thousands more.
            if (HasFailure()) return;
        }
    }
    // Both outcomes occur often enough for the comparison to mean something.
    EXPECT_GT(direct, 800u);
    EXPECT_GT(accepted, 900u);
    EXPECT_GT(refused, 2500u);
}

}  // namespace
}  // namespace murvale
