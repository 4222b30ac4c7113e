#pragma once
// Building the launcher window. Until the launcher window of its own lands, the launcher is the
// plain window of Main.qml behind WindowLauncherLink.

#include "murvale/core/result.h"
#include "shell/settings_file.h"
#include "shell/window_launcher_link.h"

#include <QQmlApplicationEngine>

#include <memory>

namespace murvale::app {

struct StandinLauncherParts {
    std::unique_ptr<QQmlApplicationEngine> engine;
    std::unique_ptr<WindowLauncherLink> link;  // dropped before the engine that owns the window
};

// The window is built hidden. Fails with the toolkit's messages.
Result<StandinLauncherParts> new_standin_launcher_window(SharedSettings settings);

}  // namespace murvale::app
