/*
 * Turns desktop event codes into calls on the launcher. A code posted from any thread is queued
 * into the Qt event loop and comes out in handle_desktop_event, which tells the observer first,
 * then toggles the launcher or passes the wish on to it. The tray toggle also reads the focus-loss
 * time stored here. The slots have no lock, so their setters and the handler belong on the UI
 * thread.
 */
#include "shell/desktop_events.h"

#include "murvale/platform/clock.h"
#include "shell/theme.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

namespace murvale::app {

namespace {

// UI thread only.
std::optional<std::uint64_t>& focus_lost_slot() {
    static std::optional<std::uint64_t> slot;
    return slot;
}
std::function<void()>& open_account_slot() {
    static std::function<void()> slot;
    return slot;
}
std::function<void(std::uint32_t)>& observer_slot() {
    static std::function<void(std::uint32_t)> slot;
    return slot;
}

// A launcher that is shown but covered is brought forward, not hidden. Without a native xcb window
// is_in_front is false, so the hotkey then keeps showing it.
void toggle_on_hotkey(LauncherLink& launcher) {
    if (!launcher.is_shown() || !launcher.is_in_front()) {
        (void)launcher.show_window();
        return;
    }
    launcher.set_hide_cue(true);
    (void)launcher.hide_window();
}

void toggle_on_tray_click(LauncherLink& launcher) {
    const bool in_front = launcher.is_in_front();
    const auto lost_at = focus_lost_slot();
    // Tested before the focus rules, so a hidden or minimized launcher is shown even when it lost
    // the focus a moment ago.
    if (!launcher.is_shown() || is_window_minimized(launcher.toolkit_window())) {
        (void)launcher.show_window();
        return;
    }
    if (in_front) {
        launcher.set_hide_cue(true);
        (void)launcher.hide_window();
        return;
    }
    // Clicking the tray takes the focus from the launcher first; a loss just now means the
    // user saw it in front and wants it gone.
    if (lost_at && platform::monotonic_millis() - *lost_at <= kTrayClickFocusGraceMs) {
        // With a loss at 10000 ms, a click at 10600 still hides; one at 10601 shows the launcher
        // instead.
        launcher.set_hide_cue(true);
        (void)launcher.hide_window();
        return;
    }
    (void)launcher.show_window();
}

}  // namespace

bool LauncherLink::is_in_front() const {
    QWindow* w = toolkit_window();
    return w && window_native_id(w) && w->isActive();
}

void handle_desktop_event(LauncherLink* launcher, std::uint32_t code) {
    // Runs before the null test, so a code is observed even after the launcher has gone.
    if (auto& observer = observer_slot()) observer(code);
    if (!launcher) return;
    switch (code) {
        case desktop_event::hotkey_pressed: toggle_on_hotkey(*launcher); break;
        case desktop_event::show_launcher: (void)launcher->show_window(); break;
        case desktop_event::open_manager: launcher->request_manager(); break;
        case desktop_event::open_about: launcher->request_about(); break;
        case desktop_event::hide_launcher: (void)launcher->hide_window(); break;
        case desktop_event::quit: launcher->request_quit(); break;
        case desktop_event::open_settings: launcher->request_settings(); break;
        case desktop_event::system_theme_changed: refresh_system_theme(); break;
        case desktop_event::tray_click: toggle_on_tray_click(*launcher); break;
        case desktop_event::open_account:
            if (auto& open = open_account_slot()) open();
            break;
        default: break;  // 0x8008 and unknown codes
    }
}

bool post_to_ui_event_loop(QPointer<LauncherLink> launcher, std::uint32_t code) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    // The QPointer turns null if the launcher dies while the call is queued. True means queued,
    // not yet acted on.
    return QMetaObject::invokeMethod(
        app, [launcher, code] { handle_desktop_event(launcher.data(), code); }, Qt::QueuedConnection);
}

void set_launcher_focus_lost_at(std::optional<std::uint64_t> monotonic_ms) { focus_lost_slot() = monotonic_ms; }
std::optional<std::uint64_t> launcher_focus_lost_at() { return focus_lost_slot(); }

void set_open_account_handler(std::function<void()> handler) { open_account_slot() = std::move(handler); }
void set_desktop_event_observer(std::function<void(std::uint32_t)> observer) { observer_slot() = std::move(observer); }

bool is_window_minimized(const QWindow* window) {
    return window && (window->windowStates() & Qt::WindowMinimized);
}

std::optional<unsigned long long> window_native_id(const QWindow* window) {
    // winId() would create a missing native window, so the handle is tested first.
    if (!window || !window->handle()) return std::nullopt;
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return std::nullopt;
    return static_cast<unsigned long long>(window->winId());
}

void bring_window_to_front(QWindow* window) {
    if (!window) return;
    window->raise();
    window->requestActivate();
    if (!window_native_id(window)) return;
    // Activation is asynchronous on X11: look again once the window manager had its turn.
    QPointer<QWindow> weak(window);
    // With the window as context, the call is dropped if the window is destroyed first; alert(0)
    // keeps the mark until the window becomes active.
    QTimer::singleShot(150, window, [weak] {
        if (weak && weak->isVisible() && !weak->isActive()) weak->alert(0);
    });
}

}  // namespace murvale::app
