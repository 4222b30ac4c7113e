#pragma once
// Whole-database copies: a checked copy of the open library into a new file, and reading the
// commands out of a copy of any schema version 1 to 5 without writing to it.

#include "murvale/core/command.h"
#include "murvale/core/result.h"
#include "murvale/store/connection.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace murvale::store {

inline constexpr std::uint64_t kMaxBackupCommands = 50000;
inline constexpr int kBackupPagesPerStep = 100;

// Never replaces anything at `target`; creates missing folders; the copy passes integrity_check.
// A copy that failed after the target was created is left for the caller.
Status backup_database_to(Connection& connection, const std::filesystem::path& target);

Result<std::vector<Command>> read_backup_database(const std::filesystem::path& path, std::uint64_t max_commands);

}  // namespace murvale::store
