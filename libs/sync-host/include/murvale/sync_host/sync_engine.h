#pragma once
// The sync engine: one thread, "murvale-sync-engine", that decides when a sync pass runs. The
// schedule is a pure state machine fed with Unix-millisecond times; the thread sleeps until the
// next minute tick or schedule deadline and never polls.

#include "murvale/runtime/service.h"
#include "murvale/sync_host/runner_event.h"
#include "murvale/sync_host/sync_client.h"
#include "murvale/sync_host/sync_pass.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace murvale::sync_host {

inline constexpr std::int64_t kDebounceMs = 4'000;
inline constexpr std::int64_t kDebounceCapMs = 30'000;
inline constexpr std::int64_t kFirstPassDelayMs = 10'000;
inline constexpr std::int64_t kResumeDelayMs = 5'000;
inline constexpr std::int64_t kPeriodicMs = 900'000;
inline constexpr std::int64_t kBackoffBaseMs = 30'000;
inline constexpr std::int64_t kBackoffCapMs = 1'800'000;

struct SyncSchedule {
    std::optional<std::int64_t> deadline;
    bool deadline_from_debounce = false;
    std::optional<std::int64_t> first_change_at;
    bool backoff_active = false;
    std::int64_t backoff_until = 0;
    std::optional<std::int64_t> next_periodic_at;
    std::uint32_t failure_count = 0;
    bool running = false;
    bool run_includes_usage = false;
    bool periodic_due = false;

    // Kinds local_change to finished.
    void handle(const RunnerEvent& event);
    // When the deadline has come and no scheduled pass runs: takes it and returns whether the
    // pass includes usage-only changes.
    std::optional<bool> take_due(std::int64_t now_ms);

    bool operator==(const SyncSchedule&) const = default;

private:
    void offer(std::int64_t candidate);
    void debounce(std::int64_t t);
};

// What subscribers receive before and after each pass.
struct SyncRunEvent {
    std::optional<std::string> message;
    std::int64_t atMs = 0;
    bool running = false;
    bool ok = false;
    bool locked = false;
    bool operator==(const SyncRunEvent&) const = default;
};

// The engine's channel: unbounded, many senders, one receiver.
class RunnerChannel {
public:
    // False once the receiver is gone.
    bool send(const RunnerEvent& event);
    // Waits until an event comes or `until`; nothing on time-out. `closed` tells the receiver
    // that no sender is left.
    std::optional<RunnerEvent> recv_until(std::chrono::steady_clock::time_point until, bool& closed);
    void close_receiver();
    void sender_gone();

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<RunnerEvent> events_;
    bool receiver_closed_ = false;
    bool senders_gone_ = false;
};

// What the engine thread uses of the world, so tests can run it with synthetic times and passes.
struct EngineHooks {
    std::function<std::int64_t()> unix_ms;                          // default now_unix_ms
    std::function<std::chrono::steady_clock::time_point()> mono;   // default steady_clock
    // Runs one pass; default run_sync_pass with the service and the client.
    std::function<SyncOutcome<SyncPassStats>(bool include_usage)> run_pass;
    // Subscribers; called on the engine thread (the caller hops to its own thread).
    std::function<void(const SyncRunEvent&)> notify;
};

struct EngineStart {
    // Both needed by the default pass; tests that bring their own pass leave them empty.
    std::optional<runtime::RuntimeService> service;
    std::shared_ptr<SyncClient> client;
    std::chrono::seconds initial_delay{5};
    std::chrono::seconds tick_interval{60};
};

// The engine thread with its channel. Stopping posts stop and waits at most 2 s; a thread still in
// a pass is then left to end by itself.
class SyncEngine {
public:
    // Nothing when the thread cannot be created.
    static std::unique_ptr<SyncEngine> spawn(EngineStart start, EngineHooks hooks);
    ~SyncEngine();

    void post(const RunnerEvent& event);
    // True when the thread ended within the wait.
    bool stop(std::chrono::milliseconds wait = std::chrono::milliseconds(2000));

private:
    struct Shared;
    SyncEngine() = default;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace murvale::sync_host
