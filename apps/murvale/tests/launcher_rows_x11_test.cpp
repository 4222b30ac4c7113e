// The launcher's rows, row menu, failure banner and empty state on a private Xvfb, photographed
// by the rows probe in both schemes for people to look at, with a few pixels checked where the
// colours are fixed.
#include "shell_fakes.h"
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

TEST(LauncherRowsX11, ScreenshotsOfEmptyStateResultsMenuAndFailureInBothSchemes) {
    testing::X11Session session;
    if (auto why = session.start()) GTEST_SKIP() << *why;
    testing::TempDir dir;
    const fs::path out = fs::path(MURVALE_BINARY_DIR) / "artifacts" / "launcher-rows";
    const auto [started, code, printed] =
        testing::run_probe(session, dir.path(), "murvale_launcher_rows_probe", {"--screenshots", out.string()}, 90000);
    ASSERT_TRUE(started);
    ASSERT_EQ(code, 0) << printed;

    auto shot = [&](const char* kind, bool dark) {
        return QImage(QString::fromStdString((out / ("rows-" + std::string(kind) + (dark ? "-dark.png" : "-light.png"))).string()));
    };
    for (const char* kind : {"empty", "results", "menu", "failure", "details"}) {
        for (bool dark : {false, true}) {
            SCOPED_TRACE(std::string(kind) + (dark ? " dark" : " light"));
            const QImage image = shot(kind, dark);
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.width(), 680);
            EXPECT_GE(image.height(), 300);
        }
    }
    // Where the colours are fixed: the failure card under the search row, the menu's surface
    // between an entry's label and its shortcut (opened from the keyboard at the first row: its
    // panel spans x 390 to 654 from y 156), the empty state's card beside its title.
    struct Pixel {
        const char* kind;
        QPoint at;
        const char* light;
        const char* dark;
    };
    const Pixel pixels[] = {{"failure", {14 + 300, 108 + 4}, "#fdecea", "#43201d"},
                            {"menu", {530, 156 + 4 + 28 + 14}, "#ffffff", "#1e2128"},
                            {"empty", {14 + 600, 108 + 8}, "#ffffff", "#1e2128"}};
    for (const Pixel& p : pixels) {
        SCOPED_TRACE(p.kind);
        EXPECT_EQ(QColor(shot(p.kind, false).pixel(p.at)), QColor(QString::fromLatin1(p.light)));
        EXPECT_EQ(QColor(shot(p.kind, true).pixel(p.at)), QColor(QString::fromLatin1(p.dark)));
    }
}

}  // namespace
}  // namespace murvale::app
