#pragma once
// The backup files the store thread writes into `backups` in the data directory: an automatic
// "commands-<stamp>.db" after every change (the newest 20 kept), and named copies before
// batches ("before-batch-") and imports ("before-review-"), which are never pruned.

#include "murvale/core/result.h"
#include "murvale/runtime/service_store.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace murvale::runtime {

inline constexpr std::size_t kKeptAutomaticBackups = 20;
inline constexpr std::string_view kAutomaticBackupPrefix = "commands-";
inline constexpr std::string_view kBeforeBatchPrefix = "before-batch-";
inline constexpr std::string_view kBeforeReviewPrefix = "before-review-";

std::filesystem::path backups_folder(const std::filesystem::path& data_dir);

// Nanoseconds since 1970 from the precise clock, in decimal (19 digits until 2286).
std::string file_time_stamp();

// "commands-" followed by one or more digits, and the extension exactly "db".
bool is_automatic_backup_name(const std::filesystem::path& path);

// A new automatic backup, then the oldest automatic backups beyond the newest 20 are removed.
Status write_library_snapshot(ServiceStore& store, const std::filesystem::path& data_dir);

// `prefix` + stamp + ".db"; returns its path. No retention.
Result<std::filesystem::path> write_named_backup(ServiceStore& store, const std::filesystem::path& data_dir,
                                                 std::string_view prefix);

// Keeps the newest `keep` automatic backups of `folder`; other files are never touched, and a
// file that cannot be removed is skipped.
void prune_automatic_backups(const std::filesystem::path& folder, std::size_t keep = kKeptAutomaticBackups);

}  // namespace murvale::runtime
