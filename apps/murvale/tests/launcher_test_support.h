/*
 * Lets a launcher test run the real window, handlers and runtime service while storage, system
 * calls and sound are replaced by in-memory recorders. LauncherHarness ties the pieces together:
 * its TestLibrary starts a service over a MemoryStore, and a LauncherContext carries that service
 * and the fake platform to the handlers. Actions in the window then end up as entries in the
 * store's State, in the platform's lists or in the harness's own counters, which the test reads
 * back. The service and jobs run on other threads, so those lists are read through accessors that
 * copy under a mutex. Set the fake platform's answers before triggering the action that uses them.
 */
#pragma once
// Shared pieces of the launcher controller tests: a runtime service over an in-memory store, a
// recording launcher platform, the launcher window built offscreen, and event-loop helpers.

#include "launcher/launcher_context.h"
#include "launcher/launcher_handlers.h"
#include "launcher/launcher_window.h"
#include "murvale/core/command_rules.h"
#include "murvale/platform/fake_spawn.h"
#include "murvale/platform/sound.h"
#include "murvale/runtime/service.h"
#include "murvale/runtime/service_store.h"
#include "shell_fakes.h"
#include "shell/sound_cues.h"
#include "services/launcher_platform.h"
#include "services/ui_state.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace murvale::app::testing {

class TempFolder {
public:
    TempFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "murvale-launcher-XXXXXX").string();
        // mkdtemp overwrites the XXXXXX in place, so it needs the string's own writable buffer. It
        // returns null on failure, which leaves path_ empty.
        char* made = ::mkdtemp(tmpl.data());
        path_ = made ? std::filesystem::path(made) : std::filesystem::path();
    }
    ~TempFolder() {
        std::error_code ec;
        // The error_code overload reports failure through ec rather than by throwing, which
        // matters in a destructor.
        std::filesystem::remove_all(path_, ec);
    }
    // Two copies would both delete the same folder.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The library in memory; the service's thread is the only writer, the test reads under the lock.
class MemoryStore final : public runtime::ServiceStore {
public:
    // Held through a shared_ptr by both the store and the test, because the store itself is moved
    // into the service and can't be reached afterwards. Take mutex before touching any other field
    // once the service is running.
    struct State {
        std::mutex mutex;
        std::vector<Command> commands;
        runtime::UsageRows usage;
        std::int64_t next_id = 1;
        std::vector<std::int64_t> launches;  // ids, in the order they were recorded
    };

    explicit MemoryStore(std::shared_ptr<State> s) : s_(std::move(s)) {}

    Result<std::vector<Command>> load_commands() override {
        std::lock_guard lock(s_->mutex);
        return s_->commands;
    }
    Result<runtime::UsageRows> load_usage() override {
        std::lock_guard lock(s_->mutex);
        return s_->usage;
    }
    // Id 0 means a new command: it gets the next id and revision 1. Any other id must already
    // exist, and its stored revision goes up by one whatever revision the caller passed, so saving
    // over revision 4 gives 5. The returned copy carries the id and revision that were stored.
    Result<Command> save_command(const Command& command) override {
        std::lock_guard lock(s_->mutex);
        Command c = command;
        if (c.id == 0) {
            c.id = s_->next_id++;
            c.revision = 1;
            s_->commands.push_back(c);
            return c;
        }
        for (auto& existing : s_->commands) {
            if (existing.id != c.id) continue;
            c.revision = existing.revision + 1;
            existing = c;
            return c;
        }
        return make_error("命令已被修改或删除");
    }
    // The revision argument is ignored, and deleting an id that isn't there still succeeds.
    Status delete_command(std::int64_t id, std::int64_t) override {
        std::lock_guard lock(s_->mutex);
        std::erase_if(s_->commands, [&](const Command& c) { return c.id == id; });
        return {};
    }
    // Does not check that the command exists. The first launch of an id creates its usage entry,
    // so the count returned is 1, then 2 on the next; launches keeps one element per call, repeats
    // included.
    Result<CommandUsage> record_launch(std::int64_t id, std::uint64_t time_ms) override {
        std::lock_guard lock(s_->mutex);
        s_->launches.push_back(id);
        auto& u = s_->usage[id];
        ++u.launch_count;
        u.last_launch_ms = static_cast<std::int64_t>(time_ms);
        return u;
    }
    // The batch and import calls change nothing and answer with the library as it stands. The sync
    // calls below likewise report success with empty results.
    Result<std::vector<Command>> batch_set_enabled(const runtime::Selection&, bool) override { return none(); }
    Result<std::vector<Command>> batch_set_category(const runtime::Selection&, std::string_view) override {
        return none();
    }
    Result<std::vector<Command>> batch_delete_commands(const runtime::Selection&) override { return none(); }
    Result<std::vector<Command>> apply_import(const runtime::ImportPlan&) override { return none(); }
    Result<std::vector<Command>> apply_cloud_import(const runtime::ImportPlan&, const runtime::AliasRecordMap&,
                                                    const std::optional<runtime::CloudBinding>&) override {
        return none();
    }
    Status backup_to(const std::filesystem::path&) override { return {}; }
    Result<std::optional<std::string>> read_sync_kv(const std::string&) override {
        return std::optional<std::string>();
    }
    Status write_sync_kv(const std::vector<runtime::SyncKeyEntry>&) override { return {}; }
    Result<std::vector<runtime::OutboxItem>> read_outbox(std::uint64_t, bool) override {
        return std::vector<runtime::OutboxItem>();
    }
    Result<std::map<std::int64_t, std::string>> read_uid_map() override {
        return std::map<std::int64_t, std::string>();
    }
    Result<std::map<std::string, std::int64_t>> read_base_revs(const std::string&) override {
        return std::map<std::string, std::int64_t>();
    }
    Result<std::optional<std::string>> read_base_body(const std::string&, const std::string&) override {
        return std::optional<std::string>();
    }
    Status ack_pushed_records(const std::string&, const std::vector<runtime::PushedRecord>&) override { return {}; }
    void close() override {}

private:
    // Takes the mutex itself, so it must not be called with the lock already held: std::mutex is
    // not recursive.
    Result<std::vector<Command>> none() {
        std::lock_guard lock(s_->mutex);
        return s_->commands;
    }
    std::shared_ptr<State> s_;
};

// A running service over a MemoryStore seeded with `commands` (ids from 1 in order).
class TestLibrary {
public:
    // Ids in the seed are overwritten, while a revision other than 0 is kept. Two seeded commands
    // get ids 1 and 2, so the next new one saved gets 3. Seeding needs no lock because the service
    // has not started yet.
    explicit TestLibrary(std::vector<Command> commands = {}) : state_(std::make_shared<MemoryStore::State>()) {
        for (auto& c : commands) {
            c.id = state_->next_id++;
            if (c.revision == 0) c.revision = 1;
            state_->commands.push_back(c);
        }
        auto started = runtime::start_runtime_service(std::make_unique<MemoryStore>(state_), folder_.path());
        if (!started.ok()) {
            ADD_FAILURE() << started.message();
            // A constructor can't return a failure, and every other method dereferences service_,
            // so the test program stops here.
            std::abort();
        }
        service_.emplace(std::move(*started));
    }
    ~TestLibrary() { runtime::shutdown_runtime_service(*service_); }

    const runtime::RuntimeService& service() const { return *service_; }
    const std::filesystem::path& dir() const { return folder_.path(); }

    // Saves through the service (new revision, index updated) and waits for it.
    Command save(Command command) {
        auto reply = runtime::request_save_command(*service_, std::move(command));
        if (!reply.ok()) {
            ADD_FAILURE() << reply.message();
            return {};
        }
        // There are two stages that can fail: the request being accepted above, and the answer
        // that recv waits for here. Either one marks the test failed and returns a default
        // Command.
        auto out = reply->recv();
        if (!out || !out->ok()) {
            ADD_FAILURE() << "save failed";
            return {};
        }
        return (*out)->command;
    }
    // Reads the store directly instead of asking the service, so it still works after close_queue.
    // An unknown id gives a default Command.
    Command command(std::int64_t id) {
        std::lock_guard lock(state_->mutex);
        for (const auto& c : state_->commands)
            if (c.id == id) return c;
        return {};
    }
    void remove(std::int64_t id) {
        auto reply = runtime::request_delete_command(*service_, id, command(id).revision);
        // ASSERT_TRUE only returns from this helper; the calling test carries on.
        ASSERT_TRUE(reply.ok());
        (void)reply->recv();
    }
    std::vector<std::int64_t> launches() {
        std::lock_guard lock(state_->mutex);
        return state_->launches;
    }
    // Later requests (the usage counts among them) are refused with the busy sentence.
    void close_queue() { runtime::shutdown_runtime_service(*service_); }

private:
    // Declared first so that it is destroyed last: the folder is deleted after the service object
    // that was given its path.
    TempFolder folder_;
    std::shared_ptr<MemoryStore::State> state_;
    std::optional<runtime::RuntimeService> service_;
};

// new_command builds the command, then its kind and argument list are replaced here.
inline Command program_command(std::string alias, std::string target, std::vector<std::string> args = {}) {
    Command c = new_command(alias, "", target);
    c.kind = CommandKind::program;
    c.args = std::move(args);
    return c;
}

// Records what the launcher asks of the system; jobs run on real threads unless refused.
class FakeLauncherPlatform final : public LauncherPlatform {
public:
    platform::LaunchBackend& launch_backend() override { return backend; }
    int run_as_administrator(const platform::ElevatedStart& request) override {
        std::lock_guard lock(mutex_);
        admin_requests_.push_back(request);
        return admin_answer;
    }
    std::optional<platform::TerminalChoice> choose_terminal() override { return terminal; }
    Status show_in_explorer(const std::string& path) override {
        std::lock_guard lock(mutex_);
        // The path is recorded even when explorer_error makes the call fail, so a test can check
        // both.
        shown_.push_back(path);
        if (explorer_error) return make_error(*explorer_error);
        return {};
    }
    void write_diagnostic_line(const std::string& line) override {
        std::lock_guard lock(mutex_);
        diagnostics_.push_back(line);
    }
    // The name is recorded first, so refused and held jobs show up in threads() too. Refusal wins
    // over holding when both flags are set. A held job reports success to the caller although it
    // has not run.
    Status start_thread(const std::string& name, std::function<void()> body) override {
        {
            std::lock_guard lock(mutex_);
            threads_.push_back(name);
        }
        if (refuse_threads) return make_error("Resource temporarily unavailable (os error 11)");
        if (hold_jobs) {
            std::lock_guard lock(mutex_);
            held_.push_back(std::move(body));
            return {};
        }
        // Called with the mutex released, since the job may call back into this object and lock it
        // again.
        return start_named_thread(name, std::move(body));
    }
    // Runs the held jobs now, each on its own thread.
    void release_jobs() {
        std::vector<std::function<void()>> jobs;
        {
            std::lock_guard lock(mutex_);
            // Empties held_ under the lock and starts the jobs outside it, so a job runs once even
            // if release_jobs is called again. Jobs never released are destroyed without running.
            jobs.swap(held_);
        }
        for (auto& job : jobs) (void)start_named_thread("murvale-test-job", std::move(job));
    }

    std::vector<platform::ElevatedStart> admin_requests() {
        std::lock_guard lock(mutex_);
        return admin_requests_;
    }
    std::vector<std::string> shown() {
        std::lock_guard lock(mutex_);
        return shown_;
    }
    std::vector<std::string> diagnostics() {
        std::lock_guard lock(mutex_);
        return diagnostics_;
    }
    std::vector<std::string> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

    // The public fields from here on are set by the test directly, without the mutex.
    platform::FakeLaunchBackend backend;
    int admin_answer = 42;
    std::optional<platform::TerminalChoice> terminal;
    std::optional<std::string> explorer_error;
    bool refuse_threads = false;
    bool hold_jobs = false;

private:
    std::mutex mutex_;
    std::vector<platform::ElevatedStart> admin_requests_;
    std::vector<std::string> shown_;
    std::vector<std::string> diagnostics_;
    std::vector<std::string> threads_;
    std::vector<std::function<void()>> held_;
};

// The launcher window offscreen with the controller's handlers on it. Show and hide cues go to a
// recording player: tests that run side by side never reach the machine's sound device.
struct LauncherHarness {
    explicit LauncherHarness(std::vector<Command> commands = {}) : library(std::move(commands)) {
        reset_ui_state();
        configure_sound_cues({sounds, std::nullopt});
        context = std::make_shared<LauncherContext>(library.service());
        context->platform = platform;
        // These handlers capture the harness by pointer, so they must not be called once it is
        // gone.
        context->neighbours.open_command_manager = [this](std::optional<Command> c) {
            manager_opened.push_back(std::move(c));
            return Status();
        };
        context->neighbours.quit_event_loop = [this] { ++quits; };
        auto made = new_launcher_window(engine);
        if (!made.ok()) {
            ADD_FAILURE() << made.message();
            std::abort();
        }
        window = std::move(*made);
        install_launcher_handlers(*window, context);
    }
    ~LauncherHarness() {
        // The window goes first, while the context, platform and engine it was built on still
        // exist.
        window.reset();
        // Closures posted by jobs of this test find their window gone and do nothing.
        QCoreApplication::processEvents();
        configure_sound_cues({});
    }

    void type(const QString& query) { launcher_window_probe(*window, query); }
    // Returns true at once when no launch is under way, so call it after the launch has been
    // started.
    bool wait_launch_done(int timeout_ms = kSpinTimeoutMs) {
        return spin_until([&] { return !window->launching(); }, timeout_ms);
    }

    TestLibrary library;
    std::shared_ptr<platform::FakeSoundPlayer> sounds = std::make_shared<platform::FakeSoundPlayer>();
    std::shared_ptr<FakeLauncherPlatform> platform = std::make_shared<FakeLauncherPlatform>();
    SharedLauncherContext context;
    // Declared before window, so the engine outlives the window created from it.
    QQmlEngine engine;
    std::unique_ptr<LauncherWindow> window;
    std::vector<std::optional<Command>> manager_opened;
    int quits = 0;
};

}  // namespace murvale::app::testing
