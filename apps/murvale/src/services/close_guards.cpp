/*
 * Decides what a frame close does to each kind of window, and retries placing a window until the
 * fitter succeeds or the tries run out. An event filter swallows the close event and asks the
 * window's guard, which answers hide or keep shown. The guard factories differ in what can veto
 * the close and in whether their callback runs inside the event or on a later turn of the event
 * loop. Placement uses the same deferral between tries.
 */
#include "services/close_guards.h"

#include "services/placement.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

namespace murvale::app {

namespace {

constexpr int kMaxPlacementRetries = 10;

class CloseGuardFilter final : public QObject {
public:
    CloseGuardFilter(QWindow* window, CloseGuard guard) : QObject(window), window_(window), guard_(std::move(guard)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Close || watched != window_.data()) return false;
        // The window object stays either way; only its visibility changes.
        event->ignore();
        // An empty guard counts as keep shown. `window_` is tested again after the guard has run.
        if (guard_ && guard_() == CloseResponse::hide && window_) window_->hide();
        return true;
    }

private:
    QPointer<QWindow> window_;
    CloseGuard guard_;
};

// Runs the job from the event loop, after the current handler has returned. The application object
// is the timer's context, so a job still pending when it goes is dropped.
void later(std::function<void()> job) {
    QTimer::singleShot(0, QCoreApplication::instance(), std::move(job));
}

void retry_placement(QPointer<QWindow> window, bool centre, int attempt, WorkAreaFitter fit) {
    later([window, centre, attempt, fit] {
        if (!window) return;
        if (fit(window, centre)) return;
        // Attempts 1 to 10 run here; with the immediate one in place_window_with_retries() the
        // fitter is called at most 11 times.
        if (attempt < kMaxPlacementRetries) retry_placement(window, centre, attempt + 1, fit);
    });
}

}  // namespace

void install_close_guard(QWindow* window, CloseGuard guard) {
    if (!window) return;
    window->installEventFilter(new CloseGuardFilter(window, std::move(guard)));
}

CloseGuard settings_close_guard(std::function<bool()> saving, ReleaseSlot release) {
    return [saving = std::move(saving), release = std::move(release)] {
        if (saving && saving()) return CloseResponse::keep_shown;
        // Posted, so that the release does not run inside the window's own close event.
        if (release) later(release);
        return CloseResponse::hide;
    };
}

CloseGuard about_close_guard(ReleaseSlot release) {
    return [release = std::move(release)] {
        if (release) later(release);
        return CloseResponse::hide;
    };
}

CloseGuard recovery_close_guard(std::function<bool()> exit_rule) {
    return [exit_rule = std::move(exit_rule)] {
        // With no rule the window hides; otherwise the rule has to return true.
        return !exit_rule || exit_rule() ? CloseResponse::hide : CloseResponse::keep_shown;
    };
}

CloseGuard integration_close_guard(std::function<bool()> busy, std::function<std::optional<std::string>()> close_routine) {
    return [busy = std::move(busy), close_routine = std::move(close_routine)] {
        if (busy && busy()) return CloseResponse::keep_shown;
        // Any returned string keeps the window shown, even an empty one, since only the optional's
        // presence is tested.
        if (close_routine && close_routine()) return CloseResponse::keep_shown;
        return CloseResponse::hide;
    };
}

CloseGuard picker_close_guard(std::function<void()> cancel) {
    return [cancel = std::move(cancel)] {
        // Called at once, within the close event, unlike the callback in review_close_guard().
        if (cancel) cancel();
        return CloseResponse::keep_shown;
    };
}

CloseGuard review_close_guard(std::function<void()> close_review_session) {
    return [close_review_session = std::move(close_review_session)] {
        if (close_review_session) later(close_review_session);
        return CloseResponse::keep_shown;
    };
}

void place_window_with_retries(QWindow* window, bool centre, WorkAreaFitter fit) {
    if (!fit) fit = fit_window_into_work_area;
    if (!window || fit(window, centre)) return;
    retry_placement(window, centre, 1, fit);
}

}  // namespace murvale::app
