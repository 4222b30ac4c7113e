#pragma once
// The import review in the program: its environment made of the program's services, the
// launcher's and the drop entry's roads into it, and its end before the windows' engine goes.

#include "launcher/launcher_context.h"
#include "manager/manager_controller.h"
#include "murvale/runtime/service.h"
#include "review/review_view.h"
#include "shell/launcher_link.h"

#include <QPointer>

#include <string>
#include <vector>

class QQmlEngine;

namespace murvale::app {

class LauncherWindow;

// The launcher's review entries: the file import, whether the item check runs, the close.
void wire_review_into_launcher(LauncherNeighbours& neighbours, const runtime::RuntimeService& service);

// The review's environment and the drop entry's view of it. `engine` outlives every review
// (end_review_session runs before it goes).
void install_review_environment(const runtime::RuntimeService& service, QPointer<LauncherWindow> launcher,
                                const SharedManagerSlot& manager, QQmlEngine* engine);

// A drop on the launcher: a review of the dropped items, or the refusal, in the launcher's status.
void open_dropped_items_review(QPointer<LauncherLink> launcher, const runtime::RuntimeService& service,
                               const std::vector<std::string>& paths);

// Shut-down: the session and its window go, the drop entry forgets the review.
void end_review_session();

}  // namespace murvale::app
