#pragma once
// Wiring the launcher's handlers onto its window, once, at start-up; and the rows hook that
// icon deliveries call.

#include "launcher/launcher_context.h"

namespace murvale::app {

class LauncherWindow;

// Installs the handler of every callback the launcher itself answers: launching, run as
// administrator, terminal, locate, copy, edit, the row menu, the extra-arguments panel, the query,
// the manager, settings and About entries, the empty-library actions, show, hide, quit, resize
// and drag. The Send To hand-over and the elevated-rights notice are the shell's.
void install_launcher_handlers(LauncherWindow& window, SharedLauncherContext context);

// After icons arrived: the launcher's rows are rebuilt (highlight kept) and the manager's list
// reports the rows that waited for an icon.
void refresh_rows_after_icons(const SharedLauncherContext& context, QPointer<LauncherWindow> window);

}  // namespace murvale::app
