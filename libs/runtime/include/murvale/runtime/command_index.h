#pragma once
// The in-memory command index every search, list and launch reads, behind one read-write lock
// that can be poisoned. Only the store thread writes it: it builds new entries outside the lock
// and takes the write lock just to swap them in.

#include "murvale/core/command.h"
#include "murvale/core/index_entry.h"
#include "murvale/core/match.h"
#include "murvale/core/result.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace murvale::runtime {

class RuntimeService;

using UsageRows = std::map<std::int64_t, CommandUsage>;

inline constexpr std::string_view kIndexLockError = "索引锁错误";

struct CommandIndex {
    std::vector<IndexedCommand> entries;
    // True while the entries are in ascending id order (always, with AUTOINCREMENT ids): lookups
    // by id can then bisect instead of walking.
    bool ids_ascending = true;

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    std::size_t position_of(std::int64_t id) const;
};

// One entry per command, in the list's order, with the usage of its id (none: 0 and 0). Large
// lists are built on several threads (`workers`; 0 picks by the list's size and the cores), with
// the same result as the sequential build.
CommandIndex build_command_index(std::vector<Command> commands, const UsageRows& usage, unsigned workers = 0);
// The same over runs of commands that follow one another: the index of their concatenation.
CommandIndex build_command_index(std::vector<std::vector<Command>> runs, const UsageRows& usage,
                                 unsigned workers = 0);
CommandIndex build_command_index_sequential(std::vector<Command> commands, const UsageRows& usage);
// The same index; entries whose command is unchanged since `previous` are copied instead of
// having their search forms computed again.
CommandIndex build_command_index_reusing(const CommandIndex& previous, std::vector<Command> commands,
                                         const UsageRows& usage);

// A read-write lock that lets a waiting writer in before new readers. Readers search
// continuously (one per keystroke, from several windows); with readers first, the store
// thread's swap could wait behind them indefinitely. Here a reader waits at most for the
// readers already inside plus the swap itself.
class WriterFirstSharedMutex {
public:
    void lock_shared() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !writing_ && waiting_writers_ == 0; });
        ++readers_;
    }
    void unlock_shared() {
        std::lock_guard lock(mutex_);
        if (--readers_ == 0) changed_.notify_all();
    }
    void lock() {
        std::unique_lock lock(mutex_);
        ++waiting_writers_;
        changed_.wait(lock, [&] { return !writing_ && readers_ == 0; });
        --waiting_writers_;
        writing_ = true;
    }
    void unlock() {
        std::lock_guard lock(mutex_);
        writing_ = false;
        changed_.notify_all();
    }
    // Lets a caller know a writer is queued before it counts on the writer going first.
    std::size_t waiting_writers() {
        std::lock_guard lock(mutex_);
        return waiting_writers_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t readers_ = 0;
    std::size_t waiting_writers_ = 0;
    bool writing_ = false;
};

// The shared read-write lock. A writer that fails inside its critical section poisons it; from
// then on every access reports the poisoned state instead of granting it.
class IndexLock {
public:
    explicit IndexLock(CommandIndex index = {}) : index_(std::move(index)) {}
    IndexLock(const IndexLock&) = delete;
    IndexLock& operator=(const IndexLock&) = delete;

    // Runs `f` under the read lock; nothing when the lock is poisoned.
    template <class F>
    auto read(F&& f) const -> std::optional<std::invoke_result_t<F&, const CommandIndex&>> {
        std::shared_lock lock(mutex_);
        if (poisoned_.load(std::memory_order_acquire)) return std::nullopt;
        return f(index_);
    }
    // The same, with the index's revision: a number that every write of commands changes, so
    // that a reader can keep what it derived from them until the next such write.
    template <class F>
    auto read_revision(F&& f) const -> std::optional<std::invoke_result_t<F&, const CommandIndex&, std::uint64_t>> {
        std::shared_lock lock(mutex_);
        if (poisoned_.load(std::memory_order_acquire)) return std::nullopt;
        return f(index_, revision_);
    }

    // Runs `f` under the write lock; false when the lock is (or `f` leaves it) poisoned. A write
    // that changes only launch statistics may keep the revision: nothing read as commands changed.
    template <class F>
    bool write(F&& f, bool new_revision = true) {
        std::unique_lock lock(mutex_);
        if (poisoned_.load(std::memory_order_acquire)) return false;
        if (new_revision) ++revision_;
        try {
            f(index_);
        } catch (...) {
            poisoned_.store(true, std::memory_order_release);
            return false;
        }
        return true;
    }

    bool poisoned() const { return poisoned_.load(std::memory_order_acquire); }
    // Marks the index unusable, as a writer failing mid-change does.
    void poison() { poisoned_.store(true, std::memory_order_release); }

private:
    mutable WriterFirstSharedMutex mutex_;
    std::atomic<bool> poisoned_{false};
    std::uint64_t revision_ = 0;  // under the lock
    CommandIndex index_;
};

// Store thread only. After a save (`upsert`: the stored command takes its id's place or goes
// last) or a delete (`remove_id`): the published index equals a full rebuild from the resulting
// list and `usage`. Only the changed entry is computed; "索引锁错误" when the lock is poisoned.
Status publish_index(IndexLock& lock, const std::optional<Command>& upsert, std::optional<std::int64_t> remove_id,
                     const UsageRows& usage);
// Store thread only: swaps in an index built beforehand; false when the lock is poisoned. The
// old entries are freed after the lock is released.
bool replace_index(IndexLock& lock, CommandIndex index);
// Store thread only: the two usage numbers of one entry, in place (no entry: nothing changes).
Status update_index_usage(IndexLock& lock, std::int64_t id, CommandUsage usage);

// Read queries, on any thread. Each holds the read lock for the whole call and returns copies.
std::vector<RankedMatch> search_commands(const RuntimeService& service, std::string_view query, std::size_t limit);
std::vector<Command> list_commands(const RuntimeService& service);
std::vector<Command> filter_commands(const RuntimeService& service, std::string_view query);
std::map<std::string, std::string> list_categories(const RuntimeService& service);

// The whole index copied at one revision, with the orders and categories lists of it need.
struct IndexSnapshot {
    std::uint64_t revision = 0;
    std::vector<Command> commands;              // index order (list_commands)
    std::vector<std::uint32_t> name_order;      // positions in filter_commands' order
    std::map<std::string, std::string> categories;  // list_categories
};

// One read of the index for a list that keeps a snapshot: `fresh` is a new snapshot when the
// index's revision is not that of `known` (or there is none; launch statistics alone leave it), and `positions` are those of
// filter_commands(query) in the snapshot of that revision (fresh, or else `known`). Nothing when
// the lock is poisoned.
struct SnapshotRead {
    std::shared_ptr<const IndexSnapshot> fresh;
    std::vector<std::uint32_t> positions;
};
std::optional<SnapshotRead> read_snapshot(const RuntimeService& service, const IndexSnapshot* known,
                                          std::optional<std::string_view> query);

struct CommandCounts {
    std::size_t total = 0;
    std::size_t enabled = 0;
    bool operator==(const CommandCounts&) const = default;
};
CommandCounts count_commands(const RuntimeService& service);

// The command as the launcher listed it: same revision and still enabled.
Result<Command> get_command_for_launch(const RuntimeService& service, std::int64_t id, std::int64_t revision);

}  // namespace murvale::runtime
