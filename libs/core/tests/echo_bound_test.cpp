// A damaged file that holds a huge value gets a message a person can read: the value quoted
// back is cut, and the message stays valid UTF-8.

#include "murvale/core/dialog_protocol.h"
#include "murvale/core/export_document.h"
#include "murvale/core/journal.h"
#include "murvale/core/json.h"
#include "murvale/core/settings.h"
#include "murvale/core/text.h"
#include "murvale/core/window_position.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace murvale {
namespace {

using ::testing::HasSubstr;

// Thirty thousand bytes is a hundred times the 300-character limit checked below, so a message
// that quoted even one such value in full would fail the length check.
const std::string kHuge(30000, 'x');
const std::string kHugeDigits(30000, '7');
// Ten thousand copies of a three-byte character give 30000 bytes, the same byte length as kHuge.
// Cutting this value after a number of bytes that is no multiple of three splits a character,
// which a run of ASCII letters could not show.
const std::string kHugeChinese = [] {
    std::string s;
    for (int i = 0; i < 10000; ++i) s += "长";
    return s;
}();

// Swaps the first occurrence of `replace_from` in a good command entry and wraps the result in a
// document. The piece must match the entry text exactly: if it is not found, find gives npos and
// std::string::replace throws std::out_of_range.
std::string export_entry(const std::string& replace_from, const std::string& replace_to) {
    std::string e =
        R"({"id":1,"alias":"a","extra_aliases":[],"category":"","title":"t","target":"x.exe",)"
        R"("kind":"program","args":[],"working_dir":"","env":{},"enabled":true,"revision":3})";
    e.replace(e.find(replace_from), replace_from.size(), replace_to);
    return R"({"format":"murvale-command-export","version":2,"commands":[)" + e + "]}";
}

// Readable length is counted in characters: a Chinese one takes three bytes.
std::size_t characters(const std::string& s) {
    // Counts the bytes that are not UTF-8 continuation bytes, whose top two bits are 10. For 长,
    // bytes E9 95 BF, just E9 passes the test, so three bytes add 1.
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Members without the enclosing braces, so a case can append one more after a comma. The case with
// a huge `version` spells out its own members, since adding to this text would give that key
// twice.
const std::string kSettingsBase = R"("version":1,"hotkey":"Alt+R","clear_on_hide":false)";

TEST(EchoedValues, DamagedInputsGiveShortMessages) {
    // The message comes from a function, so the parsing runs inside the loop under its case's
    // trace. `mentions` is text that must survive the cut; where it ends in the first characters
    // of the huge value, a message that drops the value altogether fails as well.
    struct Case {
        const char* name;
        std::function<std::string()> message;
        const char* mentions;
    };
    const Case cases[] = {
        {"unknown key", [] { return parse_settings_text("{" + kSettingsBase + ",\"" + kHuge + "\":1}").message(); },
         "未知字段「xxx"},
        {"key given twice",
         [] { return json::parse_strict("{\"" + kHuge + "\":1,\"" + kHuge + "\":2}").message(); }, "重复"},
        {"key given twice, nested",
         [] { return json::parse_strict("{\"" + kHuge + "\":{\"a\":1,\"a\":2}}").message(); }, "中的字段「a」重复"},
        {"string of the wrong type",
         [] { return parse_settings_text("{" + kSettingsBase + ",\"max_results\":\"" + kHuge + "\"}").message(); },
         "实际为字符串 \"xxx"},
        {"Chinese string of the wrong type",
         [] { return parse_settings_text("{" + kSettingsBase + ",\"max_results\":\"" + kHugeChinese + "\"}").message(); },
         "实际为字符串 \"长长"},
        {"huge number", [] { return parse_settings_text("{\"version\":" + kHugeDigits + ",\"hotkey\":\"Alt+R\",\"clear_on_hide\":false}").message(); },
         "数字超出范围：777"},
        {"huge negative number",
         [] { return parse_settings_text("{" + kSettingsBase + ",\"max_results\":-" + kHugeDigits + "}").message(); },
         "数字超出范围：-777"},
        {"unknown theme", [] { return parse_settings_text("{" + kSettingsBase + ",\"theme\":\"" + kHuge + "\"}").message(); },
         "未知的取值「xxx"},
        {"unknown command kind",
         [] { return deserialize_export_document(export_entry(R"("program")", "\"" + kHuge + "\"")).message(); },
         "未知的取值「xxx"},
        {"unknown command kind object",
         [] { return deserialize_export_document(export_entry(R"("program")", "{\"" + kHuge + "\":null}")).message(); },
         "未知的取值「xxx"},
        {"environment value of the wrong type",
         [] { return deserialize_export_document(export_entry(R"("env":{})", "\"env\":{\"" + kHuge + "\":1}")).message(); },
         "字段「env」：「xxx"},
        {"journal with a wrong type",
         [] {
             // The quotes around kHuge sit in the raw strings on either side, so expected_count
             // receives a string where a non-negative integer is due.
             return read_journal(R"({"stage":"s","incident_dir":"i","staging":"s","displaced":"d","expected_count":")" +
                                 kHuge + R"(","expected_sha256":"h"})")
                 .message();
         },
         "字段「expected_count」：类型不对，应为非负整数，实际为字符串 \"xxx"},
        {"syntax error in a long string", [] { return json::parse_strict("{\"a\":\"" + kHuge).message(); }, "第 1 行"},
        {"a number too long to read", [] { return json::parse_strict("[" + kHugeDigits + "x]").message(); },
         "数字超出范围：777"},
        {"number beyond any range", [] { return json::parse_strict("[1" + std::string(400, '0') + "]").message(); },
         "数字超出范围"},
        {"dialog request with an unknown key",
         [] { return parse_dialog_request("{\"" + kHuge + "\":1}").message(); }, "unknown field `xxx"},
        {"dialog request with a long value of the wrong type",
         [] { return parse_dialog_request("{\"version\":1,\"title\":\"t\",\"filter\":\"\",\"pick_folder\":\"" + kHuge + "\"}").message(); },
         "invalid type: string \"xxx"},
        {"dialog reply with an unknown variant",
         [] { return parse_dialog_reply("{\"version\":1,\"result\":{\"" + kHuge + "\":1}}").message(); },
         "unknown variant `xxx"},
        {"dialog reply with a huge version",
         [] { return parse_dialog_reply("{\"version\":" + kHugeDigits + "}").message(); }, "u32"},
        {"window position", [] { return parse_saved_position_text("{\"" + kHuge + "\":1}").message(); }, "xxx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string m = c.message();
        // The limit is on characters: 299 Chinese ones pass although they take 897 bytes. On
        // failure the first 400 bytes are printed, so an uncut message does not flood the log.
        EXPECT_LT(characters(m), 300u) << m.substr(0, 400);
        EXPECT_TRUE(text::is_valid_utf8(m));
        EXPECT_THAT(m, HasSubstr(c.mentions));
    }
}

}  // namespace
}  // namespace murvale
