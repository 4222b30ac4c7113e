// The built-in GUI test's tick on its own: the time limit read through an injected clock, the
// dropped launcher, and the first stage against a library it cannot pass.
#include "launcher_test_support.h"
#include "startup/smoke_test.h"

#include <QQmlEngine>
#include <gtest/gtest.h>

namespace murvale::app {
namespace {

TEST(SmokeTestTick, TimeLimitLauncherAndFirstStage) {
    testing::TestLibrary library;
    QQmlEngine engine;
    auto launcher = new_launcher_window(engine);
    ASSERT_TRUE(launcher.ok()) << launcher.message();

    struct Case {
        const char* name;
        std::uint64_t elapsed_ms;
        bool with_launcher;
        const char* failure;
    };
    const Case cases[] = {
        // Whole seconds above 30: 30.999 s is still in time.
        {"in time, no launcher", 30999, false, "launcher dropped"},
        {"timed out first", 31000, false, "smoke timed out at stage 0"},
        {"timed out with a launcher", 45000, true, "smoke timed out at stage 0"},
        // An unwired launcher finds nothing for the pinyin initials.
        {"no pinyin match", 0, true, "pinyin search"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t now = 1000;
        SmokeTestSetup setup(library.service());
        setup.report_path = (library.dir() / "report.json").string();
        setup.data_dir = library.dir();
        if (c.with_launcher) setup.launcher = launcher->get();
        setup.clock_ms = [&now] { return now; };
        SmokeTest test(std::move(setup));
        now += c.elapsed_ms;
        EXPECT_EQ(test.run_smoke_stage(), SmokeTest::Tick::failed);
        EXPECT_EQ(test.failure(), c.failure);
        EXPECT_TRUE(test.checks().empty());
        // The run is over: later ticks change nothing.
        EXPECT_EQ(test.run_smoke_stage(), SmokeTest::Tick::failed);
        EXPECT_EQ(test.failure(), c.failure);
        EXPECT_FALSE(std::filesystem::exists(library.dir() / "report.json"));
    }
}

}  // namespace
}  // namespace murvale::app
