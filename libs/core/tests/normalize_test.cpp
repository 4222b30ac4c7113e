#include "murvale/core/normalize.h"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <random>
#include <string>

namespace murvale {
namespace {

TEST(NormalizeAlias, Table) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"  ＡＢＣ  ", "abc"},
        {"VSCode", "vscode"},
        {"Straße", "strasse"},
        {"ẞ", "ss"},                     // capital sharp s
        {"\uFB01le", "file"},            // ligature fi
        {"\u2168", "ix"},                // Roman numeral nine
        {"\u2460", "1"},                 // circled digit
        {"vs\u3000code", "vs code"},     // ideographic space inside stays as one space
        {"a  b", "a  b"},                // interior spaces are kept
        {" \t\u3000\u00a0\u2028 ", ""},  // White_Space only
        {"", ""},
        {"a-b.c_d", "a-b.c_d"},
        {"ΣΑΣ", "σασ"},                  // folding, not context lower-casing
        {"ς", "σ"},
        {"İ", "i\u0307"},                // full mapping F, not the Turkic dotless form
        {"I", "i"},
        {"ǅ", "dž"},                      // NFKC splits the digraph, then folding
        {"QQ音乐", "qq音乐"},
        {"ＱＱ音乐", "qq音乐"},
        {"微信", "微信"},
        {"Ü", "ü"},
        {"\U0001D400\U0001D401", "ab"},  // mathematical bold capitals (above U+FFFF) fold through NFKC
        {"\U00010400", "\U00010428"},    // Deseret capital folds to its small letter
        {"\U00020000", "\U00020000"},    // a supplementary ideograph stays
        {"\u00a0x\u00a0", "x"},           // no-break spaces trim
        {"x\u200b", "x\u200b"},          // zero width space is not White_Space
        {"\xff", "\uFFFD"},              // invalid bytes become the replacement character
    };
    for (const auto& tc : cases) EXPECT_EQ(normalize_alias(tc.in), tc.out) << tc.in;
}

TEST(NormalizeAlias, IsStableOnItsOwnOutputForCommonText) {
    for (const char* s : {"Visual Studio Code", "ＱＱ音乐", "Straße", "微信 PC", "file\u00e9"})
        EXPECT_EQ(normalize_alias(normalize_alias(s)), normalize_alias(s)) << s;
}

// Straight ICU: trim, NFKC, full case folding. The function's quick paths must agree with it.
std::string reference_normalize(const std::string& s) {
    const auto is_ws = [](UChar32 c) {
        return (c >= 9 && c <= 13) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
               (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
               c == 0x3000;
    };
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
    int32_t b = 0, e = u.length();
    while (b < e && is_ws(u.char32At(b))) b += U16_LENGTH(u.char32At(b));
    while (e > b && is_ws(u.char32At(e - 1))) e -= U16_LENGTH(u.char32At(e - 1));
    u = icu::UnicodeString(u, b, e - b);
    UErrorCode st = U_ZERO_ERROR;
    u = icu::Normalizer2::getNFKCInstance(st)->normalize(u, st);
    u.foldCase(U_FOLD_CASE_DEFAULT);
    std::string out;
    u.toUTF8String(out);
    return out;
}

TEST(NormalizeAlias, QuickPathsAgreeWithIcu) {
    const char* pieces[] = {"a", "Z", "9", " ", "-", "\t", "微", "信", "乐", "㐀", "ü", "ê", "Ü", "\u0301",
                            "\u0308", "ｱ", "Ａ", "\u3000", "\U00020000", "ß", "鿿", "\uF900", "e"};
    std::mt19937 rng(12345);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1), len(0, 6);
    for (int i = 0; i < 3000; ++i) {
        std::string s;
        for (std::size_t n = len(rng); n > 0; --n) s += pieces[pick(rng)];
        ASSERT_EQ(normalize_alias(s), reference_normalize(s)) << s;
    }
}

}  // namespace
}  // namespace murvale
