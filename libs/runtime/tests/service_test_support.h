/*
 * Lets a test drive a real RuntimeService over an in-memory store and watch or disturb what
 * reaches it. StubService creates the shared State and hands it to a StubStore that the service
 * then owns, so the test and the store thread meet only in that State, under its mutex. Store
 * operations other than close() first pass through step(), which logs, may wait and may fail, and
 * only then touch the data. A test calls start() first, sets up fail(), hold() or observe(), sends
 * a request through svc(), and collects the answer with wait_reply() or lets the queue empty with
 * drain().
 */
#pragma once
// Shared pieces of the runtime service tests: a private folder, a store stub that records the
// order of the store steps and fails or holds any step on request, and reply helpers.

#include "murvale/platform/test_support.h"
#include "murvale/core/command_rules.h"
#include "murvale/runtime/backups.h"
#include "murvale/runtime/service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace murvale::runtime::test_support {

namespace fs = std::filesystem;

using platform::testing::TempDir;

// Waits for a reply (at most 30 s, so a lost reply fails the test instead of hanging it).
template <class T>
T wait_reply(ReplyReceiver<T>& receiver) {
    std::optional<T> out;
    const ReplyPoll state = receiver.recv_for(std::chrono::seconds(30), out);
    if (state != ReplyPoll::ready) {
        ADD_FAILURE() << "no reply";
        // There is no T to hand back without a reply, and ADD_FAILURE does not leave the function,
        // so the process ends here.
        std::abort();
    }
    return std::move(*out);
}

// Takes the result of a service call directly: a refused request ends the test process with the
// refusal's message, an accepted one goes on to the waiting overload.
template <class T>
T wait_reply(Result<ReplyReceiver<T>>&& offered) {
    if (!offered.ok()) {
        ADD_FAILURE() << "refused: " << offered.message();
        std::abort();
    }
    return wait_reply(*offered);
}

inline Command sample(std::string alias, std::string title = "Title", std::string target = "C:\\tool.exe") {
    return new_command(alias, title, target);
}

// The names the stub logs: the store operation's name, or "backup:" with the file name's
// prefix before its stamp ("backup:commands-", "backup:before-batch-", ...), or "backup:export".
inline std::string backup_step_name(const fs::path& target) {
    // The stamp is cut off at the first digit so that logged names stay the same from run to run:
    // "commands-20300102.db" gives "backup:commands-". A name without digits is kept whole,
    // because substr() accepts npos as its length.
    const std::string name = target.filename().string();
    // Exports are recognised by their parent folder, whatever the file is called, so this check
    // has to come before the name is cut.
    if (target.parent_path().filename().string().ends_with(".partial")) return "backup:export";
    const auto digit = name.find_first_of("0123456789");
    return "backup:" + name.substr(0, digit);
}

class StubStore final : public ServiceStore {
public:
    // Held by shared_ptr from both the store and the test, so a test can still read it after the
    // service has destroyed its store. The mutex guards every other field except the condition
    // variable, which is waited on with it.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> log;
        // Keys must equal the full logged name, including any suffix such as ":2". An entry keeps
        // failing its step until it is removed.
        std::map<std::string, std::string> failures;  // step -> its sentence
        std::vector<Command> commands;
        UsageRows usage;
        std::int64_t next_id = 1;
        std::string held_step;  // this step waits until released
        bool holding = false;
        bool released = false;
        std::function<void(const std::string&)> observer;  // runs on the store thread, after logging
        bool closed = false;
        fs::path last_backup_target;
    };

    explicit StubStore(std::shared_ptr<State> state) : s_(std::move(state)) {}

    Result<std::vector<Command>> load_commands() override {
        // step() locks the mutex itself and std::mutex is not recursive, so the lock below may
        // only be taken after it returns. The other operations keep the same order.
        MURVALE_TRY(step("load_commands"));
        std::lock_guard lock(s_->mutex);
        return s_->commands;
    }
    Result<UsageRows> load_usage() override {
        MURVALE_TRY(step("load_usage"));
        std::lock_guard lock(s_->mutex);
        return s_->usage;
    }
    // Id 0 means a new command, which gets the next id and revision 1. Any other id is an edit
    // that must carry the stored revision: with revision 3 stored, saving revision 3 stores 4, and
    // a second save still carrying 3 is refused.
    Result<Command> save_command(const Command& command) override {
        MURVALE_TRY(step("save_command"));
        std::lock_guard lock(s_->mutex);
        Command c = command;
        if (c.id == 0) {
            c.id = s_->next_id++;
            c.revision = 1;
            s_->commands.push_back(c);
            return c;
        }
        for (auto& existing : s_->commands) {
            if (existing.id == c.id && existing.revision == c.revision) {
                c.revision += 1;
                existing = c;
                return c;
            }
        }
        // Reached both when the id is gone and when its revision has moved on; callers get the
        // same sentence for either.
        return make_error("命令已被修改或删除，请重新加载后编辑");
    }
    Status delete_command(std::int64_t id, std::int64_t revision) override {
        MURVALE_TRY(step("delete_command"));
        std::lock_guard lock(s_->mutex);
        for (auto it = s_->commands.begin(); it != s_->commands.end(); ++it) {
            if (it->id == id && it->revision == revision) {
                s_->commands.erase(it);
                // The usage row goes with the command, so no counts remain for an id that is no
                // longer stored.
                s_->usage.erase(id);
                return {};
            }
        }
        return make_error("命令已被修改或删除，请重新加载后操作");
    }
    Result<CommandUsage> record_launch(std::int64_t id, std::uint64_t time_ms) override {
        MURVALE_TRY(step("record_launch"));
        std::lock_guard lock(s_->mutex);
        auto& u = s_->usage[id];
        u.launch_count += 1;
        // Keeps the latest time even if launches are recorded out of order: 500 followed by 300
        // stays 500, while the count still rises by two.
        u.last_launch_ms = std::max(u.last_launch_ms, static_cast<std::int64_t>(time_ms));
        return u;
    }
    Result<std::vector<Command>> batch_set_enabled(const Selection& selection, bool enabled) override {
        MURVALE_TRY(step("batch_set_enabled"));
        return change_selected(selection, [&](Command& c) { c.enabled = enabled; });
    }
    Result<std::vector<Command>> batch_set_category(const Selection& selection, std::string_view category) override {
        MURVALE_TRY(step("batch_set_category"));
        {
            std::lock_guard lock(s_->mutex);
            // Adds a second log entry after the step's own, so a test can check which category
            // reached the store. A failed step returns earlier and leaves no such entry.
            s_->log.push_back("category=" + std::string(category));
        }
        return change_selected(selection, [&](Command& c) { c.category = std::string(category); });
    }
    Result<std::vector<Command>> batch_delete_commands(const Selection& selection) override {
        MURVALE_TRY(step("batch_delete_commands"));
        std::lock_guard lock(s_->mutex);
        // Matches on id alone; ids in the selection that are not stored have no effect. The reply
        // is the list that remains.
        std::erase_if(s_->commands, [&](const Command& c) {
            for (const auto& p : selection)
                if (p.id == c.id) return true;
            return false;
        });
        return s_->commands;
    }
    Result<std::vector<Command>> apply_import(const ImportPlan& plan) override {
        MURVALE_TRY(step("apply_import"));
        return apply(plan);
    }
    Result<std::vector<Command>> apply_cloud_import(const ImportPlan& plan, const AliasRecordMap&,
                                                    const std::optional<CloudBinding>&) override {
        // Differs from apply_import only in its step name; the alias records and the binding are
        // not kept.
        MURVALE_TRY(step("apply_cloud_import"));
        return apply(plan);
    }
    Status backup_to(const fs::path& target) override {
        {
            std::lock_guard lock(s_->mutex);
            // Recorded before step() runs, so the path is known even while the backup is held or
            // after it was made to fail. The inner scope frees the mutex that step() needs.
            s_->last_backup_target = target;
        }
        MURVALE_TRY(step(backup_step_name(target)));
        std::error_code ec;
        // An existing target is refused and left untouched. Otherwise a small placeholder file is
        // written, enough for tests that look for backup files on disk.
        if (fs::exists(target, ec)) return make_error("备份目标已存在，拒绝覆盖");
        fs::create_directories(target.parent_path(), ec);
        std::ofstream(target) << "copy";
        return {};
    }
    Result<std::optional<std::string>> read_sync_kv(const std::string& key) override {
        MURVALE_TRY(step("read_sync_kv"));
        // The answer contains the key, so a test can tell that its own key travelled through the
        // service.
        return std::optional<std::string>("value of " + key);
    }
    Status write_sync_kv(const std::vector<SyncKeyEntry>& entries) override {
        MURVALE_TRY(step("write_sync_kv:" + std::to_string(entries.size())));
        return {};
    }
    Result<std::vector<OutboxItem>> read_outbox(std::uint64_t limit, bool include_usage_only) override {
        // Arguments become part of the step name, so a limit of 50 with usage rows logs
        // "read_outbox:50:usage". fail() and hold() need that whole text to match.
        MURVALE_TRY(step("read_outbox:" + std::to_string(limit) + (include_usage_only ? ":usage" : "")));
        OutboxItem item;
        item.uid = "u1";
        item.seq = 7;
        return std::vector<OutboxItem>{item};
    }
    Result<std::map<std::int64_t, std::string>> read_uid_map() override {
        MURVALE_TRY(step("read_uid_map"));
        return std::map<std::int64_t, std::string>{{1, "u1"}};
    }
    Result<std::map<std::string, std::int64_t>> read_base_revs(const std::string& space_id) override {
        MURVALE_TRY(step("read_base_revs:" + space_id));
        return std::map<std::string, std::int64_t>{{"r1", 3}};
    }
    Result<std::optional<std::string>> read_base_body(const std::string& space_id,
                                                      const std::string& record_id) override {
        MURVALE_TRY(step("read_base_body:" + space_id + ":" + record_id));
        // Success with no value: the record has no stored base body, which is different from a
        // failed read.
        return std::optional<std::string>{};
    }
    Status ack_pushed_records(const std::string& space_id, const std::vector<PushedRecord>& records) override {
        MURVALE_TRY(step("ack_pushed_records:" + space_id + ":" + std::to_string(records.size())));
        return {};
    }
    // Does not go through step(), so closing is never logged, held or failed; tests see it in the
    // closed flag.
    void close() override {
        std::lock_guard lock(s_->mutex);
        s_->closed = true;
        s_->changed.notify_all();
    }

private:
    // Logs first, so a step that is held or fails still shows up in the log. Then it waits if
    // held, looks up a failure, runs the observer, and reports the failure last.
    Status step(const std::string& name) {
        std::function<void(const std::string&)> observer;
        std::optional<std::string> failure;
        {
            std::unique_lock lock(s_->mutex);
            s_->log.push_back(name);
            if (s_->held_step == name && !s_->released) {
                s_->holding = true;
                s_->changed.notify_all();
                // Waiting gives up the mutex, so the test can go on calling log() or fail()
                // meanwhile. Failures are looked up after the wait, so one added while the step is
                // held still applies to it.
                s_->changed.wait(lock, [&] { return s_->released; });
                s_->holding = false;
            }
            if (auto it = s_->failures.find(name); it != s_->failures.end()) failure = it->second;
            observer = s_->observer;
        }
        // Called on a copy and without the mutex, so an observer may itself use StubService
        // methods that lock, such as log() or fail().
        if (observer) observer(name);
        if (failure) return make_error(*failure);
        return {};
    }

    // Applies the change to stored commands whose id is selected and raises their revision, so an
    // edit based on the earlier revision is refused by save_command. Returns the whole list, not
    // just the changed commands.
    template <class F>
    Result<std::vector<Command>> change_selected(const Selection& selection, F change) {
        std::lock_guard lock(s_->mutex);
        for (auto& c : s_->commands) {
            for (const auto& p : selection) {
                if (p.id == c.id) {
                    change(c);
                    c.revision += 1;
                }
            }
        }
        return s_->commands;
    }

    Result<std::vector<Command>> apply(const ImportPlan& plan) {
        std::lock_guard lock(s_->mutex);
        // Clearing comes first, so with replace_all the overwrites find nothing to match and only
        // the additions remain. next_id is not reset, so ids of cleared commands are not handed
        // out again.
        if (plan.replace_all) s_->commands.clear();
        for (const auto& o : plan.overwrites) {
            for (auto& c : s_->commands) {
                if (c.id == o.id) {
                    c = o;
                    // The count continues from the plan's revision, not the stored one: an
                    // overwrite carrying revision 2 is stored as 3.
                    c.revision += 1;
                }
            }
        }
        for (const auto& a : plan.additions) {
            Command c = a;
            // Any id in the plan is replaced: with next_id at 5, two additions become 5 and 6.
            c.id = s_->next_id++;
            c.revision = 1;
            s_->commands.push_back(c);
        }
        return s_->commands;
    }

    std::shared_ptr<State> s_;
};

// A service over a stub store whose state the test keeps.
struct StubService {
    std::shared_ptr<StubStore::State> state = std::make_shared<StubStore::State>();
    // Declared before service, so it is destroyed after it and the folder outlives the service
    // that works in it.
    TempDir dir;
    std::optional<RuntimeService> service;

    StubService() = default;
    // Starts with these commands already "stored" (ids and revisions as given).
    void start(std::vector<Command> initial = {}, UsageRows usage = {}) {
        {
            std::lock_guard lock(state->mutex);
            state->commands = std::move(initial);
            state->usage = std::move(usage);
            // Moves next_id past the highest given id, so new commands cannot collide: ids 3 and 8
            // make the next one 9. An empty list leaves it at 1.
            for (const auto& c : state->commands) state->next_id = std::max(state->next_id, c.id + 1);
        }
        auto started = start_runtime_service(std::make_unique<StubStore>(state), dir.path());
        // A failed assertion only returns from start(), leaving service empty; the calling test
        // itself carries on.
        ASSERT_TRUE(started.ok()) << started.message();
        service = std::move(*started);
        // Drops the steps logged during startup, so a test's log begins with its own requests.
        clear_log();
    }
    ~StubService() {
        if (service) {
            // A store thread still held in step() can leave only once released is set, so this
            // must come before the shutdown.
            release();
            shutdown_runtime_service(*service);
        }
    }

    // Valid only after start() has succeeded; before that the optional is empty.
    RuntimeService& svc() { return *service; }
    std::vector<std::string> log() {
        std::lock_guard lock(state->mutex);
        return state->log;
    }
    void clear_log() {
        std::lock_guard lock(state->mutex);
        state->log.clear();
    }
    void fail(const std::string& step, const std::string& sentence) {
        std::lock_guard lock(state->mutex);
        state->failures[step] = sentence;
    }
    void clear_failures() {
        std::lock_guard lock(state->mutex);
        state->failures.clear();
    }
    void observe(std::function<void(const std::string&)> f) {
        std::lock_guard lock(state->mutex);
        state->observer = std::move(f);
    }
    // The next time `step` runs it waits until release(); returns once the store thread is in it.
    void hold(const std::string& step) {
        std::lock_guard lock(state->mutex);
        state->held_step = step;
        // Set back to false so that a step can be held again after an earlier release().
        state->released = false;
    }
    // Has no time limit: call hold() first and make sure a request that reaches that step has been
    // sent.
    void wait_until_held() {
        std::unique_lock lock(state->mutex);
        state->changed.wait(lock, [&] { return state->holding; });
    }
    void release() {
        std::lock_guard lock(state->mutex);
        // Stays true until the next hold(), so later runs of the same step pass straight through.
        state->released = true;
        state->changed.notify_all();
    }
    std::vector<Command> stored() {
        std::lock_guard lock(state->mutex);
        return state->commands;
    }
    // Finishes everything queued so far (the store thread serves requests in order).
    void drain() {
        (void)wait_reply(read_command_uids(svc()));
        // Taken only after the reply has arrived, because the store thread needs this mutex to
        // finish its steps. A step still held would keep that reply from coming, so release it
        // before draining.
        std::lock_guard lock(state->mutex);
        // Removes the entry made by the drain's own request, so the log shows only what the test
        // caused.
        if (!state->log.empty() && state->log.back() == "read_uid_map") state->log.pop_back();
    }
};

// Builds a command for start(), which keeps ids and revisions as given. Use a nonzero id, since
// save_command treats 0 as new.
inline Command stored_command(std::int64_t id, std::string alias, std::int64_t revision = 1) {
    Command c = sample(std::move(alias));
    c.id = id;
    c.revision = revision;
    return c;
}

// Sorted because directory order is unspecified, which lets tests compare against a fixed list. A
// folder that cannot be opened gives an empty list instead of an exception.
inline std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace murvale::runtime::test_support
