// The freedesktop icon theme source, over a theme folder written by the test.
#include "services/icon_theme.h"

#include "launcher_test_support.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <fstream>

namespace murvale::app {
namespace {

namespace fs = std::filesystem;

void write_png(const fs::path& path, int side, QColor colour) {
    fs::create_directories(path.parent_path());
    QImage img(side, side, QImage::Format_ARGB32);
    img.fill(colour);
    ASSERT_TRUE(img.save(QString::fromStdString(path.string()), "PNG"));
}

void write_svg(const fs::path& path, const char* fill) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16' viewBox='0 0 16 16'>"
                        << "<rect width='16' height='16' fill='" << fill << "'/></svg>";
}

void write_index(const fs::path& theme_dir, const std::string& body) {
    fs::create_directories(theme_dir);
    std::ofstream(theme_dir / "index.theme") << body;
}

QColor centre(const IconPixels& p) {
    const std::size_t i = (16 * 32 + 16) * 4;
    return QColor(p[i], p[i + 1], p[i + 2], p[i + 3]);
}

class ThemeSource : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path base = tmp / "icons";
        write_index(base / "child", "[Icon Theme]\nName=Child\nInherits=parent\nDirectories=16x16/mimetypes,32x32/mimetypes,scalable/places\n\n"
                                    "[16x16/mimetypes]\nSize=16\nType=Fixed\n\n[32x32/mimetypes]\nSize=32\nType=Fixed\n\n"
                                    "[scalable/places]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n");
        write_index(base / "parent", "[Icon Theme]\nName=Parent\nDirectories=48x48/mimetypes\n\n[48x48/mimetypes]\nSize=48\nType=Fixed\n");
        write_index(base / "hicolor", "[Icon Theme]\nName=Hicolor\nDirectories=24x24/apps\n\n[24x24/apps]\nSize=24\nType=Threshold\n");
        write_png(base / "child/16x16/mimetypes/application-pdf.png", 16, Qt::blue);
        write_png(base / "child/32x32/mimetypes/application-pdf.png", 32, Qt::red);
        write_png(base / "child/16x16/mimetypes/text-plain.png", 16, Qt::green);
        write_svg(base / "child/scalable/places/folder.svg", "#ff00ff");
        write_png(base / "parent/48x48/mimetypes/text-html.png", 48, Qt::yellow);
        write_png(base / "hicolor/24x24/apps/murvale-test-app.png", 24, Qt::cyan);
        write_png(tmp / "pixmaps/loose-icon.png", 32, Qt::black);
        source = std::make_shared<ThemeIconSource>(QStringLiteral("child"),
                                                   QStringList{QString::fromStdString(base.string()),
                                                               QString::fromStdString((tmp / "pixmaps").string())});
    }
    QString file(const char* name) { return source->find_icon_file(QString::fromLatin1(name)); }

    testing::TempFolder tmp;
    std::shared_ptr<ThemeIconSource> source;
};

TEST_F(ThemeSource, PrefersTheExactSizeThenTheClosest) {
    EXPECT_TRUE(file("application-pdf").endsWith("child/32x32/mimetypes/application-pdf.png"));
    EXPECT_TRUE(file("text-plain").endsWith("child/16x16/mimetypes/text-plain.png"));
    EXPECT_TRUE(file("folder").endsWith("child/scalable/places/folder.svg"));
}

TEST_F(ThemeSource, FollowsParentsThenHicolorThenLooseFolders) {
    EXPECT_TRUE(file("text-html").endsWith("parent/48x48/mimetypes/text-html.png"));
    EXPECT_TRUE(file("murvale-test-app").endsWith("hicolor/24x24/apps/murvale-test-app.png"));
    EXPECT_TRUE(file("loose-icon").endsWith("pixmaps/loose-icon.png"));
    EXPECT_TRUE(file("no-such-icon").isEmpty());
}

TEST_F(ThemeSource, RendersEveryFormatAt32Pixels) {
    auto pdf = source->kind_icon("ext:.pdf");
    ASSERT_TRUE(pdf.has_value());
    EXPECT_EQ(centre(*pdf), QColor(255, 0, 0, 255));
    auto folder = source->kind_icon("folder");
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(centre(*folder), QColor(255, 0, 255, 255));
    auto url = source->kind_icon("url");  // text/html, scaled down from 48
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(centre(*url), QColor(255, 255, 0, 255));
    auto missing = render_icon_file(QString::fromStdString((tmp / "nothing.png").string()));
    EXPECT_FALSE(missing.has_value());
}

TEST_F(ThemeSource, KindsWithoutAnIconAnswerNone) {
    // No theme holds an icon for this type or its generic fallbacks.
    EXPECT_FALSE(source->kind_icon("ext:.murvale-unknown-type").has_value());
    EXPECT_FALSE(source->drive_is_fixed("C:\\"));
}

TEST(IconNames, KindsMapThroughTheirMimeTypes) {
    EXPECT_TRUE(icon_names_for_kind("ext:.pdf").contains(QStringLiteral("application-pdf")));
    EXPECT_TRUE(icon_names_for_kind("url").contains(QStringLiteral("text-html")));
    EXPECT_EQ(icon_names_for_kind("folder").first(), QStringLiteral("folder"));
    EXPECT_TRUE(icon_names_for_kind("file").contains(QStringLiteral("text-x-generic")));
}

}  // namespace
}  // namespace murvale::app
