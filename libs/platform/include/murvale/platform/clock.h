#pragma once
#include <cstdint>

namespace murvale::platform {

// Nanoseconds since 1970-01-01 UTC from the precise clock, in steps of 100 ns; 0 before 1970.
std::uint64_t unix_time_nanos();
// Milliseconds since 1970-01-01 UTC; negative before 1970.
std::int64_t unix_time_millis();
// Monotonic milliseconds.
std::uint64_t monotonic_millis();

}  // namespace murvale::platform
