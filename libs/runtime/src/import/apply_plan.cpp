#include "murvale/core/command_rules.h"
#include "murvale/core/normalize.h"
#include "murvale/runtime/import_review.h"

#include <algorithm>
#include <unordered_set>

namespace murvale::import {

std::optional<std::vector<std::string>> normalized_aliases_if_free(const std::vector<std::string>& aliases,
                                                                   const std::unordered_set<std::string>& taken,
                                                                   unsigned n) {
    std::vector<std::string> out;
    out.reserve(aliases.size());
    const std::string suffix = "-" + std::to_string(n);
    for (const auto& a : aliases) {
        std::string s = a + suffix;
        if (taken.count(normalize_alias(s))) return std::nullopt;
        out.push_back(std::move(s));
    }
    return out;
}

Result<ApplyPlan> build_apply_plan(const ReviewBatch& batch) {
    const PlanCounts counts = plan_counts(batch);
    auto add_forms = [](std::unordered_set<std::string>& set, const Command& c) {
        set.insert(normalize_alias(c.alias));
        for (const auto& a : c.extra_aliases) set.insert(normalize_alias(a));
    };
    std::unordered_set<std::string> taken;
    for (const auto& c : batch.snapshot) add_forms(taken, c);
    for (const auto& row : batch.rows)
        if (row.checked && row.choice != ConflictChoice::skip && row.command) add_forms(taken, *row.command);

    ApplyPlan plan;
    std::unordered_set<std::int64_t> overwritten;
    for (const auto& row : batch.rows) {
        if (!row.checked || row.removed || row.status == RowStatus::blocked || row.choice == ConflictChoice::skip ||
            !row.command)
            continue;
        Command c = *row.command;
        switch (row.choice) {
            case ConflictChoice::add: plan.adds.push_back(std::move(c)); break;
            case ConflictChoice::overwrite:
                if (!row.clash) return make_error("只有和现有命令重名时才能覆盖");
                if (!overwritten.insert(row.clash->id).second)
                    return make_error("「" + row.clash->alias + "」被选择覆盖了两次，请只保留一行");
                c.id = row.clash->id;
                c.revision = row.clash->revision;
                plan.overwrites.push_back(std::move(c));
                break;
            case ConflictChoice::keep_both: {
                std::vector<std::string> aliases{c.alias};
                aliases.insert(aliases.end(), c.extra_aliases.begin(), c.extra_aliases.end());
                std::optional<std::vector<std::string>> renamed;
                for (unsigned n = 2; n <= 999 && !renamed; ++n) renamed = normalized_aliases_if_free(aliases, taken, n);
                if (!renamed) return make_error("「" + c.alias + "」找不到可用的新别名，请手动修改");
                c.alias = renamed->front();
                c.extra_aliases.assign(renamed->begin() + 1, renamed->end());
                MURVALE_TRY(validate_command_fields(c));
                add_forms(taken, c);
                plan.adds.push_back(std::move(c));
                break;
            }
            case ConflictChoice::skip: break;
        }
    }

    std::unordered_set<std::string> seen;
    auto check = [&](const Command& c) -> Status {
        auto one = [&](const std::string& a) -> Status {
            if (!seen.insert(normalize_alias(a)).second)
                return make_error("别名「" + a + "」导入后会同时属于两条命令，请修改或跳过其中一行");
            return {};
        };
        MURVALE_TRY(one(c.alias));
        for (const auto& a : c.extra_aliases) MURVALE_TRY(one(a));
        return {};
    };
    if (!batch.replace_all)
        for (const auto& c : batch.snapshot)
            if (!overwritten.count(c.id)) MURVALE_TRY(check(c));
    for (const auto& c : plan.overwrites) MURVALE_TRY(check(c));
    for (const auto& c : plan.adds) MURVALE_TRY(check(c));

    if (plan.adds.empty()) {
        if (batch.replace_all) return make_error("替换全部命令时至少要导入一条命令，否则会清空你的命令库");
        if (plan.overwrites.empty()) return make_error("还没有选中要导入的命令");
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
