// The import review window on a private Xvfb, photographed as the X server shows it: the empty
// file import; ready, attention, conflict, blocked and edited rows with an overwrite-group banner
// and a detail panel showing the comparison and an error; the replace-all confirm dialog with its
// red button. Light and dark.
#include "murvale/platform/test_support.h"
#include "support/x11_session.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <filesystem>
#include <string>

namespace murvale::app {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempDir;

TEST(ReviewWindowX11Test, ScreenshotsOfTheEmptyImportTheReviewedRowsAndTheReplaceDialogInBothSchemes) {
    testing::X11Session session;
    if (auto why = session.start()) GTEST_SKIP() << *why;
    TempDir dir;

    const fs::path out = fs::path(MURVALE_BINARY_DIR) / "artifacts" / "review-window";
    const auto [started, code, printed] =
        testing::run_probe(session, dir.path(), "murvale_review_window_probe", {"--screenshots", out.string()}, 90000);
    ASSERT_TRUE(started);
    ASSERT_EQ(code, 0) << printed;
    for (const char* state : {"empty", "rows", "replace"}) {
        for (bool dark : {false, true}) {
            SCOPED_TRACE(std::string(state) + (dark ? " dark" : " light"));
            const fs::path file = out / (std::string("review-") + state + (dark ? "-dark.png" : "-light.png"));
            const QImage image(QString::fromStdString(file.string()));
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.width(), 1080);
            EXPECT_EQ(image.height(), std::string(state) == "rows" ? 800 : 760);
            const QColor corner(image.pixel(6, 6));
            if (std::string(state) == "replace") {
                // Under the scrim the corner is darker than the bare window.
                EXPECT_LT(corner.lightness(), QColor(QString::fromLatin1(dark ? "#15171c" : "#f6f7f9")).lightness());
                // The confirming button is the danger red.
                const QRgb red = QColor(QString::fromLatin1(dark ? "#e5483a" : "#d93a28")).rgb();
                int reds = 0;
                for (int y = 0; y < image.height(); y += 2)
                    for (int x = 0; x < image.width(); x += 2) reds += (image.pixel(x, y) & 0xffffff) == (red & 0xffffff);
                EXPECT_GT(reds, 200);
            } else {
                EXPECT_EQ(corner, QColor(QString::fromLatin1(dark ? "#15171c" : "#f6f7f9")));
            }
        }
    }
}

}  // namespace
}  // namespace murvale::app
