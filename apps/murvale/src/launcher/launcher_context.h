#pragma once
// The state the launcher's handlers share (UI thread only): the runtime service, the current
// settings, the position memory with its placement generation, the system behind the actions,
// and the entries into neighbouring windows that other parts of the program provide. An entry
// that is not provided does nothing (or, where a result is expected, answers as if the window
// were not there).

#include "murvale/core/command.h"
#include "murvale/core/result.h"
#include "murvale/runtime/service.h"
#include "services/launcher_platform.h"
#include "shell/position_memory.h"
#include "shell/settings_file.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace murvale::app {

class IconRows;

struct LauncherNeighbours {
    // The command manager: opened plain (nothing) or on a command; its error is ignored.
    std::function<Status(std::optional<Command>)> open_command_manager;
    // The open manager's list model when it is an IconRows; nothing otherwise.
    std::function<IconRows*()> manager_icon_rows;
    std::function<void()> open_settings_window;
    std::function<void()> open_about_window;
    std::function<Status()> show_integration_window;
    std::function<Status()> open_import_review_window;
    std::function<Status()> build_system_commands_batch;
    // An import review is open while its background check of items runs (quit closes it).
    std::function<bool()> review_check_running;
    std::function<void()> close_review_session;
    // Ends the UI event loop (the shut-down follows); QCoreApplication::quit when not provided.
    std::function<void()> quit_event_loop;
};

struct LauncherContext {
    explicit LauncherContext(runtime::RuntimeService s) : service(std::move(s)) {}

    runtime::RuntimeService service;
    SharedSettings settings = std::make_shared<AppSettings>();
    std::shared_ptr<PositionMemory> position = std::make_shared<PositionMemory>();
    std::shared_ptr<LauncherPlatform> platform = system_launcher_platform();
    LauncherNeighbours neighbours;
    // --test-frame-probe: each show alternates dark and light.
    bool frame_probe = false;
    std::uint64_t theme_probe_counter = 0;
};

using SharedLauncherContext = std::shared_ptr<LauncherContext>;

}  // namespace murvale::app
