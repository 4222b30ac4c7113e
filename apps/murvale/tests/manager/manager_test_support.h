/*
 * Supplies what a manager test runs on: a store wrapper that can stall, lose or fail a chosen
 * step, and a harness that wires a real service, a recording view and counting hooks into one
 * manager slot. A request goes from the manager to the service, then through the wrapper's gate
 * into SQLite. The harness keeps a shared handle on the gate, because the store itself is moved
 * into the service. A stalled-step test arms the gate, triggers the action, waits until the step
 * is held, checks the window and then releases. Teardown drops the manager before it stops the
 * service.
 */
#pragma once
// The manager's tests: the real runtime data service over murvale.db in a private folder, behind a
// store that can hold one step (the reply waits) or lose one (the reply channel is dropped); the
// recording fake of the window; and a harness that opens the manager on them.

#include "fake_manager_view.h"
#include "launcher_test_support.h"
#include "manager/manager_controller.h"
#include "manager/manager_internal.h"
#include "murvale/core/command_rules.h"
#include "murvale/runtime/command_index.h"
#include "murvale/runtime/service.h"
#include "murvale/runtime/service_store.h"
#include "murvale/store/library.h"
#include "shell/theme.h"
#include "shell_fakes.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace murvale::app::testing {

// As spin_until, also deleting what was deleted later: the tests run no event loop of their own,
// and processEvents leaves deferred deletions alone.
inline bool spin_until_deleted(const std::function<bool()>& done) {
    // The flush runs before each check, so done() already sees the effect of deletions posted
    // since the previous turn. The null receiver means deferred deletions are delivered whatever
    // object they are for.
    return spin_until([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return done();
    });
}

// The real store, with a gate in front of the steps the manager's requests run.
class GateStore final : public runtime::ServiceStore {
public:
    // Shared by the test and the thread that runs the store call, so the fields are read and
    // written under `mutex` once the service runs. The step names are the strings given to pass():
    // save, delete, batch, backup, before-batch and export.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        std::string held;     // this step waits until released
        std::string dropped;  // this step throws: the service drops the request and its reply
        std::string failing;  // this step fails with `failure` (the backups only)
        std::string failure = "磁盘已满";
        // True only while a step is parked in pass(). This is how a test tells a step that has
        // reached the gate from one that is merely armed.
        bool holding = false;
        bool released = false;

        // Holds `step` at its next pass until `release`.
        void hold(const std::string& step) {
            std::lock_guard lock(mutex);
            held = step;
            // An earlier release leaves this flag true, and pass() would then walk straight past
            // the newly armed step.
            released = false;
        }
        bool is_holding() {
            std::lock_guard lock(mutex);
            return holding;
        }
        void release() {
            // Notifying under the lock is fine: the waiter wakes and reacquires the mutex once
            // this guard ends. Calling this with nothing parked also lets an armed step through,
            // since pass() waits only while `released` is false.
            std::lock_guard lock(mutex);
            released = true;
            changed.notify_all();
        }
    };

    GateStore(std::unique_ptr<runtime::ServiceStore> inner, std::shared_ptr<Gate> gate)
        : inner_(std::move(inner)), gate_(std::move(gate)) {}

    // Loads, usage, imports and the sync calls go straight to the inner store. Only save, delete,
    // the batch calls and backups pass the gate, so arming any other name has no effect.
    Result<std::vector<Command>> load_commands() override { return inner_->load_commands(); }
    Result<runtime::UsageRows> load_usage() override { return inner_->load_usage(); }
    Result<Command> save_command(const Command& c) override {
        pass("save");
        return inner_->save_command(c);
    }
    Status delete_command(std::int64_t id, std::int64_t revision) override {
        pass("delete");
        return inner_->delete_command(id, revision);
    }
    Result<CommandUsage> record_launch(std::int64_t id, std::uint64_t t) override { return inner_->record_launch(id, t); }
    Result<std::vector<Command>> batch_set_enabled(const runtime::Selection& s, bool e) override {
        // The three batch calls share one step name, so an armed "batch" catches whichever of them
        // comes first.
        pass("batch");
        return inner_->batch_set_enabled(s, e);
    }
    Result<std::vector<Command>> batch_set_category(const runtime::Selection& s, std::string_view c) override {
        pass("batch");
        return inner_->batch_set_category(s, c);
    }
    Result<std::vector<Command>> batch_delete_commands(const runtime::Selection& s) override {
        pass("batch");
        return inner_->batch_delete_commands(s);
    }
    Result<std::vector<Command>> apply_import(const runtime::ImportPlan& p) override { return inner_->apply_import(p); }
    Result<std::vector<Command>> apply_cloud_import(const runtime::ImportPlan& p, const runtime::AliasRecordMap& a,
                                                    const std::optional<runtime::CloudBinding>& b) override {
        return inner_->apply_cloud_import(p, a, b);
    }
    Status backup_to(const std::filesystem::path& target) override {
        // The kind of backup is read from the target path, as the call carries nothing else to
        // tell them apart. A file named before-batch-7.db is "before-batch" whatever its folder;
        // out.partial/murvale.db is "export"; backups/murvale.db stays "backup". The file name is
        // tested first, so it wins when both patterns match.
        const std::string name = target.filename().string();
        std::string step = "backup";
        if (name.rfind("before-batch-", 0) == 0) step = "before-batch";
        else if (target.parent_path().filename().string().ends_with(".partial")) step = "export";
        pass(step);
        {
            // pass() has given up its lock by now, so it is taken again for this check. As the
            // check follows the hold, a test can park a backup, call fail() and then release it
            // into the failure. The scope ends before the inner backup, which leaves the gate
            // usable while the file is written.
            std::lock_guard lock(gate_->mutex);
            if (gate_->failing == step) return make_error(gate_->failure);
        }
        return inner_->backup_to(target);
    }
    Result<std::optional<std::string>> read_sync_kv(const std::string& k) override { return inner_->read_sync_kv(k); }
    Status write_sync_kv(const std::vector<runtime::SyncKeyEntry>& e) override { return inner_->write_sync_kv(e); }
    Result<std::vector<runtime::OutboxItem>> read_outbox(std::uint64_t l, bool u) override {
        return inner_->read_outbox(l, u);
    }
    Result<std::map<std::int64_t, std::string>> read_uid_map() override { return inner_->read_uid_map(); }
    Result<std::map<std::string, std::int64_t>> read_base_revs(const std::string& s) override {
        return inner_->read_base_revs(s);
    }
    Result<std::optional<std::string>> read_base_body(const std::string& s, const std::string& r) override {
        return inner_->read_base_body(s, r);
    }
    Status ack_pushed_records(const std::string& s, const std::vector<runtime::PushedRecord>& r) override {
        return inner_->ack_pushed_records(s, r);
    }
    void close() override { inner_->close(); }

private:
    void pass(const std::string& step) {
        // A unique_lock, because the wait below must give the mutex up while parked; otherwise
        // is_holding() and release() would block for good.
        std::unique_lock lock(gate_->mutex);
        // Loss is tested before holding and works once: the name is cleared before the throw, so a
        // retry of the same step goes through. The throw comes before the inner store is called,
        // so the lost step changes nothing in the database.
        if (gate_->dropped == step) {
            gate_->dropped.clear();
            throw std::runtime_error("dropped by the test");
        }
        if (gate_->held == step && !gate_->released) {
            gate_->holding = true;
            gate_->changed.notify_all();
            // The predicate guards against spurious wakeups and rechecks `released` under the
            // lock.
            gate_->changed.wait(lock, [&] { return gate_->released; });
            gate_->holding = false;
            // Disarms the hold, so later passes of the same step run freely until hold() is called
            // again.
            gate_->held.clear();
        }
    }

    std::unique_ptr<runtime::ServiceStore> inner_;
    std::shared_ptr<Gate> gate_;
};

// A file manager and a file choice that record what they were asked.
struct ManagerSystemFakes {
    std::vector<std::string> chosen_titles;
    std::vector<std::string> chosen_starts;
    std::vector<std::string> chosen_filters;
    std::optional<std::string> choice_refusal;
    // The reply's sending end, kept by the test until it answers.
    std::optional<ReplySender<Result<std::optional<std::string>>>> pending_choice;
};

// The hooks capture `this`, so the harness must stay at one address for as long as the environment
// can call them. Tests steer it through the public fields, which the hooks read at each call.
class ManagerHarness {
public:
    ManagerHarness() : ManagerHarness(std::vector<Command>{}) {}
    // The service starts with `library` in its index (not in murvale.db): for large generated
    // libraries that only the manager's reads see.
    explicit ManagerHarness(std::vector<Command> library) {
        // Interface and theme state live outside the harness, so they are reset here and again in
        // the destructor to keep one test's settings from reaching the next.
        reset_ui_state();
        reset_theme_state();
        set_manager_reentry_deferral_for_tests(false);
        auto connection = store::open_store(folder.path() / "murvale.db");
        if (!connection.ok()) {
            ADD_FAILURE() << connection.message();
            // A constructor cannot use the ASSERT macros, and going on would dereference a failed
            // result, so the failure is recorded and the process stops.
            std::abort();
        }
        auto store = std::make_unique<GateStore>(runtime::sqlite_service_store(std::move(*connection)), gate);
        // An empty library takes the start without a prepared index, so passing an empty vector is
        // the same as using the default constructor.
        auto started = library.empty()
                           ? runtime::start_runtime_service(std::move(store), folder.path())
                           : runtime::start_runtime_service(std::move(store), folder.path(),
                                                            runtime::build_command_index(std::move(library), {}));
        if (!started.ok()) {
            ADD_FAILURE() << started.message();
            std::abort();
        }
        service.emplace(std::move(*started));

        // The environment is built on *service, so the service must already be in place.
        env = std::make_shared<ManagerEnvironment>(*service);
        // Ownership of the fake goes to the caller, and the harness keeps only a QPointer that
        // turns null when the view is destroyed. Refused attempts count in views_made too: with
        // view_error set, one opening attempt that gets this far gives 1 while `view` stays as it
        // was.
        env->make_view = [this]() -> Result<std::unique_ptr<ManagerView>> {
            ++views_made;
            if (view_error) return make_error(*view_error);
            auto v = std::make_unique<FakeManagerView>(record, with_window);
            view = v.get();
            return std::unique_ptr<ManagerView>(std::move(v));
        };
        env->platform = platform;
        env->refresh_launcher = [this] { ++launcher_refreshes; };
        env->send_local_change = [this](std::int64_t ms) { sync_events.push_back(ms); };
        env->review_batch_pending = [this] { return review_pending; };
        env->bring_review_window_forward = [this] {
            ++review_forward_calls;
            return review_open;
        };
        env->review_detached_work_message = [this] { return review_text; };
        env->open_import_review_window = [this] {
            ++import_opens;
            return import_answer;
        };
        env->build_system_commands_batch = [this] {
            ++system_batches;
            return system_answer;
        };
        env->show_integration_window = [this] {
            ++integration_opens;
            return Status();
        };
        // The request is recorded before any refusal, so the three lists stay in step and also
        // hold refused requests. Otherwise the receiver is returned unanswered, and the test
        // replies through pending_choice. A second request replaces the stored sender, so answer
        // the first one before causing another.
        env->choose_file = [this](QWindow*, const std::string& title, const std::string& filters,
                                  const std::string& start) -> Result<PathChoiceReply> {
            fakes.chosen_titles.push_back(title);
            fakes.chosen_filters.push_back(filters);
            fakes.chosen_starts.push_back(start);
            if (fakes.choice_refusal) return make_error(*fakes.choice_refusal);
            auto [tx, rx] = make_reply_slot<Result<std::optional<std::string>>>();
            fakes.pending_choice.emplace(std::move(tx));
            return rx;
        };
        env->elevated_notice_wanted = [this] { return elevated; };
        env->bring_to_front = [this](QWindow*) { ++raised; };
        env->fit = [this](QWindow*, bool centre) {
            fits.push_back(centre);
            return true;
        };
        env->show_app_icons = [] { return false; };
        slot = std::make_shared<ManagerSlot>(env);
        register_manager_slot(slot);
    }

    ~ManagerHarness() {
        // The slot goes first, while the service, environment and gate it works with still exist.
        slot.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the window goes on a later turn
        // Must come before the shutdown: a step the test left held would otherwise keep its thread
        // parked in pass().
        gate_release();
        runtime::shutdown_runtime_service(*service);
        reset_ui_state();
        reset_theme_state();
    }

    const runtime::RuntimeService& svc() const { return *service; }

    // Stored through the service, waiting for it.
    Command seed(Command c) {
        // Two failures are told apart: the service may refuse the request at once, or the accepted
        // request may end in an error or with no reply, reported as "lost". Either way a default
        // Command is returned and the test runs on. The save passes the gate, so seed before
        // holding "save", or recv() waits on a step that this thread was meant to release.
        auto reply = runtime::request_save_command(*service, std::move(c));
        if (!reply.ok()) {
            ADD_FAILURE() << reply.message();
            return {};
        }
        auto out = reply->recv();
        if (!out || !out->ok()) {
            ADD_FAILURE() << "seed failed: " << (out ? out->message() : "lost");
            return {};
        }
        return (*out)->command;
    }
    Command seed(const std::string& alias, const std::string& title = "", const std::string& category = "",
                 bool enabled = true) {
        // The target path is made from the alias: seed("ls") stores /usr/bin/ls with an empty
        // title and category, enabled.
        Command c = new_command(alias, title, "/usr/bin/" + alias);
        c.category = category;
        c.enabled = enabled;
        return seed(std::move(c));
    }
    std::optional<Command> stored(std::int64_t id) const {
        // Looks in the service's own list, not in the database file; an id that is not there gives
        // nullopt.
        for (auto& c : runtime::list_commands(*service))
            if (c.id == id) return c;
        return std::nullopt;
    }

    Status open(std::optional<Command> prefill = std::nullopt) { return open_command_manager(slot, std::move(prefill)); }
    // Valid only between a successful open() and the destruction of the view; outside that the
    // pointer is null.
    FakeManagerView& w() { return *view; }
    bool is_open() const { return slot && slot->is_open(); }
    // Needs a live controller, as peek() is dereferenced without a check. wait_idle() does check,
    // because the manager may close while it waits.
    const ManagerController& controller() const { return *slot->peek(); }

    // Waits until the running action's reply was handled.
    bool wait_idle() {
        // No controller, no timer or a stopped timer all count as idle, so a manager that closed
        // itself ends the wait as well. Check the returned bool before relying on the result.
        return spin_until([&] {
            const ManagerController* c = slot->peek();
            return !c || !c->reply_timer || !c->reply_timer->isActive();
        });
    }
    void hold(const std::string& step) { gate->hold(step); }
    bool wait_held() { return spin_until([&] { return gate->is_holding(); }); }
    void gate_release() { gate->release(); }
    // Stays set until changed, unlike drop(), so each later backup of that kind fails too. Only
    // backup_to() reads it: fail("export") works, fail("save") does nothing.
    void fail(const std::string& step) {
        std::lock_guard lock(gate->mutex);
        gate->failing = step;
    }
    void drop(const std::string& step) {
        std::lock_guard lock(gate->mutex);
        gate->dropped = step;
    }

    // Types into the form as the window does: the property, then draft_edited.
    template <class F>
    void edit(F&& change) {
        change(w());
        w().invoke_draft_edited();
    }

    // Declared first and so destroyed last: the folder with murvale.db outlives the service and
    // everything else that may use it.
    TempFolder folder;
    std::shared_ptr<GateStore::Gate> gate = std::make_shared<GateStore::Gate>();
    std::optional<runtime::RuntimeService> service;
    std::shared_ptr<FakeLauncherPlatform> platform = std::make_shared<FakeLauncherPlatform>();
    std::shared_ptr<ManagerEnvironment> env;
    SharedManagerSlot slot;
    // Shared with each view made, so what was recorded can still be read after the window is gone.
    std::shared_ptr<ManagerViewRecord> record = std::make_shared<ManagerViewRecord>();
    QPointer<FakeManagerView> view;
    // Read when a view is made, so set it before open().
    bool with_window = false;
    std::optional<std::string> view_error;
    int views_made = 0;
    int launcher_refreshes = 0;
    std::vector<std::int64_t> sync_events;
    bool review_pending = false;
    bool review_open = false;
    std::optional<std::string> review_text;
    int review_forward_calls = 0;
    int import_opens = 0;
    Status import_answer;
    int system_batches = 0;
    Status system_answer;
    int integration_opens = 0;
    bool elevated = false;
    int raised = 0;
    std::vector<bool> fits;
    ManagerSystemFakes fakes;
};

inline QStringList rows(std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* s : items) out.push_back(QString::fromUtf8(s));
    return out;
}

inline std::string q(const QString& s) { return s.toStdString(); }

// A program's standard output (sqlite3, jq; their arguments are the test's, never user text).
inline std::string run(const std::string& command) {
    // Reads to the end before closing the pipe: 5000 bytes arrive as 4096, then 904, then 0 ends
    // the loop. Appending by length keeps zero bytes. An empty result can mean that the pipe did
    // not open or that the command printed nothing.
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    ::pclose(pipe);
    return out;
}

}  // namespace murvale::app::testing
