/*
 * Runs a callback when the machine wakes, by subscribing to the PrepareForSleep signal of logind
 * on the system bus. Failing to connect or to subscribe is returned as an error.
 */
#include "murvale/platform/resume_watch.h"

namespace murvale::platform {

Result<std::unique_ptr<ResumeWatch>> watch_resume(const BusConnector& connector, std::function<void()> on_resume) {
    auto bus = connector(BusKind::system);
    if (!bus) return make_error("没有系统总线：" + bus.error().message);
    BusSignalRule rule{"org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                       "PrepareForSleep"};
    auto subscription = (*bus)->subscribe(rule, [on_resume = std::move(on_resume)](const BusSignal& signal) {
        // true is sent before sleeping, false after waking up.
        if (signal.args.size() == 1 && signal.args[0].as_bool() == false) on_resume();
    });
    if (!subscription) return make_error("无法订阅系统休眠通知：" + subscription.error().message);
    // The watch takes over the connection together with the subscription that was made on it.
    return std::make_unique<ResumeWatch>(std::move(*bus), std::move(*subscription));
}

}  // namespace murvale::platform
