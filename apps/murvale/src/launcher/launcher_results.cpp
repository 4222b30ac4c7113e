/*
 * Turns the window's query into rows and hands them over as its results. Both refreshes share
 * build_rows() and differ in the highlight: one keeps it within the new count, the other resets it
 * together with the scroll position and the library flags.
 */
#include "launcher/launcher_results.h"

#include "launcher/launcher_window.h"
#include "murvale/runtime/command_index.h"
#include "services/icon_cache.h"
#include "services/ui_state.h"

namespace murvale::app {

namespace {

void build_rows(LauncherWindow& window, const runtime::RuntimeService& service) {
    const std::string query = window.query().toStdString();
    const auto hits = runtime::search_commands(service, query, ui_flags().result_limit);
    QList<LauncherRow> rows;
    rows.reserve(static_cast<qsizetype>(hits.size()));
    for (const auto& hit : hits) rows.push_back(command_to_launcher_row(hit.command));
    window.set_results(std::move(rows));
}

}  // namespace

LauncherRow command_to_launcher_row(const Command& command) {
    LauncherRow row = command_to_row_fields(command);
    if (!ui_flags().show_app_icons) return row;
    IconAnswer answer = icon_for_key(icon_key_for_target(command));
    if (!answer.image.isNull()) {
        row.icon = std::move(answer.image);
        row.has_icon = true;
    }
    return row;
}

void refresh_launcher_results(LauncherWindow& window, const runtime::RuntimeService& service) {
    // Read before the rows are replaced. A highlight at 5 with 3 new rows ends at 2; with no rows
    // it ends at 0.
    const int remembered = window.selected_index();
    build_rows(window, service);
    const int count = window.result_count();
    int selected = 0;
    if (count > 0 && remembered > 0) selected = std::min(remembered, count - 1);
    window.set_selected_index(selected);
}

void refresh_launcher_after_library_change(LauncherWindow& window, const runtime::RuntimeService& service) {
    const auto counts = runtime::count_commands(service);
    window.set_library_empty(counts.total == 0);
    // The two flags are never true together: a total of 0 sets the first, 4 commands with none
    // enabled set this one.
    window.set_all_disabled(counts.total != 0 && counts.enabled == 0);
    window.set_list_viewport_y(0);
    build_rows(window, service);
    window.set_selected_index(0);
}

}  // namespace murvale::app
