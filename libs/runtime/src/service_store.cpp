/*
 * Adapts the store's free functions, which take a connection, to the ServiceStore interface that
 * the service works with. The SQLite class owns one connection and passes it to each call, adding
 * no checks, caching or locking of its own. sqlite_service_store is the way to get one, returned
 * as the interface so that callers do not depend on the class. The base class also supplies a
 * fallback for reading the outbox after a given sequence number.
 */
#include "murvale/runtime/service_store.h"

namespace murvale::runtime {

namespace {

class SqliteServiceStore final : public ServiceStore {
public:
    // Takes over the connection, which then lives as long as this object unless close ends it
    // sooner.
    explicit SqliteServiceStore(store::Connection connection) : connection_(std::move(connection)) {}

    Result<std::vector<Command>> load_commands() override { return store::load_commands(connection_); }
    Result<UsageRows> load_usage() override { return store::load_usage(connection_); }
    Result<Command> save_command(const Command& command) override { return store::save_command(connection_, command); }
    Status delete_command(std::int64_t id, std::int64_t revision) override {
        return store::delete_command(connection_, id, revision);
    }
    Result<CommandUsage> record_launch(std::int64_t id, std::uint64_t time_ms) override {
        return store::record_launch(connection_, id, time_ms);
    }
    Result<std::vector<Command>> batch_set_enabled(const Selection& selection, bool enabled) override {
        return store::batch_set_enabled(connection_, selection, enabled);
    }
    Result<std::vector<Command>> batch_set_category(const Selection& selection, std::string_view category) override {
        return store::batch_set_category(connection_, selection, category);
    }
    Result<std::vector<Command>> batch_delete_commands(const Selection& selection) override {
        return store::batch_delete_commands(connection_, selection);
    }
    Result<std::vector<Command>> apply_import(const ImportPlan& plan) override {
        return store::apply_import(connection_, plan);
    }
    Result<std::vector<Command>> apply_cloud_import(const ImportPlan& plan, const AliasRecordMap& alias_records,
                                                    const std::optional<CloudBinding>& binding) override {
        return store::apply_cloud_import(connection_, plan, alias_records, binding);
    }
    Status backup_to(const std::filesystem::path& target) override {
        return store::backup_database_to(connection_, target);
    }
    Result<std::optional<std::string>> read_sync_kv(const std::string& key) override {
        return store::read_sync_kv(connection_, key);
    }
    Status write_sync_kv(const std::vector<SyncKeyEntry>& entries) override {
        return store::write_sync_kv(connection_, entries);
    }
    Result<std::vector<OutboxItem>> read_outbox(std::uint64_t limit, bool include_usage_only) override {
        return store::read_outbox(connection_, limit, include_usage_only);
    }
    // Replaces the base class fallback: the bound goes to the store together with the limit, so no
    // rows are filtered out here afterwards.
    Result<std::vector<OutboxItem>> read_outbox_after(std::uint64_t limit, bool include_usage_only,
                                                      std::int64_t after_seq) override {
        return store::read_outbox(connection_, limit, include_usage_only, after_seq);
    }
    Result<std::map<std::int64_t, std::string>> read_uid_map() override { return store::read_uid_map(connection_); }
    Result<std::map<std::string, std::int64_t>> read_base_revs(const std::string& space_id) override {
        return store::read_base_revs(connection_, space_id);
    }
    Result<std::optional<std::string>> read_base_body(const std::string& space_id,
                                                      const std::string& record_id) override {
        return store::read_base_body(connection_, space_id, record_id);
    }
    Status ack_pushed_records(const std::string& space_id, const std::vector<PushedRecord>& records) override {
        return store::ack_pushed_records(connection_, space_id, records);
    }
    // The service calls this once its queue is drained; the other methods need the connection and
    // must not be called after it.
    void close() override { connection_.close(); }

private:
    // Used by all methods without a lock, so calls must come from one thread at a time. The
    // service ensures this by giving the store to its worker.
    store::Connection connection_;
};

}  // namespace

// Fallback for stores without a bounded read of their own, built on read_outbox.
Result<std::vector<OutboxItem>> ServiceStore::read_outbox_after(std::uint64_t limit, bool include_usage_only,
                                                              std::int64_t after_seq) {
    auto rows = read_outbox(limit, include_usage_only);
    if (!rows.ok()) return rows;
    // Keeps only rows strictly after the bound, from those the limit already let through. With
    // limit 3, rows 4, 5 and 6 and after_seq 5, only row 6 is returned.
    std::erase_if(*rows, [after_seq](const OutboxItem& item) { return item.seq <= after_seq; });
    return rows;
}

// The connection is moved in, so the caller must not go on using its own variable.
std::unique_ptr<ServiceStore> sqlite_service_store(store::Connection connection) {
    return std::make_unique<SqliteServiceStore>(std::move(connection));
}

}  // namespace murvale::runtime
