// The account window on a private Xvfb, driven from outside: the probe opens the confirmation
// overlay, xdotool types Tab Tab Tab Return into it (cancel, confirm, cancel, then activate) and the
// probe must have seen exactly one cancel; and the probe's screenshots of the overview, the overlay
// in tones 3 and 4, an error message and the toast, in the light and the dark scheme.
#include "murvale/platform/test_support.h"
#include "support/x11_session.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace murvale::app {
namespace {

namespace fs = std::filesystem;
using platform::testing::ChildProcess;

const char* const kProbe = "murvale_account_window_probe";

TEST(AccountX11Test, TabTabTabReturnInTheOverlayCancelsOnce) {
    testing::X11Session session;
    if (auto why = session.start()) GTEST_SKIP() << *why;
    if (platform::testing::run_program({"sh", "-c", "command -v xdotool"}) != 0) GTEST_SKIP() << "xdotool is missing";
    platform::testing::TempDir dir;
    const std::string log = (dir.path() / "probe.log").string();
    std::string ready;
    auto probe = ChildProcess::start({testing::built_program(kProbe), "--overlay-keys"}, session.env(dir.path()), &ready, &log);
    ASSERT_TRUE(probe);
    ASSERT_EQ(ready, "ready") << platform::testing::slurp(log);
    ASSERT_EQ(platform::testing::run_program({"xdotool", "key", "--delay", "40", "Tab", "Tab", "Tab", "Return"},
                                             {{"DISPLAY", session.display()}}),
              0);
    const int code = probe->wait(60000);
    const std::string printed = platform::testing::slurp(log);
    ASSERT_EQ(code, 0) << printed;
    EXPECT_NE(printed.find("cancel=1 confirm=0 shown=0"), std::string::npos) << printed;
}

TEST(AccountX11Test, ScreenshotsOfTheOverviewTheOverlayAMessageAndTheToastInBothSchemes) {
    testing::X11Session session;
    if (auto why = session.start()) GTEST_SKIP() << *why;
    platform::testing::TempDir dir;
    const fs::path out = fs::path(MURVALE_BINARY_DIR) / "artifacts" / "account-window";
    fs::remove_all(out);
    fs::create_directories(out);
    const auto [started, code, printed] = testing::run_probe(session, dir.path(), kProbe, {"--screenshots", out.string()});
    ASSERT_TRUE(started);
    ASSERT_EQ(code, 0) << printed;
    std::printf("%s", printed.c_str());
    QImage shots[5][2];
    const char* scenes[] = {"overview", "confirm-warning", "confirm-danger", "error", "toast"};
    for (int s = 0; s < 5; ++s) {
        for (int dark = 0; dark < 2; ++dark) {
            const fs::path file = out / ("account-" + std::string(scenes[s]) + (dark ? "-dark.png" : "-light.png"));
            shots[s][dark] = QImage(QString::fromStdString(file.string()));
            ASSERT_FALSE(shots[s][dark].isNull()) << file;
            EXPECT_EQ(shots[s][dark].size(), QSize(760, 560)) << file;
        }
        // The window's background near its bottom-left corner: light above dark.
        const QColor l = shots[s][0].pixelColor(5, 550), d = shots[s][1].pixelColor(5, 550);
        EXPECT_GT(l.lightness(), d.lightness()) << scenes[s];
    }
    // Every scene differs from the plain overview; the overlay dims the window.
    for (int s = 1; s < 5; ++s) EXPECT_NE(shots[s][0], shots[0][0]) << scenes[s];
    EXPECT_LT(shots[1][0].pixelColor(5, 550).lightness(), shots[0][0].pixelColor(5, 550).lightness());
    // Tone 4 paints the confirming button red, tone 3 blue: the two overlays differ.
    EXPECT_NE(shots[1][0], shots[2][0]);
}

}  // namespace
}  // namespace murvale::app
