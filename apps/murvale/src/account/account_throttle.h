#pragma once
// The one throttle of wrong secrets, shared by the unlock page and the security page's identity
// check, and the monotonic clock it reads (tests put a fake clock in). UI thread only.

#include "murvale/sync_host/account_texts.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace murvale::app::account {

using ThrottleClock = std::function<std::chrono::steady_clock::time_point()>;

sync_host::UnlockThrottle& unlock_throttle();
std::chrono::steady_clock::time_point throttle_now();
// Nothing restores the steady clock.
void set_throttle_clock_for_tests(ThrottleClock clock);

// Seconds left of a running cooldown, read now.
std::optional<std::uint64_t> cooldown_seconds_now();
// A wrong secret counted now.
void record_wrong_secret_now();
// After an accepted secret: no deadline, no failures.
void reset_unlock_throttle();

}  // namespace murvale::app::account
