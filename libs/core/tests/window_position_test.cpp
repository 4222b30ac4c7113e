/*
 * Checks the saved window position in three respects: which values count as valid, how a position
 * is written and read back as JSON, and how a bad file is reported. A shared sample position is
 * the starting point for the validity table and the round trip. Reading can fail in two ways, each
 * with its own message: the text does not have the expected shape, or it reads well but holds
 * values that the validity check refuses.
 */
#include "murvale/core/window_position.h"

#include <gtest/gtest.h>

#include <limits>

namespace murvale {
namespace {

// Leaves version at its default, which the written form below shows to be 1. The negative
// coordinates and the backslashes in the device name make the round trip cover signs and escaping.
SavedPosition sample() {
    SavedPosition p;
    p.x = -1920;
    p.y = 40;
    p.work_left = -1920;
    p.work_top = 0;
    p.dpi = 144;
    p.device = "\\\\.\\DISPLAY2";
    return p;
}

TEST(SavedPositionValidity, Boundaries) {
    struct Case {
        const char* name;
        void (*edit)(SavedPosition&);
        bool valid;
    };
    // Rows sit on both sides of a limit where possible: dpi runs from 48 to 960, coordinates reach
    // 1000000 either way, the device name may take 128 bytes, and version must be exactly 1.
    const Case cases[] = {
        {"sample", [](SavedPosition&) {}, true},
        {"dpi 47", [](SavedPosition& p) { p.dpi = 47; }, false},
        {"dpi 48", [](SavedPosition& p) { p.dpi = 48; }, true},
        {"dpi 960", [](SavedPosition& p) { p.dpi = 960; }, true},
        {"dpi 961", [](SavedPosition& p) { p.dpi = 961; }, false},
        {"version 2", [](SavedPosition& p) { p.version = 2; }, false},
        {"version 0", [](SavedPosition& p) { p.version = 0; }, false},
        {"x 1000001", [](SavedPosition& p) { p.x = 1000001; }, false},
        {"x -1000000", [](SavedPosition& p) { p.x = -1000000; }, true},
        {"y -1000001", [](SavedPosition& p) { p.y = -1000001; }, false},
        {"work_left int min", [](SavedPosition& p) { p.work_left = std::numeric_limits<std::int32_t>::min(); }, false},
        {"work_top 1000000", [](SavedPosition& p) { p.work_top = 1000000; }, true},
        {"device 128 bytes", [](SavedPosition& p) { p.device = std::string(128, 'd'); }, true},
        {"device 129 bytes", [](SavedPosition& p) { p.device = std::string(129, 'd'); }, false},
        // Bytes, not characters: 43 three-byte characters are 129 bytes.
        {"device 129 bytes of CJK", [](SavedPosition& p) {
             // The sample's own 12-byte name has to go first, or the result would be 141 bytes and
             // no longer sit one past the limit.
             p.device.clear();
             for (int i = 0; i < 43; ++i) p.device += "\xE5\xB1\x8F";
         }, false},
    };
    for (const auto& c : cases) {
        // A fresh sample for each row, so that one edit cannot make a later row fail.
        SavedPosition p = sample();
        c.edit(p);
        EXPECT_EQ(is_valid_saved_position(p), c.valid) << c.name;
    }
}

TEST(SavedPositionFile, WrittenFormRoundTrips) {
    auto text = serialize_saved_position(sample());
    ASSERT_TRUE(text.ok());
    // Compares the exact text, so field order, indentation and the lack of a final newline are all
    // fixed. The device name holds three backslashes in memory and six in the file, since JSON
    // doubles each one.
    EXPECT_EQ(*text,
              "{\n"
              "  \"version\": 1,\n"
              "  \"x\": -1920,\n"
              "  \"y\": 40,\n"
              "  \"work_left\": -1920,\n"
              "  \"work_top\": 0,\n"
              "  \"dpi\": 144,\n"
              "  \"device\": \"\\\\\\\\.\\\\DISPLAY2\"\n"
              "}");
    auto back = parse_saved_position_text(*text);
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(*back, sample());
}

TEST(SavedPositionFile, DamagedAndInvalidFiles) {
    // The fields of a valid object without the braces, so that a row can append a field or cut one
    // out and have a single fault.
    const std::string body = "\"version\":1,\"x\":1,\"y\":2,\"work_left\":0,\"work_top\":0,\"dpi\":96,\"device\":\"d\"";
    const std::string damaged(kPositionDamagedPrefix);
    struct Case {
        std::string text;
        std::string expected_prefix;
        std::string mentions;
    };
    // The int32 limits show where the two failures part: x = 2147483648 does not fit and counts as
    // damaged, while -2147483648 fits, is read, and is then refused as invalid. Likewise dpi -1 is
    // damaged but 961 is invalid. A repeated field is an error even when both values would be
    // acceptable.
    const Case cases[] = {
        {"{" + body + ",\"extra\":0}", damaged, "未知字段「extra」"},
        {"{" + body + ",\"x\":3}", damaged, "字段「x」重复"},
        {"{\"version\":1,\"x\":1,\"y\":2,\"work_left\":0,\"work_top\":0,\"dpi\":96}", damaged, "缺少字段「device」"},
        {"{" + body.substr(0, body.find(",\"y\"")) + ",\"y\":2.5" + body.substr(body.find(",\"work_left\"")) + "}",
         damaged, "y"},
        {"{" + body + "} trailing", damaged, ""},
        {"", damaged, ""},
        {"[1,1,2,0,0,96,\"d\"]", damaged, "类型不对，应为对象，实际为数组"},
        {"{\"version\":1,\"x\":2147483648,\"y\":2,\"work_left\":0,\"work_top\":0,\"dpi\":96,\"device\":\"d\"}", damaged, "x"},
        {"{\"version\":1,\"x\":1,\"y\":2,\"work_left\":0,\"work_top\":0,\"dpi\":-1,\"device\":\"d\"}", damaged, "dpi"},
        {"{\"version\":1,\"x\":1,\"y\":2,\"work_left\":0,\"work_top\":0,\"dpi\":961,\"device\":\"d\"}",
         std::string(kPositionInvalid), ""},
        {"{\"version\":2,\"x\":1,\"y\":2,\"work_left\":0,\"work_top\":0,\"dpi\":96,\"device\":\"d\"}",
         std::string(kPositionInvalid), ""},
        {"{\"version\":1,\"x\":-2147483648,\"y\":2,\"work_left\":0,\"work_top\":0,\"dpi\":96,\"device\":\"d\"}",
         std::string(kPositionInvalid), ""},
    };
    for (const auto& c : cases) {
        auto p = parse_saved_position_text(c.text);
        ASSERT_FALSE(p.ok()) << c.text;
        // Searching backwards from position 0 can match only at the start, so this is a
        // starts-with test; the detail after the prefix is left to the check below.
        EXPECT_EQ(p.message().rfind(c.expected_prefix, 0), 0u) << c.text << " -> " << p.message();
        if (!c.mentions.empty()) {
            EXPECT_NE(p.message().find(c.mentions), std::string::npos) << p.message();
        }
    }
    // Whitespace around the object is accepted, unlike the trailing word in the table, and the
    // compact layout reads as well as the indented one.
    EXPECT_TRUE(parse_saved_position_text("\n {" + body + "} \n").ok());
}

TEST(SavedPositionFile, TempName) {
    // The two numbers appear in argument order, so calls that differ in either one get different
    // names.
    EXPECT_EQ(position_file_temp_name(7, 0), "window-position.json-7-0.tmp");
}

}  // namespace
}  // namespace murvale
