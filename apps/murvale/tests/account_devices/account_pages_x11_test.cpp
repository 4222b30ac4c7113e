// The account window's devices, history and security pages photographed on a private Xvfb by the
// pages probe (filled through the real adapter): every scene in both schemes, the schemes differ,
// and the removal overlay shows its red confirm button.
#include "murvale/platform/test_support.h"
#include "support/x11_session.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace murvale::app {
namespace {

namespace fs = std::filesystem;

// Pixels of `image` within `tolerance` of `colour` on every channel.
int count_near(const QImage& image, const QColor& colour, int tolerance = 6) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
                std::abs(c.blue() - colour.blue()) <= tolerance)
                ++n;
        }
    return n;
}

TEST(AccountPagesX11Test, ScreenshotsOfTheDevicesHistoryAndSecurityPagesInBothSchemes) {
    testing::X11Session session;
    if (auto why = session.start()) GTEST_SKIP() << *why;
    platform::testing::TempDir dir;
    const fs::path out = fs::path(MURVALE_BINARY_DIR) / "artifacts" / "account-pages";
    const char* const scenes[] = {"devices-editor", "devices-short",   "history",       "security-check",
                                  "security-cards", "security-delete", "overlay-danger"};
    // Only this test's shots go: the setup and restore pages' tests write into the same folder
    // at the same time.
    fs::create_directories(out);
    for (const char* scene : scenes)
        for (const char* scheme : {"light", "dark"})
            fs::remove(out / ("account-" + std::string(scene) + "-" + scheme + ".png"));
    const auto [started, code, printed] =
        testing::run_probe(session, dir.path(), "murvale_account_pages_probe", {"--screenshots", out.string()});
    ASSERT_TRUE(started);
    ASSERT_EQ(code, 0) << printed;
    for (const char* scene : scenes) {
        QImage light(QString::fromStdString((out / ("account-" + std::string(scene) + "-light.png")).string()));
        QImage dark(QString::fromStdString((out / ("account-" + std::string(scene) + "-dark.png")).string()));
        ASSERT_FALSE(light.isNull()) << scene;
        ASSERT_FALSE(dark.isNull()) << scene;
        EXPECT_EQ(light.size(), dark.size()) << scene;
        EXPECT_NE(light, dark) << scene;
        // The window background near the bottom-left corner.
        EXPECT_GT(light.pixelColor(4, light.height() - 4).lightness(), dark.pixelColor(4, dark.height() - 4).lightness())
            << scene;
    }
    // Tone 4 gives the overlay's confirm button the danger face.
    const QImage overlay(QString::fromStdString((out / "account-overlay-danger-light.png").string()));
    EXPECT_GT(count_near(overlay, QColor("#d93a28")), 400);
    // The removed device's row is grey and carries the amber badge; the editor's save button is blue.
    const QImage devices(QString::fromStdString((out / "account-devices-editor-light.png").string()));
    EXPECT_GT(count_near(devices, QColor("#fff4dc")), 100);
    EXPECT_GT(count_near(devices, QColor("#2f6bff")), 400);
}

}  // namespace
}  // namespace murvale::app
