#pragma once
// The sync bookkeeping kept in murvale.db: sync_kv, the outbox the triggers fill, the cloud base
// revisions, and the cloud restore that adopts record ids.

#include "murvale/core/command.h"
#include "murvale/core/result.h"
#include "murvale/store/connection.h"
#include "murvale/store/import_apply.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace murvale::store {

// One pending change of the outbox.
struct OutboxItem {
    std::string uid;
    std::int64_t seq = 0;
    bool deleted = false;
    bool usage_only = false;              // never set for a deletion
    std::optional<Command> command;       // absent for a deletion
    std::optional<CommandUsage> usage;    // absent without a usage row and for a deletion
    std::int64_t updated_at_ms = 0;       // 0 when unknown and for a deletion
    bool operator==(const OutboxItem&) const = default;
};

// An absent value deletes the key.
struct SyncKeyEntry {
    std::string key;
    std::optional<std::string> value;
};

struct PushedRecord {
    std::string record_id;
    std::optional<std::string> body;
    std::int64_t seq = 0;
    std::int64_t rev = 0;
};

struct CloudBinding {
    std::string space_id;
    std::vector<std::pair<std::string, std::int64_t>> records;  // record id, revision
};

// Normalized main alias -> the cloud record id the added command takes over.
using AliasRecordMap = std::map<std::string, std::string>;

Result<std::optional<std::string>> read_sync_kv(Connection& connection, const std::string& key);
Status write_sync_kv(Connection& connection, const std::vector<SyncKeyEntry>& entries);

// Ascending seq; usage-only changes only with `include_usage_only`.
// Rows in ascending `seq`; with `after_seq`, only rows whose `seq` is above it (a sync pass reads on
// past rows that it has already taken, so refused rows cannot hide newer ones).
Result<std::vector<OutboxItem>> read_outbox(Connection& connection, std::uint64_t limit, bool include_usage_only,
                                            std::optional<std::int64_t> after_seq = std::nullopt);

Result<std::map<std::int64_t, std::string>> read_uid_map(Connection& connection);
Result<std::map<std::string, std::int64_t>> read_base_revs(Connection& connection, const std::string& space_id);
Result<std::optional<std::string>> read_base_body(Connection& connection, const std::string& space_id,
                                                  const std::string& record_id);

Status ack_pushed_records(Connection& connection, const std::string& space_id,
                          const std::vector<PushedRecord>& records);

// The import plan plus record-id adoption and the space binding, in one IMMEDIATE transaction.
// Returns the whole library after the commit.
Result<std::vector<Command>> apply_cloud_import(Connection& connection, const ImportPlan& plan,
                                                const AliasRecordMap& alias_records,
                                                const std::optional<CloudBinding>& binding);

}  // namespace murvale::store
