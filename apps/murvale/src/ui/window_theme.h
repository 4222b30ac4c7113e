#pragma once
// Light and dark for the program's windows.
//
// The colours live in the QML singleton Theme (ui/components/Theme.qml). A QML engine holds one
// instance, so every window built by that engine reads the same `dark` flag: writing it through any
// window's setter recolours all of them at once, without reopening anything. The standard widgets
// follow through the palette bindings of MurvaleWindow. The per-window setters below keep the shape
// that theme following relies on: they take the window's weak handle (a QPointer converts to the
// raw pointer, null once the window is gone) and report whether the window still exists.

#include <QtCore/QObject>

#include <functional>

namespace murvale::app {

// Called with the wanted dark flag; false tells theme following that the window is gone and the
// hook can be dropped.
using ThemeHook = std::function<bool(bool dark)>;

// Writes `dark` into the Theme of the engine that built `window` (a window or any object made by
// that engine). False when `window` is null or was not made by a QML engine with the Murvale module.
bool set_window_theme(QObject* window, bool dark);

// The current dark flag of the Theme that `window` reads; false when there is none.
bool window_theme_dark(QObject* window);

// The launcher is held strongly by the program; its setter cannot fail.
void set_launcher_window_theme(QObject& launcher, bool dark);

bool set_review_window_theme(QObject* window, bool dark);
bool set_account_window_theme(QObject* window, bool dark);
bool set_manager_window_theme(QObject* window, bool dark);
bool set_recovery_window_theme(QObject* window, bool dark);
bool set_settings_window_theme(QObject* window, bool dark);
bool set_integration_window_theme(QObject* window, bool dark);
bool set_picker_window_theme(QObject* window, bool dark);
bool set_about_window_theme(QObject* window, bool dark);

// A hook holding only a weak handle of `window`: it sets the window's theme while the window exists
// and answers false, touching nothing, once it is gone.
ThemeHook make_window_theme_hook(QObject* window);

}  // namespace murvale::app
