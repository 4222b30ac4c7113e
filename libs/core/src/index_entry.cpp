#include "murvale/core/index_entry.h"

#include "murvale/core/match.h"
#include "murvale/core/normalize.h"
#include "murvale/core/pinyin.h"
#include "murvale/core/text.h"
#include "utf8_step.h"

#include <algorithm>
#include <array>
#include <bit>

namespace murvale {

namespace {

AliasEntry alias_entry(const std::string& alias) {
    AliasEntry e;
    e.norm = normalize_alias(alias);
    // An ASCII alias has no readings, and without interior White_Space its pinyin forms are
    // its normalized form.
    const auto is_space = [](char c) { return utf8::is_ascii_white_space(static_cast<unsigned char>(c)); };
    if (text::is_ascii(alias) && std::none_of(e.norm.begin(), e.norm.end(), is_space)) {
        e.pinyin_full = e.norm;
        e.pinyin_initials = e.norm;
        return e;
    }
    PinyinForms forms = pinyin_of(alias);
    e.pinyin_full = std::move(forms.full);
    e.pinyin_initials = std::move(forms.initials);
    return e;
}

// a-z and 0-9 have bits of their own; other characters share 27 hashed bits.
constexpr std::uint64_t class_bit(char32_t cp) {
    if (cp >= 'a' && cp <= 'z') return std::uint64_t{1} << (cp - 'a');
    if (cp >= '0' && cp <= '9') return std::uint64_t{1} << (26 + (cp - '0'));
    return std::uint64_t{1} << (36 + cp % 27);
}

inline void add_pair(PairMask& mask, char32_t previous, char32_t cp) {
    const std::uint32_t h =
        (static_cast<std::uint32_t>(previous) * 0x9E3779B1u) ^ (static_cast<std::uint32_t>(cp) * 0x85EBCA77u);
    const std::uint32_t bit = (h >> 16) & 0x7F;
    mask[bit >> 6] |= std::uint64_t{1} << (bit & 63);
}

struct Presence {
    std::uint64_t lead = 0;  // lead_char_bit
    bool separator = false;  // has_separator
};

// class_bit of each ASCII character, 0 for the separators.
constexpr auto kAsciiClassBits = [] {
    std::array<std::uint64_t, 128> bits{};
    for (char32_t c = 0; c < 128; ++c)
        bits[c] = utf8::is_ascii_separator(static_cast<unsigned char>(c)) ? 0 : class_bit(c);
    return bits;
}();

// Both masks, the lead bit and the separator test in one pass.
Presence add_presence(std::uint64_t* chars, PairMask* pairs, std::string_view s) {
    Presence p;
    char32_t previous = 0;
    bool has_previous = false;
    std::uint64_t found = 0;
    for (std::size_t pos = 0; pos < s.size();) {
        const auto b = static_cast<unsigned char>(s[pos]);
        char32_t cp;
        std::uint64_t bit;
        if (b < 0x80) {
            ++pos;
            cp = b;
            bit = kAsciiClassBits[b];
        } else {
            cp = utf8::step(s, pos);
            bit = text::is_white_space(cp) ? 0 : class_bit(cp);
        }
        if (bit == 0) {
            p.separator = true;
            continue;
        }
        found |= bit;
        if (has_previous) {
            if (pairs != nullptr) add_pair(*pairs, previous, cp);
        } else {
            p.lead = bit;
        }
        previous = cp;
        has_previous = true;
    }
    if (chars != nullptr) *chars |= found;
    return p;
}

}  // namespace

std::uint64_t char_presence_mask(std::string_view s) {
    std::uint64_t mask = 0;
    add_presence(&mask, nullptr, s);
    return mask;
}

void add_pair_presence(PairMask& mask, std::string_view s) { add_presence(nullptr, &mask, s); }

PairMask pair_presence_mask(std::string_view s) {
    PairMask mask{};
    add_pair_presence(mask, s);
    return mask;
}

std::uint64_t lead_char_bit(std::string_view s) { return add_presence(nullptr, nullptr, s).lead; }

std::uint32_t separator_free_bits(std::string_view s) {
    std::uint32_t h = 2166136261u;  // FNV-1a over the bytes of the non-separator characters
    std::uint32_t length = 0;
    for (std::size_t pos = 0; pos < s.size();) {
        const std::size_t start = pos;
        if (utf8::is_separator(utf8::step(s, pos))) continue;
        ++length;
        for (std::size_t i = start; i < pos; ++i) h = (h ^ static_cast<unsigned char>(s[i])) * 16777619u;
    }
    return (std::uint32_t{1} << (h % 16)) | (std::uint32_t{1} << (16 + length % 16));
}

std::uint64_t primary_key(std::string_view norm) {
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < 8; ++i)
        key = (key << 8) | (i < norm.size() ? static_cast<unsigned char>(norm[i]) : 0u);
    return key;
}

std::vector<AliasEntry> build_alias_entries(const Command& command) {
    std::vector<AliasEntry> entries;
    entries.reserve(1 + command.extra_aliases.size());
    entries.push_back(alias_entry(command.alias));
    for (const auto& extra : command.extra_aliases) entries.push_back(alias_entry(extra));
    return entries;
}

IndexedCommand build_indexed_command(Command command, CommandUsage usage) {
    IndexedCommand e;
    e.alias_entries = build_alias_entries(command);
    e.title_norm = normalize_alias(command.title);
    e.target_norm = normalize_alias(command.target);
    PinyinForms title_forms = pinyin_of(e.title_norm);
    e.title_pinyin_full = std::move(title_forms.full);
    e.title_pinyin_initials = std::move(title_forms.initials);
    e.launch_count = usage.launch_count;
    e.last_launch_ms = usage.last_launch_ms;
    e.command = std::move(command);

    SearchHints& h = e.hints;
    PairMask pinyin_pairs{};
    for (std::size_t i = 0; i < e.alias_entries.size(); ++i) {
        const AliasEntry& a = e.alias_entries[i];
        const Presence norm = add_presence(&h.literal_mask, &h.literal_pairs, a.norm);
        // Pinyin forms of Latin text repeat the normalized text: one pass is enough.
        if (a.pinyin_full != a.norm) add_presence(&h.text_mask, &pinyin_pairs, a.pinyin_full);
        if (a.pinyin_initials != a.pinyin_full) add_presence(&h.text_mask, &pinyin_pairs, a.pinyin_initials);
        h.alias_lead_mask |= norm.lead;
        h.alias_exact_mask |= separator_free_bits(a.norm);
        if (i < 32 && norm.separator) e.scoring_hints.alias_separators |= std::uint32_t{1} << i;
    }
    const Presence title = add_presence(&h.literal_mask, &h.literal_pairs, e.title_norm);
    add_presence(&h.text_mask, &pinyin_pairs, e.title_pinyin_full);
    if (e.title_pinyin_initials != e.title_pinyin_full)
        add_presence(&h.text_mask, &pinyin_pairs, e.title_pinyin_initials);
    h.text_mask |= h.literal_mask;
    h.pinyin_pairs = pinyin_pairs[0] | pinyin_pairs[1];
    h.title_lead = title.lead == 0 ? std::uint8_t{0xFF} : static_cast<std::uint8_t>(std::countr_zero(title.lead));
    h.title_separator = title.separator;
    e.scoring_hints.target_mask = char_presence_mask(e.target_norm);
    h.primary_key = primary_key(e.alias_entries.front().norm);
    h.ready = true;
    return e;
}

std::map<std::string, std::string> collect_categories(std::span<const IndexedCommand> entries) {
    // Walking in index order and overwriting keeps the last spelling of each normalized key.
    std::map<std::string, std::string> out;
    for (const auto& e : entries) {
        if (e.command.category.empty()) continue;
        out.insert_or_assign(normalize_alias(e.command.category), e.command.category);
    }
    return out;
}

}  // namespace murvale
