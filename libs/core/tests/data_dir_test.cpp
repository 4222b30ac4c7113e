#include "murvale/core/data_dir.h"

#include <gtest/gtest.h>

#include <set>

namespace murvale {
namespace {

namespace fs = std::filesystem;

struct World {
    std::set<std::string> files;    // regular files (links already followed)
    std::set<std::string> others;   // folders and anything else that exists
    DataDirProbe probe(std::optional<std::string> option = std::nullopt) const {
        DataDirProbe p;
        p.data_dir_option = std::move(option);
        p.local_app_data = "/home/u/AppData/Local";
        p.executable_dir = "/opt/murvale";
        p.is_file = [this](const fs::path& path) { return files.count(path.string()) > 0; };
        p.exists = [this](const fs::path& path) {
            return files.count(path.string()) > 0 || others.count(path.string()) > 0;
        };
        return p;
    }
};

const std::string kProductData = "/home/u/AppData/Local/Murvale/data";
const std::string kLegacy = "/home/u/AppData/Local/Murvale/userdata";

TEST(DataDirectory, LayoutRules) {
    struct Case {
        const char* name;
        World world;
        std::optional<std::string> option;
        std::string expected;
    };
    const Case cases[] = {
        {"option wins over markers", {{"/opt/murvale/portable.flag"}, {}}, "rel/dir", "rel/dir"},
        {"option that looks like another option", {}, "--hidden", "--hidden"},
        {"portable", {{"/opt/murvale/portable.flag"}, {}}, std::nullopt, "/opt/murvale/data"},
        {"both markers: portable wins", {{"/opt/murvale/portable.flag", "/opt/murvale/installed.flag"}, {}},
         std::nullopt, "/opt/murvale/data"},
        {"portable marker is a folder: installed applies",
         {{"/opt/murvale/installed.flag"}, {"/opt/murvale/portable.flag"}}, std::nullopt, kProductData},
        {"installed ignores the legacy folder", {{"/opt/murvale/installed.flag"}, {kLegacy}}, std::nullopt,
         kProductData},
        {"default, nothing there", {}, std::nullopt, kProductData},
        {"default, only legacy", {{}, {kLegacy}}, std::nullopt, kLegacy},
        {"default, both: data wins", {{}, {kLegacy, kProductData}}, std::nullopt, kProductData},
        {"default, data is a file: still chosen", {{kProductData}, {kLegacy}}, std::nullopt, kProductData},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(choose_data_directory(c.world.probe(c.option)).string(), c.expected) << c.name;
    }
}

TEST(DataDirectory, UnknownExecutableFolderMakesMarkerNamesRelative) {
    World world{{"portable.flag"}, {}};
    DataDirProbe p = world.probe();
    p.executable_dir.clear();
    EXPECT_EQ(choose_data_directory(p).string(), "data");
}

TEST(DataDirectory, LongPathThresholdCountsUtf16Units) {
    EXPECT_FALSE(needs_long_path_form(std::string(179, 'a')));
    EXPECT_TRUE(needs_long_path_form(std::string(180, 'a')));
    // U+1F600 is two UTF-16 units, a CJK character one.
    std::string emoji;
    for (int i = 0; i < 90; ++i) emoji += "\xF0\x9F\x98\x80";
    EXPECT_EQ(utf16_length(emoji), 180u);
    std::string cjk;
    for (int i = 0; i < 179; ++i) cjk += "\xE6\x95\xB0";
    EXPECT_EQ(utf16_length(cjk), 179u);
    EXPECT_FALSE(needs_long_path_form(cjk));
}

TEST(DataDirectory, TheChosenFolderIsMadeAbsoluteAndLexicallyNormal) {
    struct Case {
        const char* chosen;
        const char* cwd;
        const char* expected;
    };
    const Case cases[] = {
        {"reldata", "/home/a/relcwd", "/home/a/relcwd/reldata"},
        {"./reldata/", "/home/a/relcwd", "/home/a/relcwd/reldata"},
        {"../other//data", "/home/a/relcwd", "/home/a/other/data"},
        {".", "/home/a/relcwd", "/home/a/relcwd"},
        {"/srv/x/../data/", "/home/a", "/srv/data"},
        {"/", "/home/a", "/"},
        {"data", "/", "/data"},
        {"", "/home/a", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(absolute_data_directory(c.chosen, c.cwd).string(), c.expected) << c.chosen;
}

}  // namespace
}  // namespace murvale
