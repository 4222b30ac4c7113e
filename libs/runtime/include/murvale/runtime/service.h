#pragma once
// The runtime data service: the only writer of murvale.db while the program runs. One thread,
// "murvale-store", owns the read-write connection and serves requests from a bounded queue of 32
// in arrival order. Request functions never wait: they return the reply receiver, the check's
// sentence, or the request's busy sentence when the queue is full or closed. Reads never queue:
// they read the shared CommandIndex (command_index.h).

#include "murvale/core/channel.h"
#include "murvale/core/cli.h"
#include "murvale/core/command.h"
#include "murvale/core/result.h"
#include "murvale/runtime/command_index.h"
#include "murvale/runtime/exports.h"
#include "murvale/runtime/service_store.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace murvale::runtime {

inline constexpr std::size_t kRequestQueueCapacity = 32;

// ---- Replies ---------------------------------------------------------------------------------

struct SaveOutcome {
    Command command;                             // as stored: its id and new revision
    std::optional<std::string> backup_warning;   // the automatic backup's failure, if any
};

struct DeleteOutcome {
    std::optional<std::string> backup_warning;
};

struct BatchOutcome {
    std::filesystem::path backup_path;  // the before-batch- backup
    std::optional<std::string> backup_warning;
    std::size_t count = 0;              // pairs in the selection
};

struct ImportOutcome {
    std::filesystem::path backup_path;  // the before-review- backup
    std::optional<std::string> backup_warning;
    std::size_t additions = 0;
    std::size_t overwrites = 0;
    std::size_t replaced = 0;  // commands the library held before a replace-all; 0 for a merge
};

template <class T>
using Reply = ReplyReceiver<Result<T>>;
using DoneReply = ReplyReceiver<Status>;

// ---- Requests --------------------------------------------------------------------------------

struct SaveCommand {
    Command command;  // id 0 inserts
    ReplySender<Result<SaveOutcome>> reply;
};
struct DeleteCommand {
    std::int64_t id = 0;
    std::int64_t revision = 0;
    ReplySender<Result<DeleteOutcome>> reply;
};
struct BatchSetEnabled {
    Selection selection;
    bool enabled = true;
    ReplySender<Result<BatchOutcome>> reply;
};
struct BatchSetCategory {
    Selection selection;
    std::string category;
    ReplySender<Result<BatchOutcome>> reply;
};
struct BatchDelete {
    Selection selection;
    ReplySender<Result<BatchOutcome>> reply;
};
struct ExportSelected {
    Selection selection;
    ReplySender<Result<SelectedExportOutcome>> reply;
};
struct RecordLaunch {
    std::int64_t id = 0;
    std::uint64_t time_ms = 0;
    ReplySender<Status> reply;
};
struct ExportLibrary {
    ReplySender<Result<LibraryExportOutcome>> reply;
};
struct ApplyImport {
    ImportPlan plan;
    ReplySender<Result<ImportOutcome>> reply;
};

// The reads of the sync bookkeeping, each with its own reply.
struct SyncValue {
    std::string key;
    ReplySender<Result<std::optional<std::string>>> reply;
};
struct OutboxBatch {
    std::uint64_t limit = 0;
    bool include_usage_only = false;
    ReplySender<Result<std::vector<OutboxItem>>> reply;
    std::optional<std::int64_t> after_seq;  // only rows above this `seq`
};
struct BaseRevisions {
    std::string space_id;
    ReplySender<Result<std::map<std::string, std::int64_t>>> reply;
};
struct BaseRecordBody {
    std::string space_id;
    std::string record_id;
    ReplySender<Result<std::optional<std::string>>> reply;
};
struct CommandUids {
    ReplySender<Result<std::map<std::int64_t, std::string>>> reply;
};
using SyncStoreRead = std::variant<SyncValue, OutboxBatch, BaseRevisions, BaseRecordBody, CommandUids>;

struct SyncRead {
    SyncStoreRead read;
};
struct AckPushedRecords {
    std::string space_id;
    std::vector<PushedRecord> records;
    ReplySender<Status> reply;
};
struct WriteSyncValues {
    std::vector<SyncKeyEntry> entries;
    ReplySender<Status> reply;
};
struct ApplyCloudImport {
    ImportPlan plan;
    AliasRecordMap alias_records;
    std::optional<CloudBinding> binding;
    ReplySender<Result<ImportOutcome>> reply;
};

using ServiceRequest =
    std::variant<SaveCommand, DeleteCommand, BatchSetEnabled, BatchSetCategory, BatchDelete, ExportSelected,
                 RecordLaunch, ExportLibrary, ApplyImport, SyncRead, AckPushedRecords, WriteSyncValues, ApplyCloudImport>;

// ---- The handle ------------------------------------------------------------------------------

namespace detail {
struct ServiceQueue;
}

// Copied freely; every copy is one more sender on the same queue and shares the same index.
// The queue closes when the last copy is dropped; the store thread then serves what is still
// queued, closes the connection and ends.
class RuntimeService {
public:
    const std::filesystem::path& data_dir() const { return data_dir_; }
    const std::shared_ptr<IndexLock>& index() const { return index_; }

    // Non-waiting offer; on refusal `request` is left as it was.
    OfferResult offer(ServiceRequest& request) const;

private:
    RuntimeService() = default;  // only start_runtime_service makes one, so a handle always has a queue

    friend Result<RuntimeService> start_runtime_service(std::unique_ptr<ServiceStore>, std::filesystem::path,
                                                        CommandIndex);
    friend void shutdown_runtime_service(const RuntimeService&);

    std::shared_ptr<detail::ServiceQueue> queue_;
    std::filesystem::path data_dir_;
    std::shared_ptr<IndexLock> index_;
};

// ---- Opening and ending ----------------------------------------------------------------------

// Bytes a data folder's path may take: SQLite's limit for a file path, less room for the names
// the library keeps inside the folder (backups, recovery copies and their side files).
inline constexpr std::size_t kLibraryNameRoom = 128;
std::size_t data_dir_path_limit();
// A data folder whose path is longer than that cannot hold a library: the sentence naming the
// limit. `data_dir` is absolute.
Status check_data_dir_path_length(const std::filesystem::path& data_dir);

// Start-up's entry: settles an interrupted recovery, checks, opens and loads murvale.db in
// `data_dir`, seeds `demo_count` sample commands into an empty library, builds the index and
// starts "murvale-store". `aliases_per_demo_command` is 1, or 3 for --demo-aliases3 (which also
// writes fixture-index.json and is allowed only for a new library).
Result<RuntimeService> open_runtime_service(const std::filesystem::path& data_dir, std::uint64_t demo_count,
                                            unsigned aliases_per_demo_command);

// The two demo values start-up passes, read from the process's arguments (program path first).
struct DemoOptions {
    std::uint64_t count = 0;
    unsigned aliases_per_command = 1;
    bool operator==(const DemoOptions&) const = default;
};
// At the first argument exactly "--demo": the next one as an unsigned decimal number (an
// optional leading "+"); anything else, an overflow, or no "--demo" gives 0.
std::uint64_t parse_demo_count(const cli::Args& args);
DemoOptions demo_options(const cli::Args& args);

// Starts the store thread over an already opened store and a built index (open_runtime_service
// uses it; tests start it over a store of their own).
Result<RuntimeService> start_runtime_service(std::unique_ptr<ServiceStore> store, std::filesystem::path data_dir,
                                             CommandIndex index);
// Loads the commands and usage from `store` and builds the index first.
Result<RuntimeService> start_runtime_service(std::unique_ptr<ServiceStore> store, std::filesystem::path data_dir);

// For the end of the program: closes the queue for every copy (later requests get their busy
// sentence) and waits until the store thread has finished what it holds — a running export or
// backup completes, nothing is left half-written — and has closed the connection. Safe to call
// more than once and from any thread but the store thread itself.
void shutdown_runtime_service(const RuntimeService& service);

// ---- Request functions -----------------------------------------------------------------------

Result<Reply<SaveOutcome>> request_save_command(const RuntimeService& service, Command command);
Result<Reply<DeleteOutcome>> request_delete_command(const RuntimeService& service, std::int64_t id,
                                                    std::int64_t revision);
Result<Reply<BatchOutcome>> request_batch_set_enabled(const RuntimeService& service, Selection selection,
                                                      bool enabled);
Result<Reply<BatchOutcome>> request_batch_set_category(const RuntimeService& service, Selection selection,
                                                       std::string_view category);
Result<Reply<BatchOutcome>> request_batch_delete(const RuntimeService& service, Selection selection);
Result<Reply<SelectedExportOutcome>> request_export_selected(const RuntimeService& service, Selection selection);
// The launch time is read here, from the system clock.
Result<DoneReply> request_record_launch(const RuntimeService& service, std::int64_t id);
Result<Reply<LibraryExportOutcome>> request_export_library(const RuntimeService& service);
Result<Reply<ImportOutcome>> request_apply_import(const RuntimeService& service, ImportPlan plan);

Result<Reply<std::optional<std::string>>> read_sync_value(const RuntimeService& service, std::string key);
Result<Reply<std::vector<OutboxItem>>> read_outbox_batch(const RuntimeService& service, std::uint64_t limit,
                                                         bool include_usage_only);
// Only rows whose `seq` is above `after_seq`.
Result<Reply<std::vector<OutboxItem>>> read_outbox_batch(const RuntimeService& service, std::uint64_t limit,
                                                         bool include_usage_only, std::int64_t after_seq);
Result<Reply<std::map<std::string, std::int64_t>>> read_base_revisions(const RuntimeService& service,
                                                                       std::string space_id);
Result<Reply<std::optional<std::string>>> read_base_record_body(const RuntimeService& service, std::string space_id,
                                                                std::string record_id);
Result<Reply<std::map<std::int64_t, std::string>>> read_command_uids(const RuntimeService& service);
Result<DoneReply> request_ack_pushed_records(const RuntimeService& service, std::string space_id,
                                             std::vector<PushedRecord> records);
Result<DoneReply> request_write_sync_value(const RuntimeService& service, std::vector<SyncKeyEntry> entries);
Result<Reply<ImportOutcome>> request_apply_cloud_import(const RuntimeService& service, ImportPlan plan,
                                                        AliasRecordMap alias_records,
                                                        std::optional<CloudBinding> binding);

}  // namespace murvale::runtime
