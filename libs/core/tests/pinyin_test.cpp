/*
 * Checks the reading of a single code point and the two search forms built for a whole string. The
 * first tests pin chosen readings and then sweep all of Unicode for stray ones; the last compares
 * the full and initials forms of mixed text.
 */
#include "murvale/core/pinyin.h"

#include "murvale/core/text.h"

#include <gtest/gtest.h>

#include <string>

namespace murvale {
namespace {

TEST(PinyinReading, SingleDefaultReadingWithoutTones) {
    const struct {
        char32_t cp;
        const char* reading;
    } cases[] = {
        {U'乐', "le"},     {U'长', "zhang"}, {U'行', "xing"}, {U'重', "zhong"},   {U'微', "wei"},
        {U'信', "xin"},    {U'音', "yin"},   {U'女', "nü"},   {U'绿', "lü"},      {U'〇', "ling"},
        {U'嗯', "n"},      {U'呣', "m"},     {U'㐀', "qiu"},  {0x20000, "he"},    {0x2A6A5, "zhe"},
        {0xF900, "qi"},    // compatibility ideograph
        {U'a', ""},        {U'々', ""},      {0x3006, ""},    {0x3220, ""},       // ㈠ reads "(yi)" in ICU: not a reading
        {0x32C0, ""},      {0xE000, ""},     {0x9FFF, ""},    {0x3238B, ""},      {0x10FFFF, ""},
        {U'ア', ""},       {U'한', ""},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(pinyin_reading(tc.cp), tc.reading) << std::hex << static_cast<std::uint32_t>(tc.cp);
}

TEST(PinyinReading, TableHoldsOnlyReadingsOfTheCoveredRanges) {
    std::size_t with_reading = 0;
    // The sweep ends at 0x10FFFF, the last Unicode code point, so a reading attached to anything
    // outside the covered ranges is found, not just one near the sample characters.
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        const std::string_view r = pinyin_reading(cp);
        if (r.empty()) continue;
        ++with_reading;
        const bool covered = (cp >= 0x3007 && cp <= 0x9FFF) || (cp >= 0xE000 && cp <= 0xFAFF) ||
                             (cp >= 0x20000 && cp <= 0x3238A);
        ASSERT_TRUE(covered) << std::hex << static_cast<std::uint32_t>(cp);
        // The loop has no step of its own: next_code_point moves pos past each decoded character.
        // Decoding is needed because ü and ê take two bytes each in UTF-8.
        for (std::size_t pos = 0; pos < r.size();) {
            const char32_t c = text::next_code_point(r, pos);
            ASSERT_TRUE((c >= U'a' && c <= U'z') || c == U'ü' || c == U'ê')
                << std::hex << static_cast<std::uint32_t>(cp) << " " << r;
        }
    }
    // ICU reads about 45,000 ideographs; far fewer means the generator lost a range.
    EXPECT_GT(with_reading, 40000u);
}

// Initials keep the first letter of each reading but copy other text whole, so "QQ音乐" gives q, q,
// y, l. Spaces drop out of both forms.
TEST(PinyinOf, Table) {
    const struct {
        std::string in, full, initials;
    } cases[] = {
        {"微信", "weixin", "wx"},
        {"QQ音乐", "qqyinle", "qqyl"},
        {"Google Chrome", "googlechrome", "googlechrome"},
        {"长行重", "zhangxingzhong", "zxz"},
        {"微 信\u3000", "weixin", "wx"},
        {"Ｑ微", "qwei", "qw"},         // non-Chinese text is copied, then normalized
        {"C:\\微-1", "c:\\wei-1", "c:\\w-1"},
        {"\U00020000a", "hea", "ha"},   // above U+FFFF
        {"女", "nü", "n"},
        {"", "", ""},
        {"   ", "", ""},
    };
    for (const auto& tc : cases) {
        const PinyinForms f = pinyin_of(tc.in);
        EXPECT_EQ(f.full, tc.full) << tc.in;
        EXPECT_EQ(f.initials, tc.initials) << tc.in;
    }
}

}  // namespace
}  // namespace murvale
