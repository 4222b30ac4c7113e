// The settings and About windows on a private Xvfb: the probe fills them as the controller does
// and photographs them in both schemes at both sizes; the pictures must exist and the schemes must
// differ. The probe also reports how long the window takes to paint after show().
#include "murvale/platform/test_support.h"
#include "shell_fakes.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

namespace murvale::app {
namespace {

namespace fs = std::filesystem;
using platform::testing::ChildProcess;
using platform::testing::PrivateDisplay;

TEST(SettingsX11Test, ScreenshotsOfThePageTheEditorCardTheUpdatePanelAndAboutInBothSchemes) {
    auto display = PrivateDisplay::start();
    if (!display) GTEST_SKIP() << "Xvfb could not be started";
    platform::testing::TempDir dir;
    const fs::path out = fs::path(MURVALE_BINARY_DIR) / "artifacts" / "settings-window";
    fs::remove_all(out);
    std::map<std::string, std::string> env{{"DISPLAY", display->name()},
                                           {"QT_QPA_PLATFORM", "xcb"},
                                           {"QT_QUICK_BACKEND", "software"},
                                           {"XDG_RUNTIME_DIR", dir.path().string()},
                                           {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}};
    platform::testing::pass_sanitizer_options(env);
    const std::string log = (dir.path() / "probe.log").string();
    auto probe = ChildProcess::start({std::string(MURVALE_BINARY_DIR) + "/apps/murvale/murvale_settings_window_probe",
                                      "--screenshots", out.string()},
                                     env, nullptr, &log);
    ASSERT_TRUE(probe);
    const int code = probe->wait(120000);
    const std::string printed = platform::testing::slurp(log);
    ASSERT_EQ(code, 0) << printed;
    std::printf("%s", printed.c_str());
    for (const char* view : {"top", "hotkey-notice", "about-update"}) {
        for (const char* size : {"760x720", "640x520"}) {
            QImage light(QString::fromStdString((out / ("settings-" + std::string(view) + "-" + size + "-light.png")).string()));
            QImage dark(QString::fromStdString((out / ("settings-" + std::string(view) + "-" + size + "-dark.png")).string()));
            ASSERT_FALSE(light.isNull()) << view << " " << size;
            ASSERT_FALSE(dark.isNull()) << view << " " << size;
            EXPECT_EQ(light.size(), dark.size());
            EXPECT_NE(light, dark) << view << " " << size;
            // The window's background in each scheme (bottom-left of the content column).
            const QColor l = light.pixelColor(light.width() - 30, light.height() - 80);
            const QColor d = dark.pixelColor(dark.width() - 30, dark.height() - 80);
            EXPECT_GT(l.lightness(), d.lightness()) << view << " " << size;
        }
    }
    QImage about_light(QString::fromStdString((out / "about-light.png").string()));
    QImage about_dark(QString::fromStdString((out / "about-dark.png").string()));
    ASSERT_FALSE(about_light.isNull());
    ASSERT_FALSE(about_dark.isNull());
    EXPECT_NE(about_light, about_dark);
}

}  // namespace
}  // namespace murvale::app
