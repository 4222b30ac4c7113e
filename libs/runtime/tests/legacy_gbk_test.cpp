// The GBK decoder is the web standard's (its gb18030 decoder). ICU's converters differ from it
// on the byte sequences checked here, which is why the standard's own index is compiled in.
#include "murvale/runtime/gbk_decoder.h"
#include "murvale/runtime/legacy_list.h"

#include "murvale/core/text.h"

#include <gtest/gtest.h>

using namespace murvale;
using namespace murvale::import;

namespace {

std::string utf8(char32_t cp) {
    std::string s;
    text::append_utf8(s, cp);
    return s;
}

TEST(LegacyGbk, StandardMappingsWhereConvertersDiffer) {
    struct Case {
        std::string bytes;
        char32_t cp;
    };
    const std::vector<Case> cases = {
        {"\x80", 0x20AC},               // single byte euro sign
        {"\xA2\xE3", 0x20AC},           // two-byte euro sign
        {"\xA8\xBC", 0x1E3F},           // GB18030-2005 mapping, not the private-use one
        {"\xA6\xD9", 0xFE10},           // GB18030-2022 vertical forms, no longer private use
        {"\xA6\xDA", 0xFE12},
        {"\xA6\xDB", 0xFE11},
        {"\xA6\xF3", 0xFE19},
        {"\xFE\x59", 0x9FB4},           // GB18030-2022 ideographs
        {"\xFE\xA0", 0x9FBB},
        {"\xFE\x51", 0xE816},           // still private use in the standard
        {"\xA1\xA4", 0x00B7},
        {"\x81\x30\x81\x30", 0x0080},   // four-byte forms of the ranges index
        {"\x81\x35\xF4\x37", 0xE7C7},   // the special-cased pointer 7457
        {"\x84\x31\xA4\x39", 0xFFFF},
        {"\x90\x30\x81\x30", 0x10000},
        {"\xE3\x32\x9A\x35", 0x10FFFF},
    };
    for (const auto& c : cases) {
        auto decoded = decode_gbk_strict(c.bytes);
        ASSERT_TRUE(decoded) << std::hex << static_cast<unsigned>(static_cast<unsigned char>(c.bytes[0]));
        EXPECT_EQ(*decoded, utf8(c.cp)) << std::hex << static_cast<std::uint32_t>(c.cp);
    }
    EXPECT_EQ(decode_gbk_strict("\xBC\xC7\xCA\xC2\xB1\xBE"), std::optional<std::string>("记事本"));
    EXPECT_EQ(decode_gbk_strict("ab\x80" "c"), std::optional<std::string>("ab€c"));
}

TEST(LegacyGbk, MalformedSequencesFail) {
    const std::vector<std::string> bad = {
        "\xFF",              // never a lead byte
        "\x81",              // lead at the end
        "\x81\x7F",          // 0x7F is no trail byte
        "\x81\x20",
        "\x81\x30",          // four-byte form cut short
        "\x81\x30\x81",
        "\x81\x30\x20\x30",  // third byte out of range
        "\x81\x30\x81\x20",  // fourth byte out of range
        "\x84\x31\xA5\x30",  // pointer 39420: between the BMP and the supplementary ranges
        "\xE3\x32\x9A\x36",  // beyond U+10FFFF
        "\xFE\x39\xFE\x39",
    };
    for (const auto& b : bad) EXPECT_FALSE(decode_gbk_strict(b)) << b.size();
}

TEST(LegacyGbk, Utf16Strict) {
    EXPECT_EQ(decode_utf16_strict(std::string("a\0\xB0\x8B", 4), false), std::optional<std::string>("a记"));
    EXPECT_EQ(decode_utf16_strict(std::string("\0a\x8B\xB0", 4), true), std::optional<std::string>("a记"));
    EXPECT_EQ(decode_utf16_strict(std::string("\x3D\xD8\x00\xDE", 4), false), std::optional<std::string>(utf8(0x1F600)));
    EXPECT_FALSE(decode_utf16_strict(std::string("a\0b", 3), false));          // odd byte
    EXPECT_FALSE(decode_utf16_strict(std::string("\x3D\xD8" "a\0", 4), false)); // high surrogate alone
    EXPECT_FALSE(decode_utf16_strict(std::string("\x00\xDE", 2), false));      // low surrogate alone
}

TEST(LegacyGbk, ListDecodingOrderAndLabels) {
    struct Case {
        std::string bytes;
        std::optional<std::string> text;
        std::string label;
    };
    const std::vector<Case> cases = {
        {"notepad,记事本,notepad.exe", "notepad,记事本,notepad.exe", "UTF-8"},
        {"\xEF\xBB\xBFx,y,z", "x,y,z", "UTF-8"},
        {"n,\xBC\xC7\xCA\xC2\xB1\xBE,x", "n,记事本,x", "Windows 简体中文代码页（GBK/CP936）"},
        {std::string("\xFF\xFEx\0,\0", 6), "x,", "UTF-16LE"},
        {std::string("\xFE\xFF\0x\0,", 6), "x,", "UTF-16BE"},
        {"n,\x81\x7F,x", std::nullopt, ""},
        {std::string("\xFF\xFEx", 3), std::nullopt, ""},
    };
    for (const auto& c : cases) {
        auto d = decode_legacy_text(c.bytes);
        if (!c.text) {
            ASSERT_FALSE(d.ok());
            EXPECT_EQ(d.message(), "文件既不是严格 UTF-8，也不能完整按 Windows 简体中文代码页解码；原文件保留");
            continue;
        }
        ASSERT_TRUE(d.ok()) << d.message();
        EXPECT_EQ(d->text, *c.text);
        EXPECT_EQ(d->label, c.label);
    }
}

}  // namespace
