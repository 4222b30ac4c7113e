/*
 * Builds and reads the index entry of a command: its texts, their normalized and pinyin forms, and
 * bit masks that summarise which characters they contain. build_indexed_command computes the forms
 * in buffers kept per thread, derives the masks, and packs all texts into one memory block. A form
 * equal to the text it was computed from is stored as an empty slot plus a bit in a shared mask,
 * and IndexedCommand::form follows those bits back to the source. Slot order is thus an agreement
 * between slots_for, the builder and the readers, and has to change in all of them together.
 */
#include "murvale/core/index_entry.h"

#include "murvale/core/match.h"
#include "murvale/core/normalize.h"
#include "murvale/core/pinyin.h"
#include "murvale/core/text.h"
#include "normalize_in_place.h"
#include "utf8_step.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <span>
#include <stdexcept>

namespace murvale {

namespace {

// normalize_alias into a buffer that keeps its room from one use to the next.
void normalize_into(std::string& out, std::string_view input) {
    out.assign(text::trim_view(input));
    normalize_alias_in_place(out);
}

// The forms of one alias, written over whatever `e` held (its strings keep their room).
void fill_alias_entry(AliasEntry& e, const std::string& alias) {
    normalize_into(e.norm, alias);
    // An ASCII alias has no readings, and without interior White_Space its pinyin forms are
    // its normalized form.
    const auto is_space = [](char c) { return utf8::is_ascii_white_space(static_cast<unsigned char>(c)); };
    if (text::is_ascii(alias) && std::none_of(e.norm.begin(), e.norm.end(), is_space)) {
        e.pinyin_full.assign(e.norm);
        e.pinyin_initials.assign(e.norm);
        return;
    }
    PinyinForms forms = pinyin_of(alias);
    e.pinyin_full = std::move(forms.full);
    e.pinyin_initials = std::move(forms.initials);
}

AliasEntry alias_entry(const std::string& alias) {
    AliasEntry e;
    fill_alias_entry(e, alias);
    return e;
}

// What building one entry needs only while it builds. Start-up builds tens of thousands of
// entries on a few threads; with this kept per thread, an entry costs little more than its block.
struct BuildScratch {
    // May hold more entries than the current command has aliases; the surplus is left over from
    // earlier commands.
    std::vector<AliasEntry> aliases;
    std::string title_norm;
    std::string target_norm;
    // Views into the command and the buffers above, good only during one build. They dangle
    // afterwards, and the next build clears them before use.
    std::vector<std::string_view> slots;
};

// a-z and 0-9 have bits of their own; other characters share 27 hashed bits.
constexpr std::uint64_t class_bit(char32_t cp) {
    // Letters take bits 0 to 25, digits 26 to 35 and the rest 36 to 62: for a hyphen, 45 % 27 = 18
    // gives bit 54. The result is therefore never 0, which leaves 0 free to mean a separator in
    // add_presence.
    if (cp >= 'a' && cp <= 'z') return std::uint64_t{1} << (cp - 'a');
    if (cp >= '0' && cp <= '9') return std::uint64_t{1} << (26 + (cp - '0'));
    return std::uint64_t{1} << (36 + cp % 27);
}

inline void add_pair(PairMask& mask, char32_t previous, char32_t cp) {
    // The two characters get different multipliers so that their order matters to the hash. Seven
    // bits of it pick one of 128 positions: 70 lands in word 1, bit 6. Different pairs may share a
    // position, so a set bit only suggests a pair, while a clear bit proves it absent.
    const std::uint32_t h =
        (static_cast<std::uint32_t>(previous) * 0x9E3779B1u) ^ (static_cast<std::uint32_t>(cp) * 0x85EBCA77u);
    const std::uint32_t bit = (h >> 16) & 0x7F;
    mask[bit >> 6] |= std::uint64_t{1} << (bit & 63);
}

struct Presence {
    // Stays 0 when the text has no character other than separators.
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
    // The loop header does not advance pos; each branch must, or the loop would not end.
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
            // Leaves previous untouched, so pairs reach across separators: a and b with a
            // separator between them give the same pair as ab.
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

// Separators add nothing to the mask, so a text made only of them gives 0, as does an empty one.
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

// Sets two bits, one in the lower half from a hash and one in the upper half from the length.
// Texts that differ only in separators give the same value. Equal values do not prove equal texts,
// but different values prove them different.
std::uint32_t separator_free_bits(std::string_view s) {
    std::uint32_t h = 2166136261u;  // FNV-1a over the bytes of the non-separator characters
    std::uint32_t length = 0;
    for (std::size_t pos = 0; pos < s.size();) {
        const std::size_t start = pos;
        // step has already moved pos past the character, so skipping a separator still makes
        // progress.
        if (utf8::is_separator(utf8::step(s, pos))) continue;
        ++length;
        for (std::size_t i = start; i < pos; ++i) h = (h ^ static_cast<unsigned char>(s[i])) * 16777619u;
    }
    // The length counts characters, not bytes, and wraps at 16: 5 characters set bit 21, and 18
    // set bit 18.
    return (std::uint32_t{1} << (h % 16)) | (std::uint32_t{1} << (16 + length % 16));
}

// Packs the first eight bytes with the first one highest, so comparing two keys as numbers orders
// them as comparing those bytes would. Shorter texts are filled with zeros: "ab" gives
// 0x6162000000000000. Texts sharing their first eight bytes get equal keys, so a tie needs a
// further comparison.
std::uint64_t primary_key(std::string_view norm) {
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < 8; ++i)
        key = (key << 8) | (i < norm.size() ? static_cast<unsigned char>(norm[i]) : 0u);
    return key;
}

// Entry 0 is the main alias, and extra alias i is entry i + 1.
std::vector<AliasEntry> build_alias_entries(const Command& command) {
    std::vector<AliasEntry> entries;
    entries.reserve(1 + command.extra_aliases.size());
    entries.push_back(alias_entry(command.alias));
    for (const auto& extra : command.extra_aliases) entries.push_back(alias_entry(extra));
    return entries;
}

// ---- EntryTexts ------------------------------------------------------------------------------

const EntryTexts::Header EntryTexts::kEmpty{};

namespace {

std::size_t slots_for(std::size_t extras, std::size_t args, std::size_t env) {
    // alias, extras, category, title, target, working_dir, args, env pairs, 3 forms per alias, 4.
    return 1 + extras + 4 + args + 2 * env + 3 * (1 + extras) + 4;
}

}  // namespace

std::uint32_t EntryTexts::slot_count() const {
    const Header& h = header();
    return static_cast<std::uint32_t>(slots_for(h.extras, h.args, h.env));
}

// The block holds offsets and no pointers, so a plain byte copy is a complete, independent copy.
// The size comes from the block's own header.
EntryTexts::EntryTexts(const EntryTexts& other) {
    if (!other.data_) return;
    const std::size_t size = other.header().size;
    data_ = std::make_unique_for_overwrite<std::byte[]>(size);
    std::memcpy(data_.get(), other.data_.get(), size);
}

EntryTexts& EntryTexts::operator=(const EntryTexts& other) {
    // The copy is completed before anything is replaced, so if its allocation throws, this object
    // still holds its old texts.
    if (this != &other) *this = EntryTexts(other);
    return *this;
}

// Lays out the header, then one end offset per slot, then the text with no gaps. Slots "ab", ""
// and "c" give the ends 2, 2 and 3, so an empty slot costs only its offset. The views are copied,
// so they need not outlive the call.
EntryTexts EntryTexts::pack(std::span<const std::string_view> slots, std::uint64_t shared, std::uint32_t extras,
                            std::uint32_t args, std::uint32_t env) {
    std::size_t bytes = 0;
    for (const auto& s : slots) bytes += s.size();
    const std::size_t size = sizeof(Header) + sizeof(std::uint32_t) * slots.size() + bytes;
    // The field limits keep a command far below 4 GiB; one beyond it cannot be indexed.
    if (size > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("command too large to index");
    EntryTexts out;
    out.data_ = std::make_unique_for_overwrite<std::byte[]>(size);
    Header h;
    h.shared = shared;
    h.size = static_cast<std::uint32_t>(size);
    h.extras = extras;
    h.args = args;
    h.env = env;
    std::memcpy(out.data_.get(), &h, sizeof h);
    std::byte* ends = out.data_.get() + sizeof(Header);
    std::byte* text = ends + sizeof(std::uint32_t) * slots.size();
    std::uint32_t end = 0;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        // An empty view may carry a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (!slots[i].empty()) std::memcpy(text + end, slots[i].data(), slots[i].size());
        end += static_cast<std::uint32_t>(slots[i].size());
        std::memcpy(ends + sizeof(std::uint32_t) * i, &end, sizeof end);
    }
    return out;
}

// A slot begins where the one before it ends, and slot 0 begins at 0. An entry without a block, or
// an index past the last slot, gives an empty view. The view points into the block and is valid
// only as long as the block is.
std::string_view EntryTexts::slot(std::size_t i) const {
    if (!data_) return {};
    const std::size_t n = slot_count();
    if (i >= n) return {};
    const std::byte* ends = data_.get() + sizeof(Header);
    std::uint32_t begin = 0, end = 0;
    if (i > 0) std::memcpy(&begin, ends + sizeof(std::uint32_t) * (i - 1), sizeof begin);
    std::memcpy(&end, ends + sizeof(std::uint32_t) * i, sizeof end);
    const char* text = reinterpret_cast<const char*>(ends + sizeof(std::uint32_t) * n);
    return {text + begin, end - begin};
}

// ---- IndexedCommand --------------------------------------------------------------------------

// The ranking walk reads the first line of most entries and the second of few.
static_assert(sizeof(IndexedCommand) == 128);

std::string_view IndexedCommand::form(std::size_t slot) const {
    const std::size_t first = alias_form_slot(0, 0);
    const std::size_t aliases = alias_count();
    const std::uint64_t shared = texts_.shared();
    // A shared form reads its source, which may itself be a shared form (at most three steps).
    for (;;) {
        const std::size_t bit = slot - first;
        // Bits past 63 have no place in the mask, so such forms are always stored in full. A slot
        // before the first form wraps to a huge number in the subtraction and is likewise read as
        // stored.
        if (bit >= 64 || ((shared >> bit) & 1) == 0) return texts_.slot(slot);
        if (bit < 3 * aliases) {
            const std::size_t alias = bit / 3;
            if (bit % 3 == 0) return texts_.slot(alias);  // the alias as stored
            // Pinyin initials fall back to full pinyin, and that to the normalized alias, each one
            // slot earlier.
            slot -= 1;
            continue;
        }
        switch (bit - 3 * aliases) {
            case 0: return title();
            case 1: return target();
            // Full title pinyin comes from the normalized title, two slots back, with the
            // normalized target between them. If all title forms are shared, the initials go from
            // index 3 to 2 to 0 and end at the title itself.
            case 2: slot -= 2; continue;
            default: slot -= 1; continue;
        }
    }
}

std::vector<AliasEntry> IndexedCommand::alias_entries() const {
    std::vector<AliasEntry> out;
    out.reserve(alias_count());
    for (std::size_t i = 0; i < alias_count(); ++i) {
        const AliasForms f = alias_forms(i);
        out.push_back(AliasEntry{std::string(f.norm), std::string(f.pinyin_full), std::string(f.pinyin_initials)});
    }
    return out;
}

// Rebuilds a command that owns its strings, so it stays valid after the entry is gone. The usage
// figures are not part of it.
Command IndexedCommand::command() const {
    Command c;
    c.id = id_;
    c.alias.assign(alias());
    c.extra_aliases.reserve(extra_alias_count());
    for (std::size_t i = 0; i < extra_alias_count(); ++i) c.extra_aliases.emplace_back(extra_alias(i));
    c.category.assign(category());
    c.title.assign(title());
    c.target.assign(target());
    c.kind = kind_;
    c.args.reserve(arg_count());
    for (std::size_t i = 0; i < arg_count(); ++i) c.args.emplace_back(arg(i));
    c.working_dir.assign(working_dir());
    // Stored in the map's order, so every insert goes at the end.
    for (std::size_t i = 0; i < env_count(); ++i) c.env.emplace_hint(c.env.end(), env_name(i), env_value(i));
    c.enabled = enabled_;
    c.revision = revision_;
    return c;
}

// Compares the cheap numbers first and the texts last. Launch count and last launch time are not
// compared, so an entry whose usage alone has changed still matches.
bool IndexedCommand::same_command(const Command& c) const {
    if (c.id != id_ || c.revision != revision_ || c.enabled != enabled_ || c.kind != kind_) return false;
    // Equal counts are needed by the loops below, which use one index for both sides.
    if (c.extra_aliases.size() != extra_alias_count() || c.args.size() != arg_count() || c.env.size() != env_count())
        return false;
    if (c.alias != alias() || c.category != category() || c.title != title() || c.target != target() ||
        c.working_dir != working_dir())
        return false;
    for (std::size_t i = 0; i < c.extra_aliases.size(); ++i)
        if (c.extra_aliases[i] != extra_alias(i)) return false;
    for (std::size_t i = 0; i < c.args.size(); ++i)
        if (c.args[i] != arg(i)) return false;
    std::size_t i = 0;
    // Both sides run in map order, as the builder stored the pairs by walking the same kind of
    // map, so they can be compared in step.
    for (const auto& [name, value] : c.env) {
        if (name != env_name(i) || value != env_value(i)) return false;
        ++i;
    }
    return true;
}

IndexedCommand build_indexed_command(Command command, CommandUsage usage) {
    IndexedCommand e;
    thread_local BuildScratch scratch;
    const std::size_t alias_count = 1 + command.extra_aliases.size();
    // Only ever grows, so strings already in it keep their room. The resize must come before the
    // span is taken, since it may move the entries; the span then hides any surplus ones.
    if (scratch.aliases.size() < alias_count) scratch.aliases.resize(alias_count);
    const std::span<const AliasEntry> alias_entries(scratch.aliases.data(), alias_count);
    fill_alias_entry(scratch.aliases[0], command.alias);
    for (std::size_t i = 1; i < alias_count; ++i) fill_alias_entry(scratch.aliases[i], command.extra_aliases[i - 1]);
    normalize_into(scratch.title_norm, command.title);
    normalize_into(scratch.target_norm, command.target);
    const std::string& title_norm = scratch.title_norm;
    const std::string& target_norm = scratch.target_norm;
    // Must live until pack has run, because the slots hold views of its strings.
    const PinyinForms title_forms = pinyin_of(title_norm);
    e.launch_count = usage.launch_count;
    e.last_launch_ms = usage.last_launch_ms;
    e.id_ = command.id;
    e.revision_ = command.revision;
    e.kind_ = command.kind;
    e.enabled_ = command.enabled;

    SearchHints& h = e.hints;
    PairMask pinyin_pairs{};
    for (std::size_t i = 0; i < alias_entries.size(); ++i) {
        const AliasEntry& a = alias_entries[i];
        const Presence norm = add_presence(&h.literal_mask, &h.literal_pairs, a.norm);
        // Pinyin forms of Latin text repeat the normalized text: one pass is enough.
        if (a.pinyin_full != a.norm) add_presence(&h.text_mask, &pinyin_pairs, a.pinyin_full);
        if (a.pinyin_initials != a.pinyin_full) add_presence(&h.text_mask, &pinyin_pairs, a.pinyin_initials);
        h.alias_lead_mask |= norm.lead;
        h.alias_exact_mask |= separator_free_bits(a.norm);
        // The mask has 32 bits, so a separator in alias 32 or later is not recorded; shifting by
        // 32 or more would be undefined.
        if (i < 32 && norm.separator) e.scoring_hints.alias_separators |= std::uint32_t{1} << i;
    }
    const Presence title = add_presence(&h.literal_mask, &h.literal_pairs, title_norm);
    add_presence(&h.text_mask, &pinyin_pairs, title_forms.full);
    if (title_forms.initials != title_forms.full) add_presence(&h.text_mask, &pinyin_pairs, title_forms.initials);
    // Also makes up for the pinyin passes skipped above, whose characters are already in the
    // literal mask.
    h.text_mask |= h.literal_mask;
    // Folds 128 positions into 64, so positions 6 and 70 share bit 6. A query mask has to be
    // folded in the same way before the two are compared.
    h.pinyin_pairs = pinyin_pairs[0] | pinyin_pairs[1];
    // Stores the number of the bit, not the mask: a title starting with a gives 0. Real numbers
    // end at 62, so 0xFF cannot be confused with one.
    h.title_lead = title.lead == 0 ? std::uint8_t{0xFF} : static_cast<std::uint8_t>(std::countr_zero(title.lead));
    h.title_separator = title.separator;
    // Kept in a mask of its own; the target's characters are not part of text_mask.
    e.scoring_hints.target_mask = char_presence_mask(target_norm);
    h.primary_key = primary_key(alias_entries.front().norm);
    h.ready = true;

    // The texts, each form left out when it equals the text it was computed from.
    const std::size_t extras = command.extra_aliases.size();
    std::vector<std::string_view>& slots = scratch.slots;
    slots.clear();
    slots.reserve(slots_for(extras, command.args.size(), command.env.size()));
    // From here on the order of the pushes is the slot order that slots_for counts and the
    // accessors rely on.
    slots.push_back(command.alias);
    for (const auto& x : command.extra_aliases) slots.push_back(x);
    slots.push_back(command.category);
    slots.push_back(command.title);
    slots.push_back(command.target);
    slots.push_back(command.working_dir);
    for (const auto& a : command.args) slots.push_back(a);
    for (const auto& [name, value] : command.env) {
        slots.push_back(name);
        slots.push_back(value);
    }
    std::uint64_t shared = 0;
    std::size_t bit = 0;
    auto add_form = [&](std::string_view form, std::string_view source) {
        // The mask covers 64 forms: 20 aliases give 3 * 20 + 4 = 64 and just fit, and with more
        // the last forms are stored in full even when equal. The empty slot is still pushed, so
        // later slots keep their numbers.
        if (bit < 64 && form == source) {
            shared |= std::uint64_t{1} << bit;
            slots.emplace_back();
        } else {
            slots.push_back(form);
        }
        ++bit;
    };
    // Each source named here has to be the one that form() steps back to, otherwise a shared form
    // would be read from the wrong text.
    for (std::size_t i = 0; i < alias_entries.size(); ++i) {
        const AliasEntry& a = alias_entries[i];
        add_form(a.norm, i == 0 ? std::string_view(command.alias) : std::string_view(command.extra_aliases[i - 1]));
        add_form(a.pinyin_full, a.norm);
        add_form(a.pinyin_initials, a.pinyin_full);
    }
    add_form(title_norm, command.title);
    add_form(target_norm, command.target);
    add_form(title_forms.full, title_norm);
    add_form(title_forms.initials, title_forms.full);
    // Copies all texts into the entry's block, after which the scratch buffers and the command may
    // go.
    e.texts_ = EntryTexts::pack(slots, shared, static_cast<std::uint32_t>(extras),
                                static_cast<std::uint32_t>(command.args.size()),
                                static_cast<std::uint32_t>(command.env.size()));
    return e;
}

std::map<std::string, std::string> collect_categories(std::span<const IndexedCommand> entries) {
    // Walking in index order and overwriting keeps the last spelling of each normalized key.
    std::map<std::string, std::string> out;
    for (const auto& e : entries) {
        const std::string_view category = e.category();
        if (category.empty()) continue;
        // insert_or_assign replaces only the spelling and keeps the key; a plain insert would keep
        // the first spelling. The result is ordered by normalized key.
        out.insert_or_assign(normalize_alias(category), std::string(category));
    }
    return out;
}

}  // namespace murvale
