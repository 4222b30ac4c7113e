#pragma once
// The system's automatic resume from sleep (the power broadcast PBT_APMRESUMEAUTOMATIC). On Linux:
// logind's PrepareForSleep(false) signal on the system bus.

#include "murvale/core/result.h"
#include "murvale/platform/bus.h"

#include <functional>
#include <memory>

namespace murvale::platform {

// Holds the subscription; dropping it ends the watch.
class ResumeWatch {
public:
    ResumeWatch(std::shared_ptr<Bus> bus, BusSubscription subscription)
        : bus_(std::move(bus)), subscription_(std::move(subscription)) {}

private:
    std::shared_ptr<Bus> bus_;
    BusSubscription subscription_;
};

// `on_resume` runs on the bus's own thread each time the system has woken up. Without a system
// bus (or without logind on it, nothing is ever sent) the watch is an error value.
Result<std::unique_ptr<ResumeWatch>> watch_resume(const BusConnector& connector, std::function<void()> on_resume);

}  // namespace murvale::platform
