/*
 * Builds the settings controller out of callbacks into the program's services and makes it
 * reachable for the shell and the update check. Actions in the window go through the controller to
 * these callbacks, and changed settings travel on to the desktop thread, which answers through a
 * receiver. The shell's view and the update check's hooks keep the controller's bare address.
 * forget_settings_controller therefore has to run before the controller is destroyed.
 */
#include "startup/settings_wiring.h"

#include "account/account_controller.h"
#include "integration/system_commands.h"
#include "launcher/launcher_results.h"
#include "launcher/launcher_window.h"
#include "services/deferred_jobs.h"
#include "services/icon_cache.h"
#include "services/placement.h"
#include "services/ui_state.h"
#include "settings/update_ui.h"
#include "shell/desktop_events.h"
#include "shell/desktop_thread.h"
#include "shell/sound_cues.h"
#include "shell/theme.h"
#include "sync/sync_status.h"

namespace murvale::app {

SettingsWindowFactorySource settings_window_factory_source = nullptr;

namespace {

Result<ReplyReceiver<DesktopReply>> send_to_desktop(const AppSettings& settings) {
    // The desktop thread is looked up at each call, so settings sent after it has gone get an
    // error at once. On success the caller holds a receiver for the reply, which is not yet the
    // outcome of the save.
    auto context = desktop_context();
    if (!context || !context->desktop) return make_error(std::string(kDesktopThreadGone));
    return send_settings_to_desktop_thread(*context->desktop, settings);
}

}  // namespace

std::unique_ptr<SettingsController> make_settings_controller(const SharedLauncherContext& launcher_context,
                                                             QPointer<LauncherWindow> launcher,
                                                             const SharedManagerSlot& manager,
                                                             SettingsViewFactory make_view,
                                                             std::optional<std::string> server) {
    SettingsServices s;
    s.live = launcher_context->settings;
    s.send_settings = &send_to_desktop;
    s.make_window = std::move(make_view);
    s.probe = system_hotkey_probe();
    s.set_theme_mode = [](ThemeMode mode) { set_theme_mode(mode); };
    s.publish_flags = [](const AppSettings& settings) { publish_settings_flags(settings); };
    s.start_icon_worker = [] { return start_icon_type_worker(); };
    // A copy of its own, so that the callbacks below can capture the service without holding the
    // launcher's context.
    const runtime::RuntimeService service = launcher_context->service;
    s.refresh_launcher_results = [launcher, service] {
        // The QPointer turns null when the launcher window is destroyed; a late refresh is then
        // dropped.
        if (launcher) refresh_launcher_results(*launcher, service);
    };
    s.refresh_manager_rows = [weak = WeakManagerSlot(manager)] {
        if (auto slot = weak.lock()) refresh_manager_rows(slot);
    };
    s.refresh_status_line = [] { refresh_status_line(); };
    s.set_launcher_status = [launcher](const QString& text) {
        if (launcher) launcher->set_status_text(text);
    };
    // Held weakly, as a shared pointer in the callbacks would keep the launcher's context alive as
    // long as the controller.
    std::weak_ptr<LauncherContext> weak_context = launcher_context;
    s.open_about = [weak_context] {
        // The entry is read when the user asks for it, so one filled in after this function has
        // run still works. A missing entry does nothing.
        if (auto context = weak_context.lock(); context && context->neighbours.open_about_window)
            context->neighbours.open_about_window();
    };
    s.open_account = [] {
        account::open_account_window();
        return ok_status();
    };
    s.check_update = [service] { start_update_check(service, true); };
    s.show_integration_window = [weak_context]() -> Status {
        auto context = weak_context.lock();
        // Without the launcher's context the program is shutting down: nothing to open.
        if (!context || !context->neighbours.show_integration_window) return ok_status();
        return context->neighbours.show_integration_window();
    };
    // Only plain https links leave the program, on the link-opening job's own thread.
    s.open_link = [](std::string link) { return integration::open_https_link(link); };
    s.fit_window = [](QWindow* window, bool centre) { return fit_window_into_work_area(window, centre); };
    s.bring_to_front = [](QWindow* window) {
        if (window) bring_window_to_front(window);
    };
    s.register_theme_hook = [](std::function<bool(bool)> hook) { register_theme_hook(std::move(hook)); };
    s.fill_update_panel = [](SettingsView& window) { fill_update_panel(window); };
    auto controller = std::make_unique<SettingsController>(std::move(s));

    // The address stays valid when the unique_ptr is moved to the caller, because the controller
    // itself does not move. It ends with the controller, whoever owns that by then.
    SettingsController* raw = controller.get();
    set_current_settings_view([raw]() -> SettingsShellView* { return raw->shell_view(); });
    UpdateCheckHooks hooks;
    hooks.live = launcher_context->settings;
    // The window is asked for at each call, so the update check finds one opened later and does
    // not keep a pointer to one already closed.
    hooks.open_window = [raw]() -> SettingsView* { return raw->window(); };
    // The time of a check is written without waiting; a failure leaves it for the next save.
    hooks.write_settings = [](const AppSettings& settings) { (void)send_to_desktop(settings); };
    hooks.scroll_to_update = [] { schedule_scroll_settings_to_update(); };
    hooks.server_override = std::move(server);
    configure_update_check(std::move(hooks));
    return controller;
}

void wire_settings_into_launcher(LauncherNeighbours& neighbours, SettingsController* controller, bool has_window) {
    // Without a controller or a way to build its window, the launcher's existing entry is left in
    // place.
    if (!controller || !has_window) return;
    // The entry keeps the bare pointer and must not be called once the controller is gone.
    neighbours.open_settings_window = [controller] { controller->open_settings_window(); };
}

void forget_settings_controller() {
    set_current_settings_view(nullptr);
    // Empty hooks replace the ones that captured the controller's address, so an update check that
    // ends later cannot reach it through them.
    configure_update_check(UpdateCheckHooks{});
}

}  // namespace murvale::app
