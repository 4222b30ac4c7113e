// The freedesktop icon theme source, over a theme folder written by the test.
#include "services/icon_theme.h"

#include "launcher_test_support.h"
#include "murvale/platform/test_support.h"
#include "murvale/runtime/service.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace murvale::app {
namespace {

namespace fs = std::filesystem;

// The ASSERT needs a function returning void, and it leaves only this helper: after a failed save
// the caller carries on.
void write_png(const fs::path& path, int side, QColor colour) {
    fs::create_directories(path.parent_path());
    QImage img(side, side, QImage::Format_ARGB32);
    img.fill(colour);
    ASSERT_TRUE(img.save(QString::fromStdString(path.string()), "PNG"));
}

void write_svg(const fs::path& path, const char* fill) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a lookup can read it.
    std::ofstream(path) << "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16' viewBox='0 0 16 16'>"
                        << "<rect width='16' height='16' fill='" << fill << "'/></svg>";
}

// Takes the text as it is, so a test can describe any theme, including one with an empty directory
// list.
void write_index(const fs::path& theme_dir, const std::string& body) {
    fs::create_directories(theme_dir);
    std::ofstream(theme_dir / "index.theme") << body;
}

// Reads the pixel at column 16, row 16 of a 32-pixel-wide picture with four bytes per pixel: (16 *
// 32 + 16) * 4 = byte 2112. The bytes are taken in the order red, green, blue, alpha.
QColor centre(const IconPixels& p) {
    const std::size_t i = (16 * 32 + 16) * 4;
    return QColor(p[i], p[i + 1], p[i + 2], p[i + 3]);
}

// Lays out three themes and a loose folder, with each icon placed so that one step of the lookup
// has to find it. The icons have different flat colours, so a rendered pixel tells which file was
// used.
class ThemeSource : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path base = tmp / "icons";
        // Names only "parent" as its ancestor. An icon found in hicolor thus shows that hicolor is
        // searched without being inherited by name.
        write_index(base / "child", "[Icon Theme]\nName=Child\nInherits=parent\nDirectories=16x16/mimetypes,32x32/mimetypes,scalable/places\n\n"
                                    "[16x16/mimetypes]\nSize=16\nType=Fixed\n\n[32x32/mimetypes]\nSize=32\nType=Fixed\n\n"
                                    "[scalable/places]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n");
        write_index(base / "parent", "[Icon Theme]\nName=Parent\nDirectories=48x48/mimetypes\n\n[48x48/mimetypes]\nSize=48\nType=Fixed\n");
        write_index(base / "hicolor", "[Icon Theme]\nName=Hicolor\nDirectories=24x24/apps\n\n[24x24/apps]\nSize=24\nType=Threshold\n");
        // The same icon in two sizes and two colours: blue means the 16-pixel file was picked, red
        // the 32-pixel one.
        write_png(base / "child/16x16/mimetypes/application-pdf.png", 16, Qt::blue);
        write_png(base / "child/32x32/mimetypes/application-pdf.png", 32, Qt::red);
        write_png(base / "child/16x16/mimetypes/text-plain.png", 16, Qt::green);
        write_svg(base / "child/scalable/places/folder.svg", "#ff00ff");
        write_png(base / "parent/48x48/mimetypes/text-html.png", 48, Qt::yellow);
        write_png(base / "hicolor/24x24/apps/murvale-test-app.png", 24, Qt::cyan);
        // This folder has no index.theme, so its icon can only be found by file name directly in a
        // search folder.
        write_png(tmp / "pixmaps/loose-icon.png", 32, Qt::black);
        // Created after the files are written, so the source finds the complete layout whenever it
        // reads it. The second search folder is the loose one.
        source = std::make_shared<ThemeIconSource>(QStringLiteral("child"),
                                                   QStringList{QString::fromStdString(base.string()),
                                                               QString::fromStdString((tmp / "pixmaps").string())});
    }
    QString file(const char* name) { return source->find_icon_file(QString::fromLatin1(name)); }

    // Declared before the source, so it is destroyed after it and the folder outlives its reader.
    testing::TempFolder tmp;
    std::shared_ptr<ThemeIconSource> source;
};

TEST_F(ThemeSource, PrefersTheExactSizeThenTheClosest) {
    // Both 16 and 32 exist, and 32 matches the drawn size exactly.
    EXPECT_TRUE(file("application-pdf").endsWith("child/32x32/mimetypes/application-pdf.png"));
    // Only a 16-pixel file exists, so a fixed size that does not match is still accepted.
    EXPECT_TRUE(file("text-plain").endsWith("child/16x16/mimetypes/text-plain.png"));
    // The nominal size is 16, but the scalable range 8 to 512 includes 32.
    EXPECT_TRUE(file("folder").endsWith("child/scalable/places/folder.svg"));
}

TEST_F(ThemeSource, FollowsParentsThenHicolorThenLooseFolders) {
    // The child theme has no such icon, so the search moves on to the parent, although the only
    // file there is 48 pixels.
    EXPECT_TRUE(file("text-html").endsWith("parent/48x48/mimetypes/text-html.png"));
    EXPECT_TRUE(file("murvale-test-app").endsWith("hicolor/24x24/apps/murvale-test-app.png"));
    EXPECT_TRUE(file("loose-icon").endsWith("pixmaps/loose-icon.png"));
    // An unknown name gives an empty string, not a path to a substitute.
    EXPECT_TRUE(file("no-such-icon").isEmpty());
}

TEST_F(ThemeSource, RendersEveryFormatAt32Pixels) {
    auto pdf = source->kind_icon("ext:.pdf");
    ASSERT_TRUE(pdf.has_value());
    // Red shows that the lookup by kind ends at the same 32-pixel file as the lookup by name.
    EXPECT_EQ(centre(*pdf), QColor(255, 0, 0, 255));
    auto folder = source->kind_icon("folder");
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(centre(*folder), QColor(255, 0, 255, 255));
    auto url = source->kind_icon("url");  // text/html, scaled down from 48
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(centre(*url), QColor(255, 255, 0, 255));
    // A file that does not exist gives an empty optional instead of a blank picture.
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
    // The order of the names matters here: the plain folder name has to be the first candidate.
    EXPECT_EQ(icon_names_for_kind("folder").first(), QStringLiteral("folder"));
    EXPECT_TRUE(icon_names_for_kind("file").contains(QStringLiteral("text-x-generic")));
}

// XDG_DATA_HOME for one test, put back after it.
class DataHomeScope {
public:
    explicit DataHomeScope(const fs::path& to) {
        // Copies the value, because the pointer from getenv may no longer be valid after setenv. A
        // variable that was not set leaves old_ empty.
        if (const char* v = std::getenv("XDG_DATA_HOME")) old_ = v;
        ::setenv("XDG_DATA_HOME", to.c_str(), 1);
    }
    // Runs on every way out of the scope. A variable that was unset before is removed again rather
    // than left as an empty string.
    ~DataHomeScope() {
        if (old_) ::setenv("XDG_DATA_HOME", old_->c_str(), 1);
        else ::unsetenv("XDG_DATA_HOME");
    }

private:
    std::optional<std::string> old_;
};

// Every file the icon thread reads may be a link to the open library (a theme index, an icon, the
// MIME data): the library keeps its locks, whatever the link names.
TEST(IconReaders, NoIconOrThemeFileOpensTheLibraryThroughALink) {
    struct Reader {
        const char* name;
        // Lays out `base` (a theme folder) and `data_home` with links to `own`; then looks up.
        void (*lay_out)(const fs::path& base, const fs::path& data_home, const fs::path& own);
    };
    // Static, so the lambdas in the table can use it without a capture; a lambda with a capture
    // would not convert to the plain function pointer in Reader.
    static const auto plain_theme = [](const fs::path& base, const char* name) {
        write_index(base / name, "[Icon Theme]\nName=T\nDirectories=32x32/mimetypes\n\n[32x32/mimetypes]\nSize=32\nType=Fixed\n");
    };
    const Reader readers[] = {
        {"theme index", [](const fs::path& b, const fs::path&, const fs::path& own) {
             fs::create_directories(b / "default");
             // "default" is the theme the source below is opened with, so its index is the file to
             // be read.
             fs::create_symlink(own, b / "default" / "index.theme");
         }},
        {"parent theme index", [](const fs::path& b, const fs::path&, const fs::path& own) {
             // A real index that inherits from "parent" and has no directories of its own, which
             // leads the search on to the linked index.
             write_index(b / "default", "[Icon Theme]\nName=D\nInherits=parent\nDirectories=\n");
             fs::create_directories(b / "parent");
             fs::create_symlink(own, b / "parent" / "index.theme");
         }},
        {"hicolor index", [](const fs::path& b, const fs::path&, const fs::path& own) {
             fs::create_directories(b / "hicolor");
             // No "default" theme exists in this layout; hicolor is the only theme folder.
             fs::create_symlink(own, b / "hicolor" / "index.theme");
         }},
        {"png icon", [](const fs::path& b, const fs::path&, const fs::path& own) {
             plain_theme(b, "default");
             fs::create_directories(b / "default" / "32x32" / "mimetypes");
             // text-x-generic is one of the names for the kind "file", so the lookups below have a
             // reason to reach this link.
             fs::create_symlink(own, b / "default" / "32x32" / "mimetypes" / "text-x-generic.png");
         }},
        {"svg icon", [](const fs::path& b, const fs::path&, const fs::path& own) {
             plain_theme(b, "default");
             fs::create_directories(b / "default" / "32x32" / "mimetypes");
             fs::create_symlink(own, b / "default" / "32x32" / "mimetypes" / "text-x-generic.svg");
         }},
        {"loose icon", [](const fs::path& b, const fs::path&, const fs::path& own) {
             // Placed directly in the search folder, outside any theme.
             fs::create_symlink(own, b / "text-x-generic.xpm");
         }},
        {"mime.cache", [](const fs::path&, const fs::path& h, const fs::path& own) {
             fs::create_directories(h / "mime");
             // MIME data is looked up under the "mime" folder of XDG_DATA_HOME, which points to
             // this folder during the lookups.
             fs::create_symlink(own, h / "mime" / "mime.cache");
         }},
        {"globs2", [](const fs::path&, const fs::path& h, const fs::path& own) {
             fs::create_directories(h / "mime");
             fs::create_symlink(own, h / "mime" / "globs2");
         }},
        {"mime package", [](const fs::path&, const fs::path& h, const fs::path& own) {
             fs::create_directories(h / "mime" / "packages");
             fs::create_symlink(own, h / "mime" / "packages" / "evil.xml");
         }},
    };
    for (const Reader& reader : readers) {
        // Nine layouts times three suffixes make 27 runs, each with a new folder and a newly
        // opened library. The suffixes cover the database and its two companion files.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            SCOPED_TRACE(std::string(reader.name) + " × murvale.db" + suffix);
            testing::TempFolder tmp;
            const fs::path dir = tmp / "data";
            auto service = runtime::open_runtime_service(dir, 3, 1);
            ASSERT_TRUE(service.ok()) << service.message();
            const fs::path db = dir / "murvale.db";
            const fs::path base = tmp / "icons";
            const fs::path data_home = tmp / "share";
            fs::create_directories(base);
            fs::create_directories(data_home);
            // The suffix is joined to the text of the path; the path operator / would name a file
            // inside a folder called murvale.db.
            reader.lay_out(base, data_home, fs::path(db.string() + suffix));
            {
                // The variable has to be set before the first lookup. The block also ends the
                // source's life before the locks are checked, so files closed on destruction are
                // covered too.
                DataHomeScope scope(data_home);
                ThemeIconSource source(QStringLiteral("default"), {QString::fromStdString(base.string())});
                // The answers do not matter here, only that the files were looked for.
                for (const char* key : {"file", "ext:.pdf", "folder", "url"}) (void)source.kind_icon(key);
                (void)icon_names_for_kind("ext:.txt");
            }
            // Asked from another process because a process does not conflict with its own POSIX
            // locks. Such locks are all dropped when the process closes any descriptor of the
            // file, so a single open and close through a link would lose them.
            EXPECT_TRUE(platform::testing::another_process_sees_lock(db));
            EXPECT_TRUE(platform::testing::another_process_sees_lock(db.string() + "-shm"));
            // The library is closed before the temporary folder goes away at the end of the
            // iteration.
            runtime::shutdown_runtime_service(*service);
        }
    }
}

}  // namespace
}  // namespace murvale::app
