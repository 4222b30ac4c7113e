/*
 * Owns the process's one sync engine and carries messages to and from it. Events from other code
 * go in through a mutex-guarded slot and are dropped while it is empty; results come back on the
 * engine thread and are queued to the UI thread for the subscribers. At launch two stored values
 * are polled by a timer and decide whether an engine is spawned. Stopping takes the engine out of
 * the slot first, so later posts find nothing.
 */
#include "sync/sync_runner.h"

#include "murvale/platform/resume_watch.h"
#include "murvale/sync_host/account_texts.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <memory>
#include <mutex>
#include <vector>

namespace murvale::app {

namespace {

// The "sync runner" slot. Its lock may be held while the client slot's lock is taken, never the
// other way round.
std::mutex& runner_mutex() {
    static std::mutex m;
    return m;
}
std::unique_ptr<sync_host::SyncEngine>& runner() {
    static std::unique_ptr<sync_host::SyncEngine> r;
    return r;
}

// A lock of its own, so that registering a listener or delivering a result does not wait for the
// runner slot.
std::mutex& subscribers_mutex() {
    static std::mutex m;
    return m;
}
std::vector<SyncSubscriber>& subscribers() {
    static std::vector<SyncSubscriber> s;
    return s;
}

std::optional<sync_host::EngineHooks>& test_hooks() {
    static std::optional<sync_host::EngineHooks> h;
    return h;
}

std::unique_ptr<platform::ResumeWatch>& resume_watch() {
    static std::unique_ptr<platform::ResumeWatch> w;
    return w;
}

// From the engine thread to the UI thread; without an application object the event is dropped.
void notify_subscribers(const sync_host::SyncRunEvent& event) {
    std::vector<SyncSubscriber> listeners;
    {
        // The list is copied and the lock released, so a listener may register another one without
        // a deadlock; the newcomer gets later events.
        std::lock_guard lock(subscribers_mutex());
        listeners = subscribers();
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || listeners.empty()) return;
    QMetaObject::invokeMethod(
        app,
        [listeners = std::move(listeners), event] {
            for (const auto& l : listeners) l(event);
        },
        Qt::QueuedConnection);
}

// Moving out leaves the slot null, and the caller stops the engine after the lock is released, so
// callers of send_to_sync_runner do not wait for the stop.
std::unique_ptr<sync_host::SyncEngine> take_runner() {
    std::lock_guard lock(runner_mutex());
    return std::move(runner());
}

void start_resume_watch() {
    if (resume_watch()) return;
    // The callback looks the runner up on each resume, so the watch also works with an engine
    // spawned or replaced later.
    auto watch = platform::watch_resume(platform::default_bus_connector(), [] {
        send_to_sync_runner({sync_host::RunnerEventKind::resumed, false, sync_host::now_unix_ms()});
    });
    // No system bus or no logind: passes still come from the schedule.
    if (watch) resume_watch() = std::move(*watch);
}

}  // namespace

void send_to_sync_runner(const sync_host::RunnerEvent& event) {
    std::lock_guard lock(runner_mutex());
    if (runner()) runner()->post(event);
}

void send_local_change_to_sync_runner() {
    send_to_sync_runner({sync_host::RunnerEventKind::local_change, false, sync_host::now_unix_ms()});
}

bool request_sync_now() {
    std::lock_guard lock(runner_mutex());
    if (!runner()) return false;
    runner()->post({sync_host::RunnerEventKind::run_now, false, 0});
    return true;
}

bool sync_runner_exists() {
    std::lock_guard lock(runner_mutex());
    return runner() != nullptr;
}

void spawn_sync_engine(const runtime::RuntimeService& service, const sync_host::SyncLaunchConfig& config,
                       std::chrono::seconds initial_delay) {
    std::lock_guard lock(runner_mutex());
    // Check and creation happen under one lock, so two callers cannot both start an engine; the
    // later one's config and delay are ignored.
    if (runner()) return;
    auto client = sync_host::create_sync_client(config);
    sync_host::EngineHooks hooks = test_hooks().value_or(sync_host::EngineHooks{});
    // Test hooks keep their own notify, which runs first on the same event.
    auto inner = hooks.notify;
    hooks.notify = [inner](const sync_host::SyncRunEvent& event) {
        if (inner) inner(event);
        notify_subscribers(event);
    };
    runner() = sync_host::SyncEngine::spawn({service, std::move(client), initial_delay}, std::move(hooks));
}

void stop_sync_runner() {
    auto taken = take_runner();
    if (taken) taken->stop();
}

void shutdown_sync_runner() {
    resume_watch().reset();
    auto taken = take_runner();
    // A pass waiting on the component gets the client's failure and ends.
    sync_host::remove_sync_client();
    if (taken) taken->stop();
}

void add_sync_subscriber(SyncSubscriber listener) {
    std::lock_guard lock(subscribers_mutex());
    subscribers().push_back(std::move(listener));
}

// The hooks are read when a runner is spawned, so setting them has no effect on one that already
// exists.
void set_sync_engine_hooks_for_tests(std::optional<sync_host::EngineHooks> hooks) { test_hooks() = std::move(hooks); }

void start_sync_runner_if_enabled(const runtime::RuntimeService& service, const std::filesystem::path& data_dir,
                                  const std::optional<std::string>& server) {
    // Started even when sync is off: an engine spawned later in the session still hears of a
    // resume.
    start_resume_watch();
    auto enabled = runtime::read_sync_value(service, "sync_enabled");
    auto install = runtime::read_sync_value(service, "install_id");
    // A full queue: sync stays off until the next start.
    if (!enabled || !install) return;

    struct Pending {
        runtime::Reply<std::optional<std::string>> enabled, install;
        // The outer optional is empty until a read succeeds, the inner one when the read worked
        // but found no value.
        std::optional<std::optional<std::string>> enabled_value, install_value;
        bool enabled_done = false, install_done = false;
    };
    auto pending = std::make_shared<Pending>();
    pending->enabled = std::move(*enabled);
    pending->install = std::move(*install);
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(50);
    // The lambda owns copies of its arguments because it runs after this function has returned.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, pending, service, data_dir, server] {
        const auto poll = [](runtime::Reply<std::optional<std::string>>& reply, bool& done,
                             std::optional<std::optional<std::string>>& value) {
            if (done) return;
            std::optional<Result<std::optional<std::string>>> got;
            const auto state = reply.poll(got);
            if (state == ReplyPoll::pending) return;
            done = true;
            // A closed channel or a failed read counts as no value.
            if (state == ReplyPoll::ready && got && got->ok()) value = **got;
        };
        poll(pending->enabled, pending->enabled_done, pending->enabled_value);
        poll(pending->install, pending->install_done, pending->install_value);
        if (!pending->enabled_done || !pending->install_done) return;
        timer->stop();
        timer->deleteLater();
        // Sync is on for the stored text "1" alone; "0", "true", no value and a failed read all
        // end here without an engine.
        const bool on = pending->enabled_value && *pending->enabled_value == std::optional<std::string>("1");
        if (!on || !pending->install_value || !*pending->install_value) return;
        auto config = sync_host::sync_component_launch_config(data_dir, server, **pending->install_value);
        if (!config) return;
        spawn_sync_engine(service, *config, std::chrono::seconds(5));
    });
    timer->start();
}

}  // namespace murvale::app
