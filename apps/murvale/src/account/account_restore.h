#pragma once
// The restore of one source device's commands: reading its live state and one day's snapshot
// from the cloud, decoding them into review candidates and the record ids the restored commands
// take over, and what follows the review's commit.

#include "account/account_history.h"

#include "murvale/runtime/import_review.h"
#include "murvale/sync/record_body.h"
#include "murvale/sync/value.h"
#include "murvale/sync_host/account_texts.h"
#include "murvale/sync_host/sync_calls.h"
#include "murvale/sync_host/sync_client.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::app::account {

inline constexpr std::uint32_t kRestorePullPage = 500;
// The review takes at most this many commands in one batch; a larger live state is refused
// before the rest of it is read.
inline constexpr std::size_t kMaxRestoreLiveRecords = 50000;
// Deleted records cost memory too, and an end-to-end encrypted cloud is not trusted to end.
inline constexpr std::size_t kMaxRestoreRecordsRead = 200000;
inline constexpr std::string_view kRestoreTooManyCommands = "一次最多导入 50000 条命令";
inline constexpr std::string_view kRestoreTooManyRecords = "云端记录超过 200000 条（含已删除的记录），无法一次恢复";

// How this computer joins sync after the restore.
enum class RestoreIdentity : std::uint8_t { attach = 0, register_new = 1, keep = 2 };

struct RestoreFetchInput {
    SourceDeviceRow source;
    VersionEntry version;
    RestoreIdentity identity = RestoreIdentity::register_new;
    bool same_identity = false;
    bool replace = false;
};

struct RestoreFetchResult {
    std::vector<import::ReviewCandidate> candidates;
    std::optional<sync_host::RestorePreview> adoption;
    std::size_t unreadable = 0;
};

// One page of the source's live state: (since, limit) -> the page.
using RestorePullPage = std::function<sync_host::SyncOutcome<sync_host::RecordsPullResult>(std::int64_t, std::uint32_t)>;
// One sync component call: (operation, arguments, result members that may not repeat) -> the
// reply's result.
using RestoreCall = std::function<sync_host::SyncOutcome<sync::Value>(std::string_view, sync::Value,
                                                                      std::vector<std::string_view>)>;

// The whole live state, page after page; a page that promises more without moving on is a
// protocol fault, and the bounds above stop a state that never ends.
sync_host::SyncOutcome<std::vector<sync::SnapshotRecord>> pull_live_state(const RestorePullPage& pull);

// `records` of a snapshots.get result; nothing when the reply is unreadable.
std::optional<std::vector<sync::SnapshotRecord>> read_snapshot_records(const sync::Value& result);

// Decodes what is restored; the adoption data always comes from the live state.
RestoreFetchResult decode_restore(const std::vector<sync::SnapshotRecord>& restored,
                                  const std::vector<sync::SnapshotRecord>& live, const RestoreFetchInput& input);

// The fetch as the job runs it: the live state, then the day's snapshot when one was chosen.
sync_host::SyncOutcome<RestoreFetchResult> fetch_restore_version(const RestorePullPage& pull, const RestoreCall& call,
                                                                 const RestoreFetchInput& input);

// The identity and the same-identity flag of step 2's choice.
struct RestoreChoice {
    RestoreIdentity identity = RestoreIdentity::register_new;
    bool same_identity = false;
    bool operator==(const RestoreChoice&) const = default;
};
RestoreChoice restore_identity_for(bool registered, bool takeover, const SourceDeviceRow& source);
// Step 2 starts with replace only for this computer's own Windows device over local commands.
bool restore_starts_with_replace(bool registered, const SourceDeviceRow& source, std::uint64_t local_commands);

// The review's apply mode: replace only for a Windows source.
bool restore_replaces_all(bool replace_choice, const SourceDeviceRow& source);

}  // namespace murvale::app::account
