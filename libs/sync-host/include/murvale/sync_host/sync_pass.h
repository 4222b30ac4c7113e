/*
 * Declares the steps of one upload and the types they hand to each other. prepare_change turns an
 * outbox entry into a PendingChange or skips it, push_changes takes a list of those and is handed
 * the SyncPassStats of its caller to update, and run_sync_pass returns such stats as its result.
 * The two map_kv helpers turn what the data service queued into a plain result, so that a failed
 * request and a lost reply both reach the caller as errors.
 */
#pragma once
// One upload of this computer's pending library changes to its device space in the cloud.

#include "murvale/runtime/service.h"
#include "murvale/sync_host/sync_calls.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace murvale::sync_host {

inline constexpr std::size_t kPushBatchSize = 500;
inline constexpr std::string_view kNotSetUp = "本机尚未开通同步";
inline constexpr std::string_view kStoreThreadGone = "命令库写入线程已退出";

struct SyncPassStats {
    std::uint64_t pushed = 0;
    std::uint64_t deleted = 0;
    std::uint64_t conflictsResolved = 0;
    bool operator==(const SyncPassStats&) const = default;
};

using OutboxEntry = runtime::OutboxItem;

struct PendingChange {
    OutboxEntry entry;
    std::string recordId;
    std::optional<std::string> body;
    std::int64_t baseRev = 0;
    bool deleted = false;
};

using HandledSet = std::set<std::pair<std::string, std::int64_t>>;
bool key_not_in_set(const HandledSet& handled, const OutboxEntry& entry);

// Waits for a queued data-service reply.
template <class T>
Result<T> map_kv_read_result(Result<runtime::Reply<T>> queued) {
    // A request that could not be queued returns its own error at once, without waiting.
    if (!queued) return queued.error();
    auto reply = queued->recv();
    // An empty recv means that no reply will come any more; without this check the move below
    // would read from nothing.
    if (!reply) return make_error(std::string(kStoreThreadGone));
    return std::move(*reply);
}
Status map_kv_write_result(Result<runtime::DoneReply> queued);

// The change ready for upload, or nothing when the entry is skipped.
SyncOutcome<std::optional<PendingChange>> prepare_change(const runtime::RuntimeService& service,
                                                         const std::string& space_id,
                                                         const std::map<std::string, std::int64_t>& base_revisions,
                                                         OutboxEntry entry);
SyncOutcome<std::monostate> push_changes(const runtime::RuntimeService& service, SyncClient& client,
                                         const std::string& space_id, const std::vector<PendingChange>& changes,
                                         SyncPassStats& stats);

SyncOutcome<SyncPassStats> run_sync_pass(const runtime::RuntimeService& service, SyncClient& client,
                                         bool include_usage);

}  // namespace murvale::sync_host
