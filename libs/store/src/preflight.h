#pragma once
// Pieces of the read-only preflight, exposed to the tests.

#include "murvale/core/result.h"

#include <filesystem>
#include <functional>

namespace murvale::store {

enum class SidecarState { absent, present };

// Reads a side file's attributes without following links; only a regular file counts as present.
Result<SidecarState> check_sidecar_file(const std::filesystem::path& path);

// Copies `from` into the new file `to` (created exclusively). Returns false when `from` is gone.
// `follow_links` is false for side files, which must not be reached through a link.
Result<bool> copy_file_exclusive(const std::filesystem::path& from, const std::filesystem::path& to,
                                 bool follow_links);

// Whether the file's header asks for write-ahead logging; such a file cannot be read in place
// without SQLite creating -wal and -shm beside it.
bool header_uses_wal(const std::filesystem::path& db_path);

// Whether any of -wal, -shm or -journal exists beside the file (in whatever form).
bool has_side_files(const std::filesystem::path& db_path);

namespace testing {
// Called after each snapshot of the side files with the attempt number (0, 1, 2); lets a test
// change the files between the snapshot and the copy.
extern std::function<void(int attempt)> preflight_after_snapshot;
}  // namespace testing

}  // namespace murvale::store
