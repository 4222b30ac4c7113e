// The manager's list: search, status and category filters with their options and counts, the
// rows, the highlighted row, row clicks, and batch mode with its selection.

#include "launcher/icon_cache.h"
#include "launcher/launcher_results.h"
#include "manager/manager_internal.h"
#include "murvale/core/normalize.h"
#include "murvale/runtime/command_index.h"

#include <algorithm>
#include <unordered_map>

namespace murvale::app {

using namespace manager_detail;

void apply_manager_filters(ManagerController& c, const ManagerEnvironment& env) {
    ManagerView& w = *c.window;
    const runtime::RuntimeService& service = env.service;

    // 1. The chosen category's key, by the old index.
    const int old_index = w.category_filter_index();
    std::optional<std::string> chosen;
    if (old_index >= 0 && static_cast<std::size_t>(old_index) < c.category_keys.size())
        chosen = c.category_keys[static_cast<std::size_t>(old_index)];

    // 2, 3. Keys and labels: two placeholders, then one per distinct key.
    const auto categories = runtime::list_categories(service);
    std::vector<std::string> keys{std::string(), std::string()};
    keys.reserve(categories.size() + 2);
    QStringList labels{QStringLiteral("全部分类"), QStringLiteral("未分类（空）")};
    for (const auto& [key, display] : categories) {
        keys.push_back(key);
        labels.push_back(QStringLiteral("分类 · ") + qs(display));
    }
    c.category_keys = std::move(keys);

    // 4 to 6. Counts over the whole library, one binary search per distinct category text (the
    // same few texts repeat over thousands of commands, and normalizing is the costly part).
    std::vector<Command> all = runtime::list_commands(service);
    QList<int> counts(static_cast<qsizetype>(c.category_keys.size()), 0);
    counts[0] = static_cast<int>(all.size());
    int enabled = 0;
    constexpr std::size_t kNoKey = static_cast<std::size_t>(-1);
    std::unordered_map<std::string, std::size_t> key_of_text;
    auto key_index = [&](const std::string& category) {
        auto [it, added] = key_of_text.try_emplace(category, kNoKey);
        if (added) {
            const std::string key = normalize_alias(category);
            const auto found = std::lower_bound(c.category_keys.begin() + 2, c.category_keys.end(), key);
            if (found != c.category_keys.end() && *found == key)
                it->second = static_cast<std::size_t>(found - c.category_keys.begin());
        }
        return it->second;
    };
    for (const auto& command : all) {
        if (command.enabled) ++enabled;
        if (command.category.empty()) {
            ++counts[1];
            continue;
        }
        if (const std::size_t at = key_index(command.category); at != kNoKey) ++counts[static_cast<qsizetype>(at)];
    }
    w.set_enabled_count(enabled);
    w.set_disabled_count(static_cast<int>(all.size()) - enabled);
    // 7.
    w.set_category_counts(counts);

    // 8. The new index: "未分类（空）" stays, a vanished category falls back to all.
    int index = 0;
    if (old_index == 1) {
        index = 1;
    } else if (old_index >= 2 && chosen) {
        const auto it = std::lower_bound(c.category_keys.begin() + 2, c.category_keys.end(), *chosen);
        if (it != c.category_keys.end() && *it == *chosen) index = static_cast<int>(it - c.category_keys.begin());
    }
    // 9, 10. An unchanged label list leaves the window's choice list alone (the setter compares).
    w.set_category_options(labels);
    w.set_category_filter_index(index);

    // 11. Search: the whole library in id order, or the matches of the text exactly as typed.
    const QString search = w.search_text();
    std::vector<Command> candidates = search.isEmpty() ? std::move(all) : runtime::filter_commands(service, ss(search));

    // 12, 13. Category, then status, keeping the order.
    const int status = w.status_filter();
    std::erase_if(candidates, [&](const Command& command) {
        if (index == 1 && !command.category.empty()) return true;
        // Keys are distinct, so the same position means the same normalized key.
        if (index >= 2 && (command.category.empty() || key_index(command.category) != static_cast<std::size_t>(index)))
            return true;
        if (status == 1) return !command.enabled;
        if (status != 0) return command.enabled;
        return false;
    });
    // 14, 15. Every recomputation ends a batch selection: nothing unseen can be acted on.
    c.visible_commands = std::move(candidates);
    c.selection.clear();
    w.set_selected_count(0);
    // 16, 17.
    w.set_total_count(static_cast<int>(runtime::count_commands(service).total));
    w.set_rows(build_manager_rows(c, env));
    // 18.
    int row = -1;
    if (c.baseline) {
        const auto it = std::find_if(c.visible_commands.begin(), c.visible_commands.end(),
                                     [&](const Command& command) { return command.id == c.baseline->id; });
        if (it != c.visible_commands.end()) row = static_cast<int>(it - c.visible_commands.begin());
    }
    w.set_current_row(row);
}

namespace manager_detail {

std::unique_ptr<IconRows> build_manager_rows(const ManagerController& c, const ManagerEnvironment& env) {
    const bool icons = env.show_app_icons ? env.show_app_icons() : false;
    QList<LauncherRow> rows;
    rows.reserve(static_cast<qsizetype>(c.visible_commands.size()));
    std::vector<std::optional<std::string>> keys;
    if (icons) keys.reserve(c.visible_commands.size());
    for (const auto& command : c.visible_commands) {
        LauncherRow row = command_to_row_fields(command);
        row.selected = c.selection.contains(command.id);
        rows.push_back(std::move(row));
        if (icons) keys.push_back(env.icon_key ? env.icon_key(command) : icon_key_for_target(command));
    }
    return std::make_unique<IconRows>(std::move(rows), std::move(keys));
}

void refresh_rows(ManagerController& c, const ManagerEnvironment& env) {
    ManagerView& w = *c.window;
    const int row = w.current_row();
    w.set_rows(build_manager_rows(c, env));
    w.set_current_row(row);
}

store::Selection selection_pairs(const ManagerController& c) {
    store::Selection pairs;
    pairs.reserve(c.selection.size());
    for (const auto& [id, revision] : c.selection) pairs.push_back({id, revision});
    return pairs;
}

void on_manager_filter_changed(const WeakManagerSlot& weak) {
    with_controller(weak, [](ManagerController& c, const ManagerEnvironment& env) -> After {
        if (c.window->busy()) return {};
        apply_manager_filters(c, env);
        return {};
    });
}

void select_command_row(const WeakManagerSlot& weak, int row) {
    with_controller(weak, [row](ManagerController& c, const ManagerEnvironment&) -> After {
        ManagerView& w = *c.window;
        if (w.busy() || w.batch_mode() || row < 0 || static_cast<std::size_t>(row) >= c.visible_commands.size())
            return {};
        if (switch_draft_guarded(c, c.visible_commands[static_cast<std::size_t>(row)])) {
            w.set_current_row(row);
            w.set_status_text(QStringLiteral("修改后点击「保存」才会生效。"));
        }
        return {};
    });
}

void toggle_batch_mode(const WeakManagerSlot& weak) {
    with_controller(weak, [](ManagerController& c, const ManagerEnvironment& env) -> After {
        ManagerView& w = *c.window;
        if (w.busy()) return {};
        if (!w.batch_mode() && draft_dirty(c)) {
            c.pending = PendingDraftAction::batch();
            prompt_save_or_discard(c);
            w.set_status_text(QStringLiteral("进入批量操作前，请保存或放弃当前草稿"));
            return {};
        }
        c.selection.clear();
        w.set_selected_count(0);
        w.set_batch_mode(!w.batch_mode());
        refresh_rows(c, env);
        return {};
    });
}

void set_row_selected(const WeakManagerSlot& weak, int row, bool checked) {
    with_controller(weak, [row, checked](ManagerController& c, const ManagerEnvironment&) -> After {
        ManagerView& w = *c.window;
        if (w.busy() || !w.batch_mode() || row < 0 || static_cast<std::size_t>(row) >= c.visible_commands.size())
            return {};
        const Command& command = c.visible_commands[static_cast<std::size_t>(row)];
        if (checked)
            c.selection[command.id] = command.revision;
        else
            c.selection.erase(command.id);
        w.set_selected_count(static_cast<int>(c.selection.size()));
        // One row in place: the model keeps its icon key and the view its other rows.
        if (IconRows* rows = w.rows()) {
            LauncherRow changed = command_to_row_fields(command);
            changed.selected = checked;
            rows->set_row(row, std::move(changed));
        }
        return {};
    });
}

void set_all_rows_selected(const WeakManagerSlot& weak, bool checked) {
    with_controller(weak, [checked](ManagerController& c, const ManagerEnvironment& env) -> After {
        ManagerView& w = *c.window;
        if (w.busy() || !w.batch_mode()) return {};
        c.selection.clear();
        if (checked)
            for (const auto& command : c.visible_commands)
                c.selection.emplace_hint(c.selection.end(), command.id, command.revision);
        w.set_selected_count(static_cast<int>(c.selection.size()));
        // The model holds the listed commands in list order, so only the flags change: one change
        // report for the whole list instead of a new model (which would build every shown row again).
        IconRows* rows = w.rows();
        if (rows && static_cast<std::size_t>(rows->count()) == c.visible_commands.size())
            rows->set_all_selected(checked);
        else
            refresh_rows(c, env);
        return {};
    });
}

}  // namespace manager_detail
}  // namespace murvale::app
