/*
 * Fixes the exact JSON exchanged with the helper that shows a file or folder dialog: the request,
 * the one-line reply and the filter string inside the request. Requests are written, compared byte
 * for byte and read back, which ties writer and reader together; the reader is also given forms
 * that the writer rows do not produce. Parse errors are compared whole, line and column included.
 */
#include "murvale/core/dialog_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace murvale {
namespace {

using namespace std::string_literals;

TEST(DialogProtocol, RequestBytesPerPickKind) {
    struct Case { DialogRequest request; std::string bytes; };
    // 2^63 is one more than a signed 64-bit integer can hold, so an owner that passed through a
    // signed type would not come out as 9223372036854775808.
    const std::uint64_t high = std::uint64_t{1} << 63;
    const Case cases[] = {
        {{1, "选择命令目标", "所有文件\0*.*\0程序与快捷方式\0*.exe;*.com;*.bat;*.cmd;*.lnk\0\0"s, 0, std::nullopt, false},
         R"({"filter":"所有文件\u0000*.*\u0000程序与快捷方式\u0000*.exe;*.com;*.bat;*.cmd;*.lnk\u0000\u0000","owner_hwnd":0,"title":"选择命令目标","version":1})"},
        {{1, "保存 Murvale 恢复密钥", "文本文件\0*.txt\0\0"s, high, "Murvale 恢复密钥.txt", false},
         R"({"filter":"文本文件\u0000*.txt\u0000\u0000","owner_hwnd":9223372036854775808,"save_name":"Murvale 恢复密钥.txt","title":"保存 Murvale 恢复密钥","version":1})"},
        {{1, "保存", "文本文件\0*.txt\0\0"s, 7, "", false},
         R"({"filter":"文本文件\u0000*.txt\u0000\u0000","owner_hwnd":7,"save_name":"","title":"保存","version":1})"},
        {{1, "选择要发掘程序的文件夹", "", high, std::nullopt, true},
         R"({"filter":"","owner_hwnd":9223372036854775808,"pick_folder":true,"title":"选择要发掘程序的文件夹","version":1})"},
        {{1, "a\"b\\c/d\n\x01", "", 0, std::nullopt, false},
         R"({"filter":"","owner_hwnd":0,"title":"a\"b\\c/d\n\u0001","version":1})"},
    };
    for (const Case& c : cases) {
        Result<std::string> bytes = write_dialog_request(c.request);
        ASSERT_TRUE(bytes.ok()) << bytes.message();
        EXPECT_EQ(*bytes, c.bytes);
        // The helper reads back exactly what was sent (an owner 0 reads as 0).
        Result<DialogRequest> back = parse_dialog_request(*bytes);
        ASSERT_TRUE(back.ok()) << back.message();
        EXPECT_EQ(back->title, c.request.title);
        EXPECT_EQ(back->filter, c.request.filter);
        EXPECT_EQ(back->save_name, c.request.save_name);
        EXPECT_EQ(back->pick_folder, c.request.pick_folder);
        EXPECT_EQ(back->owner_hwnd.value_or(0), c.request.owner_hwnd.value_or(0));
    }
    // The byte 0xFF is not valid UTF-8 and JSON text cannot carry it, so writing fails instead of
    // altering the title.
    EXPECT_FALSE(write_dialog_request({1, "bad\xff", "", 0, std::nullopt, false}).ok());
}

TEST(DialogProtocol, RequestReaderAcceptsTheDocumentedForms) {
    // Version, title and filter are enough. The owner and save name then come back as empty
    // optionals and pick_folder as false.
    Result<DialogRequest> minimal = parse_dialog_request(R"({"version":1,"title":"t","filter":""})");
    ASSERT_TRUE(minimal.ok()) << minimal.message();
    EXPECT_EQ(minimal->owner_hwnd, std::nullopt);
    EXPECT_EQ(minimal->save_name, std::nullopt);
    EXPECT_FALSE(minimal->pick_folder);

    // Null counts as absent for save_name and owner_hwnd, and white space around the object is
    // skipped.
    Result<DialogRequest> any_order = parse_dialog_request(
        " \t\r\n{\"pick_folder\":false,\"save_name\":null,\"owner_hwnd\":null,\"filter\":\"f\",\"title\":\"t\",\"version\":1}\n ");
    ASSERT_TRUE(any_order.ok()) << any_order.message();
    EXPECT_EQ(any_order->filter, "f");

    Result<DialogRequest> max_owner = parse_dialog_request(R"({"version":1,"title":"t","filter":"","owner_hwnd":18446744073709551615})");
    ASSERT_TRUE(max_owner.ok());
    EXPECT_EQ(*max_owner->owner_hwnd, 18446744073709551615u);

    // A request may also be an array, with its fields by position: version, title, filter,
    // owner_hwnd, save_name, pick_folder. The last three may be left off.
    Result<DialogRequest> array = parse_dialog_request(R"([1,"t","f"])");
    ASSERT_TRUE(array.ok()) << array.message();
    EXPECT_EQ(array->title, "t");
    Result<DialogRequest> full_array = parse_dialog_request(R"([1,"t","f",5,"n",true])");
    ASSERT_TRUE(full_array.ok()) << full_array.message();
    EXPECT_EQ(*full_array->owner_hwnd, 5u);
    EXPECT_EQ(*full_array->save_name, "n");
    EXPECT_TRUE(full_array->pick_folder);

    Result<DialogRequest> escapes = parse_dialog_request(R"({"version":1,"title":"\u6587\ud83d\ude00\/","filter":"a\u0000"})");
    ASSERT_TRUE(escapes.ok()) << escapes.message();
    EXPECT_EQ(escapes->title, "文😀/");
    EXPECT_EQ(escapes->filter, "a\0"s);
}

TEST(DialogProtocol, RequestReaderFaults) {
    // Messages carry the position where reading stopped. In the row with "bogus", the first 13
    // characters end at the comma and the quoted name takes 7 more, so the fault is at column 20,
    // before the value is read. A line break restarts the column count, and empty input gives
    // column 0.
    struct Case { std::string input; std::string message; };
    // The number rows tell faults apart: 4294967296 is 2^32, one past the u32 range, while 1.0 and
    // 1e3 count as floating point although their values are whole. A byte order mark is not
    // skipped and fails as the first character.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"{}", "missing field `version` at line 1 column 2"},
        {R"({"version":1})", "missing field `title` at line 1 column 13"},
        {R"({"version":1,"title":"t"})", "missing field `filter` at line 1 column 25"},
        {R"({"version":1,"bogus":1})", "unknown field `bogus`, expected one of `version`, `title`, `filter`, `owner_hwnd`, `save_name`, `pick_folder` at line 1 column 20"},
        {R"({"version":1,"version":1})", "duplicate field `version` at line 1 column 22"},
        {R"({"version":1,"title":null,"filter":""})", "invalid type: null, expected a string at line 1 column 25"},
        {R"({"version":"1"})", "invalid type: string \"1\", expected u32 at line 1 column 14"},
        {R"({"version":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 21"},
        {R"({"version":1,"title":"t","filter":"","owner_hwnd":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 52"},
        {R"({"version":1,"title":"t","filter":"","owner_hwnd":-0})", "invalid value: integer `-0`, expected u64 at line 1 column 52"},
        {R"({"version":1,"title":"t","filter":"","owner_hwnd":1.0})", "invalid type: floating point `1.0`, expected u64 at line 1 column 53"},
        {R"({"version":1,"title":"t","filter":"","owner_hwnd":1e3})", "invalid type: floating point `1e3`, expected u64 at line 1 column 53"},
        {R"({"version":1,"title":"t","filter":"","pick_folder":null})", "invalid type: null, expected a boolean at line 1 column 55"},
        {R"({"version":1,"title":["t"]})", "invalid type: sequence, expected a string at line 1 column 22"},
        {R"({"version":1,"title":"t","filter":""}x)", "trailing characters at line 1 column 38"},
        {"{\"version\":1,\n\"title\":\"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 11"},
        {R"({"version":1,})", "trailing comma at line 1 column 14"},
        {R"({"version":1 "title":"t"})", "expected `,` or `}` at line 1 column 14"},
        {R"({"version":1,"title":"t)", "EOF while parsing a string at line 1 column 23"},
        {R"({"version":1,"title":"t","filter":"")", "EOF while parsing an object at line 1 column 36"},
        {R"({"version":01})", "invalid number at line 1 column 13"},
        {R"({"version":1,"title":"\ud800"})", "lone leading surrogate in hex escape at line 1 column 28"},
        {R"({"version":1,"title":"\q"})", "invalid escape at line 1 column 24"},
        {"{\"version\":1,\"title\":\"\xff\"}", "invalid unicode code point at line 1 column 23"},
        {"5", "invalid type: integer `5`, expected struct Request at line 1 column 1"},
        {"[1,\"t\"]", "invalid length 2, expected struct Request with 6 elements at line 1 column 7"},
        {R"([1,"t","f",null,null,false,1])", "invalid length 7, expected fewer elements in array at line 1 column 27"},
        {R"({1:2})", "key must be a string at line 1 column 2"},
    };
    for (const Case& c : cases) {
        Result<DialogRequest> r = parse_dialog_request(c.input);
        ASSERT_FALSE(r.ok()) << c.input;
        EXPECT_EQ(r.message(), c.message) << c.input;
    }
}

// Cancelling is Ok with null, a choice is Ok with the path, and a failure is Err with its text.
// The newline at the end closes the reply line.
TEST(DialogProtocol, ReplyLinesAreWrittenCompact) {
    EXPECT_EQ(write_dialog_reply(PickResult::cancelled()).text, "{\"version\":1,\"result\":{\"Ok\":null}}\n");
    EXPECT_EQ(write_dialog_reply(PickResult::chosen("C:\\数据\\a \"b\".txt")).text,
              "{\"version\":1,\"result\":{\"Ok\":\"C:\\\\数据\\\\a \\\"b\\\".txt\"}}\n");
    EXPECT_EQ(write_dialog_reply(PickResult::chosen("/a/\x7f\t\x1f")).text,
              "{\"version\":1,\"result\":{\"Ok\":\"/a/\x7f\\t\\u001f\"}}\n");
    EXPECT_EQ(write_dialog_reply(PickResult::failed("文件选择失败：x (0x80004005)")).text,
              "{\"version\":1,\"result\":{\"Err\":\"文件选择失败：x (0x80004005)\"}}\n");
    // A path that is not UTF-8 cannot become a JSON string. Output stops just before it, and
    // complete is false so that the caller can tell this fragment from a whole reply.
    const ReplyText broken = write_dialog_reply(PickResult::chosen("/a/\xff"));
    EXPECT_FALSE(broken.complete);
    EXPECT_EQ(broken.text, "{\"version\":1,\"result\":{\"Ok\":");
}

TEST(DialogProtocol, ReplyReader) {
    struct Case { std::string line; bool ok; PickResult result; std::uint32_t version; std::string message; };
    // Version 2 parses and is handed back, so judging the version is left to the caller. An empty
    // path is still a choice, distinct from cancelling. Unlike a request, a reply in array form is
    // refused, and so is a path with a NUL. The closing newline may be missing.
    const Case cases[] = {
        {"{\"version\":1,\"result\":{\"Ok\":null}}\n", true, PickResult::cancelled(), 1, ""},
        {"{\"version\":1,\"result\":{\"Ok\":\"/home/u/a.txt\"}}", true, PickResult::chosen("/home/u/a.txt"), 1, ""},
        {"{\"result\":{\"Err\":\"坏了\"},\"version\":1}\r\n", true, PickResult::failed("坏了"), 1, ""},
        {"{\"version\":1,\"result\":{\"Ok\":\"\"}}", true, PickResult::chosen(""), 1, ""},
        {"{\"version\":2,\"result\":{\"Ok\":null}}", true, PickResult::cancelled(), 2, ""},
        {"{\"version\":1,\"result\":{\"Ok\":null},\"extra\":1}", false, {}, 0,
         "unknown field `extra`, expected `version` or `result` at line 1 column 41"},
        {"{\"version\":1,\"result\":{\"Ok\":null}} x", false, {}, 0, "trailing characters at line 1 column 36"},
        {"null", false, {}, 0, "invalid type: null, expected struct Reply at line 1 column 4"},
        {"[1,{\"Ok\":null}]", false, {}, 0, "invalid type: sequence, expected struct Reply at line 1 column 1"},
        {"{\"version\":1}", false, {}, 0, "missing field `result` at line 1 column 13"},
        {"{\"version\":1,\"result\":{\"Err\":null}}", false, {}, 0, "invalid type: null, expected a string at line 1 column 33"},
        {"{\"version\":1,\"result\":{\"Maybe\":1}}", false, {}, 0, "unknown variant `Maybe`, expected `Ok` or `Err` at line 1 column 30"},
        {"{\"version\":1,\"result\":{\"Ok\":null,\"Err\":\"x\"}}", false, {}, 0, "expected `}` at line 1 column 33"},
        {"{\"version\":1,\"result\":null}", false, {}, 0, "invalid type: null, expected enum PickResult at line 1 column 26"},
        {"{\"version\":1,\"result\":{\"Ok\":\"/a\\u0000b\"}}", false, {}, 0,
         "invalid value: a path with a NUL character, expected a file path at line 1 column 39"},
        {"", false, {}, 0, "EOF while parsing a value at line 1 column 0"},
    };
    for (const Case& c : cases) {
        Result<DialogReply> r = parse_dialog_reply(c.line);
        // Stops on a mismatch, because the branches below read either the value or the message,
        // and each exists for one outcome.
        ASSERT_EQ(r.ok(), c.ok) << c.line << (r.ok() ? "" : r.message());
        if (c.ok) {
            EXPECT_EQ(r->version, c.version);
            EXPECT_EQ(r->result, c.result);
        } else {
            EXPECT_EQ(r.message(), c.message) << c.line;
        }
    }
}

TEST(DialogProtocol, Filters) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // A filter is a run of label and pattern pairs, with a NUL after each piece and one more to
    // close the list.
    Result<Pairs> two = parse_filter("所有文件\0*.*\0程序\0*.exe;*.com\0\0"s);
    ASSERT_TRUE(two.ok());
    EXPECT_EQ(*two, (Pairs{{"所有文件", "*.*"}, {"程序", "*.exe;*.com"}}));
    // The closing NULs may be missing; the last pattern then ends with the string.
    Result<Pairs> no_end = parse_filter("文本\0*.txt"s);
    ASSERT_TRUE(no_end.ok());
    EXPECT_EQ(*no_end, (Pairs{{"文本", "*.txt"}}));
    // Refused in turn: nothing at all, closing NULs alone, a label with an empty pattern, a label
    // with no pattern, an empty label, an empty pattern before more text, and three pieces where
    // pairs need an even number.
    for (std::string bad : {""s, "\0\0"s, "名称\0\0"s, "名称"s, "\0*.txt\0\0"s, "a\0\0*.txt\0\0"s, "a\0b\0c\0\0"s}) {
        Result<Pairs> r = parse_filter(bad);
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_EQ(r.message(), kFilterMalformed);
    }
}

}  // namespace
}  // namespace murvale
