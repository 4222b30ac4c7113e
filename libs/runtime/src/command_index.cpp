/*
 * Builds the in-memory list of commands with their usage numbers, publishes changes to it and
 * answers searches and listings from it. The costly work is done on data outside the write lock,
 * which is then held for little more than a swap or a small edit. The ids_ascending flag travels
 * with the entries and selects binary search or a plain scan, so code that changes the entries
 * must keep the flag true to their order. Publishing also relies on there being a single writing
 * thread, because it plans under a read lock and applies the plan later.
 */
#include "murvale/runtime/command_index.h"

#include "murvale/runtime/service.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace murvale::runtime {

namespace {

// A command without a usage row gets the default usage, so an entry whose row has gone is reset at
// the next comparison.
CommandUsage usage_of(const UsageRows& usage, std::int64_t id) {
    const auto it = usage.find(id);
    return it == usage.end() ? CommandUsage{} : it->second;
}

// Equal neighbours fail too, so a true result also means that no id occurs twice. An empty list or
// a single entry counts as ascending.
bool ascending_ids(const std::vector<IndexedCommand>& entries) {
    for (std::size_t i = 1; i < entries.size(); ++i)
        if (entries[i - 1].id() >= entries[i].id()) return false;
    return true;
}

// Room for the saves of a session, so that appending a new command never reallocates while
// readers are locked out.
std::size_t capacity_for(std::size_t n) { return n + n / 8 + 64; }

void set_usage(IndexedCommand& entry, const CommandUsage& usage) {
    entry.launch_count = usage.launch_count;
    entry.last_launch_ms = usage.last_launch_ms;
}

bool usage_matches(const IndexedCommand& entry, const CommandUsage& usage) {
    return entry.launch_count == usage.launch_count && entry.last_launch_ms == usage.last_launch_ms;
}

// Entries whose usage numbers differ from the rows, as (position, usage).
std::vector<std::pair<std::size_t, CommandUsage>> usage_differences(const CommandIndex& index, const UsageRows& usage) {
    std::vector<std::pair<std::size_t, CommandUsage>> out;
    const auto& entries = index.entries;
    if (index.ids_ascending) {
        // Both in id order: one merge walk.
        auto row = usage.begin();
        // The row cursor only moves forward, so the walk costs one pass over each list. With
        // entries 3 and 5 and rows 2 and 5, entry 3 skips row 2, stops at row 5 and wants the
        // default usage; entry 5 then takes row 5.
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::int64_t id = entries[i].id();
            while (row != usage.end() && row->first < id) ++row;
            const CommandUsage want = row != usage.end() && row->first == id ? row->second : CommandUsage{};
            if (!usage_matches(entries[i], want)) out.emplace_back(i, want);
        }
        return out;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const CommandUsage want = usage_of(usage, entries[i].id());
        if (!usage_matches(entries[i], want)) out.emplace_back(i, want);
    }
    return out;
}

const IndexLock& lock_of(const RuntimeService& service) { return *service.index(); }

}  // namespace

// Binary search is right only if ids_ascending is true of the entries; a wrong flag would make
// present ids look absent. The position holds until the entries next change, so use it under the
// same lock that found it.
std::size_t CommandIndex::position_of(std::int64_t id) const {
    if (ids_ascending) {
        const auto it = std::lower_bound(entries.begin(), entries.end(), id,
                                         [](const IndexedCommand& e, std::int64_t v) { return e.id() < v; });
        if (it != entries.end() && it->id() == id) return static_cast<std::size_t>(it - entries.begin());
        return npos;
    }
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].id() == id) return i;
    return npos;
}

namespace {

// Below this many commands a thread costs more than it saves.
constexpr std::size_t kCommandsPerWorker = 2048;
// With enough cores this cap is reached at 16 * 2048 = 32768 commands.
constexpr unsigned kMaxBuildWorkers = 16;
// Places a worker takes at a time: large enough that taking them costs nothing, small enough that
// the workers finish together.
constexpr std::size_t kStretch = 512;

// The smallest of cores, cap and size decides, but never less than one. 5000 commands give 5000 /
// 2048 = 2 workers even on eight cores, and anything below 4096 gives one. hardware_concurrency
// may report 0 when it cannot tell, hence the inner max.
unsigned build_workers_for(std::size_t n) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t by_size = n / kCommandsPerWorker;
    return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>({cores, kMaxBuildWorkers, by_size})));
}

}  // namespace

CommandIndex build_command_index_sequential(std::vector<Command> commands, const UsageRows& usage) {
    CommandIndex index;
    // For 1000 commands this reserves 1000 + 125 + 64 = 1189 places.
    index.entries.reserve(capacity_for(commands.size()));
    for (auto& command : commands) {
        // Read before the move: arguments are evaluated in no fixed order, so the command could
        // already be moved from when the usage lookup runs.
        const std::int64_t id = command.id;
        index.entries.push_back(build_indexed_command(std::move(command), usage_of(usage, id)));
    }
    index.ids_ascending = ascending_ids(index.entries);
    return index;
}

// Treats the runs as one long list in the order given. Runs of 600, 0 and 500 commands get the
// starts 0, 600 and 600, with n = 1100. A worker count of 0 lets the size of the list decide.
CommandIndex build_command_index(std::vector<std::vector<Command>> runs, const UsageRows& usage, unsigned workers) {
    std::vector<std::size_t> starts;  // where each run begins in the whole list
    std::size_t n = 0;
    for (const auto& run : runs) {
        starts.push_back(n);
        n += run.size();
    }
    if (workers == 0) workers = build_workers_for(n);
    // No more workers than commands, yet at least one, so an empty list still passes through the
    // code below.
    workers = static_cast<unsigned>(std::min<std::size_t>(workers, std::max<std::size_t>(1, n)));
    // The sequential build takes a single vector, so several runs with one worker go on below,
    // where this thread does all the filling.
    if (workers <= 1 && runs.size() == 1) return build_command_index_sequential(std::move(runs.front()), usage);

    // Every entry depends on its own command alone, so the order (and every byte of every entry)
    // is the sequential build's whichever worker fills a place. The places are handed out in small
    // stretches as workers come for them: on a busy machine some cores run slower than others, and
    // a fixed share per worker would make the slowest the measure of the whole build.
    CommandIndex index;
    // Reserving before the resize keeps the spare room for later appends; resize alone promises
    // none.
    index.entries.reserve(capacity_for(n));
    // All places exist before a worker starts, so the vector never moves under them, and each
    // place is assigned by one worker only.
    index.entries.resize(n);
    // One slot per worker, so failures are stored without a lock.
    std::vector<std::exception_ptr> failures(workers);
    std::atomic<std::size_t> next{0};
    auto fill = [&](unsigned w) {
        try {
            for (;;) {
                // Relaxed order is enough because the counter only hands out ranges; the finished
                // entries become visible to this thread through join. The counter may run past n,
                // which the next line takes as the end.
                const std::size_t begin = next.fetch_add(kStretch, std::memory_order_relaxed);
                if (begin >= n) return;
                const std::size_t end = std::min(n, begin + kStretch);
                // Finds the last run starting at or before begin. With starts 0, 600 and 600,
                // begin 512 lands in run 0; when i reaches 600 the loop below steps over the empty
                // run 1 into run 2, at offset 0.
                auto r = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), begin) - starts.begin()) - 1;
                for (std::size_t i = begin; i < end; ++i) {
                    while (i - starts[r] >= runs[r].size()) ++r;
                    Command& command = runs[r][i - starts[r]];
                    const std::int64_t id = command.id;
                    index.entries[i] = build_indexed_command(std::move(command), usage_of(usage, id));
                }
            }
        } catch (...) {
            failures[w] = std::current_exception();
            // The others stop at their next stretch: the build fails as a whole.
            next.store(n, std::memory_order_relaxed);
        }
    };
    std::vector<std::thread> threads;
    // Reserved so that emplace_back cannot fail on growing the vector while threads run;
    // destroying a joinable thread ends the process.
    threads.reserve(workers - 1);
    try {
        for (unsigned w = 1; w < workers; ++w) threads.emplace_back(fill, w);
    } catch (const std::system_error&) {
        // No thread to be had: this thread builds the stretches that have none.
        for (unsigned w = static_cast<unsigned>(threads.size()) + 1; w < workers; ++w) fill(w);
    }
    // The calling thread is worker 0, which is why only workers - 1 threads are started.
    fill(0);
    // Join before looking at failures: the threads use locals of this function by reference, and a
    // rethrow must not unwind past running threads. If several workers failed, the lowest-numbered
    // one's exception is passed on.
    for (auto& t : threads) t.join();
    for (const auto& failure : failures)
        if (failure) std::rethrow_exception(failure);
    index.ids_ascending = ascending_ids(index.entries);
    return index;
}

CommandIndex build_command_index(std::vector<Command> commands, const UsageRows& usage, unsigned workers) {
    std::vector<std::vector<Command>> runs;
    runs.push_back(std::move(commands));
    return build_command_index(std::move(runs), usage, workers);
}

// Copies the old entry wherever the command is unchanged and builds a new one only for the rest.
// The result follows the order of `commands`, and old entries not listed there drop out. Usage
// numbers always come from `usage`, not from the old entry.
CommandIndex build_command_index_reusing(const CommandIndex& previous, std::vector<Command> commands,
                                         const UsageRows& usage) {
    CommandIndex index;
    index.entries.reserve(capacity_for(commands.size()));
    const auto& old = previous.entries;

    std::unordered_map<std::int64_t, std::size_t> positions;
    if (!previous.ids_ascending) {
        positions.reserve(old.size());
        // emplace keeps the first position of a repeated id, the same one position_of's scan would
        // return.
        for (std::size_t i = 0; i < old.size(); ++i) positions.emplace(old[i].id(), i);
    }
    std::size_t cursor = 0;
    std::int64_t last_id = 0;
    bool walking = previous.ids_ascending;
    for (auto& command : commands) {
        const std::int64_t id = command.id;
        // While both lists ascend a cursor finds the old entry; otherwise a lookup table does.
        if (walking && !index.entries.empty() && id <= last_id) {
            // The cursor cannot go back. For ids 4, 9, 7 it has moved past 7 by the time 7 is
            // asked for, so the table is built here and serves this command and the rest.
            walking = false;
            positions.reserve(old.size());
            for (std::size_t i = 0; i < old.size(); ++i) positions.emplace(old[i].id(), i);
        }
        last_id = id;
        std::size_t found = CommandIndex::npos;
        if (walking) {
            while (cursor < old.size() && old[cursor].id() < id) ++cursor;
            if (cursor < old.size() && old[cursor].id() == id) found = cursor;
        } else if (const auto it = positions.find(id); it != positions.end()) {
            found = it->second;
        }
        const CommandUsage u = usage_of(usage, id);
        // The id alone is not enough: an edited command keeps its id but must be rebuilt.
        if (found != CommandIndex::npos && old[found].same_command(command)) {
            index.entries.push_back(old[found]);
            // The copied entry still carries the usage numbers of the previous index.
            set_usage(index.entries.back(), u);
        } else {
            index.entries.push_back(build_indexed_command(std::move(command), u));
        }
    }
    index.ids_ascending = ascending_ids(index.entries);
    return index;
}

// Reads a plan under the read lock, builds the new entry with no lock held, copies the list if it
// is full, and then applies everything in one write. Readers therefore see the usage fixes, the
// removal and the upsert together. If remove_id and upsert name the same command, the old entry is
// erased and the new one goes to the end.
Status publish_index(IndexLock& lock, const std::optional<Command>& upsert, std::optional<std::int64_t> remove_id,
                     const UsageRows& usage) {
    // Only this thread writes the index, so what is read here still holds when the write lock
    // is taken below.
    struct Plan {
        std::vector<std::pair<std::size_t, CommandUsage>> usage_fixes;
        bool appends = false;
        std::size_t size = 0;
        std::size_t capacity = 0;
    };
    auto plan = lock.read([&](const CommandIndex& index) {
        Plan p;
        p.usage_fixes = usage_differences(index, usage);
        p.size = index.entries.size();
        p.capacity = index.entries.capacity();
        if (upsert) {
            const bool present = index.position_of(upsert->id) != CommandIndex::npos;
            const bool removed_first = remove_id && *remove_id == upsert->id;
            // An id that is present but removed first is no longer found by the time the entry
            // goes in, so it counts as an append.
            p.appends = !present || removed_first;
        }
        return p;
    });
    if (!plan) return make_error(std::string(kIndexLockError));

    std::optional<IndexedCommand> entry;
    if (upsert) entry = build_indexed_command(*upsert, usage_of(usage, upsert->id));

    // Appending to a full vector would reallocate under the write lock: grow a copy first.
    std::optional<CommandIndex> grown;
    // Only a full vector needs the copy; with spare places push_back stays in the memory it has.
    if (plan->appends && plan->size == plan->capacity) {
        grown = lock.read([](const CommandIndex& index) {
            CommandIndex copy;
            copy.entries.reserve(capacity_for(index.entries.size() + 1));
            copy.entries.insert(copy.entries.end(), index.entries.begin(), index.entries.end());
            copy.ids_ascending = index.ids_ascending;
            return copy;
        });
        if (!grown) return make_error(std::string(kIndexLockError));
    }

    const bool ok = lock.write([&](CommandIndex& index) {
        // The copy has the same entries in the same order, so the planned positions fit it as
        // well.
        if (grown) std::swap(index, *grown);
        // Usage fixes come before the removal, because erase shifts the positions behind it and
        // the fixes would then hit the wrong entries.
        for (const auto& [pos, u] : plan->usage_fixes) set_usage(index.entries[pos], u);
        if (remove_id) {
            const std::size_t pos = index.position_of(*remove_id);
            if (pos != CommandIndex::npos) index.entries.erase(index.entries.begin() + static_cast<std::ptrdiff_t>(pos));
        }
        if (entry) {
            // Looked up again after the erase, when positions may have moved. Replacing in place
            // keeps the id and so the order.
            const std::size_t pos = index.position_of(entry->id());
            if (pos != CommandIndex::npos) {
                std::swap(index.entries[pos], *entry);
            } else {
                // Appending 5 after 3 and 8 breaks the order, and lookups must scan from then on.
                // This function does not turn the flag back on; a full build works it out afresh.
                if (!index.entries.empty() && index.entries.back().id() >= entry->id())
                    index.ids_ascending = false;
                index.entries.push_back(std::move(*entry));
            }
        }
    });
    // What was swapped out (the old entry, the smaller vector) is freed here, outside the lock.
    if (!ok) return make_error(std::string(kIndexLockError));
    return {};
}

bool replace_index(IndexLock& lock, CommandIndex index) {
    const bool ok = lock.write([&](CommandIndex& current) { std::swap(current, index); });
    // `index` now holds the old entries and is freed here, outside the lock.
    return ok;
}

// An id that is not in the index is no error: no entry changes and the call still succeeds.
Status update_index_usage(IndexLock& lock, std::int64_t id, CommandUsage usage) {
    const bool ok = lock.write(
        [&](CommandIndex& index) {
            const std::size_t pos = index.position_of(id);
            if (pos != CommandIndex::npos) set_usage(index.entries[pos], usage);
        },
        false);
    if (!ok) return make_error(std::string(kIndexLockError));
    return {};
}

// A failed read gives an empty list, which the caller cannot tell from a query without matches.
// The same holds for the listing and filter calls below.
std::vector<RankedMatch> search_commands(const RuntimeService& service, std::string_view query, std::size_t limit) {
    auto out = lock_of(service).read([&](const CommandIndex& index) {
        return rank_matches(index.entries, query, std::min(limit, kMaxRankedResults));
    });
    return out ? std::move(*out) : std::vector<RankedMatch>{};
}

std::vector<Command> list_commands(const RuntimeService& service) {
    auto out = lock_of(service).read([](const CommandIndex& index) {
        std::vector<Command> commands;
        commands.reserve(index.entries.size());
        // Copies, so the result stays valid after the lock is released.
        for (const auto& e : index.entries) commands.push_back(e.command());
        return commands;
    });
    return out ? std::move(*out) : std::vector<Command>{};
}

std::vector<Command> filter_commands(const RuntimeService& service, std::string_view query) {
    auto out = lock_of(service).read([&](const CommandIndex& index) { return filter_matches(index.entries, query); });
    return out ? std::move(*out) : std::vector<Command>{};
}

std::map<std::string, std::string> list_categories(const RuntimeService& service) {
    auto out = lock_of(service).read([](const CommandIndex& index) { return collect_categories(index.entries); });
    return out ? std::move(*out) : std::map<std::string, std::string>{};
}

// Revision, commands and match positions are taken under one read, so they belong together. If
// `known` has the current revision nothing is copied and `fresh` stays unset: the positions then
// refer to the caller's own snapshot. Otherwise they refer to the fresh one. No value means the
// lock failed.
std::optional<SnapshotRead> read_snapshot(const RuntimeService& service, const IndexSnapshot* known,
                                          std::optional<std::string_view> query) {
    return lock_of(service).read_revision([&](const CommandIndex& index, std::uint64_t revision) {
        SnapshotRead out;
        const IndexSnapshot* current = known;
        if (!known || known->revision != revision) {
            auto snapshot = std::make_shared<IndexSnapshot>();
            snapshot->revision = revision;
            snapshot->commands.reserve(index.entries.size());
            for (const auto& e : index.entries) snapshot->commands.push_back(e.command());
            snapshot->name_order = name_order(index.entries);
            snapshot->categories = collect_categories(index.entries);
            // Taken before the move below; moving the shared pointer does not move the snapshot,
            // so this stays valid.
            current = snapshot.get();
            out.fresh = std::move(snapshot);
        }
        // The name order must come from the same revision as the entries, since it describes
        // positions in that very list.
        if (query) out.positions = filter_match_positions(index.entries, *query, current->name_order);
        return out;
    });
}

CommandCounts count_commands(const RuntimeService& service) {
    auto out = lock_of(service).read([](const CommandIndex& index) {
        CommandCounts counts;
        counts.total = index.entries.size();
        for (const auto& e : index.entries)
            if (e.enabled()) ++counts.enabled;
        return counts;
    });
    return out.value_or(CommandCounts{});
}

// The caller passes the revision it last saw, so a command edited since then is refused: revision
// 2 against an entry at 3 gives the same message as a disabled command. Check and copy happen
// under one read, so a later edit cannot mix into the result.
Result<Command> get_command_for_launch(const RuntimeService& service, std::int64_t id, std::int64_t revision) {
    auto out = lock_of(service).read([&](const CommandIndex& index) -> Result<Command> {
        const std::size_t pos = index.position_of(id);
        if (pos == CommandIndex::npos) return make_error("命令不存在");
        const IndexedCommand& entry = index.entries[pos];
        if (entry.revision() != revision || !entry.enabled()) return make_error("命令已修改或禁用，请重新选择");
        return entry.command();
    });
    // Two layers: the outer value is missing when the lock failed, the inner result holds the
    // outcome of the lookup.
    if (!out) return make_error(std::string(kIndexLockError));
    return std::move(*out);
}

}  // namespace murvale::runtime
