#pragma once
// Settling an interrupted restore before murvale.db is touched.

#include "murvale/core/result.h"

#include <filesystem>
#include <optional>
#include <string>

namespace murvale::runtime {

// Reads recovery-operation.json in `data_dir` when present and finishes, rolls back or keeps the
// scene of an interrupted restore. Success may carry a notice sentence.
Result<std::optional<std::string>> resolve_interrupted_recovery(const std::filesystem::path& data_dir);

}  // namespace murvale::runtime
