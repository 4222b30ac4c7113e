/*
 * Ties the import review to the launcher, the manager and the shell through callbacks kept for the
 * whole run. install_review_environment publishes the environment, the review flow and the restore
 * opener; end_review_session takes them back. The callbacks hold the launcher and the manager
 * weakly, so one that comes after its window has gone does nothing. The runtime service is
 * captured by copy, because the callbacks outlive the call that made them.
 */
#include "startup/review_wiring.h"

#include "integration/integration_slot.h"
#include "launcher/launcher_results.h"
#include "launcher/launcher_window.h"
#include "murvale/core/shell_helpers.h"
#include "review/review_session.h"
#include "review/review_window_factory.h"
#include "services/file_choice.h"
#include "services/placement.h"
#include "services/ui_state.h"
#include "shell/desktop_events.h"
#include "shell/theme.h"
#include "sync/send_to_sync_runner.h"

namespace murvale::app {

void wire_review_into_launcher(LauncherNeighbours& n, const runtime::RuntimeService& service) {
    n.open_import_review_window = [service] {
        return open_import_review_window(std::nullopt, std::nullopt, service, true);
    };
    n.review_check_running = [] { return review_check_running(); };
    n.close_review_session = [] { close_review_session(); };
}

void install_review_environment(const runtime::RuntimeService& service, QPointer<LauncherWindow> launcher,
                                const SharedManagerSlot& manager, QQmlEngine* engine) {
    auto env = std::make_shared<ReviewEnvironment>();
    // The window answers its own close request through the session's close handling.
    if (engine) env->make_window = review_window_factory(*engine);
    env->manager_view = [] { return current_manager_view(); };
    // The environment stays published until end_review_session; a strong slot inside it would keep
    // the manager's slot alive just as long.
    const WeakManagerSlot weak(manager);
    env->update_manager_busy = [weak] {
        if (auto slot = weak.lock()) update_manager_busy_from_review(slot);
    };
    env->refresh_manager_list = [weak] {
        if (auto slot = weak.lock()) refresh_manager_list(slot);
    };
    env->refresh_launcher = [launcher, service] {
        if (launcher) refresh_launcher_after_library_change(*launcher, service);
    };
    env->launcher_status = [launcher](const QString& text) {
        if (launcher) launcher->set_status_text(text);
    };
    env->send_local_change = [] { send_local_change_to_sync_runner(); };
    env->integration_status = [](const QString& text) { integration::set_integration_window_status(text); };
    env->choose_file = [](QWindow* owner, std::string_view title, std::string_view filter, std::string_view start) {
        return choose_file(owner, title, filter, start);
    };
    env->follow_theme = [](ReviewView& window) {
        // The hook can outlive the review window, so it holds a QPointer. It answers false once
        // the window is gone and true after it has set the theme.
        register_theme_hook([weak = QPointer<ReviewView>(&window)](bool dark) {
            if (!weak) return false;
            weak->set_theme_dark(dark);
            return true;
        });
    };
    env->fit_window = [](QWindow* window, bool centre) {
        if (window) fit_window_into_work_area(window, centre);
    };
    env->bring_to_front = [](QWindow* window) {
        if (window) bring_window_to_front(window);
    };
    // The environment is in place before the flow and the opener are published, and it is the last
    // to go in end_review_session.
    set_review_environment(std::move(env));
    set_review_flow(make_review_flow(service));
    set_restore_review_opener(
        [service](RestoreReviewRequest request) { return open_restore_review(std::move(request), service); });
}

void open_dropped_items_review(QPointer<LauncherLink> launcher, const runtime::RuntimeService& service,
                               const std::vector<std::string>& paths) {
    // An empty drop leaves the launcher's status text as it was.
    if (paths.empty()) return;
    Status started = check_items_for_review(import::ReviewSourceKind::dropped_items, paths, service);
    // The check has been started by now; a launcher that is gone loses just the status line. The
    // success text says that the review is open and that adding still needs the user's
    // confirmation.
    if (!launcher) return;
    launcher->set_status_text(started.ok() ? QStringLiteral("已打开检查窗口，确认后才会添加")
                                           : QString::fromStdString(friendly_error_text(started.message())));
}

void end_review_session() {
    // The order matters: first the two entries go, so that no new review comes in through them,
    // then the session, and the environment last, because a closing session may still call into
    // it.
    set_review_flow(nullptr);
    set_restore_review_opener(nullptr);
    release_review_session();
    set_review_environment(nullptr);
}

}  // namespace murvale::app
