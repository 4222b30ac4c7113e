#pragma once
// The launcher window's event hooks: one ordered list that sees every window event of the
// launcher before the toolkit does. The first hook that answers true swallows the event.
//
// Window events reach the list through an event filter on the window. Input-method events go to
// the focused item, not to the window, so they are taken from the application's filter when their
// receiver lies in the launcher window. A change of the screen or of its scale is dispatched as
// QEvent::ScreenChangeInternal.

#include "shell/launcher_link.h"

#include <QEvent>
#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class QWindow;

namespace murvale::app {

using WindowEventHook = std::function<bool(QWindow& window, QEvent& event)>;

// The kind under which a screen or scale change of the launcher is dispatched.
inline constexpr QEvent::Type kScaleChangedEvent = QEvent::ScreenChangeInternal;

class LauncherEventHooks final : public QObject {
    Q_OBJECT
public:
    LauncherEventHooks(QWindow* window, std::vector<WindowEventHook> hooks);
    ~LauncherEventHooks() override;

    bool eventFilter(QObject* watched, QEvent* event) override;
    // Runs the list for one event; true when a hook swallowed it.
    bool dispatch(QEvent& event);

private:
    void on_scale_maybe_changed();

    QPointer<QWindow> window_;
    std::vector<WindowEventHook> hooks_;
    QObject* ime_relay_ = nullptr;
    double last_scale_ = 0;
    QMetaObject::Connection screen_dpi_;
};

// Moves the list into one hook object owned by the launcher's window. Nothing is installed when
// the launcher has no toolkit window.
LauncherEventHooks* install_launcher_event_hooks(LauncherLink& launcher, std::vector<WindowEventHook> hooks);

// Hook 3: records when the launcher lost the focus (read by the tray click) and hides a launcher
// that was minimized, with its hide cue, on the next turn of the event loop.
WindowEventHook track_focus_and_hide_minimized(QPointer<LauncherLink> launcher);
// Hook 4: after a resize or a scale change, refits the list height and keeps the window in the
// work area of its monitor, on the next turn of the event loop.
WindowEventHook fit_launcher_list_to_work_area(QPointer<LauncherLink> launcher);
// Hook 5: a theme change of the window system re-reads the system theme.
WindowEventHook follow_theme_event();

// The deferred half of hook 4, for tests and the hook.
void fit_launcher_list_now(LauncherLink& launcher);

// The launcher's close button only hides it, on the next turn and without the hide cue.
void install_launcher_close_guard(LauncherLink& launcher);

}  // namespace murvale::app
