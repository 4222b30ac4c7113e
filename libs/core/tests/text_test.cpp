/*
 * Pins down how UTF-8 text is trimmed, decoded, counted, checked and prepared for display.
 * Decoding turns a bad byte into one U+FFFD, and lengths count characters, not bytes. Troublesome
 * characters are handled in two opposite ways: one_line_problem refuses the text and returns a
 * sentence for the user, while shown_line, shown_block, one_line_shown and quoted_value accept it
 * and put a mark in place of what should not be shown. The tests share no state, so their order
 * does not matter.
 */
#include "murvale/core/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace murvale::text {
namespace {

TEST(TextTrim, RemovesEveryWhiteSpaceCharacterAtBothEnds) {
    // Each White_Space character, alone on both sides of the word.
    const char* spaces[] = {"\t", "\n", "\v", "\f", "\r", " ", "\u0085", "\u00a0", "\u1680",
                            "\u2000", "\u2005", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f",
                            "\u3000"};
    for (const char* s : spaces) {
        // Two in front and one behind: trimming has to repeat and to remove multi-byte spaces
        // whole, such as the three bytes of U+3000. The space inside the word stays.
        const std::string padded = std::string(s) + s + "词 语" + s;
        EXPECT_EQ(trim(padded), "词 语") << static_cast<int>(static_cast<unsigned char>(s[0]));
    }
}

TEST(TextTrim, KeepsCharactersThatAreNotWhiteSpace) {
    // Zero-width space, BOM, Mongolian vowel separator and NUL are not White_Space.
    for (const char* s : {"\u200b", "\ufeff", "\u180e", "\x01"}) {
        const std::string t = std::string(s) + "a" + s;
        EXPECT_EQ(trim(t), t);
    }
    // The length is passed because the literal alone would end at its first NUL and give an empty
    // string.
    EXPECT_EQ(trim(std::string("\0a\0", 3)), std::string("\0a\0", 3));
}

TEST(TextTrim, EdgeInputs) {
    EXPECT_EQ(trim(""), "");
    EXPECT_EQ(trim("\u3000 \t\u00a0"), "");
    EXPECT_EQ(trim("a"), "a");
    EXPECT_EQ(trim_view("  x  ").size(), 1u);
    // A character that merely ends in the byte of a space-like sequence is left alone:
    // U+4E00 (E4 B8 80) shares its last byte with U+3000 (E3 80 80).
    EXPECT_EQ(trim("\u4e00"), "\u4e00");
    EXPECT_EQ(trim("x\u3000\u4e00"), "x\u3000\u4e00");
}

TEST(TextTrim, InvalidBytesAreNeverTrimmedOrSplit) {
    EXPECT_EQ(trim(" \xff "), "\xff");
    EXPECT_EQ(trim("\x80 a \x80"), "\x80 a \x80");
    // The bytes are x 80 E3 80 80. The last three form U+3000 and go; the stray 80 before them
    // belongs to no character and stays.
    EXPECT_EQ(trim("x\x80\u3000"), "x\x80");
    EXPECT_EQ(trim("\xe3\x80 "), "\xe3\x80");  // a truncated U+3000 is not white space
    EXPECT_EQ(trim(" \xc2"), "\xc2");
}

TEST(TextDecode, InvalidSequencesBecomeOneReplacementPerByte) {
    struct Case {
        std::string bytes;
        std::vector<char32_t> expected;
    };
    const Case cases[] = {
        {"a\u00e9\u4e2d\U0001F600", {U'a', 0xE9, 0x4E2D, 0x1F600}},
        {"\xff", {0xFFFD}},
        {"\x80\x80", {0xFFFD, 0xFFFD}},                     // stray continuation bytes
        {"\xc0\xaf", {0xFFFD, 0xFFFD}},                     // overlong "/"
        {"\xe0\x80\xaf", {0xFFFD, 0xFFFD, 0xFFFD}},         // overlong three-byte form
        {"\xed\xa0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},         // UTF-8 encoded surrogate
        {"\xf4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},  // above U+10FFFF
        {"\xe4\xb8", {0xFFFD, 0xFFFD}},                     // truncated at the end
        {"\xe4\xb8" "a", {0xFFFD, 0xFFFD, U'a'}},           // truncated before ASCII
        {"\xf8\x88\x80\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        {"\xef\xbf\xbd", {0xFFFD}},                         // a real U+FFFD
    };
    // char_count has to match the decoded length for bad input too. E4 B8 without its third byte
    // gives two marks, one per byte, not one for the broken sequence.
    for (const auto& c : cases) {
        EXPECT_EQ(to_code_points(c.bytes), c.expected) << c.bytes;
        EXPECT_EQ(char_count(c.bytes), c.expected.size()) << c.bytes;
    }
}

TEST(TextDecode, Validity) {
    EXPECT_TRUE(is_valid_utf8(""));
    EXPECT_TRUE(is_valid_utf8("plain"));
    // A real U+FFFD is valid. Since to_code_points gives the same value for a bad byte, looking
    // for U+FFFD in decoded text cannot replace this check.
    EXPECT_TRUE(is_valid_utf8("\xef\xbf\xbd\U0010FFFF\u4e2d"));
    for (const char* bad : {"\xff", "a\x80", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe4\xb8"})
        EXPECT_FALSE(is_valid_utf8(bad)) << bad;
}

TEST(TextDecode, ToValidUtf8ReplacesEachBadByte) {
    EXPECT_EQ(to_valid_utf8("ok 中"), "ok 中");
    EXPECT_EQ(to_valid_utf8("a\xff" "b"), "a\ufffd" "b");
    EXPECT_EQ(to_valid_utf8("\xe4\xb8"), "\ufffd\ufffd");
    EXPECT_TRUE(is_valid_utf8(to_valid_utf8("\xed\xa0\x80\xc0\xaf\xf8")));
}

TEST(TextEncode, RoundTripsScalarsAndReplacesNonScalars) {
    // Values on both sides of the steps in encoded length: 0x7F takes one byte and 0x80 two, 0x7FF
    // two and 0x800 three, 0xFFFF three and 0x10000 four.
    const std::u32string scalars = {U'a', 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF};
    const std::string bytes = from_code_points(scalars);
    EXPECT_TRUE(is_valid_utf8(bytes));
    const auto back = to_code_points(bytes);
    EXPECT_EQ(std::u32string(back.begin(), back.end()), scalars);

    // A surrogate and values above 0x10FFFF have no UTF-8 form, so they are written as U+FFFD and
    // the output stays valid.
    EXPECT_EQ(from_code_points(std::u32string{0xD800}), "\ufffd");
    EXPECT_EQ(from_code_points(std::u32string{0x110000}), "\ufffd");
    EXPECT_EQ(from_code_points(std::u32string{0xFFFFFFFF}), "\ufffd");
}

TEST(TextCount, CharactersAndPrefixes) {
    EXPECT_EQ(char_count(""), 0u);
    EXPECT_EQ(char_count("中文abc\U0001F600"), 6u);
    EXPECT_EQ(first_chars("中文abc", 2), "中文");
    EXPECT_EQ(first_chars("ab", 5), "ab");
    EXPECT_EQ(first_chars("\U0001F600x", 1), "\U0001F600");
}

TEST(TextQuote, AQuotedValueIsCutToAReadableLength) {
    const std::string eighty(80, '7');
    const std::string han80 = [] {
        std::string s;
        for (int i = 0; i < 80; ++i) s += "中";
        return s;
    }();
    struct Case {
        std::string value;
        std::string quoted;
    };
    const Case cases[] = {
        {"", ""},
        {"1.2.3", "1.2.3"},
        {eighty, eighty},
        {eighty + "8", eighty + "…"},
        {std::string(30000, '9'), std::string(80, '9') + "…"},
        // Scalar values are counted, never bytes: no character is split.
        {han80 + "文", han80 + "…"},
        {"a\xff" + std::string(100, 'b'), "a\ufffd" + std::string(78, 'b') + "…"},
    };
    // 80 characters pass uncut; the 81st brings the ellipsis, which is added after the 80 kept. A
    // replaced byte counts as one: a, the mark and 78 b make 80.
    for (const auto& c : cases) EXPECT_EQ(quoted_value(c.value), c.quoted) << c.value.size();
    EXPECT_EQ(quoted_value("abcdef", 3), "abc…");
}

TEST(TextOneLine, LineBreaksAndTabsBecomeOneSpace) {
    struct Case {
        std::string typed, folded;
    };
    const Case cases[] = {
        {"", ""},
        {"12\n34", "12 34"},
        {"/bin/ls\r\n/tmp/x", "/bin/ls /tmp/x"},
        {"a\r\rb", "a  b"},
        {"名\t称", "名 称"},
        {"a\u2028b\u2029c", "a b c"},
        // Everything else is left for the check to refuse.
        {"a\x01" "b\x0b" "c", "a\x01" "b\x0b" "c"},
        {"Carol\u202e的电脑", "Carol\u202e的电脑"},
    };
    // CR LF folds to one space but CR CR to two. The vertical tab (0B) stays although trim treats
    // it as white space; one_line_problem then refuses it as a control character.
    for (const auto& c : cases) EXPECT_EQ(fold_line_breaks(c.typed), c.folded) << c.typed;
}

TEST(TextOneLine, EachFieldRefusesWhatItCannotShow) {
    const std::string control = "不能包含控制字符，请删掉后重新输入。";
    const std::string format = "不能包含看不见的格式字符（例如零宽空格或文字方向标记），请删掉后重新输入。";
    const std::string direction = "不能包含改变文字方向的控制字符，请删掉后重新输入。";
    struct Case {
        const char* why;
        std::string text;
        std::string plain, name, email;  // the sentence after the field's name; empty: accepted
    };
    // The rules grow stricter from left to right. plain refuses control characters; name adds the
    // embeddings, overrides and isolates that turn text; email adds invisible characters, the
    // zero-width joiner and variation selector included. The sentence can differ too: U+202E is a
    // direction problem in a name but a format problem in an email.
    const Case cases[] = {
        {"plain text", "alice@example.com", "", "", ""},
        {"a space from a folded line break", "12 34", "", "", ""},
        {"NUL", std::string("a\0b", 3), control, control, control},
        {"escape", "旧\x1b笔记本", control, control, control},
        {"vertical tab", "a\x0b", control, control, control},
        {"DEL", "a\x7f", control, control, control},
        {"a C1 control (NEL)", "a\u0085b", control, control, control},
        {"zero-width space", "alice@exa\u200bmple.com", "", "", format},
        {"byte order mark", "\ufeffalice@example.com", "", "", format},
        {"left-to-right mark", "a\u200eb", "", "", format},
        {"right-to-left override", "Carol\u202e的电脑", "", direction, format},
        {"left-to-right embedding", "a\u202ab", "", direction, format},
        {"pop directional formatting", "a\u202cb", "", direction, format},
        {"right-to-left isolate", "a\u2067b", "", direction, format},
        {"pop directional isolate", "a\u2069b", "", direction, format},
        // What emoji are made of stays in names.
        {"a family emoji (zero-width joiners)", "家\U0001F468\u200d\U0001F469\u200d\U0001F467", "", "", format},
        {"a variation selector", "\u2764\ufe0f 电脑", "", "", format},
    };
    // An empty tail means accepted, which is nullopt and not an empty string. Otherwise the
    // field's name goes in front, as in the sentence one_line_problem returns.
    const auto sentence = [](const std::string& tail) {
        return tail.empty() ? std::optional<std::string>() : std::optional<std::string>("字段" + tail);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(one_line_problem("字段", c.text, OneLineRule::plain), sentence(c.plain));
        EXPECT_EQ(one_line_problem("字段", c.text, OneLineRule::name), sentence(c.name));
        EXPECT_EQ(one_line_problem("字段", c.text, OneLineRule::email), sentence(c.email));
    }
}

// Every default-ignorable code point is drawn as nothing: an address holding one looks like the
// address without it and names another account. Ordinary addresses pass.
TEST(TextOneLine, AnEmailRefusesEveryDefaultIgnorableCodePoint) {
    const std::string invisible = "邮箱不能包含看不见的格式字符（例如零宽空格或文字方向标记），请删掉后重新输入。";
    // The list goes beyond format characters: U+2065 and U+FFF0 are unassigned, U+3164 is a Hangul
    // letter and U+FE0F a variation selector. A check by the format category alone would miss
    // them.
    const char32_t refused[] = {
        0x00AD,  0x034F,  0x061C,  0x115F,  0x1160,  0x17B4,  0x17B5,  0x180B,  0x180C,  0x180D,  0x180E,
        0x180F,  0x200B,  0x200C,  0x200D,  0x200E,  0x200F,  0x202A,  0x202B,  0x202C,  0x202D,  0x202E,
        0x2060,  0x2061,  0x2064,  0x2065,  0x2066,  0x2069,  0x206A,  0x206F,  0x3164,  0xFE00,  0xFE0E,
        0xFE0F,  0xFEFF,  0xFFA0,  0xFFF0,  0xFFF8,  0x1BCA0, 0x1BCA3, 0x1D173, 0x1D17A, 0xE0000, 0xE0001,
        0xE0020, 0xE007F, 0xE0100, 0xE01EF, 0xE01F0, 0xE0FFF,
    };
    for (const char32_t cp : refused) {
        SCOPED_TRACE(static_cast<unsigned>(cp));
        EXPECT_TRUE(is_default_ignorable(cp));
        std::string address = "alice@exa";
        append_utf8(address, cp);
        address += "mple.com";
        EXPECT_EQ(one_line_problem("邮箱", address, OneLineRule::email), invisible);
    }
    for (const char* accepted : {"alice@example.com", "Bob.Smith+tag@mail.example.org", "李雷@例子.中国", "o'neil@x.io",
                                 "user_name-1@sub.domain.example", "ÅSA@exämple.se"}) {
        SCOPED_TRACE(accepted);
        EXPECT_EQ(one_line_problem("邮箱", accepted, OneLineRule::email), std::nullopt);
    }
    // Near misses: U+3000 and U+00A0 are blank but take up room, U+0301 is drawn on the letter
    // before it, and U+1100 is a visible Hangul letter close to the fillers U+115F and U+1160.
    for (const char32_t visible : {U'a', U' ', char32_t(0x3000), char32_t(0x00A0), char32_t(0x0301), char32_t(0x1100)})
        EXPECT_FALSE(is_default_ignorable(visible)) << static_cast<unsigned>(visible);
}

TEST(TextOneLine, FormatCharacters) {
    EXPECT_TRUE(is_format_character(0x200B));
    EXPECT_TRUE(is_format_character(0xE0001));
    // A variation selector is default-ignorable, yet not a format character; the two checks are
    // not interchangeable.
    EXPECT_FALSE(is_format_character(0xFE0F));
    EXPECT_FALSE(is_format_character(U'a'));
}

TEST(TextOneLine, OutsideTextsAreShownOnOneLine) {
    struct Case {
        std::string text, shown, quoted;
    };
    // 105 characters after folding: one_line_shown keeps them all, while quoted_value cuts at 80,
    // which leaves 5 for Home and its space and 75 for the x.
    const std::string long_name = "Home\n" + std::string(100, 'x');
    const Case cases[] = {
        {"书房电脑", "书房电脑", "书房电脑"},
        {"Home\nOffice", "Home Office", "Home Office"},
        {"Home\r\nOffice\tPC", "Home Office PC", "Home Office PC"},
        {"Carol\u202e的电脑", "Carol\ufffd的电脑", "Carol\ufffd的电脑"},
        {"Laptop\u2067\u202e？「live", "Laptop\ufffd\ufffd？「live", "Laptop\ufffd\ufffd？「live"},
        {"a\x01" "b\x7f", "a\ufffdb\ufffd", "a\ufffdb\ufffd"},
        {"bad\xff", "bad\ufffd", "bad\ufffd"},
        {"\U0001F468\u200d\U0001F469", "\U0001F468\u200d\U0001F469", "\U0001F468\u200d\U0001F469"},
        {long_name, "Home " + std::string(100, 'x'), "Home " + std::string(75, 'x') + "…"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(one_line_shown(c.text), c.shown) << c.text;
        EXPECT_EQ(quoted_value(c.text), c.quoted) << c.text;
    }
}

TEST(TextShown, InvisibleAndTurningCharactersAreShownAsAMark) {
    const std::string mark = "\ufffd";
    struct Case {
        const char* why;
        std::string text, shown;
    };
    // More is marked here than a name refuses: a zero-width space passes in a name but is shown as
    // a mark. The joiner U+200D and the variation selector stay, or emoji would fall apart, while
    // the non-joiner U+200C is marked. The control row passes length 7 because it holds a NUL and
    // U+0085 takes two bytes.
    const Case cases[] = {
        {"plain", "报表.exe", "报表.exe"},
        {"right-to-left override", "报表\u202egpj.exe", "报表" + mark + "gpj.exe"},
        {"every embedding and override", "a\u202a\u202b\u202c\u202d\u202eb", "a" + mark + mark + mark + mark + mark + "b"},
        {"isolates", "a\u2066\u2067\u2068\u2069b", "a" + mark + mark + mark + mark + "b"},
        {"direction marks", "a\u200e\u200f\u061cb", "a" + mark + mark + mark + "b"},
        {"zero-width space, word joiner, byte order mark", "z\u200bq\u2060\ufeff", "z" + mark + "q" + mark + mark},
        {"zero-width non-joiner and soft hyphen", "a\u200c\u00adb", "a" + mark + mark + "b"},
        {"Hangul filler and grapheme joiner", "a\u3164\u034fb", "a" + mark + mark + "b"},
        {"a tag character", "a\U000e0041", "a" + mark},
        {"control characters", std::string("a\0b\x1b\x7f\u0085", 7), "a" + mark + "b" + mark + mark + mark},
        {"bytes that are not UTF-8", "bad\xfe", "bad" + mark},
        {"a family emoji keeps its joiners", "\U0001F468\u200d\U0001F469\u200d\U0001F467",
         "\U0001F468\u200d\U0001F469\u200d\U0001F467"},
        {"a variation selector stays", "\u2764\ufe0f", "\u2764\ufe0f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The rows are short and hold no line breaks, so the three functions have to agree; breaks
        // and cutting are tested separately below.
        EXPECT_EQ(shown_line(c.text), c.shown);
        EXPECT_EQ(shown_block(c.text), c.shown);
        EXPECT_EQ(one_line_shown(c.text), c.shown);
    }
}

TEST(TextShown, ALineHoldsNoBreakAndIsCut) {
    struct Case {
        std::string text, shown;
    };
    const std::string long_line(kShownLineChars, 'x');
    // The limit is inclusive: kShownLineChars characters stay whole and one more cuts. In the last
    // row two Han characters and the space from the line break take three places, which explains
    // the - 3.
    const Case cases[] = {
        {"两\n行", "两 行"},
        {"a\r\nb\rc\u2028d\u2029e\tf", "a b c d e f"},
        {long_line, long_line},
        {long_line + "y", long_line + "…"},
        {"工作\n" + std::string(3'000'000, 'x'), "工作 " + std::string(kShownLineChars - 3, 'x') + "…"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown_line(c.text), c.shown) << c.text.substr(0, 20);
    EXPECT_EQ(shown_line("abcdef", 3), "abc…");
    // The cut counts scalar values: no character is split, and a mark counts as one.
    EXPECT_EQ(shown_line("中\u202e文字", 3), "中\ufffd文…");
}

TEST(TextShown, ABlockKeepsAFewLinesAndIsCut) {
    struct Case {
        std::string text;
        std::size_t chars, lines;
        std::string shown;
    };
    const Case cases[] = {
        {"第一行\r\n第二行\r第三行\u2028第四行", 100, 10, "第一行\n第二行\n第三行\n第四行"},
        {"a\tb", 100, 10, "a b"},
        {"1\n2\n3\n4", 100, 2, "1\n2…"},
        {"1\n2", 100, 2, "1\n2"},
        {std::string(50, 'x'), 10, 10, std::string(10, 'x') + "…"},
        {"同步失败\u202e" + std::string(3'000'000, '\n'), 100, 3, "同步失败\ufffd\n\n…"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown_block(c.text, c.chars, c.lines), c.shown) << c.text.substr(0, 20);
    const std::string huge(3'000'000, 'y');
    const std::string block = shown_block(huge);
    // The text is a single line, so the default character limit does the cutting, not the line
    // limit.
    EXPECT_EQ(block, std::string(kShownBlockChars, 'y') + "…");
}

TEST(TextClasses, WhiteSpaceAndControl) {
    // Edges of the control ranges: 0x1F is in and 0x20 out, 0x9F is in and 0xA0 out.
    EXPECT_TRUE(is_control(0x00));
    EXPECT_TRUE(is_control(0x1F));
    EXPECT_FALSE(is_control(0x20));
    EXPECT_TRUE(is_control(0x7F));
    EXPECT_TRUE(is_control(0x9F));
    EXPECT_FALSE(is_control(0xA0));
    EXPECT_FALSE(is_white_space(0x200B));
    EXPECT_FALSE(is_white_space(0x1FFF));
    EXPECT_TRUE(is_white_space(0x2000));
    EXPECT_FALSE(is_white_space(0x200B));
    EXPECT_TRUE(has_white_space_or_control("a\u3000b"));
    EXPECT_TRUE(has_white_space_or_control("a\x7f"));
    EXPECT_FALSE(has_white_space_or_control("a\u200bb"));
    EXPECT_TRUE(has_control("x\u0085"));  // U+0085 is both
    EXPECT_FALSE(has_control("x y"));
}

TEST(TextCase, FullUpperAndLowerCasing) {
    EXPECT_EQ(to_upper_full("path"), "PATH");
    // Full casing can lengthen a text: ß becomes SS, so six characters become seven. Code that
    // compares or copies by position must not expect equal lengths.
    EXPECT_EQ(to_upper_full("straße"), "STRASSE");
    EXPECT_EQ(to_upper_full("ǆ"), "Ǆ");
    EXPECT_EQ(to_lower_full("ÀB"), "àb");
    // ascii_lower changes A to Z alone, so À keeps its case here but not in to_lower_full above.
    EXPECT_EQ(ascii_lower("ÀB"), "Àb");
    EXPECT_TRUE(iequals_ascii("HtTp", "http"));
    EXPECT_FALSE(iequals_ascii("http", "https"));
    EXPECT_TRUE(starts_with_ascii_ci("HTTPS://x", "https://"));
    EXPECT_FALSE(starts_with_ascii_ci("http", "https://"));
    // Full-width letters and the circled digit turn into plain ones, but letter case is kept.
    EXPECT_EQ(nfkc("Ａｂｃ①"), "Abc1");
}

}  // namespace
}  // namespace murvale::text
