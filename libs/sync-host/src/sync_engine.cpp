/*
 * Runs sync passes on one background thread. Senders put events in a RunnerChannel; run_engine
 * takes them out one at a time, feeds them to a SyncSchedule and starts a pass once the schedule's
 * single deadline is reached. The schedule belongs to that thread alone, so only the channel and
 * the finished flag are shared with the SyncEngine object. A pass blocks the loop, so events
 * posted meanwhile wait in the channel until its end has been reported to the schedule.
 */
#include "murvale/sync_host/sync_engine.h"

#include "murvale/platform/thread.h"
#include "murvale/sync_host/account_texts.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <system_error>
#include <vector>

namespace murvale::sync_host {

using namespace std::chrono_literals;

// ---- The schedule ----

void SyncSchedule::offer(std::int64_t c) {
    // An active backoff wins: c is raised to backoff_until. After that the deadline can only move
    // earlier here, so with 500 set, an offer of 800 changes nothing and one of 300 replaces it.
    if (backoff_active) c = std::max(c, backoff_until);
    if (deadline && c >= *deadline) return;
    deadline = c;
    deadline_from_debounce = false;
}

void SyncSchedule::debounce(std::int64_t t) {
    if (!first_change_at) first_change_at = t;
    // Each edit restarts the quiet period, but the cap counts from the first one. If kDebounceMs
    // were 10 and the cap 30, edits at 0, 8, 16 and 24 would give 10, 18, 26 and then 30, not 34.
    std::int64_t c = std::min(*first_change_at + kDebounceCapMs, t + kDebounceMs);
    if (backoff_active) c = std::max(c, backoff_until);
    if (deadline && !deadline_from_debounce) {
        // Another event's deadline is never put off by a burst of edits.
        deadline = std::min(*deadline, c);
    } else {
        deadline = c;
        deadline_from_debounce = true;
    }
}

void SyncSchedule::handle(const RunnerEvent& event) {
    const std::int64_t t = event.at_ms;
    switch (event.kind) {
    case RunnerEventKind::local_change:
        if (!running) debounce(t);
        break;
    case RunnerEventKind::started:
        if (!next_periodic_at) next_periodic_at = t + kPeriodicMs;
        offer(t + kFirstPassDelayMs);
        break;
    case RunnerEventKind::resumed:
        offer(t + kResumeDelayMs);
        break;
    case RunnerEventKind::tick:
        if (next_periodic_at && t >= *next_periodic_at && !running) {
            periodic_due = true;
            next_periodic_at = t + kPeriodicMs;
            offer(t);
        }
        break;
    case RunnerEventKind::finished:
        if (!running) break;
        running = false;
        next_periodic_at = t + kPeriodicMs;
        if (event.ok) {
            failure_count = 0;
            backoff_active = false;
        } else {
            // The count stays at its maximum instead of wrapping to 0, so it is at least 1 in the
            // subtraction below. The first failure waits kBackoffBaseMs, the second twice that,
            // the third four times, up to kBackoffCapMs; the limit of 20 bounds the shift.
            if (failure_count < std::numeric_limits<std::uint32_t>::max()) ++failure_count;
            const std::uint32_t exponent = std::min<std::uint32_t>(failure_count - 1, 20);
            backoff_until = t + std::min<std::int64_t>(kBackoffBaseMs << exponent, kBackoffCapMs);
            // take_due cleared the periodic mark for the pass that failed, so it is put back and
            // the retry includes usage again.
            periodic_due = periodic_due || run_includes_usage;
            backoff_active = true;
            deadline = backoff_until;
            deadline_from_debounce = false;
        }
        break;
    case RunnerEventKind::run_now:
    case RunnerEventKind::stop:
        break;
    }
}

// Hands out a due pass and marks it running in the same step, so the caller must report a finished
// event before another can be taken. An empty result means no pass; a contained false still means
// a pass, just without usage.
std::optional<bool> SyncSchedule::take_due(std::int64_t now_ms) {
    if (!deadline || running || now_ms < *deadline) return std::nullopt;
    deadline.reset();
    deadline_from_debounce = false;
    first_change_at.reset();
    running = true;
    run_includes_usage = periodic_due;
    periodic_due = false;
    return run_includes_usage;
}

// ---- The channel ----

bool RunnerChannel::send(const RunnerEvent& event) {
    {
        std::lock_guard lock(mutex_);
        if (receiver_closed_) return false;
        events_.push_back(event);
    }
    ready_.notify_one();
    return true;
}

std::optional<RunnerEvent> RunnerChannel::recv_until(std::chrono::steady_clock::time_point until, bool& closed) {
    std::unique_lock lock(mutex_);
    // The predicate covers events queued before the wait as well as spurious wake-ups. Queued
    // events are delivered before closed is ever set, and a timeout returns nullopt with closed
    // false.
    ready_.wait_until(lock, until, [&] { return !events_.empty() || senders_gone_; });
    closed = events_.empty() && senders_gone_;
    if (events_.empty()) return std::nullopt;
    RunnerEvent event = events_.front();
    events_.pop_front();
    return event;
}

void RunnerChannel::close_receiver() {
    std::lock_guard lock(mutex_);
    receiver_closed_ = true;
    events_.clear();
}

void RunnerChannel::sender_gone() {
    {
        std::lock_guard lock(mutex_);
        senders_gone_ = true;
    }
    ready_.notify_all();
}

// ---- The thread ----

struct SyncEngine::Shared {
    // The thread holds its own shared_ptr to this struct, so the channel outlives a SyncEngine
    // destroyed while its detached thread is still in a pass.
    RunnerChannel channel;
    std::atomic<bool> finished{false};
};

namespace {

void run_engine(EngineStart start, EngineHooks hooks, RunnerChannel& channel) {
    using Clock = std::chrono::steady_clock;
    platform::set_current_thread_name("murvale-sync-engine");
    const Clock::time_point s = hooks.mono() + start.initial_delay;
    Clock::time_point t = s + start.tick_interval;
    SyncSchedule schedule;
    std::vector<RunnerEvent> held;
    bool started = false;

    for (;;) {
        Clock::time_point wake = started ? t : s;
        if (schedule.deadline && !schedule.running) {
            // The deadline is wall-clock time but the wait is monotonic, so the remainder is
            // worked out anew each round. An overdue deadline counts as 0 and ends the wait at
            // once.
            const std::int64_t left = std::max<std::int64_t>(*schedule.deadline - hooks.unix_ms(), 0);
            wake = std::min(wake, hooks.mono() + std::chrono::milliseconds(left));
        }
        bool closed = false;
        const auto event = channel.recv_until(wake, closed);
        if (closed) return;
        bool run_now = false;
        if (event) {
            if (event->kind == RunnerEventKind::stop) return;
            if (event->kind == RunnerEventKind::run_now)
                run_now = true;
            else if (started)
                schedule.handle(*event);
            else
                held.push_back(*event);
        }
        if (!started) {
            // Until the initial delay is over, events are only held; a run-now request ends the
            // delay early. The started event then goes first, followed by the held ones in arrival
            // order with their own times.
            if (!run_now && hooks.mono() < s) continue;
            schedule.handle({RunnerEventKind::started, false, hooks.unix_ms()});
            for (const auto& e : held) schedule.handle(e);
            held.clear();
        }
        if (hooks.mono() >= t) {
            // Counted from now, not from the old t, so a pass that outlasts several intervals is
            // followed by one tick, not a burst.
            t = hooks.mono() + start.tick_interval;
            schedule.handle({RunnerEventKind::tick, false, hooks.unix_ms()});
        }
        started = true;

        std::optional<bool> include_usage;
        if (run_now)
            include_usage = true;  // outside the schedule: no deadline, no backoff
        else
            include_usage = schedule.take_due(hooks.unix_ms());
        if (!include_usage) continue;

        hooks.notify({std::nullopt, hooks.unix_ms(), true, false, false});
        auto outcome = hooks.run_pass(*include_usage);
        const std::int64_t after = hooks.unix_ms();
        // A run-now pass is no scheduled pass: the schedule ignores its end.
        schedule.handle({RunnerEventKind::finished, outcome.ok(), after});
        SyncRunEvent done{std::nullopt, after, false, outcome.ok(), false};
        if (!outcome) {
            done.locked = outcome.error().code == "locked";
            done.message = user_message_for_error_code(outcome.error().code, outcome.error().message);
        }
        hooks.notify(done);
    }
}

}  // namespace

std::unique_ptr<SyncEngine> SyncEngine::spawn(EngineStart start, EngineHooks hooks) {
    if (!hooks.unix_ms) hooks.unix_ms = [] { return now_unix_ms(); };
    if (!hooks.mono) hooks.mono = [] { return std::chrono::steady_clock::now(); };
    if (!hooks.notify) hooks.notify = [](const SyncRunEvent&) {};
    if (!hooks.run_pass) {
        hooks.run_pass = [service = start.service, client = start.client](bool include_usage) {
            if (!service || !client) return SyncOutcome<SyncPassStats>(make_protocol_error("同步组件缺失，请重新安装 Murvale"));
            return run_sync_pass(*service, *client, include_usage);
        };
    }
    std::unique_ptr<SyncEngine> engine(new SyncEngine());
    engine->shared_ = std::make_shared<Shared>();
    try {
        engine->thread_ = std::thread([shared = engine->shared_, start = std::move(start), hooks = std::move(hooks)]() mutable {
            run_engine(std::move(start), std::move(hooks), shared->channel);
            // Closing first makes later sends return false instead of piling up. The flag comes
            // last because stop() joins as soon as it sees it.
            shared->channel.close_receiver();
            shared->finished = true;
        });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return engine;
}

void SyncEngine::post(const RunnerEvent& event) {
    if (shared_) shared_->channel.send(event);
}

bool SyncEngine::stop(std::chrono::milliseconds wait) {
    if (!thread_.joinable()) return true;
    shared_->channel.send({RunnerEventKind::stop, false, 0});
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!shared_->finished.load()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // Still in a pass: it ends by itself once the pass is over.
            shared_->channel.sender_gone();
            thread_.detach();
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    thread_.join();
    return true;
}

SyncEngine::~SyncEngine() {
    if (shared_) shared_->channel.sender_gone();
    if (thread_.joinable()) stop();
}

}  // namespace murvale::sync_host
