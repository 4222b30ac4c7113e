#pragma once
// The recovery engine's own steps and file helpers, shared by its parts and its tests.

#include "murvale/core/journal.h"
#include "murvale/runtime/recovery.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace murvale::runtime::recovery {

using platform::FileLayer;
using platform::ReadFile;

inline constexpr std::string_view kLibraryName = "murvale.db";
inline constexpr std::array<std::string_view, 3> kLibrarySidecars = {"murvale.db-wal", "murvale.db-shm",
                                                                      "murvale.db-journal"};
inline constexpr std::string_view kJournalName = "recovery-operation.json";
inline constexpr std::string_view kRecoveryFolder = "recovery";
inline constexpr std::string_view kManifestName = "manifest.json";

inline constexpr std::string_view kStagePrepared = "prepared";
inline constexpr std::string_view kStageSidecarsRemoved = "sidecars-removed";
inline constexpr std::string_view kStageLiveDisplaced = "live-displaced";
inline constexpr std::string_view kStageVerified = "verified";

// ---- Recovery numbers and names ------------------------------------------------------------------

__extension__ typedef unsigned __int128 RecoveryNumber;

// Nanoseconds since 1970 times 1000000 plus a process-wide counter modulo 1000000.
RecoveryNumber next_recovery_number();
std::string recovery_number_text(RecoveryNumber n);

fs::path staging_path(const fs::path& data_dir, std::string_view number);
fs::path displaced_path(const fs::path& data_dir, std::string_view number);
fs::path incident_path(const fs::path& data_dir, std::string_view number);
fs::path incident_partial_path(const fs::path& data_dir, std::string_view number);
// Where a preserved sidecar is copied before it is renamed into the data directory.
fs::path sidecar_restore_temp_path(const fs::path& data_dir, std::string_view name, std::string_view number);

// ---- The journal ---------------------------------------------------------------------------------

// The journal with one addition: `library_absent` tells that the data directory held no
// murvale.db when the restore began, so a missing displaced file is expected rather than lost.
// The key is written only when true; readers that do not know it skip it.
struct RecoveryJournal {
    Journal record;
    bool library_absent = false;
    bool operator==(const RecoveryJournal&) const = default;
};

Result<std::string> serialize_recovery_journal(const RecoveryJournal& journal);
Result<RecoveryJournal> parse_recovery_journal(std::string_view bytes);
// Replaces recovery-operation.json through its ".partial" file.
Status write_recovery_journal(const RecoveryContext& ctx, const fs::path& data_dir, const RecoveryJournal& journal);

// ---- File helpers --------------------------------------------------------------------------------

// A missing file is success; a removal is made durable in its folder.
Status remove_file_if_exists(FileLayer& files, const fs::path& path);
// Creates a file that must not exist yet and flushes it; a half-written file is removed.
Status write_new_file_synced(FileLayer& files, const fs::path& path, std::string_view bytes);
Status copy_preserved_file(FileLayer& files, const fs::path& source, const fs::path& target);
Result<std::string> sha256_file_hex(FileLayer& files, const fs::path& path);
// Never replaces `to`; both folders are flushed afterwards.
Status rename_durably(FileLayer& files, const fs::path& from, const fs::path& to);
// A folder with everything in it; links inside are removed, not followed. Missing is success.
// The removal is not flushed into the parent folder.
Status remove_tree(FileLayer& files, const fs::path& path, bool* removed = nullptr);
// The folder and any missing parents, each new one with `mode` and flushed into its parent.
Status create_dir_tree(FileLayer& files, const fs::path& path, unsigned mode);

// ---- Resolving -----------------------------------------------------------------------------------

// Whether the journal exists; a refusal when it cannot be told or is not a plain file.
Result<bool> probe_recovery_journal(FileLayer& files, const fs::path& path);
Result<bool> probe_preserved_sidecar(FileLayer& files, const fs::path& path);
Status restore_preserved_sidecars(const RecoveryContext& ctx, const fs::path& incident_dir, const fs::path& data_dir,
                                  std::string_view number);

// ---- Checking candidates -------------------------------------------------------------------------

// Absent (nullopt) or a regular file of the given size.
Result<std::optional<std::uint64_t>> probe_candidate_file(FileLayer& files, const fs::path& path,
                                                          std::string_view label);
Status check_candidate_sidecars(FileLayer& files, const fs::path& db_path);
// Copies `in` from its start in 64 KiB blocks, refusing more than `limit` bytes, then flushes
// and closes `out`.
Status copy_stream_bounded(ReadFile& in, platform::WriteFile& out, std::uint64_t limit);
Status copy_candidate_bounded(FileLayer& from_files, const fs::path& source, FileLayer& to_files,
                              const fs::path& target, std::uint64_t limit);

struct VolumeSpace {
    fs::path root;
    std::uint64_t free_bytes = 0;
};
Result<VolumeSpace> query_volume_free_space(FileLayer& files, const fs::path& path);

// A check's outcome combined with the removal of its private folder.
Result<RecoveryCandidate> note_preview_copy_cleanup_failure(Result<RecoveryCandidate> outcome, const Status& removal,
                                                            const fs::path& folder);

// ---- Restoring -----------------------------------------------------------------------------------

Result<platform::FileIdentity> read_file_identity(ReadFile& file);
Result<bool> same_file_identity(ReadFile& a, ReadFile& b);
Result<bool> is_same_file_as_path(FileLayer& files, ReadFile& file, const fs::path& path);
Result<std::unique_ptr<ReadFile>> open_deny_write(FileLayer& files, const fs::path& path);
Status check_restore_space(const RecoveryContext& ctx, const fs::path& data_dir, std::uint64_t backup_size);

// What commit_recovery hands to the staged replacement; borrowed, never closed there.
struct ReplacementWorkingSet {
    RecoveryCandidate candidate;
    ReadFile* backup = nullptr;  // opened with writers denied, read from its start
    fs::path data_dir;
    fs::path database;
    fs::path staging;
    fs::path displaced;
    fs::path incident_partial;
    fs::path incident_final;
};

Result<RecoveryOutcome> run_staged_replacement(const RecoveryContext& ctx, const ReplacementWorkingSet& work);

// The step boundaries reported through RecoveryContext::on_step, in the order a restore passes them.
inline constexpr std::array<std::string_view, 16> kReplacementSteps = {
    "staging-copied",      "staging-checked",        "library-preserved", "manifest-written",
    "incident-completed",  "journal-prepared",       "journal-sidecars-removed", "sidecars-removed",
    "library-displaced",   "journal-live-displaced", "backup-in-place",   "backup-verified",
    "journal-verified",    "displaced-removed",      "journal-removed",   "restore-finished"};
// Boundaries inside a rollback or a resolution.
inline constexpr std::array<std::string_view, 7> kResolutionSteps = {
    "rollback-new-library-removed", "rollback-journal-rewound", "rollback-library-moved-back",
    "sidecar-restored",             "cleanup-staging-removed",  "cleanup-displaced-removed",
    "cleanup-journal-removed"};

void report_step(const RecoveryContext& ctx, std::string_view step);

}  // namespace murvale::runtime::recovery
