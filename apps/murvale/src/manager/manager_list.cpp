// The manager's list: search, status and category filters with their options and counts, the
// rows, the highlighted row, row clicks, and batch mode with its selection.

#include "manager/manager_internal.h"
#include "murvale/core/normalize.h"
#include "murvale/runtime/command_index.h"
#include "services/icon_cache.h"
#include "services/launcher_row.h"

#include <algorithm>
#include <unordered_map>

namespace murvale::app {

using namespace manager_detail;

namespace {

// Keys, labels, counts and each command's option for one copy of the library. Counting normalizes
// once per distinct category text (the same few texts repeat over thousands of commands, and
// normalizing is the costly part), then finds the key by binary search.
std::shared_ptr<const ManagerLibrary> derive_library(std::shared_ptr<const runtime::IndexSnapshot> snapshot) {
    auto library = std::make_shared<ManagerLibrary>();
    static const std::vector<Command> kNoCommands;
    const std::vector<Command>& all = snapshot ? snapshot->commands : kNoCommands;
    if (snapshot) library->commands = ListedCommands::Commands(snapshot, &snapshot->commands);
    library->snapshot = std::move(snapshot);

    auto& keys = library->category_keys;
    keys = {std::string(), std::string()};
    library->labels = {QStringLiteral("全部分类"), QStringLiteral("未分类（空）")};
    if (library->snapshot) {
        keys.reserve(library->snapshot->categories.size() + 2);
        for (const auto& [key, display] : library->snapshot->categories) {
            keys.push_back(key);
            library->labels.push_back(QStringLiteral("分类 · ") + qs(display));
        }
    }

    QList<int> counts(static_cast<qsizetype>(keys.size()), 0);
    counts[0] = static_cast<int>(all.size());
    int enabled = 0;
    std::unordered_map<std::string, std::int32_t> option_of_text;
    library->option_of.reserve(all.size());
    for (const auto& command : all) {
        if (command.enabled) ++enabled;
        if (command.category.empty()) {
            ++counts[1];
            library->option_of.push_back(1);
            continue;
        }
        auto [it, added] = option_of_text.try_emplace(command.category, -1);
        if (added) {
            const std::string key = normalize_alias(command.category);
            const auto found = std::lower_bound(keys.begin() + 2, keys.end(), key);
            if (found != keys.end() && *found == key) it->second = static_cast<std::int32_t>(found - keys.begin());
        }
        library->option_of.push_back(it->second);
        if (it->second >= 0) ++counts[it->second];
    }
    library->counts = std::move(counts);
    library->enabled = enabled;
    return library;
}

}  // namespace

void apply_manager_filters(ManagerController& c, const ManagerEnvironment& env) {
    ManagerView& w = *c.window;

    // 1. The chosen category's key, by the old index.
    const int old_index = w.category_filter_index();
    std::optional<std::string> chosen;
    if (old_index >= 0 && static_cast<std::size_t>(old_index) < c.category_keys.size())
        chosen = c.category_keys[static_cast<std::size_t>(old_index)];

    // One read of the library: a new copy of it only when it changed since the last, and the
    // matches of the text exactly as typed (the whole library in id order for an empty box).
    const QString search = w.search_text();
    const std::string query = search.isEmpty() ? std::string() : ss(search);
    auto read = runtime::read_snapshot(env.service, c.library ? c.library->snapshot.get() : nullptr,
                                       search.isEmpty() ? std::nullopt : std::optional<std::string_view>(query));
    const bool changed = !read || read->fresh || !c.library || !c.library->snapshot;
    if (changed) {
        // An unreadable index shows an empty library.
        c.library = derive_library(read ? std::move(read->fresh) : nullptr);
        c.library_shown = false;
    }
    const ManagerLibrary& library = *c.library;

    // 2 to 7. Keys, labels and counts only change with the library.
    if (!c.library_shown) {
        c.category_keys = library.category_keys;
        w.set_enabled_count(library.enabled);
        w.set_disabled_count(static_cast<int>(library.option_of.size()) - library.enabled);
        w.set_category_counts(library.counts);
    }

    // 8. The new index: "未分类（空）" stays, a vanished category falls back to all.
    int index = 0;
    if (old_index == 1) {
        index = 1;
    } else if (old_index >= 2 && chosen) {
        const auto it = std::lower_bound(c.category_keys.begin() + 2, c.category_keys.end(), *chosen);
        if (it != c.category_keys.end() && *it == *chosen) index = static_cast<int>(it - c.category_keys.begin());
    }
    // 9, 10. An unchanged label list leaves the window's choice list alone (the setter compares).
    if (!c.library_shown) w.set_category_options(library.labels);
    c.library_shown = true;
    w.set_category_filter_index(index);

    // 11 to 13. Search, then category, then status, keeping the order.
    const int status = w.status_filter();
    const std::size_t total = library.option_of.size();
    auto keeps = [&](std::uint32_t at) {
        if (index >= 1 && library.option_of[at] != index) return false;
        const bool enabled = (*library.commands)[at].enabled;
        if (status == 1) return enabled;
        if (status != 0) return !enabled;
        return true;
    };
    auto positions = std::make_shared<std::vector<std::uint32_t>>();
    if (!read) {
        // Nothing listed.
    } else if (search.isEmpty()) {
        positions->reserve(total);
        for (std::uint32_t at = 0; at < total; ++at)
            if (keeps(at)) positions->push_back(at);
    } else {
        positions->reserve(read->positions.size());
        for (std::uint32_t at : read->positions)
            if (keeps(at)) positions->push_back(at);
    }
    // 14, 15. Every recomputation ends a batch selection: nothing unseen can be acted on.
    c.visible_commands = ListedCommands(library.commands, std::move(positions));
    c.selection.clear();
    w.set_selected_count(0);
    // 16, 17.
    w.set_total_count(static_cast<int>(total));
    w.set_rows(build_manager_rows(c, env));
    // 18.
    w.set_current_row(c.baseline ? listed_row_of(c, c.baseline->id) : -1);
}

namespace manager_detail {

std::unique_ptr<IconRows> build_manager_rows(const ManagerController& c, const ManagerEnvironment& env) {
    const bool icons = env.show_app_icons ? env.show_app_icons() : false;
    IconRows::RowKey key;
    if (icons) {
        if (env.icon_key)
            key = [icon_key = env.icon_key](const Command& command) -> std::optional<std::string> {
                return icon_key(command);
            };
        else
            key = [](const Command& command) -> std::optional<std::string> { return icon_key_for_target(command); };
    }
    const ListedCommands& listed = c.visible_commands;
    std::vector<bool> selected(listed.size(), false);
    if (!c.selection.empty())
        for (std::size_t i = 0; i < listed.size(); ++i) selected[i] = c.selection.contains(listed[i].id);
    return std::make_unique<IconRows>(listed.commands(), listed.positions(), std::move(selected), std::move(key));
}

int listed_row_of(const ManagerController& c, std::int64_t id) {
    if (id == 0) return -1;
    const auto it = std::find_if(c.visible_commands.begin(), c.visible_commands.end(),
                                 [&](const Command& command) { return command.id == id; });
    return it != c.visible_commands.end() ? static_cast<int>(it.index()) : -1;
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
