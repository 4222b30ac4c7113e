/*
 * Checks the data derived from stored commands for searching: normalized and pinyin forms of
 * aliases and titles, character masks, and integer keys that stand in for text comparisons. Most
 * command tests start from new_command, adjust fields directly and then build entries. The mask
 * and key tests pin which conclusions a caller may draw from equal or different values. The last
 * test collects categories from built entries.
 */
#include "murvale/core/index_entry.h"

#include "murvale/core/command_rules.h"

#include <gtest/gtest.h>

#include <bit>

namespace murvale {
namespace {

TEST(BuildAliasEntries, PrimaryFirstThenExtrasInOrder) {
    Command c = new_command("WeiXin", "", "x");
    c.extra_aliases = {"微信", " ＱＱ音乐 "};
    // Normalizing trims, lower-cases and folds full-width letters. Latin letters pass whole into
    // both pinyin forms, so "qq音乐" has the initials "qqyl", while "微信" shrinks to "wx".
    const std::vector<AliasEntry> expected = {
        {"weixin", "weixin", "weixin"},
        {"微信", "weixin", "wx"},
        {"qq音乐", "qqyinle", "qqyl"},
    };
    EXPECT_EQ(build_alias_entries(c), expected);
}

TEST(BuildAliasEntries, PinyinComesFromTheAliasAsStored) {
    Command c;
    c.alias = "微 信";  // not a valid alias, but entries are built for whatever is stored
    const auto entries = build_alias_entries(c);
    ASSERT_EQ(entries.size(), 1u);
    // The inner space stays in the normalized text but appears in neither pinyin form.
    EXPECT_EQ(entries[0].norm, "微 信");
    EXPECT_EQ(entries[0].pinyin_full, "weixin");
    EXPECT_EQ(entries[0].pinyin_initials, "wx");
}

TEST(BuildIndexedCommand, ComputesEveryFormOnce) {
    Command c = new_command("qq", "  ＱＱ音乐 ", "C:\\Program Files\\QQMusic\\QQMusic.EXE");
    c.id = 9;
    c.extra_aliases = {"music"};
    const IndexedCommand e = build_indexed_command(c, CommandUsage{5, 1234});
    EXPECT_EQ(e.command(), c);
    EXPECT_TRUE(e.same_command(c));
    // Index 0 is the primary alias, so the first extra alias is at index 1.
    ASSERT_EQ(e.alias_count(), 2u);
    EXPECT_EQ(e.alias_forms(1).norm, "music");
    EXPECT_EQ(e.title_norm(), "qq音乐");
    EXPECT_EQ(e.target_norm(), "c:\\program files\\qqmusic\\qqmusic.exe");
    EXPECT_EQ(e.title_pinyin_full(), "qqyinle");
    EXPECT_EQ(e.title_pinyin_initials(), "qqyl");
    EXPECT_EQ(e.launch_count, 5u);
    EXPECT_EQ(e.last_launch_ms, 1234);
    EXPECT_TRUE(e.hints.ready);
    EXPECT_EQ(e.scoring_hints.alias_separators, 0u);
    EXPECT_FALSE(e.hints.title_separator);
    // Every character of every alias and title form is in the mask; the target has its own.
    EXPECT_EQ(e.hints.text_mask & char_presence_mask("qqyinlemusic音乐"), char_presence_mask("qqyinlemusic音乐"));
    // "p" occurs in the target path but in no alias or title form, which shows that the two masks
    // are kept apart.
    EXPECT_NE(e.scoring_hints.target_mask & char_presence_mask("p"), 0u);
    EXPECT_EQ(e.hints.text_mask & char_presence_mask("p"), 0u);
}

TEST(BuildIndexedCommand, RecordsWhichFormsHoldSeparators) {
    Command c = new_command("vs-code", "Visual Studio", "code");
    c.extra_aliases = {"code", "v.s", "x_y"};
    const IndexedCommand e = build_indexed_command(c, {});
    // Bit i belongs to alias i, counting the primary as 0: "vs-code", "v.s" and "x_y" set bits 0,
    // 2 and 3, and "code" leaves bit 1 clear.
    EXPECT_EQ(e.scoring_hints.alias_separators, 0b1101u);
    EXPECT_TRUE(e.hints.title_separator);
}

TEST(CharPresenceMask, IgnoresSeparatorsAndIsMonotone) {
    EXPECT_EQ(char_presence_mask(""), 0u);
    EXPECT_EQ(char_presence_mask("- ._\t\u3000"), 0u);
    EXPECT_EQ(char_presence_mask("a-b"), char_presence_mask("ab"));
    // Order and repetition do not affect the mask, only which characters occur.
    EXPECT_EQ(char_presence_mask("ba"), char_presence_mask("aab"));
    EXPECT_NE(char_presence_mask("a"), char_presence_mask("b"));
    EXPECT_NE(char_presence_mask("0"), char_presence_mask("9"));
    const std::uint64_t whole = char_presence_mask("微信 ü \U00020000 C:\\x");
    // A part may set no bit that the whole text lacks. That lets a missing bit rule out a match;
    // having all the bits does not prove one.
    for (const char* part : {"微", "信", "ü", "\U00020000", ":", "\\", "x", "C"})
        EXPECT_EQ(char_presence_mask(part) & ~whole, 0u) << part;
}

TEST(PrimaryKey, DifferentKeysOrderTextsAsBytesDo) {
    // The "\xff" and Chinese texts start with bytes above 0x7F, which must sort after "z", so the
    // key has to treat bytes as unsigned.
    const char* texts[] = {"", "a", "ab", "ab\x01", "abc", "app00003", "app00010", "app000100", "app0001",
                           "b", "z", "\xff", "微信", "快捷00001", "zzzzzzzzz", "zzzzzzzz"};
    for (const char* a : texts) {
        for (const char* b : texts) {
            const std::uint64_t ka = primary_key(a), kb = primary_key(b);
            // Equal keys say nothing about order, as with "zzzzzzzz" and "zzzzzzzzz", which share
            // their first 8 bytes. Only different keys may replace a comparison of the texts.
            if (ka == kb) continue;
            // The string_view casts compare contents; the bare pointers would compare addresses.
            EXPECT_EQ(ka < kb, std::string_view(a) < std::string_view(b)) << a << " | " << b;
        }
    }
    EXPECT_EQ(primary_key("app000100"), primary_key("app00010"));  // the first 8 bytes only
}

TEST(SeparatorFreeBits, EqualIgnoringSeparatorsMeansEqualBits) {
    // Both texts reduce to "vscode" once the hyphen, dot and space are dropped.
    EXPECT_EQ(separator_free_bits("vs-code"), separator_free_bits("v.s code"));
    EXPECT_EQ(separator_free_bits("--"), separator_free_bits(""));
    EXPECT_EQ(separator_free_bits("微_信"), separator_free_bits("微信"));
    EXPECT_NE(separator_free_bits("a"), separator_free_bits("abcdefgh"));  // lengths differ
    EXPECT_EQ(std::popcount(separator_free_bits("anything")), 2);
}

TEST(CollectCategories, LastSpellingOfEachNormalizedCategoryInKeyOrder) {
    std::vector<IndexedCommand> entries;
    const char* categories[] = {"工作", "", "ＷＯＲＫ", "Tools", "work", " "};
    std::int64_t id = 1;
    for (const char* cat : categories) {
        // The alias takes the id before the increment below, giving a1 to a6 with matching ids.
        Command c = new_command("a" + std::to_string(id), "", "t");
        c.id = id++;
        c.category = cat;
        entries.push_back(build_indexed_command(c, {}));
    }
    // "ＷＯＲＫ" and "work" share the key "work", and the later spelling is kept. The map sorts by key
    // bytes, so "工作" comes last although it was added first.
    const std::map<std::string, std::string> expected = {
        {"", " "},  // a category of spaces is not empty text: it normalizes to the empty key
        {"tools", "Tools"},
        {"work", "work"},
        {"工作", "工作"},
    };
    EXPECT_EQ(collect_categories(entries), expected);
    EXPECT_TRUE(collect_categories({}).empty());
}

}  // namespace
}  // namespace murvale
