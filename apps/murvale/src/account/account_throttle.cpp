/*
 * Counts wrong secrets and reads the cooldown through one throttle and one clock per thread, so
 * both use the same time source.
 */
#include "account/account_throttle.h"

namespace murvale::app::account {

namespace {

struct ThrottleState {
    sync_host::UnlockThrottle throttle;
    ThrottleClock clock;
};

ThrottleState& state() {
    // A call from another thread would meet its own empty throttle and the steady clock.
    thread_local ThrottleState s;
    return s;
}

}  // namespace

sync_host::UnlockThrottle& unlock_throttle() { return state().throttle; }

std::chrono::steady_clock::time_point throttle_now() {
    return state().clock ? state().clock() : std::chrono::steady_clock::now();
}

void set_throttle_clock_for_tests(ThrottleClock clock) { state().clock = std::move(clock); }

std::optional<std::uint64_t> cooldown_seconds_now() { return sync_host::unlock_cooldown_seconds(unlock_throttle(), throttle_now()); }

void record_wrong_secret_now() { sync_host::record_failed_unlock_attempt(unlock_throttle(), throttle_now()); }

// Only the throttle is replaced; a clock put in by a test stays.
void reset_unlock_throttle() { unlock_throttle() = sync_host::UnlockThrottle{}; }

}  // namespace murvale::app::account
