/*
 * Holds the rules for reviewing an import before it is applied. build_review_batch makes a row per
 * candidate, and recompute_review_rows then compares each row's aliases with the library snapshot
 * and with the earlier rows that claimed them, which sets status, message, choice and tick.
 * Functions that change a row finish with a recompute. A single tick or choice tries to touch only
 * the rows linked by shared aliases and falls back to the whole pass. Counts, overwrite groups and
 * the alias index live in batch.settled, which that whole pass rebuilds and the linked one
 * adjusts.
 */
#include "murvale/runtime/import_review.h"

#include "murvale/core/command_rules.h"
#include "murvale/core/normalize.h"
#include "flat_view_map.h"

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <unordered_map>
#include <unordered_set>

namespace murvale::import {

namespace {

constexpr std::string_view kRowGone = "这一行已不在列表中，请重新选择";
constexpr std::string_view kUnparsable = "这一行无法解析，请先修改";

// The main alias comes first, so a match on it is found before one on an extra alias.
std::vector<std::string> normalized_forms(const Command& c) {
    std::vector<std::string> out;
    out.reserve(1 + c.extra_aliases.size());
    out.push_back(normalize_alias(c.alias));
    for (const auto& a : c.extra_aliases) out.push_back(normalize_alias(a));
    return out;
}

// `message` becomes the parts joined; one that already reads so is left alone (a recompute
// writes the same messages again for most rows).
void set_message(std::optional<std::string>& message, std::initializer_list<std::string_view> parts) {
    if (message) {
        std::string_view rest = *message;
        bool same = true;
        for (std::string_view p : parts) {
            if (!rest.starts_with(p)) {
                same = false;
                break;
            }
            rest.remove_prefix(p.size());
        }
        // Matching every part isn't enough: an old message with text left over is longer than the
        // new one and has to be replaced.
        if (same && rest.empty()) return;
    }
    std::string joined;
    for (std::string_view p : parts) joined += p;
    message = std::move(joined);
}

bool contains_id(const std::vector<std::uint32_t>& ids, std::uint32_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Checks the choice against the row's status and changes nothing when it refuses. Choices made on
// a conflict are also remembered, so settle_row can bring them back if the conflict goes away and
// returns. The caller has to recompute afterwards, since the choice decides whether the row claims
// its aliases.
Status apply_row_choice(ReviewRow& row, ConflictChoice choice) {
    if (row.status == RowStatus::blocked) return make_error("这一行无法添加，请先修改");
    if (choice == ConflictChoice::overwrite) {
        if (!row.clash) return make_error("只有和现有命令重名时才能覆盖");
        // Only a conflict row carries a clash.
        row.choice = ConflictChoice::overwrite;
        row.remembered_choice = ConflictChoice::overwrite;
        return {};
    }
    if (row.status == RowStatus::conflict) {
        // A conflict row can't simply be added. The message offers overwriting only when the clash
        // is with a library command, because a clash inside the batch has nothing to overwrite.
        if (choice == ConflictChoice::add)
            return make_error(row.clash ? "这一行的别名重名，请选择跳过、覆盖现有或保留两者"
                                        : "这一行的别名重名，请选择跳过或保留两者");
        row.choice = choice;
        row.remembered_choice = choice;
        return {};
    }
    if (choice == ConflictChoice::keep_both) return make_error("这一行没有重名，请选择添加或跳过");
    row.choice = choice;
    return {};
}

}  // namespace

// The recompute runs last because it reads the snapshot, the replace mode and the source kind.
ReviewBatch build_review_batch(std::uint8_t source_kind, std::vector<ReviewCandidate> candidates,
                               std::vector<Command> snapshot, bool replace_all) {
    ReviewBatch batch;
    batch.rows.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        // Built in place: a row is large, and moving one costs nearly as much as filling it.
        ReviewRow& row = batch.rows.emplace_back();
        // Copied, not moved: the candidate keeps the original command for restore_row_command and
        // for the comparison in row_rules.
        row.command = candidates[i].command;
        row.candidate = std::move(candidates[i]);
        // Ids start at 0 and rise with the position. Removing rows leaves gaps but keeps the
        // order, which find_review_row depends on.
        row.id = static_cast<std::uint32_t>(i);
    }
    static std::atomic<std::uint64_t> batches{0};
    // The first batch gets serial 1, and the atomic counter keeps serials distinct even if batches
    // are built on several threads.
    batch.serial = ++batches;
    batch.snapshot = std::move(snapshot);
    batch.replace_all = replace_all;
    batch.source_kind = source_kind;
    recompute_review_rows(batch);
    return batch;
}

namespace {

// The field rules a row's command must pass. A cloud restore brings back what this user's
// devices stored, so only what was changed here is held to the characters' rule.
Status row_rules(const ReviewBatch& batch, const ReviewRow& row, const Command& command) {
    const bool stored_elsewhere = batch.source_kind == static_cast<std::uint8_t>(ReviewSourceKind::cloud_restore);
    const Command* before = stored_elsewhere && row.candidate.command ? &*row.candidate.command : nullptr;
    // With no original to compare against, the command serves as its own baseline, so nothing in
    // it counts as changed.
    if (stored_elsewhere && !before) before = &command;
    MURVALE_TRY(check_field_characters(command, before));
    return validate_command_fields(command);
}

// The row's normalized forms, their hashes and its validation message, made once per command.
void derive(const ReviewBatch& batch, ReviewRow& row) {
    // The result is cached until the command changes, so whatever replaces row.command must also
    // reset row.derived. An invalid command gets a message and no forms.
    if (row.command && !row.derived) {
        ReviewRow::Derived d;
        if (auto valid = row_rules(batch, row, *row.command); !valid.ok()) d.invalid = valid.message();
        else d.forms = normalized_forms(*row.command);
        row.derived = std::move(d);
    }
    // Keeps forms and hashes the same length, because lookups pair them by index.
    if (row.derived && row.derived->hashes.size() != row.derived->forms.size()) {
        row.derived->hashes.clear();
        for (const auto& f : row.derived->forms) row.derived->hashes.push_back(FlatViewMap<char>::hash(f));
    }
}

// What blocks the row whatever the others are; nothing for a row that can be added.
std::optional<std::string> blocking_of(const ReviewRow& row) {
    if (!row.command) return row.candidate.problem.value_or(std::string(kUnparsable));
    if (!row.edited && row.candidate.problem) return row.candidate.problem;
    if (row.derived->invalid) return row.derived->invalid;
    return std::nullopt;
}

// Takes the row out of the import by clearing its tick and setting skip. The remembered choice is
// left in place for when the row is unblocked.
void block_row(ReviewRow& row, std::string reason) {
    row.clash.reset();
    row.status = RowStatus::blocked;
    row.message = std::move(reason);
    row.checked = false;
    row.choice = ConflictChoice::skip;
}

// An unblocked row's status, clash, message, choice and tick from the library command its
// aliases hit and the earlier row that claimed one of them first.
void settle_row(ReviewRow& row, RowStatus old, const Command* hit, std::optional<std::uint32_t> claimer) {
    if (hit) {
        row.status = RowStatus::conflict;
        // Mostly the same clash as last time: kept, not copied again.
        if (!row.clash || !(*row.clash == *hit)) row.clash = *hit;
        set_message(row.message, {"和现有命令「", hit->alias, "」别名相同"});
    } else if (claimer) {
        row.clash.reset();
        row.status = RowStatus::conflict;
        // Ids start at 0 and the message counts from 1, so claimer 0 reads as row 1.
        set_message(row.message, {"和本批第 ", std::to_string(std::uint64_t{*claimer} + 1), " 行别名相同"});
    } else if (row.candidate.note) {
        row.clash.reset();
        row.status = RowStatus::attention;
        row.message = row.candidate.note;
    } else {
        row.clash.reset();
        row.status = RowStatus::ready;
        row.message.reset();
    }

    if (row.status == RowStatus::conflict) {
        // A conflict that persists keeps its current choice. The choice is set again when the
        // conflict is new, or when the row was to overwrite a library command it no longer clashes
        // with. The remembered choice is used if it still applies, otherwise skip.
        if (old != RowStatus::conflict || (row.choice == ConflictChoice::overwrite && !row.clash)) {
            const auto r = row.remembered_choice;
            if (r == ConflictChoice::skip || r == ConflictChoice::keep_both) row.choice = *r;
            else if (r == ConflictChoice::overwrite && row.clash) row.choice = ConflictChoice::overwrite;
            else row.choice = ConflictChoice::skip;
            // block_row removed the tick, so a row that leaves the blocked state gets it back.
            if (old == RowStatus::blocked) row.checked = true;
        }
    } else if (old == RowStatus::conflict || old == RowStatus::blocked) {
        row.choice = ConflictChoice::add;
        if (old == RowStatus::blocked) row.checked = true;
    }
}

// What a row adds to the recorded counts.
struct Tally {
    std::optional<std::int64_t> clash;
    std::uint32_t id = 0;
    RowStatus status = RowStatus::ready;
    ConflictChoice choice = ConflictChoice::add;
    bool removed = false, checked = false;
};

Tally tally_of(const ReviewRow& row) {
    return {row.clash ? std::optional<std::int64_t>(row.clash->id) : std::nullopt, row.id, row.status, row.choice,
            row.removed, row.checked};
}

// Adds (or with `sign` -1, takes away) what one row adds to the recorded counts.
void tally_row(ReviewBatch::Settled& t, const Tally& row, std::uint64_t sign) {
    if (row.removed) return;
    ReviewCounts& c = t.counts;
    c.total += sign;
    switch (row.status) {
        case RowStatus::ready: c.ready += sign; break;
        case RowStatus::conflict: c.conflict += sign; break;
        case RowStatus::blocked: c.blocked += sign; break;
        case RowStatus::attention: c.attention += sign; break;
    }
    // Blocked rows appear in the total and the blocked count but not in the plan, not even as
    // skipped.
    if (row.status == RowStatus::blocked) return;
    if (!row.checked) {
        t.plan.skipped += sign;
        return;
    }
    c.included += sign;
    switch (row.choice) {
        case ConflictChoice::add: t.plan.add += sign; break;
        case ConflictChoice::overwrite: t.plan.overwrite += sign; break;
        case ConflictChoice::keep_both: t.plan.keep_both += sign; break;
        case ConflictChoice::skip: t.plan.skipped += sign; break;
    }
    if (row.choice != ConflictChoice::overwrite || !row.clash) return;
    std::vector<std::uint32_t>& ids = t.overwriters[*row.clash];
    // The ids stay in ascending order, because settled_overwrite_groups takes the first as the
    // group's earliest row. An id list that becomes empty is erased, so no stale command remains
    // in the map.
    auto at = std::lower_bound(ids.begin(), ids.end(), row.id);
    if (sign == 1) {
        ids.insert(at, row.id);
    } else {
        if (at != ids.end() && *at == row.id) ids.erase(at);
        if (ids.empty()) t.overwriters.erase(*row.clash);
    }
}

constexpr std::uint64_t kAdd = 1;
// All bits set, so adding it to an unsigned counter wraps round to one less: 5 becomes 4. One
// function can then both add and subtract.
constexpr std::uint64_t kTakeAway = ~std::uint64_t{0};

// An unticked or skipped row leaves its aliases free, so a later row with the same alias is not in
// conflict because of it.
bool claims(const ReviewRow& row) { return row.checked && row.choice != ConflictChoice::skip; }

// The earlier row that claimed one of the row's forms, looked up form by form.
std::optional<std::uint32_t> claimer_of(const ReviewRow& row, const FlatViewMap<std::uint32_t>& claimed) {
    const auto& forms = row.derived->forms;
    const auto& hashes = row.derived->hashes;
    // Checks the row's own aliases in order and returns at the first match, so the row named in
    // the message belongs to the first alias that is taken.
    for (std::size_t i = 0; i < forms.size(); ++i)
        if (auto found = claimed.find(forms[i], hashes[i])) return *found;
    return std::nullopt;
}

void claim(const ReviewRow& row, FlatViewMap<std::uint32_t>& claimed) {
    const auto& forms = row.derived->forms;
    const auto& hashes = row.derived->hashes;
    for (std::size_t i = 0; i < forms.size(); ++i) claimed.try_emplace(forms[i], hashes[i], row.id);
}

// Recomputes the rows linked to `changed` through shared aliases (directly or over other rows)
// and no others. Rows outside that set can neither see nor be seen by it: an alias lookup finds
// only rows that have that alias. While the batch is settled every row outside the set is what
// a whole recompute would make it again, and the rows inside are recomputed in batch order from
// the same inputs, so the result is the whole recompute's. False (nothing changed) when the
// batch is not settled; the caller recomputes everything then.
bool recompute_linked_rows(ReviewBatch& batch, const ReviewRow& changed, const Tally& before) {
    const auto& settled = batch.settled;
    // The recorded counts and row positions describe one particular set of rows, one snapshot and
    // one replace mode. If any of these differs, adjusting them would give wrong results.
    if (!settled || settled->replace_all != batch.replace_all || settled->rows != batch.rows.size() ||
        settled->snapshot != batch.snapshot)
        return false;
    if (!changed.derived || changed.derived->invalid || changed.status == RowStatus::blocked) return false;
    if (settled->row_alone.size() != batch.rows.size()) return false;
    // A blocked row neither looks up nor claims an alias: it is never linked. Hashes stand for
    // forms; a hash shared by chance only links more rows than needed.
    std::vector<std::size_t> hashes = changed.derived->hashes;
    std::vector<std::size_t> linked;  // positions in batch.rows
    std::unordered_set<std::size_t> in;
    for (std::size_t next = 0; next < hashes.size(); ++next) {
        // Copied out, because the push_back below may move the vector's storage.
        const std::size_t h = hashes[next];
        // The pairs are sorted by hash and then position, so a search with position 0 lands on the
        // first row with this hash.
        auto lo = std::lower_bound(settled->alias_rows.begin(), settled->alias_rows.end(), std::make_pair(h, std::uint32_t{0}));
        for (; lo != settled->alias_rows.end() && lo->first == h; ++lo) {
            const std::size_t at = lo->second;
            const ReviewRow& row = batch.rows[at];
            // The index also holds rows that are blocked by an import problem, so the status has
            // to be tested here. The set makes sure each row is taken once even if it shares
            // several aliases.
            if (row.removed || row.status == RowStatus::blocked || !row.derived || !in.insert(at).second) continue;
            linked.push_back(at);
            for (std::size_t own : row.derived->hashes)
                if (std::find(hashes.begin(), hashes.end(), own) == hashes.end()) hashes.push_back(own);
        }
    }
    // Rows were found in the order of their links. Sorting restores batch order, without which a
    // later row could claim an alias ahead of an earlier one.
    std::sort(linked.begin(), linked.end());
    std::size_t aliases = 0;
    for (std::size_t at : linked) aliases += batch.rows[at].derived->forms.size();
    FlatViewMap<std::uint32_t> claimed(aliases);
    for (std::size_t at : linked) {
        ReviewRow& row = batch.rows[at];
        // The old share has to go before settle_row changes the row. The changed row already
        // carries its new tick or choice, so its old share comes from before; it is recognized by
        // address and must therefore be an element of batch.rows.
        tally_row(*batch.settled, &row == &changed ? before : tally_of(row), kTakeAway);
        // In a settled batch an unblocked row carries its library hit as its clash.
        const std::optional<Command> hit = row.clash;
        settle_row(row, row.status, hit ? &*hit : nullptr, hit ? std::nullopt : claimer_of(row, claimed));
        if (claims(row)) claim(row, claimed);
        tally_row(*batch.settled, tally_of(row), kAdd);
    }
    return true;
}

// After `changed`, which read `before` when last recomputed, was ticked or given a choice.
void recompute_rows_after(ReviewBatch& batch, const ReviewRow& changed, const Tally& before) {
    // The whole pass rebuilds the counts from nothing, so it has no use for before.
    if (!recompute_linked_rows(batch, changed, before)) recompute_review_rows(batch);
}

}  // namespace

namespace {

// The top bit marks a place as a library index: snapshot item 3 is stored as 0x80000003. Row
// positions therefore have to stay below 2^31.
constexpr std::uint32_t kLibraryPlace = 1u << 31;

// Puts row and library aliases into one sorted list, so that equal hashes stand side by side,
// notes which rows and commands share none, and then splits the list into a row index and a
// library index.
void record_aliases(ReviewBatch::Settled& t, const ReviewBatch& batch,
                    const std::vector<std::vector<std::string>>& library_forms) {
    auto& all = t.alias_rows;
    all.clear();
    for (std::size_t at = 0; at < batch.rows.size(); ++at) {
        const ReviewRow& row = batch.rows[at];
        // An invalid row has no forms to record. One blocked only by its import problem does have
        // them and is listed.
        if (row.removed || !row.derived || row.derived->invalid) continue;
        for (std::size_t h : row.derived->hashes) all.emplace_back(h, static_cast<std::uint32_t>(at));
    }
    // The library counts only where the recompute looked it up (not when replacing everything).
    for (std::size_t i = 0; i < library_forms.size(); ++i)
        for (const auto& f : library_forms[i])
            all.emplace_back(FlatViewMap<char>::hash(f), kLibraryPlace | static_cast<std::uint32_t>(i));
    std::sort(all.begin(), all.end());
    t.row_alone.assign(batch.rows.size(), 1);
    t.library_alone.assign(batch.snapshot.size(), 1);
    // Each round handles one run of equal hashes. For hashes 7, 7, 9 the first two places lose
    // their alone mark and the third keeps it. A row with two aliases of the same normalized form
    // also loses it.
    for (std::size_t i = 0; i < all.size();) {
        std::size_t j = i + 1;
        while (j < all.size() && all[j].first == all[i].first) ++j;
        if (j - i > 1)
            for (std::size_t k = i; k < j; ++k) {
                const std::uint32_t place = all[k].second;
                if (place & kLibraryPlace) t.library_alone[place & ~kLibraryPlace] = 0;
                else t.row_alone[place] = 0;
            }
        i = j;
    }
    t.library_aliases.clear();
    for (const auto& [h, place] : all)
        if (place & kLibraryPlace) t.library_aliases.emplace_back(h, place & ~kLibraryPlace);
    // Erasing keeps the remaining order, so the row index stays sorted for the binary search in
    // recompute_linked_rows.
    std::erase_if(all, [](const auto& e) { return (e.second & kLibraryPlace) != 0; });
}

}  // namespace

// Settles the rows in batch order, so the first ticked row with an alias claims it and later ones
// are in conflict. Then it rebuilds everything in batch.settled from the finished rows.
void recompute_review_rows(ReviewBatch& batch) {
    // Keys are views into `library_forms` and the rows' derived forms, which stay put for the
    // whole pass: no alias string is copied per recompute.
    std::vector<std::vector<std::string>> library_forms;
    std::size_t library_aliases = 0;
    // When everything is to be replaced, the library stays empty here and rows can clash only with
    // each other.
    if (!batch.replace_all)
        for (const auto& c : batch.snapshot) library_aliases += 1 + c.extra_aliases.size();
    FlatViewMap<const Command*> library(library_aliases);
    if (!batch.replace_all) {
        library_forms.reserve(batch.snapshot.size());
        for (const auto& c : batch.snapshot) {
            library_forms.push_back(normalized_forms(c));
            for (const auto& f : library_forms.back()) library.try_emplace(f, &c);
        }
    }
    std::size_t row_aliases = 0;
    for (const auto& row : batch.rows)
        if (row.command) row_aliases += 1 + row.command->extra_aliases.size();
    FlatViewMap<std::uint32_t> claimed(row_aliases);

    for (auto& row : batch.rows) {
        if (row.removed) continue;
        // Read before block_row or settle_row overwrites it, since the transition decides whether
        // tick and choice are reset.
        const RowStatus old = row.status;
        derive(batch, row);
        if (auto blocking = blocking_of(row)) {
            block_row(row, std::move(*blocking));
            // A blocked row claims nothing, so it can't put a later row in conflict.
            continue;
        }
        const std::vector<std::string>& forms = row.derived->forms;
        const std::vector<std::size_t>& hashes = row.derived->hashes;
        const Command* hit = nullptr;
        for (std::size_t i = 0; i < forms.size() && !hit; ++i)
            if (auto found = library.find(forms[i], hashes[i])) hit = *found;
        // A library clash takes precedence, so the batch is searched only when there is none.
        settle_row(row, old, hit, hit ? std::nullopt : claimer_of(row, claimed));
        if (claims(row)) claim(row, claimed);
    }
    if (!batch.settled) batch.settled.emplace();
    // Compared first, because copying the whole library on every recompute would be wasted work
    // when it hasn't changed.
    if (batch.settled->snapshot != batch.snapshot) batch.settled->snapshot = batch.snapshot;
    batch.settled->replace_all = batch.replace_all;
    batch.settled->rows = batch.rows.size();
    batch.settled->counts = {};
    batch.settled->plan = {};
    batch.settled->overwriters.clear();
    // Has to follow the main loop: the counts need each row's final status and choice.
    for (const auto& row : batch.rows) tally_row(*batch.settled, tally_of(row), kAdd);
    record_aliases(*batch.settled, batch, library_forms);
}

namespace {

// Compares just the number of rows, so code that changes a row has to recompute before the
// recorded figures are read.
bool counts_recorded(const ReviewBatch& batch) { return batch.settled && batch.settled->rows == batch.rows.size(); }

}  // namespace

// Reads the recorded counts and walks the rows only if the record doesn't fit the batch. The two
// functions below work the same way.
ReviewCounts settled_review_counts(const ReviewBatch& batch) {
    return counts_recorded(batch) ? batch.settled->counts : review_counts(batch);
}

PlanCounts settled_plan_counts(const ReviewBatch& batch) {
    return counts_recorded(batch) ? batch.settled->plan : plan_counts(batch);
}

std::vector<std::vector<std::uint32_t>> settled_overwrite_groups(const ReviewBatch& batch) {
    if (!counts_recorded(batch)) return duplicate_overwrite_groups(batch);
    std::vector<std::vector<std::uint32_t>> groups;
    for (const auto& [id, rows] : batch.settled->overwriters)
        if (rows.size() >= 2) groups.push_back(rows);
    // In the order of each group's first row, as the pass finds them.
    std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.front() < b.front(); });
    return groups;
}

// Searches by id and not by index, because the two drift apart once rows are removed. The rows
// must stay sorted by id. Returns null for an unknown id, and the pointer lasts only until the
// rows are changed.
ReviewRow* find_review_row(ReviewBatch& batch, std::uint32_t id) {
    auto it = std::lower_bound(batch.rows.begin(), batch.rows.end(), id,
                               [](const ReviewRow& r, std::uint32_t v) { return r.id < v; });
    return it != batch.rows.end() && it->id == id ? &*it : nullptr;
}

const ReviewRow* find_review_row(const ReviewBatch& batch, std::uint32_t id) {
    // The cast is sound because the other overload only reads the batch.
    return find_review_row(const_cast<ReviewBatch&>(batch), id);
}

// A tick can change other rows. If rows 1 and 2 are both "calc" and row 1 is unticked, row 2 loses
// its conflict and goes back to add. An unknown or blocked row is ignored without an error.
void set_row_checked(ReviewBatch& batch, std::uint32_t id, bool checked) {
    ReviewRow* row = find_review_row(batch, id);
    if (!row || row->status == RowStatus::blocked) return;
    const Tally before = tally_of(*row);
    row->checked = checked;
    recompute_rows_after(batch, *row, before);
}

// Sets the ticks first and recomputes once, instead of once per row.
void set_rows_checked(ReviewBatch& batch, const std::vector<std::uint32_t>& ids, bool checked) {
    for (auto id : ids)
        if (ReviewRow* row = find_review_row(batch, id); row && row->status != RowStatus::blocked) row->checked = checked;
    recompute_review_rows(batch);
}

Status set_row_choice(ReviewBatch& batch, std::uint32_t id, ConflictChoice choice) {
    ReviewRow* row = find_review_row(batch, id);
    if (!row) return make_error(std::string(kRowGone));
    const Tally before = tally_of(*row);
    // A refused choice returns here with the row unchanged, so no recompute is needed.
    MURVALE_TRY(apply_row_choice(*row, choice));
    recompute_rows_after(batch, *row, before);
    return {};
}

// Each row is judged by its status before the call, since the recompute comes after the loop. Rows
// that refuse the choice are passed over, and the return value tells how many accepted it. An id
// given twice counts once.
std::size_t set_rows_choice(ReviewBatch& batch, const std::vector<std::uint32_t>& ids, ConflictChoice choice) {
    std::size_t accepted = 0;
    std::unordered_set<std::uint32_t> wanted(ids.begin(), ids.end());
    for (auto& row : batch.rows)
        if (wanted.count(row.id) && apply_row_choice(row, choice).ok()) ++accepted;
    recompute_review_rows(batch);
    return accepted;
}

// Finds the library commands that two or more ticked rows would overwrite, and returns the ids of
// those rows in batch order.
std::vector<std::vector<std::uint32_t>> duplicate_overwrite_groups(const ReviewBatch& batch) {
    std::vector<std::vector<std::uint32_t>> groups;
    std::unordered_map<std::int64_t, std::size_t> index;
    for (const auto& row : batch.rows) {
        if (!row.checked || row.removed || row.status == RowStatus::blocked || row.choice != ConflictChoice::overwrite ||
            !row.clash)
            continue;
        // groups.size() is the index the new group is about to get, so the entry is right once
        // emplace_back has run.
        auto [it, fresh] = index.try_emplace(row.clash->id, groups.size());
        if (fresh) groups.emplace_back();
        groups[it->second].push_back(row.id);
    }
    // Done after the loop, because dropping groups earlier would shift the positions stored in
    // index.
    std::erase_if(groups, [](const auto& g) { return g.size() < 2; });
    return groups;
}

// Leaves one overwriting row among the selected ones in each group. With group 2, 5, 9 and 2 and 5
// selected, 9 is kept and the other two are skipped. With all three selected, 2 is kept. Rows
// outside the selection are not touched. Returns the ids that were switched to skip.
std::vector<std::uint32_t> resolve_duplicate_overwrites(ReviewBatch& batch, const std::vector<std::uint32_t>& selected) {
    std::vector<std::uint32_t> switched;
    for (const auto& group : duplicate_overwrite_groups(batch)) {
        std::uint32_t keep = group.front();
        for (auto id : group)
            if (!contains_id(selected, id)) {
                keep = id;
                break;
            }
        for (auto id : group) {
            if (id == keep || !contains_id(selected, id)) continue;
            if (ReviewRow* row = find_review_row(batch, id); row && apply_row_choice(*row, ConflictChoice::skip).ok())
                switched.push_back(id);
        }
    }
    if (!switched.empty()) recompute_review_rows(batch);
    return switched;
}

Status edit_row_command(ReviewBatch& batch, std::uint32_t id, Command command) {
    ReviewRow* row = find_review_row(batch, id);
    if (!row) return make_error(std::string(kRowGone));
    // Checked before anything is assigned, so a rejected edit leaves the row as it was.
    MURVALE_TRY(row_rules(batch, *row, command));
    row->command = std::move(command);
    ++row->command_changes;
    // Drops the forms and hashes of the old command; without this the recompute would go on
    // matching the old aliases.
    row->derived.reset();
    row->edited = true;
    // The remembered choice was made for a conflict of the previous command and shouldn't be
    // applied to the new one.
    row->remembered_choice.reset();
    recompute_review_rows(batch);
    return {};
}

// Undoes an edit. Clearing edited brings the import problem back into force, so a row that was
// blocked at first is blocked again, as is one whose candidate had no command.
Status restore_row_command(ReviewBatch& batch, std::uint32_t id) {
    ReviewRow* row = find_review_row(batch, id);
    if (!row) return make_error(std::string(kRowGone));
    row->command = row->candidate.command;
    ++row->command_changes;
    row->derived.reset();
    row->edited = false;
    row->remembered_choice.reset();
    recompute_review_rows(batch);
    return {};
}

std::size_t remove_review_rows(ReviewBatch& batch, const std::vector<std::uint32_t>& ids) {
    std::size_t count = 0;
    for (auto id : ids)
        if (ReviewRow* row = find_review_row(batch, id); row && !row->removed) {
            // Marked first and erased together, so the lookups by id work on an unchanged vector
            // and a repeated id is counted once.
            row->removed = true;
            row->checked = false;
            ++count;
        }
    std::erase_if(batch.rows, [](const ReviewRow& r) { return r.removed; });
    // Removal shifts the positions stored in the alias index and may free aliases for later rows,
    // so the whole batch is recomputed.
    recompute_review_rows(batch);
    return count;
}

// Counts from the rows themselves. Included means ticked and not blocked, so it overlaps with the
// four status counts and isn't a fifth part of the total.
ReviewCounts review_counts(const ReviewBatch& batch) {
    ReviewCounts c;
    for (const auto& row : batch.rows) {
        if (row.removed) continue;
        ++c.total;
        switch (row.status) {
            case RowStatus::ready: ++c.ready; break;
            case RowStatus::conflict: ++c.conflict; break;
            case RowStatus::blocked: ++c.blocked; break;
            case RowStatus::attention: ++c.attention; break;
        }
        if (row.checked && row.status != RowStatus::blocked) ++c.included;
    }
    return c;
}

// Counts what the import would do. An unticked row is skipped whatever its choice says, and
// blocked rows are left out.
PlanCounts plan_counts(const ReviewBatch& batch) {
    PlanCounts c;
    for (const auto& row : batch.rows) {
        if (row.removed || row.status == RowStatus::blocked) continue;
        if (!row.checked) {
            ++c.skipped;
            continue;
        }
        switch (row.choice) {
            case ConflictChoice::add: ++c.add; break;
            case ConflictChoice::overwrite: ++c.overwrite; break;
            case ConflictChoice::keep_both: ++c.keep_both; break;
            case ConflictChoice::skip: ++c.skipped; break;
        }
    }
    return c;
}

// Adapts drafts to review candidates in the same order, moving the command, problem and note out
// of each.
std::vector<ReviewCandidate> review_candidates_from_preview(std::vector<ImportDraft> drafts) {
    std::vector<ReviewCandidate> out;
    out.reserve(drafts.size());
    std::size_t unnamed = 0;
    for (auto& d : drafts) {
        ReviewCandidate c;
        if (d.source) {
            std::string_view s = *d.source;
            constexpr std::string_view kPrefix = "来源：";
            if (s.starts_with(kPrefix)) s.remove_prefix(kPrefix.size());
            c.source = std::string(s);
        } else {
            // Numbers only the drafts without a source, so the first of them is 1 even if named
            // ones come before it.
            c.source = "第 " + std::to_string(++unnamed) + " 条";
        }
        // Alias clashes are dropped here because the review finds them itself and offers choices
        // for them. Carried over as a problem, they would block the row until it was edited. The
        // match is on message text, so these phrases have to stay in step with the wording used
        // where drafts are made.
        if (d.problem && d.problem->find("当前已有此别名") == std::string::npos &&
            d.problem->find("文件内别名重复") == std::string::npos &&
            d.problem->find("别名与现有命令") == std::string::npos)
            c.problem = std::move(d.problem);
        c.command = std::move(d.command);
        c.note = std::move(d.note);
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace murvale::import
