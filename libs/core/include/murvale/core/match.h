#pragma once
// Scoring a normalized query against a command's search forms, and ranking the library.

#include "murvale/core/command.h"
#include "murvale/core/index_entry.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace murvale {

// White_Space and "-", "." and "_".
bool is_separator_char(char32_t cp);
bool has_separator(std::string_view text);
// Equal once every separator is skipped in both (two texts of separators only are equal).
bool equal_ignoring_separators(std::string_view a, std::string_view b);
// The query has a non-separator character, and its non-separator characters are, in order,
// the first non-separator characters of the text.
bool is_prefix_ignoring_separators(std::string_view query, std::string_view text);
// The query's characters occur in the text in order, not necessarily adjacent.
bool is_subsequence(std::string_view query, std::string_view text);

struct MatchResult {
    bool matched = false;
    int score = 0;
    bool operator==(const MatchResult&) const = default;
};

namespace match_score {
inline constexpr int kEmptyQuery = 100;
inline constexpr int kAliasExact = 1000;
inline constexpr int kAliasSeparatorsEqual = 900;
inline constexpr int kAliasPrefix = 800;
inline constexpr int kAliasSeparatorsPrefix = 750;
inline constexpr int kTitlePrefix = 700;
inline constexpr int kTitleSeparatorsPrefix = 650;
inline constexpr int kContains = 600;
inline constexpr int kPinyinPrefix = 500;
inline constexpr int kSubsequence = 300;
}  // namespace match_score

// `query` is normalized (normalize_alias) by the caller.
MatchResult score_alias_match(std::string_view query, const AliasEntry& entry);
MatchResult score_command_match(const IndexedCommand& entry, std::string_view query);

// Orders commands that match equally well: frequency part plus recency part.
int usage_bonus(std::uint64_t launch_count, std::int64_t last_launch_ms, std::int64_t now_ms);

struct RankedMatch {
    Command command;
    int score = 0;
    bool operator==(const RankedMatch&) const = default;
};

inline constexpr std::size_t kMaxRankedResults = 50;

// Enabled matching commands, best first; at most min(limit, 50). `query` is the text as typed.
std::vector<RankedMatch> rank_matches(std::span<const IndexedCommand> entries, std::string_view query,
                                      std::size_t limit);
// Same, with the clock reading fixed by the caller (milliseconds since 1970).
std::vector<RankedMatch> rank_matches(std::span<const IndexedCommand> entries, std::string_view query,
                                      std::size_t limit, std::int64_t now_ms);

// The manager's filter: matching commands, enabled or not, or whose target contains the query;
// in name order (primary alias, then id).
std::vector<Command> filter_matches(std::span<const IndexedCommand> entries, std::string_view query);
// Every position of `entries` in that name order.
std::vector<std::uint32_t> name_order(std::span<const IndexedCommand> entries);
// filter_matches as positions into `entries`, read off `order` (name_order of the same entries)
// instead of sorting, and without copying a command.
std::vector<std::uint32_t> filter_match_positions(std::span<const IndexedCommand> entries, std::string_view query,
                                                  std::span<const std::uint32_t> order);

}  // namespace murvale
