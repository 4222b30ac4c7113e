/*
 * Connects the launcher window's callbacks to the functions that do the work, and refreshes rows
 * once icons have arrived. Each callback is a thin lambda that passes on the shared context, a
 * weak window pointer, or both, together with the callback's own arguments. Menu actions come back
 * through the window's callbacks, so they end in the same handlers as the keys.
 */
#include "launcher/launcher_handlers.h"

#include "launcher/launch_controller.h"
#include "launcher/launcher_actions.h"
#include "launcher/launcher_lifecycle.h"
#include "launcher/launcher_results.h"
#include "launcher/launcher_window.h"
#include "launcher/place_actions.h"
#include "services/icon_rows.h"

namespace murvale::app {

void install_launcher_handlers(LauncherWindow& window, SharedLauncherContext context) {
    // Every handler holds the window weakly: a handler of a closed window does nothing.
    QPointer<LauncherWindow> weak(&window);
    // Each lambda that needs the context copies this shared pointer, which keeps the context alive
    // for as long as the callback exists, whatever the caller does with its own.
    auto ctx = std::move(context);
    window.on_launch_row([ctx, weak](int row) { launch_row(ctx, weak, row); });
    window.on_launch_row_as_admin([ctx, weak](int row) { launch_row_as_admin(ctx, weak, row); });
    window.on_open_terminal_row([ctx, weak](int row) { open_terminal_row(ctx, weak, row); });
    window.on_locate_row([ctx, weak](int row) { locate_row(ctx, weak, row); });
    window.on_copy_row([ctx, weak](int row) { copy_row(ctx, weak, row); });
    window.on_edit_row([ctx, weak](int row) { edit_row(ctx, weak, row); });
    // The menu is built from the row alone, so this handler needs no context.
    window.on_open_menu([weak](int row, qreal x, qreal top, qreal bottom, bool align_right) {
        open_row_menu(weak, row, x, top, bottom, align_right);
    });
    window.on_menu_action([weak](const QString& action, int row) { on_menu_action(weak, action, row); });
    window.on_open_extra_args([ctx, weak] { open_extra_args(ctx, weak); });
    window.on_query_changed([ctx, weak](const QString& text) { on_query_changed(ctx, weak, text); });
    window.on_create_from_query([ctx, weak] { create_from_query(ctx, weak); });
    window.on_edit_failed_command([ctx, weak] { edit_failed_command(ctx, weak); });
    window.on_open_manager([ctx, weak] { open_manager(ctx, weak); });
    window.on_open_settings([ctx] { open_settings(ctx); });
    window.on_open_about([ctx] {
        if (ctx->neighbours.open_about_window) ctx->neighbours.open_about_window();
    });
    window.on_import_commands([ctx, weak] { import_commands(ctx, weak); });
    window.on_discover_apps([ctx, weak] { discover_apps(ctx, weak); });
    window.on_add_system_commands([ctx, weak] { add_system_commands(ctx, weak); });
    window.on_show_launcher([ctx, weak] { show_launcher(ctx, weak); });
    window.on_hide_launcher([ctx, weak] { hide_launcher(ctx, weak); });
    window.on_request_quit([ctx, weak] { request_quit(ctx, weak); });
    window.on_resize_to_content([weak] { resize_to_content(weak); });
    window.on_drag_window([weak] { drag_window(weak); });
}

void refresh_rows_after_icons(const SharedLauncherContext& context, QPointer<LauncherWindow> weak) {
    // The two halves are independent: a closed launcher window does not keep the manager's list
    // from being updated.
    if (LauncherWindow* window = weak.data()) refresh_launcher_results(*window, context->service);
    if (context->neighbours.manager_icon_rows) {
        // The callback can be set and still return null, when no manager list of this type is
        // open, so both are tested.
        if (IconRows* rows = context->neighbours.manager_icon_rows()) rows->report_pending_rows();
    }
}

}  // namespace murvale::app
