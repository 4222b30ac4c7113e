#pragma once
// Search forms of a command, computed once when it enters the in-memory index.

#include "murvale/core/command.h"

#include <array>
#include <cstdint>
#include <cstddef>
#include <map>
#include <memory>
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

// The same forms as views into an index entry.
struct AliasForms {
    std::string_view norm, pinyin_full, pinyin_initials;
};

// 128 bits, one per hashed pair of neighbouring characters.
using PairMask = std::array<std::uint64_t, 2>;

// Facts about an entry's text forms that let the matcher skip work, in one cache line: all that
// the ranking walk reads for most entries. Filled by build_indexed_command; an entry whose hints
// were cleared (ready == false) is matched without them.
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
    std::uint32_t alias_separators = 0;  // bit i: alias_forms(i).norm holds a separator (i < 32)
    bool operator==(const ScoringHints&) const = default;
};

// All texts of one entry in one block: a small header, the end offset of every text, then the
// bytes. A search form equal to the text it is computed from (an ASCII alias is its own norm and
// pinyin) is stored once: its own slot stays empty and a bit says to read the source instead.
class EntryTexts {
public:
    EntryTexts() = default;
    EntryTexts(const EntryTexts& other);
    EntryTexts& operator=(const EntryTexts& other);
    EntryTexts(EntryTexts&&) noexcept = default;
    EntryTexts& operator=(EntryTexts&&) noexcept = default;

    // Builds the block from the texts in slot order; `shared` marks the slots read elsewhere.
    static EntryTexts pack(std::span<const std::string_view> slots, std::uint64_t shared, std::uint32_t extras,
                           std::uint32_t args, std::uint32_t env);

    bool empty() const { return data_ == nullptr; }
    std::uint32_t extras() const { return header().extras; }
    std::uint32_t args() const { return header().args; }
    std::uint32_t env() const { return header().env; }
    std::uint64_t shared() const { return header().shared; }
    std::string_view slot(std::size_t i) const;
    std::size_t bytes() const { return data_ ? header().size : 0; }

private:
    struct Header {
        std::uint64_t shared = 0;
        std::uint32_t size = 0;  // of the whole block
        std::uint32_t extras = 0, args = 0, env = 0;
    };
    std::uint32_t slot_count() const;
    static const Header kEmpty;
    const Header& header() const { return data_ ? *reinterpret_cast<const Header*>(data_.get()) : kEmpty; }
    std::unique_ptr<std::byte[]> data_;
};

// One command of the in-memory index: the command itself (id, flags and texts, held once), its
// search forms, launch statistics and the hints of the matcher, in two cache lines plus one
// block of text. `command()` gives the command back as a record.
class IndexedCommand {
public:
    SearchHints hints;
    std::uint64_t launch_count = 0;
    std::int64_t last_launch_ms = 0;
    ScoringHints scoring_hints;

    std::int64_t id() const { return id_; }
    std::int64_t revision() const { return revision_; }
    bool enabled() const { return enabled_; }
    CommandKind kind() const { return kind_; }
    void set_enabled(bool enabled) { enabled_ = enabled; }

    std::string_view alias() const { return texts_.slot(0); }
    std::size_t extra_alias_count() const { return texts_.extras(); }
    std::string_view extra_alias(std::size_t i) const { return texts_.slot(1 + i); }
    std::string_view category() const { return texts_.slot(fixed_slot(0)); }
    std::string_view title() const { return texts_.slot(fixed_slot(1)); }
    std::string_view target() const { return texts_.slot(fixed_slot(2)); }
    std::string_view working_dir() const { return texts_.slot(fixed_slot(3)); }
    std::size_t arg_count() const { return texts_.args(); }
    std::string_view arg(std::size_t i) const { return texts_.slot(fixed_slot(4) + i); }
    std::size_t env_count() const { return texts_.env(); }
    std::string_view env_name(std::size_t i) const { return texts_.slot(fixed_slot(4) + texts_.args() + 2 * i); }
    std::string_view env_value(std::size_t i) const {
        return texts_.slot(fixed_slot(4) + texts_.args() + 2 * i + 1);
    }

    // Primary first, never empty for a built entry.
    std::size_t alias_count() const { return texts_.empty() ? 0 : 1 + texts_.extras(); }
    AliasForms alias_forms(std::size_t i) const {
        return {form(alias_form_slot(i, 0)), form(alias_form_slot(i, 1)), form(alias_form_slot(i, 2))};
    }
    std::string_view title_norm() const { return form(title_form_slot(0)); }
    std::string_view target_norm() const { return form(title_form_slot(1)); }
    std::string_view title_pinyin_full() const { return form(title_form_slot(2)); }
    std::string_view title_pinyin_initials() const { return form(title_form_slot(3)); }

    // Copies, for callers that want the forms or the command as records.
    std::vector<AliasEntry> alias_entries() const;
    Command command() const;
    bool same_command(const Command& c) const;
    std::size_t text_bytes() const { return texts_.bytes(); }

private:
    friend IndexedCommand build_indexed_command(Command command, CommandUsage usage);

    // Slots: alias, extras, category, title, target, working_dir, args, env name/value pairs,
    // then the three forms of each alias, then title_norm, target_norm and the title's pinyin.
    std::size_t fixed_slot(std::size_t k) const { return 1 + texts_.extras() + k; }
    std::size_t alias_form_slot(std::size_t alias, std::size_t form) const {
        return fixed_slot(4) + texts_.args() + 2 * texts_.env() + 3 * alias + form;
    }
    std::size_t title_form_slot(std::size_t form) const { return alias_form_slot(alias_count(), 0) + form; }
    std::string_view form(std::size_t slot) const;

    EntryTexts texts_;
    std::int64_t id_ = 0;
    std::int64_t revision_ = 0;
    CommandKind kind_ = CommandKind::open;
    bool enabled_ = true;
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
