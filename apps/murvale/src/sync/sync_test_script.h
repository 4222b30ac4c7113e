#pragma once
// --test-sync-script: drives the sync component from a JSON script without any window and writes
// what happened beside the script (s.json gives s.json.result.json). A failed step is reported in
// that file; only an unreadable script, a missing install_id or an unwritable result fail the mode.

#include "murvale/core/result.h"
#include "murvale/runtime/service.h"
#include "murvale/sync_host/sync_client.h"

#include <filesystem>
#include <optional>
#include <string>

namespace murvale::app {

std::filesystem::path sync_test_result_path(const std::filesystem::path& script);

// The "local.dump_space" step: every record of the given device's space, page by page.
sync_host::SyncOutcome<sync::Value> dump_space_step(sync_host::SyncClient& client, const sync::Value& args);
// Every member named "token" or "recoveryKey", at any depth, gets the value "<redacted>".
void redact_secrets(sync::Value& value);

Status run_sync_test_script(const std::filesystem::path& script, const runtime::RuntimeService& service,
                            const std::optional<std::string>& server);

}  // namespace murvale::app
