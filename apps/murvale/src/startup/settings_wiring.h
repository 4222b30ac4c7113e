#pragma once
// The settings window in the program: its controller made of the program's services, the
// launcher's entry into it and the update check's hooks.

#include "launcher/launcher_context.h"
#include "manager/manager_controller.h"
#include "settings/settings_controller.h"
#include "settings/settings_view.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <string>

class QQmlEngine;

namespace murvale::app {

class LauncherWindow;

// Builds SettingsWindow.qml windows on the engine. Provided by the window's adapter; while it
// is null the launcher's settings entry keeps saying that the window is missing.
using SettingsWindowFactorySource = SettingsViewFactory (*)(QQmlEngine& engine);
extern SettingsWindowFactorySource settings_window_factory_source;

// The program's controller (registered as the shell's settings view) with the update check
// configured to reach it. `make_view` may be empty.
std::unique_ptr<SettingsController> make_settings_controller(const SharedLauncherContext& launcher_context,
                                                             QPointer<LauncherWindow> launcher,
                                                             const SharedManagerSlot& manager,
                                                             SettingsViewFactory make_view,
                                                             std::optional<std::string> server);
// Points the launcher's settings entry at the controller when it can build a window.
void wire_settings_into_launcher(LauncherNeighbours& neighbours, SettingsController* controller, bool has_window);
// Unregisters what make_settings_controller registered.
void forget_settings_controller();

}  // namespace murvale::app
