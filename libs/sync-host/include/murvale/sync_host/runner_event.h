#pragma once
// The message sent to the sync engine's thread.

#include <cstdint>

namespace murvale::sync_host {

enum class RunnerEventKind : std::uint8_t {
    local_change = 0,
    started = 1,
    resumed = 2,
    tick = 3,
    finished = 4,
    run_now = 5,
    stop = 6,
};

struct RunnerEvent {
    RunnerEventKind kind = RunnerEventKind::local_change;
    bool ok = false;          // for finished
    std::int64_t at_ms = 0;   // Unix milliseconds
};

}  // namespace murvale::sync_host
