#pragma once
// The launcher's search results: commands become LauncherRows, and the two refreshes rebuild
// the window's `results` after an edit of the query, a change of the library or an icon arrival.
// UI thread only; nothing here waits (the search reads the shared index, icons come from the
// cache or are queued).

#include "murvale/core/command.h"
#include "murvale/runtime/service.h"
#include "services/launcher_row.h"

namespace murvale::app {

class LauncherWindow;

// With the cached app icon while the app icons switch is on; a miss queues the icon.
LauncherRow command_to_launcher_row(const Command& command);

// New rows for the current query; the highlight stays, clamped to the rows.
void refresh_launcher_results(LauncherWindow& window, const runtime::RuntimeService& service);
// The full refresh: empty-library flags, rows, list at the top, highlight on the first row.
void refresh_launcher_after_library_change(LauncherWindow& window, const runtime::RuntimeService& service);

}  // namespace murvale::app
