#pragma once
// Search forms of a command, computed once when it enters the in-memory index.

#include "murvale/core/command.h"

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string_view>
#include <string>
#include <vector>

namespace murvale {

// One alias as the matcher sees it: normalized, plus the pinyin forms of the alias as stored.
struct AliasEntry {
    std::string norm, pinyin_full, pinyin_initials;
    bool operator==(const AliasEntry&) const = default;
};

// 128 bits, one per hashed pair of neighbouring characters.
using PairMask = std::array<std::uint64_t, 2>;

// Facts about an entry's text forms that let the matcher skip work, in one cache line: all that
// the ranking walk reads for most entries. Filled by build_indexed_command; an entry built by
// hand (ready == false) is matched without them. Rebuild the entry whenever its text forms
// change.
struct alignas(64) SearchHints {
    std::uint64_t text_mask = 0;         // char_presence_mask over every alias and title form
    std::uint64_t literal_mask = 0;      // char_presence_mask over the alias norms and title_norm
    std::uint64_t alias_lead_mask = 0;   // lead_char_bit of every alias norm
    PairMask literal_pairs{};            // pair_presence_mask of every alias norm and of title_norm
    std::uint64_t pinyin_pairs = 0;      // pair_presence_mask of the pinyin forms, folded to 64 bits
    std::uint64_t primary_key = 0;       // primary_key of the primary alias norm
    std::uint32_t alias_exact_mask = 0;  // separator_free_bits of every alias norm
    std::uint8_t title_lead = 0xFF;      // bit number of lead_char_bit(title_norm); 0xFF for none
    bool title_separator = false;        // title_norm holds a separator
    bool ready = false;
    bool operator==(const SearchHints&) const = default;
};
static_assert(sizeof(SearchHints) == 64);

// Read while scoring and filtering; valid when hints.ready.
struct ScoringHints {
    std::uint64_t target_mask = 0;       // char_presence_mask of target_norm
    std::uint32_t alias_separators = 0;  // bit i: alias_entries[i].norm holds a separator (i < 32)
    bool operator==(const ScoringHints&) const = default;
};

struct IndexedCommand {
    Command command;
    std::vector<AliasEntry> alias_entries;  // primary first, never empty
    std::string title_norm, target_norm, title_pinyin_full, title_pinyin_initials;
    std::uint64_t launch_count = 0;
    std::int64_t last_launch_ms = 0;
    ScoringHints scoring_hints;
    SearchHints hints;
};

std::vector<AliasEntry> build_alias_entries(const Command& command);
IndexedCommand build_indexed_command(Command command, CommandUsage usage);

// Normalized category -> category as the last command in index order writes it.
std::map<std::string, std::string> collect_categories(std::span<const IndexedCommand> entries);

// A necessary condition for matching: one bit per class of non-separator characters (a-z and
// 0-9 exactly, other characters hashed). A text can contain another only when the other's
// mask is a subset of its own.
std::uint64_t char_presence_mask(std::string_view text);
// The bit of char_presence_mask for the first non-separator character; 0 when there is none.
std::uint64_t lead_char_bit(std::string_view text);
// Pairs of neighbouring characters once separators are removed. A text that contains another,
// or contains it once separators are skipped in both, has every pair of the other.
PairMask pair_presence_mask(std::string_view text);
void add_pair_presence(PairMask& mask, std::string_view text);
// Two bits of the text with its separators removed: one of the low 16 from a hash of it, one of
// the high 16 from its length in characters. Texts equal once separators are skipped have the
// same bits.
std::uint32_t separator_free_bits(std::string_view text);
// The first 8 bytes as a big-endian number, zero-padded: when two keys differ they order the
// texts as a byte comparison would.
std::uint64_t primary_key(std::string_view norm);

}  // namespace murvale
