/*
 * Passes the launcher window's events through an ordered list of hooks and supplies hooks for
 * focus, minimising, fitting the list and theme changes. LauncherEventHooks filters the window
 * itself, takes input-method events from a relay on the application, and makes its own scale event
 * when the screen or its DPI changes. The first hook to return true ends the round and keeps a
 * filtered event from its target. Work that hides or resizes the window is posted to a later turn
 * with a weak launcher handle. Closing has its own filter.
 */
#include "services/event_hooks.h"

#include "murvale/platform/clock.h"
#include "shell/desktop_events.h"
#include "shell/theme.h"
#include "services/placement.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cmath>

namespace murvale::app {

namespace {

// Takes input-method events addressed to items of the launcher window into the hook list.
class ImeRelay final : public QObject {
public:
    ImeRelay(LauncherEventHooks* hooks, QWindow* window) : hooks_(hooks), window_(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The window's own events come through its filter.
        if (event->type() != QEvent::InputMethod || !window_ || watched == window_.data()) return false;
        // The relay filters the whole application, so it sees events of unrelated objects too;
        // only items that live in this window are passed on.
        auto* item = qobject_cast<QQuickItem*>(watched);
        if (!item || static_cast<QWindow*>(item->window()) != window_.data()) return false;
        return hooks_->dispatch(*event);
    }

private:
    // A plain pointer is enough, as LauncherEventHooks deletes the relay in its destructor.
    LauncherEventHooks* hooks_;
    QPointer<QWindow> window_;
};

// Turns a close request into hiding the launcher. The event is ignored and also withheld from the
// window, so the window stays open until the posted job hides it. As a child of the window, the
// guard is destroyed with it.
class CloseGuard final : public QObject {
public:
    CloseGuard(QWindow* window, QPointer<LauncherLink> launcher) : QObject(window), launcher_(std::move(launcher)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Close || watched != parent()) return false;
        event->ignore();
        QPointer<LauncherLink> launcher = launcher_;
        QTimer::singleShot(0, launcher.data(), [launcher] {
            if (!launcher) return;
            launcher->set_hide_cue(false);
            (void)launcher->hide_window();
        });
        return true;
    }

private:
    QPointer<LauncherLink> launcher_;
};

}  // namespace

LauncherEventHooks::LauncherEventHooks(QWindow* window, std::vector<WindowEventHook> hooks)
    : QObject(window), window_(window), hooks_(std::move(hooks)) {
    // Without a window no filter is installed and dispatch returns false at once.
    if (!window) return;
    last_scale_ = window->devicePixelRatio();
    window->installEventFilter(this);
    if (QCoreApplication* app = QCoreApplication::instance()) {
        ime_relay_ = new ImeRelay(this, window);
        app->installEventFilter(ime_relay_);
    }
    connect(window, &QWindow::screenChanged, this, [this](QScreen* screen) {
        // Drops the connection to the previous screen first, so that DPI changes of a screen the
        // window has left are no longer heard.
        disconnect(screen_dpi_);
        if (screen) {
            screen_dpi_ = connect(screen, &QScreen::logicalDotsPerInchChanged, this,
                                  [this] { on_scale_maybe_changed(); });
        }
        QEvent changed(kScaleChangedEvent);
        // Handed straight to the hooks and not sent through Qt, so the event can live on the stack
        // and does not reach eventFilter.
        dispatch(changed);
    });
    if (QScreen* screen = window->screen())
        screen_dpi_ = connect(screen, &QScreen::logicalDotsPerInchChanged, this, [this] { on_scale_maybe_changed(); });
}

LauncherEventHooks::~LauncherEventHooks() {
    // The relay has no parent, so it is removed from the application and deleted here; left
    // installed, it would call into a destroyed object.
    if (ime_relay_) {
        if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(ime_relay_);
        delete ime_relay_;
    }
}

void LauncherEventHooks::on_scale_maybe_changed() {
    // A DPI signal counts only if the window's ratio really moved: 1.0 to 1.25 is dispatched once,
    // and a second signal at 1.25 is ignored.
    if (!window_ || window_->devicePixelRatio() == last_scale_) return;
    last_scale_ = window_->devicePixelRatio();
    QEvent changed(kScaleChangedEvent);
    dispatch(changed);
}

bool LauncherEventHooks::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_.data()) return false;
    // Screen changes come through screenChanged, so that they are dispatched once.
    if (event->type() == kScaleChangedEvent) return false;
    // A Quick window hands input-method events on to its focused item, where the relay takes
    // them: counting them here too would judge one composition step twice.
    if (event->type() == QEvent::InputMethod && qobject_cast<QQuickWindow*>(window_.data())) return false;
    return dispatch(*event);
}

bool LauncherEventHooks::dispatch(QEvent& event) {
    if (!window_) return false;
    for (auto& hook : hooks_) {
        if (hook && hook(*window_, event)) return true;
    }
    return false;
}

// The result belongs to the window and is deleted with it; callers must not delete it. Null means
// that the launcher has no toolkit window yet.
LauncherEventHooks* install_launcher_event_hooks(LauncherLink& launcher, std::vector<WindowEventHook> hooks) {
    QWindow* window = launcher.toolkit_window();
    if (!window) return nullptr;
    return new LauncherEventHooks(window, std::move(hooks));
}

WindowEventHook track_focus_and_hide_minimized(QPointer<LauncherLink> launcher) {
    return [launcher](QWindow& window, QEvent& event) {
        switch (event.type()) {
            case QEvent::FocusIn: set_launcher_focus_lost_at(std::nullopt); break;
            // Stamped with the monotonic clock, so a change of the system time does not distort
            // how long ago focus was lost.
            case QEvent::FocusOut: set_launcher_focus_lost_at(platform::monotonic_millis()); break;
            case QEvent::Resize:
            case QEvent::WindowStateChange:
            case QEvent::Expose: {
                // Expose of a window that is no longer exposed is the occluded case.
                if (event.type() == QEvent::Expose && window.isExposed()) break;
                if (!launcher || !launcher->is_shown() || !is_window_minimized(&window)) break;
                QPointer<LauncherLink> weak = launcher;
                QTimer::singleShot(0, weak.data(), [weak] {
                    // Checked again on the later turn, because the window may have been restored
                    // or hidden since the event.
                    if (!weak || !weak->is_shown() || !is_window_minimized(weak->toolkit_window())) return;
                    weak->set_hide_cue(true);
                    (void)weak->hide_window();
                });
                break;
            }
            default: break;
        }
        return false;
    };
}

// The order matters: the list limit is set first, the launcher is resized to it, and only then is
// the outer frame read, so that the clamp works with the new size. Without a native window or
// monitor information nothing is changed.
void fit_launcher_list_now(LauncherLink& launcher) {
    QWindow* w = launcher.toolkit_window();
    if (!w || !w->handle()) return;
    QScreen* screen = w->screen();
    auto info = monitor_info(screen);
    if (!info) return;
    const double scale = w->devicePixelRatio();
    // The work area is in physical pixels, so the frame's share is scaled to match: a 30-unit
    // title bar at scale 1.5 takes 45 pixels.
    const double frame = std::max(0, w->frameGeometry().height() - w->geometry().height()) * scale;
    launcher.set_list_height_limit(list_height_limit(static_cast<double>(info->work.height()), frame, scale));
    resize_launcher_to_content(launcher);
    const QRect outer = w->frameGeometry();
    const PxPoint at = to_physical_point(outer.topLeft(), *screen);
    const PxSize size{std::llround(outer.width() * scale), std::llround(outer.height() * scale)};
    const PxPoint fitted = clamp_into_work_area(at, size, info->work);
    // Moves the window only when the clamp changed the position, so a window that already fits
    // stays where it is.
    if (fitted != at) w->setFramePosition(to_logical_point(fitted, *screen));
}

// The fit can resize the window itself; run inside the Resize event, it would re-enter the hooks.
// Posting it lets the current event finish first.
WindowEventHook fit_launcher_list_to_work_area(QPointer<LauncherLink> launcher) {
    return [launcher](QWindow&, QEvent& event) {
        if (event.type() != QEvent::Resize && event.type() != kScaleChangedEvent) return false;
        QPointer<LauncherLink> weak = launcher;
        QTimer::singleShot(0, weak.data(), [weak] {
            if (weak) fit_launcher_list_now(*weak);
        });
        return false;
    };
}

WindowEventHook follow_theme_event() {
    return [](QWindow&, QEvent& event) {
        if (event.type() == QEvent::ThemeChange) refresh_system_theme();
        return false;
    };
}

void install_launcher_close_guard(LauncherLink& launcher) {
    QWindow* window = launcher.toolkit_window();
    if (!window) return;
    // Qt runs the filter installed last first. When this guard is added after LauncherEventHooks,
    // it takes the Close event before the hooks see it.
    window->installEventFilter(new CloseGuard(window, &launcher));
}

}  // namespace murvale::app
