/*
 * Checks which bus signals count as a resume from sleep. One peer on a private daemon owns
 * logind's name and another does not; both send signals, and a counter in the callback shows which
 * ones got through. The order of sending matters, because a later accepted signal proves that the
 * earlier ones were already dealt with.
 */
#include "murvale/platform/resume_watch.h"

#include "murvale/platform/test_bus.h"
#include "murvale/platform/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace murvale::platform {
namespace {

using namespace std::chrono_literals;

// A fake logind on a private dbus-daemon that stands in for the system bus.
TEST(ResumeWatch, PrepareForSleepFalseFromLogindIsAResume) {
    auto daemon = testing::PrivateSessionBus::start();
    if (!daemon) GTEST_SKIP() << "dbus-daemon could not be started";
    auto logind = testing::BusPeer::connect(daemon->address());
    ASSERT_TRUE(logind.ok());
    // Owning this name is what sets the fake logind apart from the stranger, whose signal has the
    // same path, interface and member.
    ASSERT_TRUE((*logind)->own_name("org.freedesktop.login1").ok());
    auto stranger = testing::BusPeer::connect(daemon->address());
    ASSERT_TRUE(stranger.ok());

    const std::string address = daemon->address();
    // The variable points the system bus at the private daemon only while connecting, so later
    // connections in this process are not redirected.
    BusConnector connector = [address](BusKind kind) -> BusResult<std::shared_ptr<Bus>> {
        EXPECT_EQ(kind, BusKind::system);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
        auto bus = connect_bus(BusKind::system);
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        return bus;
    };
    // Atomic, so that the callback may run on another thread while the test polls.
    std::atomic<int> resumes{0};
    auto watch = watch_resume(connector, [&] { ++resumes; });
    ASSERT_TRUE(watch.ok()) << watch.message();

    const char* path = "/org/freedesktop/login1";
    const char* iface = "org.freedesktop.login1.Manager";
    // Going to sleep, a stranger's imitation, then the real wake-up.
    ASSERT_TRUE((*logind)->send_signal(path, iface, "PrepareForSleep", {BusValue::boolean(true)}).ok());
    ASSERT_TRUE((*stranger)->send_signal(path, iface, "PrepareForSleep", {BusValue::boolean(false)}).ok());
    ASSERT_TRUE((*logind)->send_signal(path, iface, "PrepareForShutdown", {BusValue::boolean(false)}).ok());
    ASSERT_TRUE((*logind)->send_signal(path, iface, "PrepareForSleep", {BusValue::boolean(false)}).ok());
    // Waits at most 1000 times 5 ms, about five seconds, and stops at the first resume.
    for (int i = 0; i < 1000 && resumes.load() == 0; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(resumes.load(), 1);
    // Signals are delivered in order, so one more from logind proves the stranger's was dropped.
    ASSERT_TRUE((*logind)->send_signal(path, iface, "PrepareForSleep", {BusValue::boolean(false)}).ok());
    for (int i = 0; i < 1000 && resumes.load() < 2; ++i) std::this_thread::sleep_for(5ms);
    // Had the stranger's signal counted, this would be three.
    EXPECT_EQ(resumes.load(), 2);
}

TEST(ResumeWatch, NoSystemBusIsAnError) {
    BusConnector none = [](BusKind) -> BusResult<std::shared_ptr<Bus>> {
        return BusError{BusErrorKind::absent, "", "no bus"};
    };
    EXPECT_FALSE(watch_resume(none, [] {}).ok());
}

}  // namespace
}  // namespace murvale::platform
