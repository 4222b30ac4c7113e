#pragma once
// What edit paths and the desktop use to tell the sync engine about a change: posts the event
// when a sync runner exists, does nothing otherwise. Any thread.

#include "murvale/sync_host/runner_event.h"

namespace murvale::app {

void send_to_sync_runner(const sync_host::RunnerEvent& event);
// After a command was saved, deleted, changed in bulk, or an import review was committed.
void send_local_change_to_sync_runner();

}  // namespace murvale::app
