#pragma once
// --test-sync-script: drives the sync component from a JSON script without any window and writes
// what happened beside the script (s.json gives s.json.result.json). A failed step is reported in
// that file; only an unreadable script, a missing install_id or an unwritable result fail the mode.

#include "murvale/core/result.h"
#include "murvale/runtime/service.h"

#include <filesystem>
#include <optional>
#include <string>

namespace murvale::app {

std::filesystem::path sync_test_result_path(const std::filesystem::path& script);

Status run_sync_test_script(const std::filesystem::path& script, const runtime::RuntimeService& service,
                            const std::optional<std::string>& server);

}  // namespace murvale::app
