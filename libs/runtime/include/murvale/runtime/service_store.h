#pragma once
// The store operations the runtime data service's thread performs, behind one interface so that
// tests can put a recording or failing store in place of murvale.db.

#include "murvale/core/command.h"
#include "murvale/core/result.h"
#include "murvale/store/store.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::runtime {

using UsageRows = std::map<std::int64_t, CommandUsage>;
using store::AliasRecordMap;
using store::CloudBinding;
using store::ImportPlan;
using store::OutboxItem;
using store::PushedRecord;
using store::Selection;
using store::SelectionEntry;
using store::SyncKeyEntry;

class ServiceStore {
public:
    virtual ~ServiceStore() = default;

    virtual Result<std::vector<Command>> load_commands() = 0;
    virtual Result<UsageRows> load_usage() = 0;

    virtual Result<Command> save_command(const Command& command) = 0;
    virtual Status delete_command(std::int64_t id, std::int64_t revision) = 0;
    virtual Result<CommandUsage> record_launch(std::int64_t id, std::uint64_t time_ms) = 0;
    virtual Result<std::vector<Command>> batch_set_enabled(const Selection& selection, bool enabled) = 0;
    virtual Result<std::vector<Command>> batch_set_category(const Selection& selection, std::string_view category) = 0;
    virtual Result<std::vector<Command>> batch_delete_commands(const Selection& selection) = 0;
    virtual Result<std::vector<Command>> apply_import(const ImportPlan& plan) = 0;
    virtual Result<std::vector<Command>> apply_cloud_import(const ImportPlan& plan, const AliasRecordMap& alias_records,
                                                            const std::optional<CloudBinding>& binding) = 0;

    // A checked copy of the whole library into a new file; never replaces anything.
    virtual Status backup_to(const std::filesystem::path& target) = 0;

    virtual Result<std::optional<std::string>> read_sync_kv(const std::string& key) = 0;
    virtual Status write_sync_kv(const std::vector<SyncKeyEntry>& entries) = 0;
    virtual Result<std::vector<OutboxItem>> read_outbox(std::uint64_t limit, bool include_usage_only) = 0;
    // Only rows whose `seq` is above `after_seq`. Stores that do not bound the read themselves
    // filter the plain read.
    virtual Result<std::vector<OutboxItem>> read_outbox_after(std::uint64_t limit, bool include_usage_only,
                                                              std::int64_t after_seq);
    virtual Result<std::map<std::int64_t, std::string>> read_uid_map() = 0;
    virtual Result<std::map<std::string, std::int64_t>> read_base_revs(const std::string& space_id) = 0;
    virtual Result<std::optional<std::string>> read_base_body(const std::string& space_id,
                                                              const std::string& record_id) = 0;
    virtual Status ack_pushed_records(const std::string& space_id, const std::vector<PushedRecord>& records) = 0;

    // Called once by the store thread when it ends.
    virtual void close() = 0;
};

// The real store: the one read-write connection to murvale.db.
std::unique_ptr<ServiceStore> sqlite_service_store(store::Connection connection);

}  // namespace murvale::runtime
