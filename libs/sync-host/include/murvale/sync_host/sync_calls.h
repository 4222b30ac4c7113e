#pragma once
// The typed record calls on top of the generic component call, and the records read from replies.

#include "murvale/sync_host/sync_client.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::sync_host {

struct PushChange {
    std::string recordId;
    std::int64_t baseRev = 0;
    bool deleted = false;
    std::optional<std::string> body;
    bool operator==(const PushChange&) const = default;
};

struct PulledRecord {
    std::string recordId;
    std::int64_t rev = 0;
    bool deleted = false;
    std::optional<std::string> body;
    bool operator==(const PulledRecord&) const = default;
};

struct RecordsPullResult {
    std::vector<PulledRecord> records;
    std::uint64_t nextSince = 0;
    bool hasMore = false;
    bool operator==(const RecordsPullResult&) const = default;
};

struct PushOutcome {
    std::string recordId;
    bool ok = false;
    std::int64_t rev = 0;
    bool conflict = false;
    std::optional<std::int64_t> currentRev;
    bool operator==(const PushOutcome&) const = default;
};

// Readers of the two results under the protocol's reading rules (object or array form).
Result<RecordsPullResult> read_records_pull_result(const sync::Value& value);
Result<std::vector<PushOutcome>> read_records_push_result(const sync::Value& value);

// The argument objects the two requesters send.
sync::Value records_pull_args(std::string_view space_id, std::int64_t since, std::uint32_t limit);
sync::Value records_push_args(std::string_view space_id, const std::vector<PushChange>& changes);

SyncOutcome<RecordsPullResult> request_records_pull(SyncClient& client, std::string_view space_id, std::int64_t since,
                                                    std::uint32_t limit);
SyncOutcome<std::vector<PushOutcome>> request_records_push(SyncClient& client, std::string_view space_id,
                                                           const std::vector<PushChange>& changes);

}  // namespace murvale::sync_host
