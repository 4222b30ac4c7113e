/*
 * Checks when sync passes run, in two layers. The SyncSchedule tests are single-threaded and pass
 * every time in by hand: events go in through handle, take_due hands out a pass once its deadline
 * is reached, and a finished event must close that pass before the next is planned. The SyncEngine
 * tests spawn the real thread with hooks in place of real passes and watch it through the notify
 * hook. Schedule times are milliseconds on an arbitrary clock, so those tests need no sleeping.
 */
#include "murvale/sync_host/sync_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace murvale::sync_host {
namespace {

using namespace std::chrono_literals;
using K = RunnerEventKind;

// The braces follow the field order of RunnerEvent, which puts ok before the time, unlike this
// function's parameters. The tests set ok only for finished events.
RunnerEvent ev(K kind, std::int64_t t, bool ok = false) { return {kind, ok, t}; }

// Feeds events and takes due passes the way the engine thread does, on synthetic times.
struct Driver {
    SyncSchedule s;
    std::vector<std::pair<std::int64_t, bool>> passes;  // start time, include_usage

    // Runs every due pass up to `until` (checked each 100 ms), each ending after `length` ms.
    void run_until(std::int64_t from, std::int64_t until, bool ok = true, std::int64_t length = 0) {
        // A pass is recorded at the first 100 ms step at or after its deadline, so expected times
        // must be multiples of 100 counted from `from`. The finished event is handed over at once,
        // stamped `length` later, without moving the loop's own clock.
        for (std::int64_t now = from; now <= until; now += 100) {
            if (auto usage = s.take_due(now)) {
                passes.emplace_back(now, *usage);
                s.handle(ev(K::finished, now + length, ok));
            }
        }
    }
};

TEST(SyncSchedule, StartedPlansTheFirstPassTenSecondsLater) {
    Driver d;
    d.s.handle(ev(K::started, 5'000));
    EXPECT_EQ(d.s.deadline, 15'000);
    // The periodic time counts from the start as well: 5,000 + 900,000 = 905,000.
    EXPECT_EQ(d.s.next_periodic_at, 905'000);
    d.run_until(5'000, 20'000);
    EXPECT_EQ(d.passes, (std::vector<std::pair<std::int64_t, bool>>{{15'000, false}}));
}

TEST(SyncSchedule, AChangeHeldDuringTheDelayBringsTheFirstPassForward) {
    Driver d;
    d.s.handle(ev(K::started, 5'000));
    d.s.handle(ev(K::local_change, 1'000));  // held and replayed after the start
    // Four seconds after the change's own time is 5,000, which beats the 15,000 planned by the
    // start.
    EXPECT_EQ(d.s.deadline, 5'000);
}

TEST(SyncSchedule, DebounceWaitsFourSecondsAfterTheLastChangeButAtMostThirtyAfterTheFirst) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> changes;
        std::int64_t pass_at;
    };
    // The ten saves end at 118,000, so their pass is due at 122,000. The stream goes on until
    // 178,000, and the limit counted from its first change cuts in at 130,000.
    std::vector<Case> cases{
        {"one change", {100'000}, 104'000},
        {"ten saves 2 s apart", {}, 100'000 + 9 * 2'000 + 4'000},
        {"a steady stream", {}, 130'000},
    };
    for (int i = 0; i < 10; ++i) cases[1].changes.push_back(100'000 + i * 2'000);
    for (int i = 0; i < 40; ++i) cases[2].changes.push_back(100'000 + i * 2'000);
    for (const auto& c : cases) {
        Driver d;
        d.s.handle(ev(K::started, 0));
        // The pass planned by the start runs at 10,000 and is dropped from the list, so that the
        // debounce alone decides the pass measured below.
        d.run_until(0, 20'000);
        d.passes.clear();
        for (std::int64_t t = 20'000, i = 0; t <= 200'000; t += 100) {
            // Changes go in before take_due is asked at the same time. In the steady stream a
            // change arrives at exactly 130,000 and still must not push the pass back.
            while (static_cast<std::size_t>(i) < c.changes.size() && c.changes[static_cast<std::size_t>(i)] == t) {
                d.s.handle(ev(K::local_change, t));
                ++i;
            }
            if (auto usage = d.s.take_due(t)) {
                d.passes.emplace_back(t, *usage);
                d.s.handle(ev(K::finished, t, true));
                break;
            }
        }
        // This has to be fatal, because front() on an empty vector is undefined.
        ASSERT_FALSE(d.passes.empty()) << c.name;
        EXPECT_EQ(d.passes.front().first, c.pass_at) << c.name;
    }
}

TEST(SyncSchedule, ResumeOffersFiveSecondsButNeverPutsOffAnEarlierDeadline) {
    SyncSchedule s;
    s.handle(ev(K::started, 0));
    // take_due returns an optional bool, so this checks that a pass was due, not whether it
    // includes usage.
    ASSERT_TRUE(s.take_due(10'000));
    s.handle(ev(K::finished, 10'000, true));
    s.handle(ev(K::local_change, 20'000));  // deadline 24 000, 3 s ahead at 21 000
    s.handle(ev(K::resumed, 21'000));
    // Resuming would offer 21,000 + 5,000 = 26,000, which is later than the debounce deadline, so
    // the deadline and its debounce mark both stay.
    EXPECT_EQ(s.deadline, 24'000);
    EXPECT_TRUE(s.deadline_from_debounce);

    SyncSchedule idle;
    idle.handle(ev(K::started, 0));
    ASSERT_TRUE(idle.take_due(10'000));
    idle.handle(ev(K::finished, 10'000, true));
    idle.handle(ev(K::resumed, 50'000));
    EXPECT_EQ(idle.deadline, 55'000);
}

TEST(SyncSchedule, PeriodicPassComesFifteenMinutesAfterTheLastWithUsage) {
    SyncSchedule s;
    s.handle(ev(K::started, 0));
    // Comparing with false demands a pass that is due and goes without usage; an empty optional
    // would not be equal to false.
    ASSERT_EQ(s.take_due(10'000), false);
    s.handle(ev(K::finished, 12'000, true));
    s.handle(ev(K::tick, 900'000));  // 15 min after the start, but the pass ended at 12 s
    EXPECT_FALSE(s.deadline);
    s.handle(ev(K::tick, 912'000));
    // The period runs from the end of the pass, 12,000 + 900,000 = 912,000, and the tick that
    // reaches it sets the deadline to that same moment.
    EXPECT_EQ(s.deadline, 912'000);
    EXPECT_EQ(s.take_due(912'000), true);
}

TEST(SyncSchedule, FailuresBackOffFromThirtySecondsToThirtyMinutes) {
    SyncSchedule s;
    s.handle(ev(K::started, 0));
    std::int64_t now = 10'000;
    // The wait doubles with each failure. A seventh doubling would give 1,920,000, so it is held
    // at 1,800,000 from there on.
    const std::vector<std::int64_t> waits{30'000, 60'000, 120'000, 240'000, 480'000, 960'000, 1'800'000, 1'800'000};
    for (std::size_t i = 0; i < waits.size(); ++i) {
        ASSERT_TRUE(s.take_due(now)) << i;
        s.handle(ev(K::finished, now, false));
        EXPECT_EQ(s.failure_count, i + 1);
        EXPECT_EQ(s.deadline, now + waits[i]) << i;
        // A change during the backoff does not bring the pass forward.
        s.handle(ev(K::local_change, now + 1));
        EXPECT_EQ(s.deadline, now + waits[i]) << i;
        // The next round asks at exactly the deadline, which must already count as due.
        now += waits[i];
    }
    ASSERT_TRUE(s.take_due(now));
    s.handle(ev(K::finished, now, true));
    EXPECT_EQ(s.failure_count, 0u);
    EXPECT_FALSE(s.backoff_active);
    // The changes reported during the backoff are covered by the successful pass and leave no
    // deadline behind.
    EXPECT_FALSE(s.deadline);
}

TEST(SyncSchedule, AFinishedEventWithoutAScheduledPassChangesNothing) {
    SyncSchedule s;
    s.handle(ev(K::started, 0));
    const SyncSchedule before = s;
    // No take_due came before, so this failure must neither count nor start a backoff.
    s.handle(ev(K::finished, 5'000, false));  // a run-now pass's end
    EXPECT_EQ(s, before);
}

TEST(SyncSchedule, AFailedPeriodicPassKeepsUsageForTheRetry) {
    SyncSchedule s;
    s.handle(ev(K::started, 0));
    ASSERT_TRUE(s.take_due(10'000));
    s.handle(ev(K::finished, 10'000, true));
    s.handle(ev(K::tick, 910'000));
    ASSERT_EQ(s.take_due(910'000), true);
    s.handle(ev(K::finished, 910'000, false));
    // The retry is due 30 s after the failure, at 940,000, and must still ask for the usage that
    // the failed pass did not deliver.
    EXPECT_EQ(s.take_due(940'000), true);
}

// ---- The thread, with fake passes ----

struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<SyncRunEvent> events;
    std::vector<bool> passes;

    void add(const SyncRunEvent& e) {
        std::lock_guard lock(mutex);
        events.push_back(e);
        changed.notify_all();
    }
    bool wait_events(std::size_t n, std::chrono::milliseconds bound = 10s) {
        std::unique_lock lock(mutex);
        // The predicate is checked before waiting, so events added earlier are not missed. The
        // result is false when the bound runs out first.
        return changed.wait_for(lock, bound, [&] { return events.size() >= n; });
    }
};

TEST(SyncEngine, RunNowDuringTheDelayRunsAPassWithUsageAtOnce) {
    Recorder rec;
    EngineHooks hooks;
    hooks.notify = [&](const SyncRunEvent& e) { rec.add(e); };
    hooks.run_pass = [&](bool usage) -> SyncOutcome<SyncPassStats> {
        std::lock_guard lock(rec.mutex);
        rec.passes.push_back(usage);
        return SyncError{"locked", "x"};
    };
    hooks.unix_ms = [] { return std::int64_t{42}; };
    // The hour-long delay keeps the scheduled pass out of the test, so both events come from
    // run_now.
    auto engine = SyncEngine::spawn({std::nullopt, nullptr, std::chrono::seconds(3600)}, std::move(hooks));
    ASSERT_TRUE(engine);
    engine->post({RunnerEventKind::run_now, false, 0});
    ASSERT_TRUE(rec.wait_events(2));
    EXPECT_EQ(rec.events[0], (SyncRunEvent{std::nullopt, 42, true, false, false}));
    // The locked error is reported as a prompt for the encryption password with the last flag set,
    // and its own message "x" does not show.
    EXPECT_EQ(rec.events[1], (SyncRunEvent{"需要输入加密密码才能继续同步。", 42, false, false, true}));
    EXPECT_EQ(rec.passes, std::vector<bool>{true});
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(engine->stop());
    // Stopping has to wake the thread out of its hour-long wait rather than sit it out.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
}

TEST(SyncEngine, StoppingAnEngineStuckInAPassGivesUpAfterTheWait) {
    struct Gate {
        std::promise<void> release;
        std::shared_future<void> released{release.get_future().share()};
        std::atomic<bool> in_pass{false};
        std::atomic<bool> pass_over{false};
    };
    // Both hooks share ownership of the gate, because the thread is still inside the pass after
    // the engine object is gone.
    auto gate = std::make_shared<Gate>();
    EngineHooks hooks;
    hooks.run_pass = [gate](bool) -> SyncOutcome<SyncPassStats> {
        gate->in_pass = true;
        gate->released.wait();
        return SyncPassStats{};
    };
    hooks.notify = [gate](const SyncRunEvent& e) {
        if (!e.running) gate->pass_over = true;
    };
    auto engine = SyncEngine::spawn({std::nullopt, nullptr, 0s}, std::move(hooks));
    ASSERT_TRUE(engine);
    engine->post({RunnerEventKind::run_now, false, 0});
    for (int i = 0; i < 2000 && !gate->in_pass; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(gate->in_pass);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(engine->stop(300ms));
    EXPECT_GE(std::chrono::steady_clock::now() - before, 300ms);
    // Destroying the engine must not wait for the pass, since the gate is opened only on the next
    // line; a join here would hang the test.
    engine.reset();
    gate->release.set_value();  // the thread, let go, ends by itself after its pass
    for (int i = 0; i < 2000 && !gate->pass_over; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(gate->pass_over);
}

}  // namespace
}  // namespace murvale::sync_host
