#pragma once
// Restoring murvale.db from a backup so that a stop at any moment loses nothing: the backup is
// checked on private copies, the old library is kept for good in recovery/incident-<n>, and the
// journal recovery-operation.json records each stage so that the next start finishes or rolls
// back an interrupted restore (resolve_interrupted_recovery).

#include "murvale/core/channel.h"
#include "murvale/core/result.h"
#include "murvale/platform/file_layer.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace murvale::runtime::recovery {

namespace fs = std::filesystem;

inline constexpr std::uint64_t kMaxCandidateBytes = 536870912;  // 512 MiB
inline constexpr std::uint64_t kMaxSidecarBytes = 16777216;     // 16 MiB
inline constexpr std::uint64_t kSpaceMargin = 33554432;         // 32 MiB
inline constexpr std::uint64_t kMaxRecoveryCommands = 50000;
inline constexpr std::uint64_t kMaxJournalBytes = 65536;

// A backup that passed its check on a private copy.
struct RecoveryCandidate {
    fs::path path;        // exactly as the caller passed it
    std::string sha256;   // of the private copy, 64 lower-case hex digits
    std::uint64_t count = 0;
    std::uint64_t size_bytes = 0;
    bool operator==(const RecoveryCandidate&) const = default;
};

struct RecoveryOutcome {
    fs::path incident_dir;
    fs::path database;
    std::uint64_t count = 0;  // counted in the new library after the swap
};

// Where the recovery reads and writes. `files` holds the data directory and the chosen backup;
// `temp` holds the private copies, which the database engine opens, so it is the real file
// system; `temp_dir` is the system temporary folder.
struct RecoveryContext {
    platform::FileLayer* files = nullptr;
    platform::FileLayer* temp = nullptr;
    fs::path temp_dir;
    // Told the name of each step boundary as it is passed (fault-injection tests stop there).
    std::function<void(std::string_view)> on_step;
};

// The real file system and the system temporary folder.
RecoveryContext system_recovery_context();

// Nothing (no journal), a completion sentence, or the reason the scene was left as it is.
Result<std::optional<std::string>> resolve_interrupted_recovery(const fs::path& data_dir);
Result<std::optional<std::string>> resolve_interrupted_recovery(const RecoveryContext& ctx, const fs::path& data_dir);

// Blocking; the chosen file is only read.
Result<RecoveryCandidate> check_recovery_candidate(const fs::path& path);
Result<RecoveryCandidate> check_recovery_candidate(const RecoveryContext& ctx, const fs::path& path);

// The same private-copy check for the live library, without size limits.
Result<RecoveryCandidate> verify_current_database(const RecoveryContext& ctx, const fs::path& db_path);

// Replaces the library of `data_dir` by the confirmed candidate.
Result<RecoveryOutcome> commit_recovery(const fs::path& data_dir, const RecoveryCandidate& candidate);
Result<RecoveryOutcome> commit_recovery(const RecoveryContext& ctx, const fs::path& data_dir,
                                        const RecoveryCandidate& candidate);

// Bodies of the threads "murvale-recovery-preview" and "murvale-recovery-commit": each sends
// exactly one reply.
void run_recovery_check_job(const fs::path& path, ReplySender<Result<RecoveryCandidate>> reply);
void run_recovery_commit_job(const fs::path& data_dir, const RecoveryCandidate& candidate,
                             ReplySender<Result<RecoveryOutcome>> reply);

// Testable forms of the job bodies.
void run_recovery_check_job(const RecoveryContext& ctx, const fs::path& path,
                            ReplySender<Result<RecoveryCandidate>> reply);
void run_recovery_commit_job(const RecoveryContext& ctx, const fs::path& data_dir, const RecoveryCandidate& candidate,
                             ReplySender<Result<RecoveryOutcome>> reply);

}  // namespace murvale::runtime::recovery
