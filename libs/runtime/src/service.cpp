/*
 * Runs the command library on one store thread and gives callers functions that queue a request
 * and return a receiver for its reply. open_runtime_service settles an interrupted recovery, opens
 * the database, builds the index and starts the thread. Request functions then offer their
 * requests to a bounded channel; runtime_service_run takes them one at a time and StoreWorker
 * answers them. The worker and the service handle share the index through an IndexLock, which the
 * worker updates after the store has accepted a write. Because a single thread handles the queue,
 * writes reach the store in queue order.
 */
#include "murvale/runtime/service.h"

#include "murvale/core/command_rules.h"
#include "murvale/core/text.h"
#include "murvale/platform/clock.h"
#include "murvale/platform/fs.h"
#include "murvale/platform/known_folders.h"
#include "murvale/platform/thread.h"
#include "murvale/runtime/backups.h"
#include "murvale/runtime/demo.h"
#include "murvale/runtime/private_copies.h"
#include "murvale/runtime/service_recovery.h"
#include "murvale/store/library.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <future>
#include <optional>
#include <limits>
#include <malloc.h>
#include <mutex>
#include <system_error>
#include <thread>

namespace murvale::runtime {

namespace fs = std::filesystem;

using RequestChannel = BoundedChannel<ServiceRequest>;

namespace detail {

// Shared by every RuntimeService copy: dropping the last one closes the queue.
struct ServiceQueue {
    // The thread is not started here: start_runtime_service assigns it once this object exists.
    explicit ServiceQueue(std::shared_ptr<RequestChannel> c) : channel(std::move(c)) {}
    ~ServiceQueue() {
        // Closing comes first, so the worker can finish what is queued and leave its loop even
        // though nobody holds its thread any more.
        channel->close();
        // Nobody waits for the thread here; shutdown_runtime_service is the waiting way.
        std::lock_guard lock(mutex);
        // After shutdown_runtime_service has joined, the thread is no longer joinable. Otherwise
        // it must be detached, since destroying a joinable std::thread terminates the program.
        if (thread.joinable()) thread.detach();
    }
    ServiceQueue(const ServiceQueue&) = delete;
    ServiceQueue& operator=(const ServiceQueue&) = delete;

    // Shared with the store thread, so the channel outlives this struct while a detached thread
    // still drains it.
    std::shared_ptr<RequestChannel> channel;
    // Guards `thread` while it is assigned at start, joined at shutdown or detached in the
    // destructor.
    std::mutex mutex;
    std::thread thread;
};

}  // namespace detail

namespace {

// ---- The store thread ------------------------------------------------------------------------

class StoreWorker {
public:
    // The worker is the sole owner of the store, which makes it movable but not copyable; it has
    // to be moved into the thread.
    StoreWorker(std::unique_ptr<ServiceStore> store, fs::path data_dir, std::shared_ptr<IndexLock> index)
        : store_(std::move(store)), data_dir_(std::move(data_dir)), index_(std::move(index)) {}

    void close() { store_->close(); }

    // std::visit picks the overload for the request's type. The argument of send is worked out
    // completely first, so a caller that sees a successful save also finds the index already
    // updated.
    void operator()(SaveCommand& r) { r.reply.send(save(r.command)); }
    void operator()(DeleteCommand& r) { r.reply.send(remove(r.id, r.revision)); }
    // The null category tells run_batch_with_backup that there is no category to validate.
    void operator()(BatchSetEnabled& r) {
        r.reply.send(run_batch_with_backup(r.selection, nullptr, [&] {
            return store_->batch_set_enabled(r.selection, r.enabled);
        }));
    }
    // Passing the category's address has it validated on this thread before the backup is written.
    void operator()(BatchSetCategory& r) {
        r.reply.send(run_batch_with_backup(r.selection, &r.category, [&] {
            return store_->batch_set_category(r.selection, r.category);
        }));
    }
    void operator()(BatchDelete& r) {
        r.reply.send(run_batch_with_backup(r.selection, nullptr, [&] {
            return store_->batch_delete_commands(r.selection);
        }));
    }
    void operator()(ExportSelected& r) { r.reply.send(export_selected(*store_, data_dir_, r.selection)); }
    void operator()(RecordLaunch& r) { r.reply.send(record_launch(r.id, r.time_ms)); }
    void operator()(ExportLibrary& r) { r.reply.send(export_library(*store_, data_dir_)); }
    void operator()(ApplyImport& r) {
        r.reply.send(run_import(r.plan, [&] { return store_->apply_import(r.plan); }));
    }
    void operator()(ApplyCloudImport& r) {
        r.reply.send(run_import(r.plan, [&] { return store_->apply_cloud_import(r.plan, r.alias_records, r.binding); }));
    }
    // SyncRead wraps a second variant, so the same worker is visited again to reach the overload
    // for the actual read.
    void operator()(SyncRead& r) { std::visit(*this, r.read); }
    void operator()(SyncValue& r) { r.reply.send(store_->read_sync_kv(r.key)); }
    void operator()(OutboxBatch& r) {
        // The test is whether a value is present, not whether it is zero: an after_seq of 0 still
        // takes the first branch.
        r.reply.send(r.after_seq ? store_->read_outbox_after(r.limit, r.include_usage_only, *r.after_seq)
                                 : store_->read_outbox(r.limit, r.include_usage_only));
    }
    void operator()(BaseRevisions& r) { r.reply.send(store_->read_base_revs(r.space_id)); }
    void operator()(BaseRecordBody& r) { r.reply.send(store_->read_base_body(r.space_id, r.record_id)); }
    void operator()(CommandUids& r) { r.reply.send(store_->read_uid_map()); }
    void operator()(AckPushedRecords& r) { r.reply.send(store_->ack_pushed_records(r.space_id, r.records)); }
    void operator()(WriteSyncValues& r) { r.reply.send(store_->write_sync_kv(r.entries)); }

private:
    // A failed automatic backup after a committed write travels as a warning, never as a failure.
    std::optional<std::string> snapshot_warning() {
        Status st = write_library_snapshot(*store_, data_dir_);
        if (st.ok()) return std::nullopt;
        return st.message();
    }

    // The store goes first and the index second, so a command the store refuses does not reach the
    // index. The snapshot comes last and can only add a warning to the outcome.
    Result<SaveOutcome> save(const Command& command) {
        auto stored = store_->save_command(command);
        if (!stored.ok()) return stored.error();
        auto usage = store_->load_usage();
        if (!usage.ok()) return usage.error();
        MURVALE_TRY(publish_index(*index_, *stored, std::nullopt, *usage));
        SaveOutcome out;
        // Moved out only now, because publish_index above still reads the stored command.
        out.command = std::move(*stored);
        out.backup_warning = snapshot_warning();
        return out;
    }

    Result<DeleteOutcome> remove(std::int64_t id, std::int64_t revision) {
        // The copy before the delete is what makes it undoable: without it nothing is deleted.
        MURVALE_TRY(write_library_snapshot(*store_, data_dir_));
        // The revision travels with the id, and a refusal by the store ends the request before the
        // index is touched.
        MURVALE_TRY(store_->delete_command(id, revision));
        auto usage = store_->load_usage();
        if (!usage.ok()) return usage.error();
        // The reverse of the call in save: no command to put in, one id to take out.
        MURVALE_TRY(publish_index(*index_, std::nullopt, id, *usage));
        DeleteOutcome out;
        // A second snapshot, this time of the library without the command. The delete already
        // stands, so a failure here is only a warning.
        out.backup_warning = snapshot_warning();
        return out;
    }

    Result<CommandUsage> record_launch_in_store(std::int64_t id, std::uint64_t time_ms) {
        return store_->record_launch(id, time_ms);
    }

    // Only the usage of one index entry changes, so neither a full index rebuild nor a snapshot is
    // made for a launch.
    Status record_launch(std::int64_t id, std::uint64_t time_ms) {
        auto usage = record_launch_in_store(id, time_ms);
        if (!usage.ok()) return usage.error();
        return update_index_usage(*index_, id, *usage);
    }

    // A new index over the full list the store returned, reusing the unchanged entries.
    bool publish_full(std::vector<Command> commands, const UsageRows& usage) {
        // The new index is built while reading the current one and replaces it in a separate step.
        // Requests run one at a time on this thread, so no other request changes the index in
        // between.
        auto rebuilt = index_->read([&](const CommandIndex& current) {
            return build_command_index_reusing(current, std::move(commands), usage);
        });
        // No value means that the index could not be read. The callers turn false into their own
        // message, because the store has already been changed by then.
        if (!rebuilt) return false;
        return replace_index(*index_, std::move(*rebuilt));
    }

    // Runs one batch write in a fixed order: checks, usage, named backup, the write, the index,
    // the snapshot. Everything that can be refused beforehand comes before `op`, so a failure up
    // to that point leaves the commands as they were.
    template <class Op>
    Result<BatchOutcome> run_batch_with_backup(const Selection& selection, const std::string* category, Op op) {
        MURVALE_TRY(store::validate_selection(selection));
        if (category != nullptr) MURVALE_TRY(validate_category(*category));
        // A poisoned index could not take the result, so the batch stops before anything is
        // written.
        if (index_->poisoned()) return make_error("索引锁错误，请重启后重试");
        // Read ahead of the write so that a failure here changes nothing; the same rows later
        // serve the new index.
        auto usage = store_->load_usage();
        if (!usage.ok()) return usage.error();
        // The backup must succeed before `op` runs. Its error message tells the user that the
        // whole batch was left undone.
        auto backup = write_named_backup(*store_, data_dir_, kBeforeBatchPrefix);
        if (!backup.ok()) return make_error("批量操作前备份失败，整批保留：" + backup.message());
        auto commands = op();
        if (!commands.ok()) return commands.error();
        // The data is committed at this point, so the message asks for a restart and a check
        // instead of calling the batch undone.
        if (!publish_full(std::move(*commands), *usage)) return make_error("数据已提交，但索引发布失败；请重启核验");
        BatchOutcome out;
        out.backup_path = std::move(*backup);
        out.backup_warning = snapshot_warning();
        // The size of the selection that was asked for, not a number reported by the store.
        out.count = selection.size();
        return out;
    }

    // Applies an import only to the library it was planned against. Both kinds of import share
    // this path and differ only in `apply`, which returns the full new command list for the index.
    template <class Apply>
    Result<ImportOutcome> run_import(const ImportPlan& plan, Apply apply) {
        // An empty plan is refused, except with replace_all, where having nothing to add is still
        // a real change.
        if (plan.additions.empty() && plan.overwrites.empty() && !plan.replace_all)
            return make_error("还没有选中要导入的命令");
        auto current = store_->load_commands();
        if (!current.ok()) return current.error();
        // The whole list is compared with the one the plan was built from. If a single command was
        // edited while the user was looking at the plan, the import is refused before a backup is
        // made.
        if (*current != plan.expected_library) return make_error("命令清单已变化，请重新检查后导入");
        auto backup = write_named_backup(*store_, data_dir_, kBeforeReviewPrefix);
        if (!backup.ok()) return make_error("导入前备份失败，当前数据保留：" + backup.message());
        // Checked after the backup but before the write, so the store is not changed when the
        // index cannot follow.
        if (index_->poisoned()) return make_error("索引锁错误，请重启后重试");
        auto commands = apply();
        if (!commands.ok()) return commands.error();
        // Unlike in the batch path, usage is read after the write, so the new index gets the rows
        // as the import left them.
        auto usage = store_->load_usage();
        if (!usage.ok()) return usage.error();
        if (!publish_full(std::move(*commands), *usage)) return make_error("索引锁错误：数据已提交，请重启核验");
        ImportOutcome out;
        out.backup_path = std::move(*backup);
        out.backup_warning = snapshot_warning();
        out.additions = plan.additions.size();
        out.overwrites = plan.overwrites.size();
        // The comparison above showed the old library equal to expected_library, so its size is
        // the number replaced: 12 old commands give 12. Without replace_all the number is 0.
        out.replaced = plan.replace_all ? plan.expected_library.size() : 0;
        return out;
    }

    std::unique_ptr<ServiceStore> store_;
    fs::path data_dir_;
    // Shared with the RuntimeService handle, so what the worker publishes here is the index the
    // handle holds.
    std::shared_ptr<IndexLock> index_;
};

// The body of "murvale-store": one request after another until the queue is closed and empty.
void runtime_service_run(std::shared_ptr<RequestChannel> channel, StoreWorker worker) {
    platform::set_current_thread_name("murvale-store");
    while (auto request = channel->recv()) {
        // The try is inside the loop, so an exception ends one request and not the thread. Leaving
        // the thread function with an exception would terminate the program.
        try {
            std::visit(worker, *request);
        } catch (const std::exception& e) {
            // The reply slot goes with the request: its caller sees the reply lost.
            std::fprintf(stderr, "murvale-store: request failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "murvale-store: request failed\n");
        }
    }
    // Reached only after the queue has been drained, so requests accepted before the close still
    // find an open store.
    worker.close();
}

// ---- Request helpers -------------------------------------------------------------------------

constexpr std::string_view kSaveBusy = "保存队列忙，请稍后重试";
// Shared by the delete request and the three batch requests.
constexpr std::string_view kWriteBusy = "写入队列忙，请稍后重试";
constexpr std::string_view kExportBusy = "导出队列忙，请稍后重试";
// Tells the user that this launch will not count towards the ordering.
constexpr std::string_view kLaunchBusy = "使用统计队列忙，本次启动不计入排序";
// Used for both the file import and the cloud import.
constexpr std::string_view kImportBusy = "Murvale 正在保存上一项，请稍候再试";
// Used for all sync reads and for the two sync writes.
constexpr std::string_view kSyncBusy = "写入队列忙，同步稍后重试";

// Builds the request around a fresh reply slot and offers it; a refused request is dropped whole.
template <class T, class Make>
Result<ReplyReceiver<T>> offer_request(const RuntimeService& service, std::string_view busy, Make make) {
    // The sender moves into the request and the receiver stays here. On refusal both go away when
    // this function returns, so the caller gets only the error.
    auto [sender, receiver] = make_reply_slot<T>();
    ServiceRequest request = make(std::move(sender));
    // A full queue, a closed queue and a service without a queue all get the same busy text.
    if (service.offer(request) != OfferResult::accepted) return make_error(std::string(busy));
    return receiver;
}

// Clamps a clock before 1970 to 0. A plain cast would turn -1 into 18446744073709551615, a time
// far in the future.
std::uint64_t launch_time_ms() {
    const std::int64_t now = platform::unix_time_millis();
    return now < 0 ? 0 : static_cast<std::uint64_t>(now);
}

// Takes steady clock points, so setting the system time during a measurement does not distort it.
double elapsed_ms(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// ---- Opening the library ---------------------------------------------------------------------

struct OpenedLibrary {
    store::Connection connection;  // the read-write one
    std::vector<Command> commands;      // empty when `index` holds them already
    UsageRows usage;
    std::optional<CommandIndex> index;  // built while the file was being checked
};

// Preflight, read-write open, commands and usage, one after the other; the first failure ends it.
Result<OpenedLibrary> open_sequentially(const fs::path& db_path) {
    // The preflight must pass before the read-write open is allowed to touch the file.
    MURVALE_TRY(store::preflight_database_copy(db_path));
    auto connection = store::open_store(db_path);
    if (!connection.ok()) return connection.error();
    auto commands = store::load_commands(*connection);
    if (!commands.ok()) return commands.error();
    auto usage = store::load_usage(*connection);
    if (!usage.ok()) return usage.error();
    // Filled only after every step has succeeded, so no partly opened library is returned.
    OpenedLibrary out;
    out.connection = std::move(*connection);
    out.commands = std::move(*commands);
    out.usage = std::move(*usage);
    return out;
}

// A library at the current schema version, in WAL mode, without side files: then neither the
// preflight nor the read-write open writes anything, and both only read and check the file.
bool can_open_concurrently(const fs::path& db_path) {
    if (store::has_side_files(db_path)) return false;
    // If no header comes back, the answer is false and the file is opened one step after the
    // other.
    const auto header = store::read_file_header(db_path);
    return header && header->wal && header->schema_version == store::kSchemaVersion;
}

// The preflight (with its quick check of the whole file) and then the read-write open run on a
// thread of their own while this one reads the commands through a read-only connection and builds
// their index. The preflight ends before the read-write connection opens: it opens the file by
// its path, and closing any descriptor of the file would drop the locks SQLite then holds. The
// read-write open leaves the check of the same untouched file to the preflight, whose outcome is
// taken first, so the first failure is the answer as before. False when the thread could not be
// had or the read-only reading failed: then nothing of this attempt is kept and the caller opens
// one step after the other.
bool open_concurrently(const fs::path& db_path, OpenedLibrary& out) {
    // `connection` stays empty when the preflight failed, which is different from an open that was
    // tried and returned an error.
    struct Checked {
        Status preflight;
        std::optional<Result<store::Connection>> connection;
    };
    // A future from std::async waits for its task when destroyed. Even if the reading below
    // throws, the task therefore cannot outlive db_path, which it holds by reference.
    std::future<Checked> checked_and_opened;
    try {
        // launch::async demands a real thread. Without it the task could be deferred until get()
        // and nothing would run side by side.
        checked_and_opened = std::async(std::launch::async, [&db_path] {
            Checked out;
            out.preflight = store::preflight_database_copy(db_path);
            if (out.preflight.ok()) out.connection = store::open_store(db_path, store::StoreCheck::already_checked);
            return out;
        });
    } catch (const std::system_error&) {
        return false;
    }
    // Results are kept in locals and moved to `out` at the end, so a false return leaves `out`
    // untouched for the sequential way.
    std::optional<CommandIndex> index;
    UsageRows usage;
    bool read = false;
    if (auto reader = store::open_reader(db_path); reader.ok()) {
        auto loaded = store::load_command_runs_of_unchanging_file(*reader, db_path);
        // Usage is read only if the commands loaded; otherwise their error is carried over, so one
        // check below covers both.
        auto rows = loaded.ok() ? store::load_usage(*reader) : Result<UsageRows>(loaded.error());
        if (loaded.ok() && rows.ok()) {
            read = true;
            usage = std::move(*rows);
            // An empty library may still be seeded; its index is built after that.
            const bool empty = std::all_of(loaded->begin(), loaded->end(), [](const auto& run) { return run.empty(); });
            // With no commands the index stays unset. The caller sees no commands and no index,
            // and takes that as a library that may be seeded.
            if (!empty) index = build_command_index(std::move(*loaded), usage);
        }
    }
    // Waits for the other thread even when the reading here has failed. The sequential way must
    // not begin while this attempt still has the file in use.
    Checked checked = checked_and_opened.get();
    // The error itself is not passed on. The caller repeats the steps in sequence and reports what
    // fails there.
    if (!checked.preflight.ok() || !checked.connection || !checked.connection->ok() || !read) return false;
    // The first dereference opens the optional, the second the Result inside it; both were checked
    // above.
    out.connection = std::move(**checked.connection);
    out.usage = std::move(usage);
    out.index = std::move(index);
    return true;
}

}  // namespace

// ---- RuntimeService --------------------------------------------------------------------------

OfferResult RuntimeService::offer(ServiceRequest& request) const {
    // A default-constructed service has no queue and answers as if it were closed.
    if (!queue_) return OfferResult::closed;
    return queue_->channel->try_send(request);
}

// Starts the store thread and returns the handle to it. The store belongs to the worker from here
// on, while channel and index are shared between both sides.
Result<RuntimeService> start_runtime_service(std::unique_ptr<ServiceStore> store, fs::path data_dir,
                                             CommandIndex index) {
    auto channel = std::make_shared<RequestChannel>(kRequestQueueCapacity);
    auto lock = std::make_shared<IndexLock>(std::move(index));
    auto queue = std::make_shared<detail::ServiceQueue>(channel);
    // data_dir is copied here because the handle takes the original further down.
    StoreWorker worker(std::move(store), data_dir, lock);
    try {
        std::lock_guard guard(queue->mutex);
        // The thread holds the channel but not the ServiceQueue. If it held the queue, dropping
        // the last service copy would not run the destructor, and the channel would stay open. The
        // lambda is mutable so that the captured worker can be moved out of it.
        queue->thread = std::thread(
            [channel, worker = std::move(worker)]() mutable { runtime_service_run(channel, std::move(worker)); });
    } catch (const std::system_error& e) {
        // The worker, and with it the connection, is gone with the failed start.
        return make_error(platform::error_text(e.code().value()));
    }
    RuntimeService service;
    service.queue_ = std::move(queue);
    service.data_dir_ = std::move(data_dir);
    service.index_ = std::move(lock);
    return service;
}

// Reads commands and usage on the calling thread, which is possible because the worker does not
// own the store yet.
Result<RuntimeService> start_runtime_service(std::unique_ptr<ServiceStore> store, fs::path data_dir) {
    auto commands = store->load_commands();
    if (!commands.ok()) return commands.error();
    auto usage = store->load_usage();
    if (!usage.ok()) return usage.error();
    CommandIndex index = build_command_index(std::move(*commands), *usage);
    return start_runtime_service(std::move(store), std::move(data_dir), std::move(index));
}

// Stops taking requests, lets the thread work off those already queued, and waits until it has
// closed the store. A second call finds the thread no longer joinable and returns.
void shutdown_runtime_service(const RuntimeService& service) {
    if (!service.queue_) return;
    // Must come before the join: a worker waiting in recv on an open, empty channel would not end.
    service.queue_->channel->close();
    std::lock_guard lock(service.queue_->mutex);
    auto& thread = service.queue_->thread;
    // A thread cannot join itself, so a call from the store thread only closes the channel and
    // leaves the detaching to the destructor.
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
}

// The longest folder path that leaves room for the library's file names. If SQLite allowed 500
// bytes and the room were 40, the limit would be 460. The comparison keeps the unsigned
// subtraction from wrapping round.
std::size_t data_dir_path_limit() {
    const std::size_t sqlite = store::sqlite_path_limit();
    return sqlite > kLibraryNameRoom ? sqlite - kLibraryNameRoom : 0;
}

Status check_data_dir_path_length(const fs::path& data_dir) {
    const std::size_t length = data_dir.native().size();
    const std::size_t limit = data_dir_path_limit();
    // A path of exactly the limit is still accepted.
    if (length <= limit) return ok_status();
    return make_error("数据文件夹的路径太长（" + std::to_string(length) + " 字节）：命令库只能放在路径不超过 " +
                      std::to_string(limit) + " 字节的文件夹里（SQLite 的文件路径上限）。请换一个路径较短的数据文件夹。");
}

// Opens the library in the folder and starts the service on it. The order matters: arguments,
// leftovers and recovery, opening, optional seeding, index, and last the thread that takes over
// the connection.
Result<RuntimeService> open_runtime_service(const fs::path& data_dir, std::uint64_t demo_count,
                                            unsigned aliases_per_demo_command) {
    if (aliases_per_demo_command != 1 && aliases_per_demo_command != 3)
        return make_error("示例别名数量仅支持 1 或 3");
    const fs::path db_path = data_dir / "murvale.db";
    if (aliases_per_demo_command == 3) {
        // The error code overload keeps a failing status call from throwing.
        std::error_code ec;
        const bool present = fs::exists(fs::status(db_path, ec)) && !ec;
        // Three aliases need a positive demo count and no existing murvale.db, so this mode does
        // not run on a library that was already there.
        if (demo_count == 0 || present) return make_error("三别名示例仅允许显式创建新的隔离测试库");
    }
    // As the data folder's own staging copies below: what ended programs left in the temporary
    // folder is removed once this instance holds its folder.
    remove_leftover_private_copies(platform::temp_dir());
    // Done before the file is looked at, so the header check and both ways of opening see the
    // state that recovery leaves behind.
    auto recovery = resolve_interrupted_recovery(data_dir);
    if (!recovery.ok()) return recovery.error();

    OpenedLibrary opened;
    // A file that does not qualify and an attempt that failed both end in the sequential way,
    // whose error is the one reported.
    if (!can_open_concurrently(db_path) || !open_concurrently(db_path, opened)) {
        auto sequential = open_sequentially(db_path);
        if (!sequential.ok()) return sequential.error();
        opened = std::move(*sequential);
    }
    auto& connection = opened.connection;
    // An empty command list alone does not prove an empty library: after a concurrent open the
    // commands are already in the index. Only when both are missing may demo commands be added.
    if (demo_count > 0 && opened.commands.empty() && !opened.index) {
        MURVALE_TRY(seed_demo_commands(connection, demo_count, aliases_per_demo_command));
        // Read back from the store, so the index is built from the commands as they were stored.
        auto commands = store::load_commands(connection);
        if (!commands.ok()) return commands.error();
        auto usage = store::load_usage(connection);
        if (!usage.ok()) return usage.error();
        opened.commands = std::move(*commands);
        opened.usage = std::move(*usage);
        opened.index.reset();
    }

    CommandIndex index;
    if (aliases_per_demo_command == 3) {
        IndexFixture fixture;
        // The recorded count is capped at kMaxDemoCommands, even if more were asked for.
        fixture.commands = std::min(demo_count, kMaxDemoCommands);
        auto start = std::chrono::steady_clock::now();
        index = build_command_index(std::move(opened.commands), opened.usage);
        fixture.index_build_ms = elapsed_ms(start);
        // The timer restarts here, so building and filtering are measured separately.
        start = std::chrono::steady_clock::now();
        fixture.filter_matches = filter_matches(index.entries, kFixtureFilterQuery).size();
        fixture.management_filter_ms = elapsed_ms(start);
        MURVALE_TRY(write_index_fixture(data_dir, fixture));
    } else if (opened.index) {
        index = std::move(*opened.index);
    } else {
        // Taken after a sequential open, after seeding, and for an empty library.
        index = build_command_index(std::move(opened.commands), opened.usage);
    }
    // Building the index on several threads leaves the scratch of every thread's allocations
    // behind, freed but still resident; hand it back before the program settles.
    ::malloc_trim(0);
    // The connection moves into the store and then to the worker; this thread does not use it
    // again.
    return start_runtime_service(sqlite_service_store(std::move(connection)), data_dir, std::move(index));
}

// Returns the number after the first "--demo". A missing, malformed or overflowing number gives 0,
// the same as no flag at all.
std::uint64_t parse_demo_count(const cli::Args& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--demo") continue;
        if (i + 1 >= args.size()) return 0;
        std::string_view digits = args[i + 1];
        // One leading plus is allowed: "+5" gives 5, while "+" and "++5" give 0.
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        if (digits.empty()) return 0;
        std::uint64_t value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return 0;
            const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
            // Tests before multiplying, so the value cannot wrap. With value 1844674407370955161 a
            // digit 5 still fits and gives the 64-bit maximum 18446744073709551615; a digit 6
            // lowers the bound to 1844674407370955160 and the result is 0.
            if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return 0;
            value = value * 10 + d;
        }
        return value;
    }
    return 0;
}

// Yields only 1 or 3 aliases, the two values open_runtime_service accepts. With the alias flag but
// no usable count, count is 0 and opening is refused there.
DemoOptions demo_options(const cli::Args& args) {
    DemoOptions out;
    out.count = parse_demo_count(args);
    out.aliases_per_command = cli::has_cli_flag(args, "--demo-aliases3") ? 3 : 1;
    return out;
}

// ---- Request functions -----------------------------------------------------------------------

Result<Reply<SaveOutcome>> request_save_command(const RuntimeService& service, Command command) {
    // The lambda captures by reference and moves the command out, which works because
    // offer_request calls it before returning. The other request functions rely on the same.
    return offer_request<Result<SaveOutcome>>(service, kSaveBusy, [&](auto reply) {
        return ServiceRequest(SaveCommand{std::move(command), std::move(reply)});
    });
}

Result<Reply<DeleteOutcome>> request_delete_command(const RuntimeService& service, std::int64_t id,
                                                    std::int64_t revision) {
    return offer_request<Result<DeleteOutcome>>(service, kWriteBusy, [&](auto reply) {
        return ServiceRequest(DeleteCommand{id, revision, std::move(reply)});
    });
}

Result<Reply<BatchOutcome>> request_batch_set_enabled(const RuntimeService& service, Selection selection,
                                                      bool enabled) {
    // Checked on the caller's thread, so a bad selection is answered at once and takes no place in
    // the queue. The worker validates it again before it writes.
    MURVALE_TRY(store::validate_selection(selection));
    return offer_request<Result<BatchOutcome>>(service, kWriteBusy, [&](auto reply) {
        return ServiceRequest(BatchSetEnabled{std::move(selection), enabled, std::move(reply)});
    });
}

Result<Reply<BatchOutcome>> request_batch_set_category(const RuntimeService& service, Selection selection,
                                                       std::string_view category) {
    MURVALE_TRY(store::validate_selection(selection));
    // What the bulk field holds is typed or pasted text: the one rule of the edit form's category.
    auto taken = take_typed_category(category);
    // Text that the rule rejects ends here, before a reply slot is made.
    if (!taken) return taken.error();
    return offer_request<Result<BatchOutcome>>(service, kWriteBusy, [&](auto reply) {
        return ServiceRequest(BatchSetCategory{std::move(selection), text::trim(*taken), std::move(reply)});
    });
}

Result<Reply<BatchOutcome>> request_batch_delete(const RuntimeService& service, Selection selection) {
    MURVALE_TRY(store::validate_selection(selection));
    return offer_request<Result<BatchOutcome>>(service, kWriteBusy, [&](auto reply) {
        return ServiceRequest(BatchDelete{std::move(selection), std::move(reply)});
    });
}

Result<Reply<SelectedExportOutcome>> request_export_selected(const RuntimeService& service, Selection selection) {
    MURVALE_TRY(store::validate_selection(selection));
    return offer_request<Result<SelectedExportOutcome>>(service, kExportBusy, [&](auto reply) {
        return ServiceRequest(ExportSelected{std::move(selection), std::move(reply)});
    });
}

Result<DoneReply> request_record_launch(const RuntimeService& service, std::int64_t id) {
    // Taken before queueing, so time spent waiting behind other requests does not shift the launch
    // time.
    const std::uint64_t now = launch_time_ms();
    // The reply is a plain Status, since a launch has no result beyond success or error.
    return offer_request<Status>(service, kLaunchBusy, [&](auto reply) {
        return ServiceRequest(RecordLaunch{id, now, std::move(reply)});
    });
}

Result<Reply<LibraryExportOutcome>> request_export_library(const RuntimeService& service) {
    return offer_request<Result<LibraryExportOutcome>>(service, kExportBusy, [&](auto reply) {
        return ServiceRequest(ExportLibrary{std::move(reply)});
    });
}

Result<Reply<ImportOutcome>> request_apply_import(const RuntimeService& service, ImportPlan plan) {
    // Only queue space is checked here. Whether the plan still fits the library is decided on the
    // store thread, where no other request can come between check and write.
    return offer_request<Result<ImportOutcome>>(service, kImportBusy, [&](auto reply) {
        return ServiceRequest(ApplyImport{std::move(plan), std::move(reply)});
    });
}

Result<Reply<std::optional<std::string>>> read_sync_value(const RuntimeService& service, std::string key) {
    // Sync reads are wrapped in SyncRead, which the worker unwraps with its second visit.
    return offer_request<Result<std::optional<std::string>>>(service, kSyncBusy, [&](auto reply) {
        return ServiceRequest(SyncRead{SyncValue{std::move(key), std::move(reply)}});
    });
}

Result<Reply<std::vector<OutboxItem>>> read_outbox_batch(const RuntimeService& service, std::uint64_t limit,
                                                         bool include_usage_only) {
    return offer_request<Result<std::vector<OutboxItem>>>(service, kSyncBusy, [&](auto reply) {
        // after_seq is left out and so stays empty, which makes the worker read without a lower
        // bound.
        return ServiceRequest(SyncRead{OutboxBatch{limit, include_usage_only, std::move(reply)}});
    });
}

Result<Reply<std::vector<OutboxItem>>> read_outbox_batch(const RuntimeService& service, std::uint64_t limit,
                                                         bool include_usage_only, std::int64_t after_seq) {
    return offer_request<Result<std::vector<OutboxItem>>>(service, kSyncBusy, [&](auto reply) {
        // after_seq follows the reply in the braces because it is the last member, the one the
        // other overload omits.
        return ServiceRequest(SyncRead{OutboxBatch{limit, include_usage_only, std::move(reply), after_seq}});
    });
}

Result<Reply<std::map<std::string, std::int64_t>>> read_base_revisions(const RuntimeService& service,
                                                                       std::string space_id) {
    return offer_request<Result<std::map<std::string, std::int64_t>>>(service, kSyncBusy, [&](auto reply) {
        return ServiceRequest(SyncRead{BaseRevisions{std::move(space_id), std::move(reply)}});
    });
}

Result<Reply<std::optional<std::string>>> read_base_record_body(const RuntimeService& service, std::string space_id,
                                                                std::string record_id) {
    return offer_request<Result<std::optional<std::string>>>(service, kSyncBusy, [&](auto reply) {
        return ServiceRequest(SyncRead{BaseRecordBody{std::move(space_id), std::move(record_id), std::move(reply)}});
    });
}

Result<Reply<std::map<std::int64_t, std::string>>> read_command_uids(const RuntimeService& service) {
    return offer_request<Result<std::map<std::int64_t, std::string>>>(service, kSyncBusy, [&](auto reply) {
        return ServiceRequest(SyncRead{CommandUids{std::move(reply)}});
    });
}

Result<DoneReply> request_ack_pushed_records(const RuntimeService& service, std::string space_id,
                                             std::vector<PushedRecord> records) {
    // Sync writes are requests of their own, not wrapped in SyncRead. Queue order still holds: an
    // outbox read queued before this is answered first.
    return offer_request<Status>(service, kSyncBusy, [&](auto reply) {
        return ServiceRequest(AckPushedRecords{std::move(space_id), std::move(records), std::move(reply)});
    });
}

Result<DoneReply> request_write_sync_value(const RuntimeService& service, std::vector<SyncKeyEntry> entries) {
    return offer_request<Status>(service, kSyncBusy, [&](auto reply) {
        return ServiceRequest(WriteSyncValues{std::move(entries), std::move(reply)});
    });
}

Result<Reply<ImportOutcome>> request_apply_cloud_import(const RuntimeService& service, ImportPlan plan,
                                                        AliasRecordMap alias_records,
                                                        std::optional<CloudBinding> binding) {
    // Goes through the same checks, backup and index update as a plain import; the alias records
    // and the binding are handed to the store together with the plan.
    return offer_request<Result<ImportOutcome>>(service, kImportBusy, [&](auto reply) {
        return ServiceRequest(
            ApplyCloudImport{std::move(plan), std::move(alias_records), std::move(binding), std::move(reply)});
    });
}

}  // namespace murvale::runtime
