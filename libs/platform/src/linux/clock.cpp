/*
 * Reads the system clocks: wall time since 1970 in nanoseconds or milliseconds, which jumps when
 * the clock is set, and a monotonic count for measuring intervals.
 */
#include "murvale/platform/clock.h"

#include <time.h>

namespace murvale::platform {

std::uint64_t unix_time_nanos() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    if (ts.tv_sec < 0) return 0;
    const std::uint64_t ns = static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
    // Rounds down to whole 100 ns steps: 1234567 becomes 1234500.
    return ns / 100 * 100;
}

std::int64_t unix_time_millis() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::uint64_t monotonic_millis() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000;
}

}  // namespace murvale::platform
