#pragma once
// settings.json in the data directory: the one loader and the one writer.

#include "murvale/core/result.h"
#include "murvale/core/settings.h"

#include <filesystem>
#include <memory>

namespace murvale::app {

// The UI thread's shared settings record.
using SharedSettings = std::shared_ptr<AppSettings>;

// A missing file (or folder) gives the defaults; nothing is ever written here.
Result<AppSettings> load_settings(const std::filesystem::path& data_dir);

// Desktop thread only. Checks the record, refuses to replace a file that does not load, then
// writes a temporary file beside the target and replaces it atomically.
Status write_settings_file(const std::filesystem::path& data_dir, const AppSettings& settings);

}  // namespace murvale::app
