#include "murvale/core/match.h"

#include "murvale/core/normalize.h"
#include "murvale/core/text.h"
#include "utf8_step.h"

#include <algorithm>
#include <bit>
#include <chrono>

namespace murvale {

namespace {

// One code point as its byte slice; invalid bytes are slices of one byte.
struct Slice {
    std::size_t begin = 0, end = 0;
};

inline char32_t next_slice(std::string_view s, std::size_t& pos, Slice& out) {
    out.begin = pos;
    const char32_t cp = utf8::step(s, pos);
    out.end = pos;
    return cp;
}

// Next non-separator character at or after pos; false at the end of the text.
inline bool next_non_separator(std::string_view s, std::size_t& pos, Slice& out) {
    while (pos < s.size())
        if (!utf8::is_separator(next_slice(s, pos, out))) return true;
    return false;
}

inline bool same_slice(std::string_view a, const Slice& x, std::string_view b, const Slice& y) {
    return a.substr(x.begin, x.end - x.begin) == b.substr(y.begin, y.end - y.begin);
}

inline bool starts_with(std::string_view text, std::string_view prefix) {
    // The first byte settles most misses without a call to memcmp.
    return text.size() >= prefix.size() && (prefix.empty() || text[0] == prefix[0]) &&
           text.compare(0, prefix.size(), prefix) == 0;
}

inline bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

struct Query {
    std::string_view text;
    bool has_separator = false;
    std::uint64_t mask = 0;  // char_presence_mask
    std::uint64_t lead = 0;  // lead_char_bit; 0 when the query is only separators
    PairMask pairs{};        // pair_presence_mask
    std::uint32_t exact = 0; // separator_free_bits
};

Query make_query(std::string_view q) {
    return Query{q, has_separator(q), char_presence_mask(q), lead_char_bit(q), pair_presence_mask(q),
                 separator_free_bits(q)};
}

inline bool pairs_in(const PairMask& query, const PairMask& entry) {
    return ((query[0] & ~entry[0]) | (query[1] & ~entry[1])) == 0;
}

// Pairs of the query that the literal forms lack must be among the (folded) pinyin pairs.
inline bool pairs_in_either(const PairMask& query, const PairMask& literal, std::uint64_t pinyin_folded) {
    return (((query[0] & ~literal[0]) | (query[1] & ~literal[1])) & ~pinyin_folded) == 0;
}

// The alias score when it is at least `floor`, else 0. Skips the tests that cannot reach the
// floor, but still runs the prefix test (800) before the separator test (900) because the
// first success decides.
int alias_score(const Query& q, const AliasForms& e, bool norm_has_separator, int floor) {
    const std::string_view n = e.norm;
    if (n == q.text) return match_score::kAliasExact;
    if (floor > match_score::kAliasSeparatorsEqual) return 0;
    if (starts_with(n, q.text)) return match_score::kAliasPrefix >= floor ? match_score::kAliasPrefix : 0;
    const bool separators = q.has_separator || norm_has_separator;
    if (separators && equal_ignoring_separators(n, q.text)) return match_score::kAliasSeparatorsEqual;
    if (floor > match_score::kAliasSeparatorsPrefix) return 0;
    if (separators && is_prefix_ignoring_separators(q.text, n)) return match_score::kAliasSeparatorsPrefix;
    if (floor > match_score::kContains) return 0;
    if (contains(n, q.text)) return match_score::kContains;
    if (floor > match_score::kPinyinPrefix) return 0;
    if (starts_with(e.pinyin_full, q.text) || starts_with(e.pinyin_initials, q.text))
        return match_score::kPinyinPrefix;
    if (floor > match_score::kSubsequence) return 0;
    if (is_subsequence(q.text, n)) return match_score::kSubsequence;
    return 0;
}

int title_score(const Query& q, const IndexedCommand& x, bool title_has_separator, int floor) {
    if (floor > match_score::kTitlePrefix) return 0;
    const std::string_view title_norm = x.title_norm();
    if (starts_with(title_norm, q.text)) return match_score::kTitlePrefix;
    if (floor > match_score::kTitleSeparatorsPrefix) return 0;
    if ((q.has_separator || title_has_separator) && is_prefix_ignoring_separators(q.text, title_norm))
        return match_score::kTitleSeparatorsPrefix;
    if (floor > match_score::kContains) return 0;
    if (contains(title_norm, q.text)) return match_score::kContains;
    if (floor > match_score::kPinyinPrefix) return 0;
    if (starts_with(x.title_pinyin_full(), q.text) || starts_with(x.title_pinyin_initials(), q.text))
        return match_score::kPinyinPrefix;
    if (floor > match_score::kSubsequence) return 0;
    if (is_subsequence(q.text, title_norm)) return match_score::kSubsequence;
    return 0;
}

// The command's score when it matches with at least `floor` (floor >= 1), else 0.
int command_score(const IndexedCommand& x, const Query& q, int floor) {
    if (q.text.empty()) return match_score::kEmptyQuery >= floor ? match_score::kEmptyQuery : 0;
    const bool hinted = x.hints.ready;
    int best = 0;
    const std::size_t aliases = x.alias_count();
    for (std::size_t i = 0; i < aliases; ++i) {
        const AliasForms a = x.alias_forms(i);
        const bool sep = hinted && i < 32 ? ((x.scoring_hints.alias_separators >> i) & 1) != 0 : has_separator(a.norm);
        const int s = alias_score(q, a, sep, std::max(floor, best + 1));
        if (s > best) {
            best = s;
            if (best == match_score::kAliasExact) return best;
        }
    }
    const int title_floor = std::max(floor, best + 1);
    if (title_floor <= match_score::kTitlePrefix) {
        const bool sep = hinted ? x.hints.title_separator : has_separator(x.title_norm());
        best = std::max(best, title_score(q, x, sep, title_floor));
    }
    return best >= floor ? best : 0;
}

// False only when the entry cannot match the query at all.
inline bool may_match_text(const IndexedCommand& x, const Query& q) {
    return !x.hints.ready || (q.mask & ~x.hints.text_mask) == 0;
}

// False only when the entry cannot score `floor` or more; reads nothing but the hints.
// - Every score above 300 finds the query, separators aside, as one piece of an alias or title
//   form, so all the query's character pairs are in that form.
// - Above 500 the form is an alias norm or title_norm, not a pinyin form, so it also holds all
//   the query's characters.
// - Above 600 (alias 1000 to 750, title 700 and 650) the form also begins, separators aside,
//   with the query's first non-separator character; above 700 the form is an alias.
// - Above 800 (1000 and 900) an alias equals the query once separators are skipped.
inline bool may_reach(const IndexedCommand& x, const Query& q, int floor) {
    const SearchHints& h = x.hints;
    if (!h.ready) return true;
    if ((q.mask & ~h.text_mask) != 0) return false;
    if (floor > match_score::kAliasPrefix) {
        const std::uint32_t common = q.exact & h.alias_exact_mask;
        if ((common & 0xFFFFu) == 0 || (common >> 16) == 0) return false;
    }
    if (floor <= match_score::kSubsequence) return true;
    if (floor <= match_score::kPinyinPrefix) return pairs_in_either(q.pairs, h.literal_pairs, h.pinyin_pairs);
    if ((q.mask & ~h.literal_mask) != 0 || !pairs_in(q.pairs, h.literal_pairs)) return false;
    if (floor <= match_score::kContains || q.lead == 0) return true;
    std::uint64_t leads = h.alias_lead_mask;
    if (floor <= match_score::kTitlePrefix && h.title_lead != 0xFF) leads |= std::uint64_t{1} << h.title_lead;
    return (q.lead & leads) != 0;
}

inline bool may_match_target(const IndexedCommand& x, const Query& q) {
    return !x.hints.ready || (q.mask & ~x.scoring_hints.target_mask) == 0;
}

inline std::string_view primary_norm(const IndexedCommand& x) {
    return x.alias_count() == 0 ? std::string_view{} : x.alias_forms(0).norm;
}

// Byte order of the primary aliases; the hinted keys settle most pairs without the strings.
inline int compare_primary(const IndexedCommand& a, const IndexedCommand& b) {
    if (a.hints.ready && b.hints.ready && a.hints.primary_key != b.hints.primary_key)
        return a.hints.primary_key < b.hints.primary_key ? -1 : 1;
    return primary_norm(a).compare(primary_norm(b));
}

struct Candidate {
    const IndexedCommand* entry;
    int score;
    int bonus;
};

// Whether a command with this bonus would rank before `other` if it had the same score:
// bonus, then primary alias (bytes), then lower id.
inline bool wins_tie(const IndexedCommand& x, int bonus, const Candidate& other) {
    if (bonus != other.bonus) return bonus > other.bonus;
    const int by_alias = compare_primary(x, *other.entry);
    if (by_alias != 0) return by_alias < 0;
    return x.id() < other.entry->id();
}

// Strictly better: score first, then the tie-break.
inline bool ranks_before(const Candidate& a, const Candidate& b) {
    if (a.score != b.score) return a.score > b.score;
    return wins_tie(*a.entry, a.bonus, b);
}

constexpr std::size_t kPrefetchAhead = 8;

std::int64_t clock_now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

bool is_separator_char(char32_t cp) { return utf8::is_separator(cp); }

bool has_separator(std::string_view s) {
    for (std::size_t pos = 0; pos < s.size();) {
        const auto b = static_cast<unsigned char>(s[pos]);
        if (b < 0x80) {
            if (utf8::is_ascii_separator(b)) return true;
            ++pos;
        } else if (text::is_white_space(text::next_code_point(s, pos))) {
            return true;
        }
    }
    return false;
}

bool equal_ignoring_separators(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    Slice x, y;
    for (;;) {
        const bool has_a = next_non_separator(a, i, x);
        const bool has_b = next_non_separator(b, j, y);
        if (!has_a || !has_b) return has_a == has_b;
        if (!same_slice(a, x, b, y)) return false;
    }
}

bool is_prefix_ignoring_separators(std::string_view query, std::string_view text) {
    std::size_t i = 0, j = 0;
    Slice x, y;
    bool any = false;
    while (next_non_separator(query, i, x)) {
        any = true;
        if (!next_non_separator(text, j, y) || !same_slice(query, x, text, y)) return false;
    }
    return any;
}

bool is_subsequence(std::string_view query, std::string_view text) {
    // Greedy: each query character at its earliest place after the previous one. Searching
    // for a character's whole byte sequence finds it only at a character boundary (UTF-8).
    std::size_t from = 0;
    Slice x;
    for (std::size_t i = 0; i < query.size();) {
        next_slice(query, i, x);
        const std::size_t len = x.end - x.begin;
        const std::size_t at = len == 1 ? text.find(query[x.begin], from) : text.find(query.substr(x.begin, len), from);
        if (at == std::string_view::npos) return false;
        from = at + len;
    }
    return true;
}

MatchResult score_alias_match(std::string_view query, const AliasEntry& entry) {
    const AliasForms forms{entry.norm, entry.pinyin_full, entry.pinyin_initials};
    const int s = alias_score(make_query(query), forms, has_separator(entry.norm), 1);
    return s > 0 ? MatchResult{true, s} : MatchResult{};
}

MatchResult score_command_match(const IndexedCommand& entry, std::string_view query) {
    const int s = command_score(entry, make_query(query), 1);
    return s > 0 ? MatchResult{true, s} : MatchResult{};
}

int usage_bonus(std::uint64_t launch_count, std::int64_t last_launch_ms, std::int64_t now_ms) {
    if (launch_count == 0) return 0;
    // 6 x floor(log2(count + 1)), at most 30 (reached from 31 launches on).
    const int frequency = launch_count >= 31 ? 30 : 6 * (std::bit_width(launch_count + 1) - 1);
    std::uint64_t age = 0;
    if (now_ms >= 0 && last_launch_ms <= now_ms)
        age = static_cast<std::uint64_t>(now_ms) - static_cast<std::uint64_t>(last_launch_ms);
    int recency;
    if (age <= 3'600'000ULL) recency = 48;
    else if (age <= 86'400'000ULL) recency = 40;
    else if (age <= 604'800'000ULL) recency = 28;
    else if (age <= 2'592'000'000ULL) recency = 16;
    else recency = 4;
    return frequency + recency;
}

std::vector<RankedMatch> rank_matches(std::span<const IndexedCommand> entries, std::string_view query,
                                      std::size_t limit) {
    return rank_matches(entries, query, limit, clock_now_ms());
}

std::vector<RankedMatch> rank_matches(std::span<const IndexedCommand> entries, std::string_view query,
                                      std::size_t limit, std::int64_t now_ms) {
    if (limit == 0) return {};
    const std::string norm = normalize_alias(query);
    const std::size_t cap = std::min(limit, kMaxRankedResults);
    const Query q = make_query(norm);

    std::vector<Candidate> kept;
    kept.reserve(cap + 1);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const IndexedCommand& x = entries[i];
        // The walk is bound by memory: ask early for the line that a later step reads first.
        if (i + kPrefetchAhead < entries.size()) {
            __builtin_prefetch(&entries[i + kPrefetchAhead].launch_count);
            if (!q.text.empty()) __builtin_prefetch(&entries[i + kPrefetchAhead].hints);
        }
        const bool full = kept.size() == cap;
        // Once the list is full, a command scoring below the last kept one cannot enter...
        int floor = full ? kept.back().score : 1;
        if (!q.text.empty() && !may_reach(x, q, floor)) continue;
        const int bonus = usage_bonus(x.launch_count, x.last_launch_ms, now_ms);
        // ...and one that loses the tie-break against it needs a higher score.
        if (full && !wins_tie(x, bonus, kept.back())) {
            ++floor;
            if (!q.text.empty() && !may_reach(x, q, floor)) continue;
        }
        const int score = command_score(x, q, floor);
        if (score == 0) continue;
        const Candidate c{&x, score, bonus};
        if (full && !ranks_before(c, kept.back())) continue;
        // Read last: most commands never get this far, and the flag lies in another cache line.
        if (!x.enabled()) continue;
        // After every kept result that ranks before or equal to the new one.
        const auto at = std::upper_bound(kept.begin(), kept.end(), c,
                                         [](const Candidate& a, const Candidate& b) { return ranks_before(a, b); });
        kept.insert(at, c);
        if (kept.size() > cap) kept.pop_back();
    }

    std::vector<RankedMatch> out;
    out.reserve(kept.size());
    for (const Candidate& c : kept) out.push_back(RankedMatch{c.entry->command(), c.score});
    return out;
}

namespace {

// The manager's keep test: the text matches, or the normalized target contains the query.
inline bool filter_keeps(const IndexedCommand& x, const Query& q) {
    return q.text.empty() || (may_match_text(x, q) && command_score(x, q, 1) > 0) ||
           (may_match_target(x, q) && contains(x.target_norm(), q.text));
}

inline bool name_order_less(const IndexedCommand& a, const IndexedCommand& b) {
    const int by_alias = compare_primary(a, b);
    if (by_alias != 0) return by_alias < 0;
    return a.id() < b.id();
}

}  // namespace

std::vector<Command> filter_matches(std::span<const IndexedCommand> entries, std::string_view query) {
    const std::string norm = normalize_alias(query);
    const Query q = make_query(norm);
    std::vector<const IndexedCommand*> kept;
    for (const IndexedCommand& x : entries)
        if (filter_keeps(x, q)) kept.push_back(&x);
    std::stable_sort(kept.begin(), kept.end(),
                     [](const IndexedCommand* a, const IndexedCommand* b) { return name_order_less(*a, *b); });
    std::vector<Command> out;
    out.reserve(kept.size());
    for (const IndexedCommand* x : kept) out.push_back(x->command());
    return out;
}

std::vector<std::uint32_t> name_order(std::span<const IndexedCommand> entries) {
    std::vector<std::uint32_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return name_order_less(entries[a], entries[b]); });
    return order;
}

std::vector<std::uint32_t> filter_match_positions(std::span<const IndexedCommand> entries, std::string_view query,
                                                  std::span<const std::uint32_t> order) {
    const std::string norm = normalize_alias(query);
    const Query q = make_query(norm);
    std::vector<std::uint32_t> out;
    if (q.text.empty()) {
        out.assign(order.begin(), order.end());
        return out;
    }
    // The entries are tested in index order, which reads them in sequence; the kept flags are
    // small enough to be read in name order from the cache.
    std::vector<unsigned char> keep(entries.size());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (filter_keeps(entries[i], q)) keep[i] = 1, ++kept;
    out.reserve(kept);
    for (std::uint32_t at : order)
        if (keep[at]) out.push_back(at);
    return out;
}

}  // namespace murvale
