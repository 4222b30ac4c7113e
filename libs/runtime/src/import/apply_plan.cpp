#include "murvale/core/command_rules.h"
#include "murvale/core/normalize.h"
#include "murvale/runtime/import_review.h"

#include "flat_view_map.h"

#include <algorithm>
#include <deque>
#include <string_view>
#include <unordered_set>

namespace murvale::import {

namespace {

// `aliases` with "-{n}" appended, or nothing when one of them, normalized, is `taken`.
template <class Taken>
std::optional<std::vector<std::string>> suffixed_if_free(const std::vector<std::string>& aliases, const Taken& taken,
                                                         unsigned n) {
    std::vector<std::string> out;
    out.reserve(aliases.size());
    const std::string suffix = "-" + std::to_string(n);
    for (const auto& a : aliases) {
        std::string s = a + suffix;
        if (taken(normalize_alias(s))) return std::nullopt;
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace

std::optional<std::vector<std::string>> normalized_aliases_if_free(const std::vector<std::string>& aliases,
                                                                   const std::unordered_set<std::string>& taken,
                                                                   unsigned n) {
    return suffixed_if_free(aliases, [&](const std::string& form) { return taken.count(form) > 0; }, n);
}

namespace {

// The commands a batch would write, in row order, pointing into the batch; the renamed copies of
// keep-both rows live in `renamed`. Nothing is copied until the plan is known to be sound, so the
// review can ask on every refresh of a 50,000-row batch whether it could commit.
struct PlanShape {
    struct Entry {
        const Command* command = nullptr;
        const ReviewRow* overwrites = nullptr;  // the row whose clash this entry overwrites
    };
    std::vector<Entry> adds, overwrites;
    std::deque<Command> renamed;
};

// Normalized forms of a command and their hashes.
struct Forms {
    std::vector<std::string> forms;
    std::vector<std::size_t> hashes;
};
struct FormsRef {
    const std::vector<std::string>& forms;
    const std::vector<std::size_t>& hashes;
};

// The row's own when the batch derived them, else computed into `store`.
FormsRef forms_of(const Command& c, const ReviewRow* row, std::deque<Forms>& store) {
    if (row && row->derived && !row->derived->invalid && row->command && &*row->command == &c &&
        row->derived->hashes.size() == row->derived->forms.size())
        return {row->derived->forms, row->derived->hashes};
    Forms out;
    out.forms.reserve(1 + c.extra_aliases.size());
    out.forms.push_back(normalize_alias(c.alias));
    for (const auto& a : c.extra_aliases) out.forms.push_back(normalize_alias(a));
    for (const auto& f : out.forms) out.hashes.push_back(FlatViewMap<char>::hash(f));
    store.push_back(std::move(out));
    return {store.back().forms, store.back().hashes};
}

// For a check: the record of a settled batch, whose rows that share no alias with any other row
// or library command can never make the plan refuse (see `alone`).
const ReviewBatch::Settled* settled_record(const ReviewBatch& batch) {
    const auto& t = batch.settled;
    if (!t || t->rows != batch.rows.size() || t->row_alone.size() != batch.rows.size() ||
        t->library_alone.size() != batch.snapshot.size() || t->replace_all != batch.replace_all ||
        t->snapshot != batch.snapshot)
        return nullptr;
    return &*t;
}

// With `check_only`, entries that cannot change the outcome are left out of the shape: a row or a
// library command none of whose aliases any other row or library command has can collide with
// nothing, since a keep-both copy is renamed to aliases nobody has. The outcome is the same.
Result<PlanShape> shape_plan(const ReviewBatch& batch, bool check_only) {
    PlanShape shape;
    const ReviewBatch::Settled* known = check_only ? settled_record(batch) : nullptr;
    auto alone = [&](const ReviewRow& row) {
        return known && known->row_alone[static_cast<std::size_t>(&row - batch.rows.data())] != 0;
    };
    std::size_t adds = 0, overwrites = 0;
    // Forms computed here (the library's, renamed copies', rows without derived forms); the
    // maps below hold views into them and into the rows' own.
    std::deque<Forms> computed;
    // Every alias that is or will be in use; only a keep-both rename reads it, so it is built for
    // the first one. Room for the renamed copies' forms too: each is a row's forms once more.
    std::optional<FlatViewMap<char>> taken;
    // A settled merge batch answers from its alias index instead: the rows and library commands
    // with the alias's hash, and the copies renamed so far.
    const bool indexed = known && !batch.replace_all;
    std::unordered_set<std::string_view> renamed_taken;
    auto add_taken = [&](const Command& c, const ReviewRow* row) {
        const FormsRef f = forms_of(c, row, computed);
        for (std::size_t i = 0; i < f.forms.size(); ++i) {
            if (taken) taken->try_emplace(f.forms[i], f.hashes[i], 1);
            else renamed_taken.insert(f.forms[i]);
        }
    };
    auto build_taken = [&] {
        if (taken || indexed) return;
        std::size_t expected = 0;
        for (const auto& c : batch.snapshot) expected += 1 + c.extra_aliases.size();
        for (const auto& row : batch.rows)
            if (row.checked && row.choice != ConflictChoice::skip && row.command)
                expected += 2 * (1 + row.command->extra_aliases.size());
        taken.emplace(expected);
        for (const auto& c : batch.snapshot) add_taken(c, nullptr);
        for (const auto& row : batch.rows)
            if (row.checked && row.choice != ConflictChoice::skip && row.command) add_taken(*row.command, &row);
    };
    auto is_taken = [&](const std::string& form) {
        if (!indexed) return taken->find(form) != nullptr;
        if (renamed_taken.count(form)) return true;
        const std::size_t h = FlatViewMap<char>::hash(form);
        auto has = [&](const std::vector<std::string>& forms) {
            return std::find(forms.begin(), forms.end(), form) != forms.end();
        };
        const auto& rows = known->alias_rows;
        for (auto it = std::lower_bound(rows.begin(), rows.end(), std::make_pair(h, std::uint32_t{0}));
             it != rows.end() && it->first == h; ++it) {
            const ReviewRow& row = batch.rows[it->second];
            if (row.checked && row.choice != ConflictChoice::skip && row.command && has(row.derived->forms)) return true;
        }
        const auto& library = known->library_aliases;
        for (auto it = std::lower_bound(library.begin(), library.end(), std::make_pair(h, std::uint32_t{0}));
             it != library.end() && it->first == h; ++it)
            if (has(forms_of(batch.snapshot[it->second], nullptr, computed).forms)) return true;
        return false;
    };

    std::unordered_set<std::int64_t> overwritten;
    for (const auto& row : batch.rows) {
        if (!row.checked || row.removed || row.status == RowStatus::blocked || row.choice == ConflictChoice::skip ||
            !row.command)
            continue;
        const Command& c = *row.command;
        switch (row.choice) {
            case ConflictChoice::add:
                ++adds;
                if (!alone(row)) shape.adds.push_back({&c, &row});
                break;
            case ConflictChoice::overwrite:
                if (!row.clash) return make_error("只有和现有命令重名时才能覆盖");
                if (!overwritten.insert(row.clash->id).second)
                    return make_error("「" + row.clash->alias + "」被选择覆盖了两次，请只保留一行");
                ++overwrites;
                if (!alone(row)) shape.overwrites.push_back({&c, &row});
                break;
            case ConflictChoice::keep_both: {
                build_taken();
                std::vector<std::string> aliases{c.alias};
                aliases.insert(aliases.end(), c.extra_aliases.begin(), c.extra_aliases.end());
                std::optional<std::vector<std::string>> renamed;
                for (unsigned n = 2; n <= 999 && !renamed; ++n) renamed = suffixed_if_free(aliases, is_taken, n);
                if (!renamed) return make_error("「" + c.alias + "」找不到可用的新别名，请手动修改");
                Command copy = c;
                copy.alias = renamed->front();
                copy.extra_aliases.assign(renamed->begin() + 1, renamed->end());
                MURVALE_TRY(validate_command_fields(copy));
                shape.renamed.push_back(std::move(copy));
                add_taken(shape.renamed.back(), nullptr);
                ++adds;
                shape.adds.push_back({&shape.renamed.back(), nullptr});
                break;
            }
            case ConflictChoice::skip: break;
        }
    }

    // No alias may end up on two commands. The keys are views into forms that stay put.
    std::size_t expected = 0;
    for (const auto& c : batch.snapshot) expected += 1 + c.extra_aliases.size();
    for (const auto* list : {&shape.overwrites, &shape.adds})
        for (const auto& e : *list) expected += 1 + e.command->extra_aliases.size();
    FlatViewMap<char> seen(expected);
    auto check = [&](const Command& c, const ReviewRow* row) -> Status {
        const FormsRef f = forms_of(c, row, computed);
        const auto& forms = f.forms;
        for (std::size_t i = 0; i < forms.size(); ++i) {
            char& mark = seen.at(forms[i], f.hashes[i]);
            if (mark) {
                const std::string& shown = i == 0 ? c.alias : c.extra_aliases[i - 1];
                return make_error("别名「" + shown + "」导入后会同时属于两条命令，请修改或跳过其中一行");
            }
            mark = 1;
        }
        return {};
    };
    if (!batch.replace_all)
        for (std::size_t i = 0; i < batch.snapshot.size(); ++i) {
            const Command& c = batch.snapshot[i];
            if (known && known->library_alone[i]) continue;
            if (!overwritten.count(c.id)) MURVALE_TRY(check(c, nullptr));
        }
    for (const auto& e : shape.overwrites) MURVALE_TRY(check(*e.command, e.overwrites));
    for (const auto& e : shape.adds) MURVALE_TRY(check(*e.command, e.overwrites));

    if (adds == 0) {
        if (batch.replace_all) return make_error("替换全部命令时至少要导入一条命令，否则会清空你的命令库");
        if (overwrites == 0) return make_error("还没有选中要导入的命令");
    }
    return shape;
}

}  // namespace

Status check_apply_plan(const ReviewBatch& batch) {
    auto shape = shape_plan(batch, true);
    if (!shape.ok()) return shape.error();
    return {};
}

Result<ApplyPlan> build_apply_plan(const ReviewBatch& batch) {
    auto shape = shape_plan(batch, false);
    if (!shape.ok()) return shape.error();
    const PlanCounts counts = plan_counts(batch);
    ApplyPlan plan;
    plan.adds.reserve(shape->adds.size());
    for (const auto& e : shape->adds) plan.adds.push_back(*e.command);
    plan.overwrites.reserve(shape->overwrites.size());
    for (const auto& e : shape->overwrites) {
        Command c = *e.command;
        c.id = e.overwrites->clash->id;
        c.revision = e.overwrites->clash->revision;
        plan.overwrites.push_back(std::move(c));
    }
    plan.snapshot = batch.snapshot;
    plan.keep_both_count = counts.keep_both;
    plan.skipped_count = counts.skipped;
    plan.replace_all = batch.replace_all;
    plan.source_kind = batch.source_kind;
    return plan;
}

store::ImportPlan to_store_import_plan(const ApplyPlan& plan) {
    store::ImportPlan out;
    out.expected_library = plan.snapshot;
    std::stable_sort(out.expected_library.begin(), out.expected_library.end(),
                     [](const Command& a, const Command& b) { return a.id < b.id; });
    out.overwrites = plan.overwrites;
    out.additions = plan.adds;
    out.replace_all = plan.replace_all;
    return out;
}

}  // namespace murvale::import
