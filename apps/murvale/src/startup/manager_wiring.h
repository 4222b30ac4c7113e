#pragma once
// The command manager in the program: its environment made of the program's services, and the
// launcher's entries into it. Without a window factory the launcher keeps its stand-in entries.

#include "launcher/launcher_context.h"
#include "manager/manager_controller.h"
#include "services/dialog_client.h"
#include "services/ui_state.h"
#include "shell/launcher_link.h"

#include <QPointer>

namespace murvale::app {

class LauncherWindow;

// The slot of the process (empty), registered as the current manager; `make_view` may be empty.
SharedManagerSlot make_manager_slot(const SharedLauncherContext& launcher_context, QPointer<LauncherWindow> launcher,
                                    ReviewContext review_context, ManagerViewFactory make_view);

// Points the launcher's manager entries at the real manager when the slot can build a window.
void wire_manager_into_launcher(LauncherNeighbours& neighbours, const SharedManagerSlot& slot);

// A file choice's pick as the manager's reply: the path, nothing when cancelled, or the sentence.
Result<PathChoiceReply> manager_path_choice(Result<PendingPick> pick);

// The drop-target test mode's opening: the real manager, or the stand-in's refusal.
Status open_manager_for_drop_target(const SharedManagerSlot& slot);

}  // namespace murvale::app
