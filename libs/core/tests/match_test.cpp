/*
 * Checks how a typed query finds commands, from the separator helpers through alias and title
 * scores and the usage bonus up to ranked and filtered lists. Tables fix the scores, which run
 * from 1000 for an exact alias down to 300 for scattered characters, with 100 for an empty query
 * and 0 for no match. The last test builds random indexes and compares the real functions with the
 * ref_ functions, a slow and literal restatement of the same rules. A rule that changes must
 * therefore change in both places. Time is always passed in, so no result depends on the clock.
 */
#include "murvale/core/match.h"

#include "murvale/core/command_rules.h"
#include "murvale/core/normalize.h"
#include "murvale/core/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace murvale {
namespace {

// Times are in milliseconds, and a fixed present lets the tests hit an age limit exactly or miss
// it by one.
constexpr std::int64_t kNow = 1'700'000'000'000;
constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kDay = 24 * kHour;

// The id and extra aliases are set before build_indexed_command runs, because the entry's search
// forms are derived from the command handed to it. Usage is passed separately.
IndexedCommand entry(std::int64_t id, std::string alias, std::string title = "", std::vector<std::string> extras = {},
                     CommandUsage usage = {}, std::string target = "C:\\x.exe") {
    Command c = new_command(alias, title, target);
    c.id = id;
    c.extra_aliases = std::move(extras);
    return build_indexed_command(std::move(c), usage);
}

// The front entry belongs to the primary alias. It is returned by value, so it does not depend on
// the temporaries built in this expression.
AliasEntry alias_entry(const std::string& alias) { return build_alias_entries(new_command(alias, "", "t")).front(); }

TEST(Separators, CharacterClass) {
    for (char32_t c : {U' ', U'\t', U'\n', U'\r', U'\v', U'\f', U'-', U'.', U'_', char32_t{0x85}, char32_t{0xA0},
                       char32_t{0x1680}, char32_t{0x2000}, char32_t{0x200A}, char32_t{0x2028}, char32_t{0x2029},
                       char32_t{0x202F}, char32_t{0x205F}, char32_t{0x3000}})
        EXPECT_TRUE(is_separator_char(c)) << static_cast<std::uint32_t>(c);
    // U+200B is not white space in Unicode despite its name, and the full-width hyphen U+FF0D is
    // not treated as a plain one.
    for (char32_t c : {U'a', U'/', U'\\', U',', U'+', char32_t{0x200B}, char32_t{0xFF0D}, U'微', char32_t{0}})
        EXPECT_FALSE(is_separator_char(c)) << static_cast<std::uint32_t>(c);
    EXPECT_TRUE(has_separator("vs code"));
    EXPECT_TRUE(has_separator("a\u3000b"));
    EXPECT_TRUE(has_separator("x_"));
    EXPECT_FALSE(has_separator("vscode"));
    EXPECT_FALSE(has_separator(""));
}

TEST(Separators, EqualIgnoringSeparators) {
    // Both texts are compared as if their separators were removed. Thus -- equals a blank because
    // nothing remains of either, while a-b and b-a leave ab and ba.
    const struct {
        const char* a;
        const char* b;
        bool eq;
    } cases[] = {
        {"vs-code", "vscode", true}, {"v.s_c o\u3000de", "vs-code", true}, {"--", " ", true},
        {"", "", true},              {"", "-", true},                      {"ab", "abc", false},
        {"a-b", "b-a", false},       {"微-信", "微信", true},              {"微", "徽", false},
        {"-a", "a-", true},          {"a", "", false},
    };
    for (const auto& tc : cases) {
        EXPECT_EQ(equal_ignoring_separators(tc.a, tc.b), tc.eq) << tc.a << " | " << tc.b;
        // The relation has to hold the same way round, so each pair is also tried with its sides
        // swapped.
        EXPECT_EQ(equal_ignoring_separators(tc.b, tc.a), tc.eq) << tc.b << " | " << tc.a;
    }
}

TEST(Separators, PrefixIgnoringSeparators) {
    // A query that is empty or made only of separators is no prefix here, although an ordinary
    // starts-with test would accept an empty one. Otherwise a lone hyphen would match every
    // command. In "v s c" against vs_code, vsc is compared with vscode.
    const struct {
        const char* q;
        const char* text;
        bool prefix;
    } cases[] = {
        {"v-s", "vscode", true}, {"vs", "v-s-code", true},  {"v s c", "vs_code", true}, {"vsc", "vsc", true},
        {"", "vscode", false},   {"--", "vscode", false},  {"vsx", "vscode", false},   {"vscodes", "vscode", false},
        {"微", "-微信", true},   {"code", "vscode", false}, {"a", "", false},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(is_prefix_ignoring_separators(tc.q, tc.text), tc.prefix) << tc.q << " | " << tc.text;
}

TEST(Subsequence, Table) {
    // Characters must appear in order but may have gaps, and each one is used once, so aa needs
    // two of them in the text. An empty query fits anything. The comparison goes by code points
    // and not bytes, which the é row depends on.
    const struct {
        const char* q;
        const char* text;
        bool sub;
    } cases[] = {
        {"gc", "google-chrome", true}, {"zz", "google-chrome", false}, {"", "", true},   {"", "abc", true},
        {"abc", "abc", true},          {"acb", "abc", false},           {"aa", "a", false}, {"aa", "aba", true},
        {"微信", "微软信", true},      {"信微", "微信", false},
        {"é", "\xC3\x83\xC2\xA9", false},  // Ã© holds the bytes of é in order, but not the character
        {"\U00020000", "x\U00020000", true},
    };
    for (const auto& tc : cases) EXPECT_EQ(is_subsequence(tc.q, tc.text), tc.sub) << tc.q << " | " << tc.text;
}

TEST(ScoreAliasMatch, EveryScoreInTestOrder) {
    // The first rule that fits decides, and the order of the rules is not the order of the scores:
    // a literal prefix (800) is tested before equality without separators (900). For v-s against
    // vscode there is no literal prefix, but both sides begin with vs once separators are gone,
    // which gives 750. For vsd the letters v, s and d merely occur in that order, which gives 300.
    const struct {
        const char* q;
        const char* alias;
        int score;  // 0 = no match
    } cases[] = {
        {"vscode", "vscode", 1000},
        {"vscode", "VSCode", 1000},
        {"vs", "vscode", 800},
        {"vscode", "vscode-insiders", 800},
        {"ab", "ab-", 800},            // a literal prefix beats "equal ignoring separators"
        {"vscode", "vs-code", 900},
        {"vs code", "vscode", 900},    // the separator may be in the query
        {"v-s", "vscode", 750},
        {"vsc", "v.s.code", 750},
        {"code", "vscode", 600},
        {"s-c", "vs-code", 600},
        {"wx", "微信", 500},           // initials
        {"weix", "微信", 500},         // full reading
        {"微", "微信", 800},
        {"yinle", "QQ音乐", 0},        // pinyin counts only from the start
        {"qqyl", "QQ音乐", 500},
        {"gc", "google-chrome", 300},
        {"zz", "google-chrome", 0},
        {"vsd", "vscode", 300},
        {"ba", "ab", 0},
    };
    for (const auto& tc : cases) {
        // The query is normalized first, as the scoring functions compare it with text that is
        // already normalized.
        const MatchResult r = score_alias_match(normalize_alias(tc.q), alias_entry(tc.alias));
        // Comparing the whole result checks the flag and the score together: a score of 0 must
        // come with no match.
        EXPECT_EQ(r, (MatchResult{tc.score > 0, tc.score})) << tc.q << " vs " << tc.alias;
    }
}

TEST(ScoreCommandMatch, TitleScoresAndTheBetterOfAliasAndTitle) {
    // The alias zz keeps most rows free of alias matches, so the title's score shows. A title that
    // equals the query earns no more than one that begins with it, 700. For visualstu the literal
    // prefix fails at the blank, and dropping the separator gives 650.
    const struct {
        const char* q;
        const char* alias;
        const char* title;
        std::vector<std::string> extras;
        int score;
    } cases[] = {
        {"", "zz", "", {}, 100},
        {"visual studio", "zz", "Visual Studio", {}, 700},  // no exact score for titles
        {"visual", "zz", "Visual Studio", {}, 700},
        {"visualstu", "zz", "Visual Studio", {}, 650},
        {"visual-st", "zz", "VisualStudio", {}, 650},
        {"studio", "zz", "Visual Studio", {}, 600},
        {"yyue", "zz", "QQ音乐", {}, 0},
        {"qqyinle", "zz", "QQ音乐", {}, 500},
        {"wx", "zz", "微信", {}, 500},
        {"vsd", "zz", "Visual Studio", {}, 300},
        {"qqq", "zz", "Visual Studio", {}, 0},
        {"code", "zz", "Code", {"vscode"}, 700},        // title 700 beats the extra alias's 600
        {"code", "zz", "Visual", {"x", "code"}, 1000},  // the best alias counts, not the first
        {"vis", "visual", "Visual Studio", {}, 800},
        {"zz", "zz", "zz", {}, 1000},
    };
    for (const auto& tc : cases) {
        const IndexedCommand e = entry(1, tc.alias, tc.title, tc.extras);
        const MatchResult r = score_command_match(e, normalize_alias(tc.q));
        EXPECT_EQ(r, (MatchResult{tc.score > 0, tc.score})) << tc.q << " vs " << tc.alias << "/" << tc.title;
        // An entry without hints scores the same.
        IndexedCommand bare = e;
        // Clearing the hints must leave the score untouched: they may spare work but never decide
        // a match.
        bare.hints = {};
        EXPECT_EQ(score_command_match(bare, normalize_alias(tc.q)), r) << tc.q;
    }
}

TEST(UsageBonus, FrequencyAndRecency) {
    // The bonus adds a step for the launch count to a step for the age, and the rows stand on both
    // sides of each limit. One launch just now gives 54 and one two hours ago 46, so leaving the
    // first hour costs 8. Three launches in that second age step give 52, so the higher count adds
    // 6. Without launches the bonus is 0, however recent the time.
    const struct {
        std::uint64_t count;
        std::int64_t last;
        std::int64_t now;
        int bonus;
    } cases[] = {
        {0, kNow, kNow, 0},
        {0, 0, kNow, 0},
        {1, kNow - 2 * kHour, kNow, 46},
        {100, kNow - 10 * kDay, kNow, 46},
        {1, kNow, kNow, 54},
        {2, kNow - kHour, kNow, 54},          // exactly one hour is still the first step
        {3, kNow - kHour - 1, kNow, 52},
        {6, kNow - kDay, kNow, 52},
        {7, kNow - kDay - 1, kNow, 46},
        {14, kNow - 7 * kDay, kNow, 46},
        {15, kNow - 7 * kDay - 1, kNow, 40},
        {30, kNow - 30 * kDay, kNow, 40},
        {31, kNow - 30 * kDay - 1, kNow, 34},
        {UINT64_MAX, INT64_MIN, INT64_MAX, 34},  // no overflow at the extremes
        {1, kNow + kDay, kNow, 54},           // a launch "in the future" counts as just now
        {1, 0, -5, 54},                       // a clock before 1970 gives age 0
        {1, 0, kNow, 10},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(usage_bonus(tc.count, tc.last, tc.now), tc.bonus) << tc.count << " " << tc.last << " " << tc.now;
}

// Reduces a result to its ids, so that a test can compare content and order in a single line.
std::vector<std::int64_t> ids(const std::vector<RankedMatch>& matches) {
    std::vector<std::int64_t> out;
    for (const auto& m : matches) out.push_back(m.command.id);
    return out;
}

std::vector<std::int64_t> ids(const std::vector<Command>& commands) {
    std::vector<std::int64_t> out;
    for (const auto& c : commands) out.push_back(c.id);
    return out;
}

TEST(RankMatches, EmptyQueryOrdersByBonusThenAliasThenId) {
    std::vector<IndexedCommand> index = {
        entry(1, "b"),
        entry(2, "a"),
        entry(3, "c", "", {}, CommandUsage{1, kNow - 2 * kHour}),
        entry(4, "d", "", {}, CommandUsage{100, kNow - 10 * kDay}),  // same bonus as 3: alias decides
    };
    index.push_back(entry(5, "e"));
    // Disabled after being built, this entry must be absent from all lists below, whatever its
    // score.
    index.back().set_enabled(false);
    // Blanks alone count as an empty query. With 100 for every entry the bonus decides: 3 and 4
    // both have 46 and sort as c before d, then 2 and 1 have none and sort as a before b.
    const auto all = rank_matches(index, "  ", 8, kNow);
    EXPECT_EQ(ids(all), (std::vector<std::int64_t>{3, 4, 2, 1}));
    for (const auto& m : all) EXPECT_EQ(m.score, 100);
    EXPECT_TRUE(rank_matches(index, "", 0, kNow).empty());
    EXPECT_EQ(ids(rank_matches(index, "", 2, kNow)), (std::vector<std::int64_t>{3, 4}));
}

TEST(RankMatches, LimitIsCappedAtFifty) {
    std::vector<IndexedCommand> index;
    // Numbers from 100 to 159 all have three digits, so byte order and numeric order agree and the
    // first fifty end at cmd149.
    for (int i = 0; i < 60; ++i) index.push_back(entry(i + 1, "cmd" + std::to_string(100 + i)));
    EXPECT_EQ(rank_matches(index, "cmd", 100, kNow).size(), 50u);
    EXPECT_EQ(rank_matches(index, "cmd", 50, kNow).size(), 50u);
    EXPECT_EQ(rank_matches(index, "cmd", 7, kNow).size(), 7u);
    // The 50 kept are the 50 best: the primary aliases in byte order.
    const auto top = rank_matches(index, "", 100, kNow);
    ASSERT_EQ(top.size(), 50u);
    EXPECT_EQ(top.front().command.alias, "cmd100");
    EXPECT_EQ(top.back().command.alias, "cmd149");
}

TEST(RankMatches, ScoreDecidesBeforeUsage) {
    // Usage only separates equal scores: entry 2 has no launches but scores 900, ahead of entry 1
    // with 800 and a thousand launches. Entry 3 has the same usage and does not match at all, so
    // usage alone brings nothing in.
    const std::vector<IndexedCommand> index = {
        entry(1, "vscode-insiders", "", {}, CommandUsage{1000, kNow}),
        entry(2, "vs-code"),
        entry(3, "google-chrome", "", {}, CommandUsage{1000, kNow}),
    };
    const auto r = rank_matches(index, "VSCode", 8, kNow);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].command.id, 2);
    EXPECT_EQ(r[0].score, 900);
    EXPECT_EQ(r[1].command.id, 1);
    EXPECT_EQ(r[1].score, 800);
}

TEST(RankMatches, EqualScoresOrderByBonusThenPrimaryAliasThenId) {
    std::vector<IndexedCommand> index = {
        entry(10, "zz", "Chrome"),                                     // title 700, no usage
        entry(11, "yy", "Chrome", {}, CommandUsage{3, kNow - kHour}),  // title 700, bonus 60
        entry(12, "aa", "Chrome"),                                     // title 700, alias before zz
        entry(13, "aa", "Chrome"),                                     // same alias: lower id first
        entry(9, "aa", "Chrome"),
        entry(14, "chrome-beta"),                                      // alias 800
    };
    const auto r = rank_matches(index, "chrome", 50, kNow);
    // 14 leads by score and 11 by its bonus. The others tie on both, so the alias puts aa before
    // zz, and among the three aa entries the id gives 9, 12, 13, although 9 was added last.
    EXPECT_EQ(ids(r), (std::vector<std::int64_t>{14, 11, 9, 12, 13, 10}));
    // With a small cap the walk keeps exactly the best ones.
    EXPECT_EQ(ids(rank_matches(index, "chrome", 3, kNow)), (std::vector<std::int64_t>{14, 11, 9}));
}

TEST(RankMatches, AResultTyingTheLastKeptOneOnScoreStillEntersOnTheTieBreak) {
    // Once the list is full, later commands are judged against its last entry; one that scores
    // exactly as much and wins the tie-break must still get in, at every score.
    const struct {
        const char* query;
        const char* alias;
        const char* title;
        int score;
    } cases[] = {
        {"ab", "ab", "", 1000},           {"vscode", "vs-code", "", 900},    {"vs", "vscode", "", 800},
        {"v-s", "vscode", "", 750},       {"visual", "zz", "Visual Studio", 700},
        {"visualstu", "zz", "Visual Studio", 650},                           {"code", "vscode", "", 600},
        {"wx", "微信", "", 500},           {"weixin", "zz", "微信", 500},       {"gc", "google-chrome", "", 300},
        {"", "zz", "", 100},
    };
    for (const auto& tc : cases) {
        // The two entries differ only in id, and the worse one comes first. With a limit of 1 the
        // list is already full when 3 arrives; a cut-off that dropped equal scores would keep 5.
        const std::vector<IndexedCommand> index = {entry(5, tc.alias, tc.title), entry(3, tc.alias, tc.title)};
        const auto one = rank_matches(index, tc.query, 1, kNow);
        ASSERT_EQ(one.size(), 1u) << tc.query;
        EXPECT_EQ(one[0].command.id, 3) << tc.query;
        EXPECT_EQ(one[0].score, tc.score) << tc.query;
        EXPECT_EQ(ids(rank_matches(index, tc.query, 2, kNow)), (std::vector<std::int64_t>{3, 5})) << tc.query;
    }
}

TEST(RankMatches, SkipsDisabledCommandsAndReturnsCopies) {
    std::vector<IndexedCommand> index = {entry(1, "calc", "计算器"), entry(2, "calendar")};
    index[1].set_enabled(false);
    auto r = rank_matches(index, "ca", 8, kNow);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].command, index[0].command());
    EXPECT_EQ(r[0].score, 800);
    // Found through the title: jsq is formed by the initials of 计算器.
    EXPECT_EQ(ids(rank_matches(index, "jsq", 8, kNow)), (std::vector<std::int64_t>{1}));
    EXPECT_TRUE(rank_matches(index, "xyz", 8, kNow).empty());
    EXPECT_TRUE(rank_matches({}, "a", 8, kNow).empty());
}

TEST(FilterMatches, KeepsDisabledAndTargetMatchesInNameOrder) {
    std::vector<IndexedCommand> index = {
        entry(5, "zeta", "Zeta", {}, {}, "C:\\Tools\\zeta.exe"),
        entry(3, "Alpha", "First", {}, {}, "https://example.com/build"),
        entry(4, "beta", "Second", {}, {}, "C:\\Build\\beta.exe"),
        entry(2, "gamma", "Third"),
    };
    // filter_matches ignores the enabled flag, unlike rank_matches, so this entry must still turn
    // up below.
    index[2].set_enabled(false);
    EXPECT_EQ(ids(filter_matches(index, "")), (std::vector<std::int64_t>{3, 4, 2, 5}));
    // No alias or title here contains the word. It is found in the two targets regardless of case,
    // though one is a web address and the other a file.
    EXPECT_EQ(ids(filter_matches(index, "BUILD")), (std::vector<std::int64_t>{3, 4}));  // target text only
    EXPECT_EQ(ids(filter_matches(index, "beta")), (std::vector<std::int64_t>{4}));      // disabled kept
    EXPECT_TRUE(filter_matches(index, "qqqq").empty());
    const auto copies = filter_matches(index, "zeta");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0], index[0].command());
}

// ---- Randomized comparison with a plain reading of the rules ----

std::vector<char32_t> cps(std::string_view s) { return text::to_code_points(s); }

// States the rule again instead of calling is_separator_char, so that an error there does not show
// up identically on both sides of the comparison.
bool ref_is_sep(char32_t c) { return text::is_white_space(c) || c == U'-' || c == U'.' || c == U'_'; }

std::vector<char32_t> without_seps(std::string_view s) {
    std::vector<char32_t> out;
    for (char32_t c : cps(s))
        if (!ref_is_sep(c)) out.push_back(c);
    return out;
}

bool ref_has_sep(std::string_view s) {
    const auto v = cps(s);
    return std::any_of(v.begin(), v.end(), ref_is_sep);
}

// An empty query has to be refused explicitly, since it would be a prefix of everything. The
// length test must precede std::equal, which reads as many characters from b as a has.
bool ref_prefix_ign(std::string_view q, std::string_view t) {
    const auto a = without_seps(q), b = without_seps(t);
    return !a.empty() && a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// j counts the query characters found so far. Taking the earliest fitting character each time is
// enough, because waiting for a later one only leaves less text for the rest.
bool ref_subseq(std::string_view q, std::string_view t) {
    const auto a = cps(q), b = cps(t);
    std::size_t j = 0;
    for (char32_t c : b)
        if (j < a.size() && a[j] == c) ++j;
    return j == a.size();
}

// The order of the tests is the rule itself and must not be sorted by score. The two steps that
// ignore separators need one on either side; without any they would only repeat the exact and
// prefix tests above them. A query of separators alone can still reach 900, against an alias that
// is nothing but separators too.
int ref_alias(const std::string& q, const AliasEntry& e) {
    const std::string& n = e.norm;
    const bool sep = ref_has_sep(q) || ref_has_sep(n);
    if (n == q) return 1000;
    if (n.starts_with(q)) return 800;
    if (sep && without_seps(n) == without_seps(q)) return 900;
    if (sep && ref_prefix_ign(q, n)) return 750;
    if (n.find(q) != std::string::npos) return 600;
    // The query is not empty at this point, as ref_command has dealt with that case, so a missing
    // reading cannot match by accident.
    if (e.pinyin_full.starts_with(q) || e.pinyin_initials.starts_with(q)) return 500;
    if (ref_subseq(q, n)) return 300;
    return 0;
}

// There is no step for equality: an equal title begins with the query and gets 700, and one that
// is equal only without separators gets 650.
int ref_title(const std::string& q, const IndexedCommand& x) {
    const std::string t(x.title_norm());
    if (t.starts_with(q)) return 700;
    if ((ref_has_sep(q) || ref_has_sep(t)) && ref_prefix_ign(q, t)) return 650;
    if (t.find(q) != std::string::npos) return 600;
    if (x.title_pinyin_full().starts_with(q) || x.title_pinyin_initials().starts_with(q)) return 500;
    if (ref_subseq(q, t)) return 300;
    return 0;
}

int ref_command(const std::string& q, const IndexedCommand& x) {
    // This has to come first. Every text starts with the empty string, so any alias would
    // otherwise score at least 800.
    if (q.empty()) return 100;
    int best = 0;
    for (const auto& a : x.alias_entries()) best = std::max(best, ref_alias(q, a));
    return std::max(best, ref_title(q, x));
}

// Scores every enabled entry, sorts the lot and cuts the list last, so nothing can be dropped too
// early. The pointers refer into the index, which must stay unchanged until the commands have been
// copied out.
std::vector<RankedMatch> ref_rank(const std::vector<IndexedCommand>& index, const std::string& query,
                                  std::size_t limit, std::int64_t now) {
    const std::string q = normalize_alias(query);
    struct R {
        const IndexedCommand* x;
        int score, bonus;
    };
    std::vector<R> all;
    for (const auto& x : index) {
        if (!x.enabled()) continue;
        const int s = ref_command(q, x);
        if (s > 0) all.push_back({&x, s, usage_bonus(x.launch_count, x.last_launch_ms, now)});
    }
    // The sort is stable because random ids can repeat. Entries equal in score, bonus, alias and
    // id must keep their order in the index, and the real function is held to the same.
    std::stable_sort(all.begin(), all.end(), [](const R& a, const R& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.bonus != b.bonus) return a.bonus > b.bonus;
        if (a.x->alias_forms(0).norm != b.x->alias_forms(0).norm)
            return a.x->alias_forms(0).norm < b.x->alias_forms(0).norm;
        return a.x->id() < b.x->id();
    });
    // The current size is one of the bounds, so this can only shrink the list.
    all.resize(std::min(all.size(), std::min<std::size_t>(limit, 50)));
    std::vector<RankedMatch> out;
    for (const auto& r : all) out.push_back({r.x->command(), r.score});
    return out;
}

// Keeps disabled entries and adds one way in that ranking lacks, the query as part of the target.
// Scores decide only whether an entry stays; the order is by primary alias and then id.
std::vector<Command> ref_filter(const std::vector<IndexedCommand>& index, const std::string& query) {
    const std::string q = normalize_alias(query);
    std::vector<const IndexedCommand*> kept;
    for (const auto& x : index)
        if (q.empty() || ref_command(q, x) > 0 || x.target_norm().find(q) != std::string::npos) kept.push_back(&x);
    std::stable_sort(kept.begin(), kept.end(), [](auto* a, auto* b) {
        if (a->alias_forms(0).norm != b->alias_forms(0).norm)
            return a->alias_forms(0).norm < b->alias_forms(0).norm;
        return a->id() < b->id();
    });
    std::vector<Command> out;
    for (auto* x : kept) out.push_back(x->command());
    return out;
}

TEST(RankMatches, SameResultsAsAPlainReadingOfTheRules) {
    // A small alphabet makes every score and every tie likely; the long piece gives aliases
    // that agree in their first 8 bytes.
    const char* pieces[] = {"a", "b", "c", "A", "-", ".", " ", "_", "微", "信", "乐", "ü", "w", "x", "l", "e", "abcdefgh"};
    // The fixed seed makes a failure repeatable with the same toolchain. The standard leaves the
    // algorithms of the distributions open, so another library may draw different data.
    std::mt19937 rng(20240601);
    // Joins up to max_len pieces, not characters, and can return an empty string, which gives
    // empty aliases, titles, targets and queries a chance to occur.
    auto text_of = [&](std::size_t max_len) {
        std::uniform_int_distribution<std::size_t> len(0, max_len), pick(0, std::size(pieces) - 1);
        std::string s;
        for (std::size_t n = len(rng); n > 0; --n) s += pieces[pick(rng)];
        return s;
    };
    std::uniform_int_distribution<int> small(0, 3);
    for (int round = 0; round < 30; ++round) {
        std::vector<IndexedCommand> index;
        const int n = 1 + static_cast<int>(rng() % 120);
        for (int i = 0; i < n; ++i) {
            std::vector<std::string> extras;
            for (int k = small(rng); k > 0; --k) extras.push_back(text_of(5));
            // The count is a product of two draws from 0 to 3, times 7, so it can be 0, 7, 14, 21,
            // 28, 42 or 63. The last launch lies 0, 5, 10, 15 or 20 days back. With so few values,
            // equal bonuses are common.
            const CommandUsage usage{static_cast<std::uint64_t>(small(rng) * small(rng) * 7),
                                     kNow - static_cast<std::int64_t>(rng() % 5) * 5 * kDay};
            // Ids repeat now and then so that the insertion order of equal results shows.
            index.push_back(entry(static_cast<std::int64_t>(rng() % (2 * n)), text_of(5), text_of(8), extras, usage,
                                  text_of(6)));
            // One draw in four disables the entry on average, so ranking and filtering see
            // different sets.
            index.back().set_enabled(small(rng) != 0);
            if (small(rng) == 0) index.back().hints = {};  // some entries were built without hints
        }
        for (int k = 0; k < 20; ++k) {
            const std::string query = text_of(4);
            // Limits run from 0 to 11 and so include the empty list; the cap at fifty is left to
            // the test above.
            const std::size_t limit = static_cast<std::size_t>(rng() % 12);
            ASSERT_EQ(rank_matches(index, query, limit, kNow), ref_rank(index, query, limit, kNow))
                << "round " << round << " query [" << query << "] limit " << limit;
            ASSERT_EQ(filter_matches(index, query), ref_filter(index, query)) << "query [" << query << "]";
            // The same list as positions read off the name order kept beside the entries.
            std::vector<Command> by_positions;
            // The positions are used to read index, so the name order passed in must come from
            // this same index, after its last entry was added.
            for (std::uint32_t at : filter_match_positions(index, query, name_order(index)))
                by_positions.push_back(index[at].command());
            ASSERT_EQ(by_positions, ref_filter(index, query)) << "positions, query [" << query << "]";
            const std::string q = normalize_alias(query);
            // Scoring each entry singly also covers the disabled ones and those beyond the limit,
            // which never appear in the ranked list.
            for (const auto& x : index) {
                const int s = ref_command(q, x);
                ASSERT_EQ(score_command_match(x, q), (MatchResult{s > 0, s})) << "query [" << query << "]";
            }
        }
    }
}

}  // namespace
}  // namespace murvale
