#pragma once
// The two exports of the command manager, written by the store thread into `exports` in the
// data directory: staged under ".partial", renamed into place, never over an existing folder.

#include "murvale/core/result.h"
#include "murvale/runtime/service_store.h"

#include <cstddef>
#include <filesystem>

namespace murvale::runtime {

struct LibraryExportOutcome {
    std::filesystem::path db_path;    // .../Murvale-<stamp>/commands.db
    std::filesystem::path json_path;  // .../Murvale-<stamp>/commands.json
    std::size_t count = 0;
};

struct SelectedExportOutcome {
    std::filesystem::path json_path;  // .../Murvale-selected-<stamp>/commands.json
    std::size_t count = 0;
};

std::filesystem::path exports_folder(const std::filesystem::path& data_dir);

// The whole library: commands.json plus a checked SQLite copy commands.db.
Result<LibraryExportOutcome> export_library(ServiceStore& store, const std::filesystem::path& data_dir);
// The selected commands, in selection order, as commands.json only.
Result<SelectedExportOutcome> export_selected(ServiceStore& store, const std::filesystem::path& data_dir,
                                              const Selection& selection);

}  // namespace murvale::runtime
