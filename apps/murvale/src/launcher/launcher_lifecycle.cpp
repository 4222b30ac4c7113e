/*
 * Carries out the show, hide and quit requests for the launcher window, along with content
 * resizing and pointer dragging. The entry points take a QPointer, so a request that outlives the
 * window finds null; apart from the quit, they then do nothing. Showing and hiding work on the
 * same placement state in the context: a hide stores the position and ends the placement. A quit
 * passes a chain of guards and reaches the event loop when none of them returns early.
 */
#include "launcher/launcher_lifecycle.h"

#include "launcher/launcher_results.h"
#include "launcher/launcher_window.h"
#include "murvale/core/shell_helpers.h"
#include "murvale/core/sound_cue.h"
#include "shell/desktop_events.h"
#include "shell/sound_cues.h"
#include "shell/theme.h"
#include "services/deferred_jobs.h"
#include "services/placement.h"
#include "services/ui_state.h"

#include <QCoreApplication>
#include <QQuickWindow>

namespace murvale::app {

namespace {

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A refused quit tells the manager in its notice, and in its status line below the form.
void tell_manager_quit_refused(ManagerShellView& manager, std::string_view sentence) {
    manager.show_notice(3, qs(kQuitRefusedTitle), qs(sentence), QString());
    manager.set_status_text(qs(sentence));
}

}  // namespace

void show_launcher(const SharedLauncherContext& context, QPointer<LauncherWindow> weak) {
    LauncherWindow* window = weak.data();
    if (!window) return;
    // Read before the placement call shows the window, so the cue at the end marks a change from
    // hidden to shown and stays silent when the launcher was already up.
    const bool was_visible = window->is_shown();
    const AppSettings settings = *context->settings;
    // Monitor choice, new placement generation, show, refit and its retries.
    if (!show_launcher_placed(*window, settings, *context->position)) {
        window->set_status_text(qs(kShowFailedPrefix) + qs(friendly_error_text("窗口系统没有显示启动器窗口")));
        return;
    }
    window->focus_input();
    bring_window_to_front(window->toolkit_window());
    if (context->frame_probe) {
        // Each show alternates, so a frame probe sees both schemes drawn.
        const bool dark = context->theme_probe_counter % 2 == 1;
        // The counter is tested before it advances: from 0, the shows go light, dark, light.
        ++context->theme_probe_counter;
        window->set_theme_dark(dark);
    } else {
        set_theme_mode(settings.theme);
    }
    if (!was_visible && window->is_shown()) play_sound_cue(SoundCue::Show, settings.sound_enabled);
}

void hide_launcher(const SharedLauncherContext& context, QPointer<LauncherWindow> weak) {
    LauncherWindow* window = weak.data();
    if (!window) return;
    const bool was_visible = window->is_shown();
    // A one-shot flag: read here and then cleared, so a later hide is silent unless the cue is
    // requested again.
    const bool cue_requested = window->play_hide_cue();
    window->set_play_hide_cue(false);
    window->set_menu_open(false);
    remember_launcher_position(*context->position, window);

    bool hidden = false;
    if (QQuickWindow* native = window->quick_window()) {
        native->hide();
        // Read back instead of assumed. Without a native window, or with one still visible,
        // `hidden` stays false, so the placement is not ended and no cue plays.
        hidden = !native->isVisible();
    }
    if (hidden) end_launcher_placement(*context->position);

    window->set_extra_args_open(false);
    window->set_extra_args_text(QString());
    const AppSettings& settings = *context->settings;
    if (settings.clear_on_hide) {
        window->set_query(QString());
        refresh_launcher_after_library_change(*window, context->service);
    }
    if (was_visible && cue_requested && hidden) play_sound_cue(SoundCue::Hide, settings.sound_enabled);
}

void request_quit(const SharedLauncherContext& context, QPointer<LauncherWindow> weak) {
    LauncherWindow* window = weak.data();
    ManagerShellView* manager = current_manager_view();
    if (dialog_helper_running().load()) {
        if (manager) tell_manager_quit_refused(*manager, kQuitDialogOpen);
        // While the manager is busy the launcher is not brought up, and the refusal stays in the
        // manager's own notice.
        if (!manager || !manager->busy()) {
            if (window) {
                window->invoke_show_launcher();
                window->set_status_text(qs(kQuitDialogOpen));
            }
        }
        // Asks again every 1200 ms while the dialog stays open, then once more after it closed.
        schedule_retry_quit_after_dialog(QPointer<LauncherLink>(weak.data()));
        return;
    }
    if (ReviewFlow* review = review_flow(); review && review->commit_in_progress()) {
        if (window) window->set_status_text(qs(kQuitReviewCommitting));
        return;
    }
    const auto& n = context->neighbours;
    // A running check does not refuse the quit: its session is closed and the next guard is tried.
    // The callbacks may be unset, so they are tested before the call.
    if (n.review_check_running && n.review_check_running() && n.close_review_session) n.close_review_session();
    if (manager && (manager->busy() || manager->has_unsaved_changes())) {
        tell_manager_quit_refused(*manager, kQuitUnsavedEdits);
        return;
    }
    if (SettingsShellView* settings = current_settings_view(); settings && settings->saving()) return;
    if (window) remember_launcher_position(*context->position, window);
    if (n.quit_event_loop) n.quit_event_loop();
    else QCoreApplication::quit();
}

void resize_to_content(QPointer<LauncherWindow> weak) {
    if (LauncherWindow* window = weak.data()) resize_launcher_to_content(*window);
}

// handle() is null until the platform window exists, and a system move needs one, so an earlier
// request is dropped.
void drag_window(QPointer<LauncherWindow> weak) {
    LauncherWindow* window = weak.data();
    if (!window) return;
    // The window system moves the window with the pointer from here on.
    if (QQuickWindow* native = window->quick_window(); native && native->handle()) native->startSystemMove();
}

}  // namespace murvale::app
