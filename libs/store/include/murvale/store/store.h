#pragma once
// The command library on disk, murvale.db. Every operation runs on the caller's thread against
// the connection it is given; the runtime data service calls them from its one store thread.

#include "murvale/store/backup.h"
#include "murvale/store/command_writes.h"
#include "murvale/store/connection.h"
#include "murvale/store/import_apply.h"
#include "murvale/store/library.h"
#include "murvale/store/sync_store.h"
