#pragma once
// The startup recovery flow: when murvale.db exists but cannot be opened, start-up shows this
// window alone and runs an event loop of its own on the main thread, before the launcher, the
// desktop thread and the store thread exist. The loop ends when no top-level window of the
// process is visible (an open built-in file browser keeps it running).

#include "murvale/core/result.h"
#include "recovery/recovery_controller.h"

#include <filesystem>
#include <functional>
#include <string>

namespace murvale::app {

class RecoveryWindow;

// True when a backup replaced the library; an error is a UI error (fatal for start-up).
// `on_shown`, when given, runs once the window is shown and wired (tests drive it from there).
Result<bool> run_startup_recovery_window(const std::filesystem::path& data_dir, const std::string& error_text,
                                         int theme_mode);
Result<bool> run_startup_recovery_window(const std::filesystem::path& data_dir, const std::string& error_text,
                                         int theme_mode, recovery::RecoveryServices services,
                                         const std::function<void(RecoveryWindow&, recovery::RecoveryController&)>& on_shown);

// A polite termination while the window runs: treated as its close request (refused while a
// restore is being written). Nothing when no recovery window runs.
void request_startup_recovery_close();

}  // namespace murvale::app
