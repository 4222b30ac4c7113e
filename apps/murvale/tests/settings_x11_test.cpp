// The settings and About windows on a private Xvfb: the probe fills them as the controller does
// and photographs them in both schemes at both sizes; the pictures must exist and the schemes must
// differ. The probe also reports how long the window takes to paint after show().
#include "murvale/platform/test_support.h"
#include "shell_fakes.h"
#include "support/x11_session.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <cstdio>
#include <filesystem>
#include <string>

namespace murvale::app {
namespace {

namespace fs = std::filesystem;

TEST(SettingsX11Test, ScreenshotsOfThePageTheEditorCardTheUpdatePanelAndAboutInBothSchemes) {
    testing::X11Session session;
    if (auto why = session.start()) GTEST_SKIP() << *why;
    platform::testing::TempDir dir;
    const fs::path out = fs::path(MURVALE_BINARY_DIR) / "artifacts" / "settings-window";
    fs::remove_all(out);
    const auto [started, code, printed] =
        testing::run_probe(session, dir.path(), "murvale_settings_window_probe", {"--screenshots", out.string()});
    ASSERT_TRUE(started);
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
