/*
 * Checks how the data folder is chosen and how the chosen folder is made absolute, against two
 * small in-memory file systems. World answers the questions about markers and folders for the
 * choice; Tree answers one lookup at a time for the walk that follows links. Both hand out
 * callbacks that point back at them, so they must outlive the calls that use those callbacks.
 */
#include "murvale/core/data_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace murvale {
namespace {

namespace fs = std::filesystem;

struct World {
    std::set<std::string> files;    // regular files (links already followed)
    std::set<std::string> others;   // folders and anything else that exists
    // Paths are matched as exact text, so the code under test has to build them just as the sets
    // spell them. The exists callback also says yes for a file, which lets a row put a plain file
    // where the data folder would be.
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

// The order is the option, then portable.flag, then installed.flag, then the default. A marker
// counts when it is a regular file, not a folder. The legacy folder matters in the default case
// alone, and is used if it exists while the data path does not; even a plain file at the data path
// rules it out.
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
    // With no executable folder the marker is looked up as plain "portable.flag", which this set
    // holds, so the portable layout applies and its folder is relative too.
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
    // 90 emoji take 360 bytes and 180 units, which reaches the threshold of 180. The 179 CJK
    // characters below take 537 bytes but 179 units and stay under it.
    for (int i = 0; i < 90; ++i) emoji += "\xF0\x9F\x98\x80";
    EXPECT_EQ(utf16_length(emoji), 180u);
    std::string cjk;
    for (int i = 0; i < 179; ++i) cjk += "\xE6\x95\xB0";
    EXPECT_EQ(utf16_length(cjk), 179u);
    EXPECT_FALSE(needs_long_path_form(cjk));
}

// A file system of folders and links for the physical walk: each place is looked up after the
// folders above it were resolved, as the system does.
struct Tree {
    std::set<std::string> folders;
    std::map<std::string, std::string> links;  // absolute targets
    std::set<std::string> unreadable;

    PhysicalPath physical() const {
        // A lookup has three outcomes: the resolved place, an empty optional for a name that does
        // not exist, or an error that ends the walk.
        return [this](const fs::path& place) -> Result<std::optional<fs::path>> {
            fs::path p = place;
            // The bound ends a loop of links, which then gives the error below instead of hanging.
            for (int hops = 0; hops < 8; ++hops) {
                // What stands before ".." is already resolved, so going up is plain text work:
                // "/mnt/real/sub/.." loses ".." and then "sub", giving "/mnt/real".
                if (p.filename() == "..") return std::optional<fs::path>(p.parent_path().parent_path());
                if (unreadable.count(p.string())) return make_error("拒绝访问。 (os error 13)");
                if (folders.count(p.string()) || p == p.root_path()) return std::optional<fs::path>(p);
                const auto link = links.find(p.string());
                if (link == links.end()) return std::optional<fs::path>{};
                // The target is looked up in turn. If it is missing, the link counts as missing
                // too, which is why "/opt/dangling/d" keeps its written form.
                p = link->second;
            }
            return make_error("符号链接层数过多。 (os error 40)");
        };
    }
};

TEST(DataDirectory, TheChosenFolderIsMadeAbsoluteAsTheSystemWalksIt) {
    struct Case {
        const char* chosen;
        const char* cwd;
        const char* expected;
    };
    Tree tree;
    tree.folders = {"/home", "/home/a", "/home/a/relcwd", "/home/a/other", "/srv", "/srv/x", "/srv/data",
                    "/mnt", "/mnt/real", "/mnt/real/sub", "/work", "/opt"};
    tree.links = {{"/srv/lnk", "/mnt/real/sub"}, {"/work/lnk", "/mnt/real/sub"}, {"/opt/dangling", "/nowhere"}};
    // In "/srv/lnk/../data/", lnk leads to "/mnt/real/sub", ".." goes up to "/mnt/real", and data
    // is missing there, so it is appended. Dropping ".." as text beforehand would give "/srv/data"
    // instead.
    const Case cases[] = {
        {"reldata", "/home/a/relcwd", "/home/a/relcwd/reldata"},
        {"./reldata/", "/home/a/relcwd", "/home/a/relcwd/reldata"},
        {"../other//data", "/home/a/relcwd", "/home/a/other/data"},
        {".", "/home/a/relcwd", "/home/a/relcwd"},
        // ".." after a real folder, and after a link: up from where the link leads.
        {"/srv/x/../data/", "/home/a", "/srv/data"},
        {"/srv/lnk/../data/", "/home/a", "/mnt/real/data"},
        {"lnk/../dd", "/work", "/mnt/real/dd"},
        {"/srv/lnk", "/home/a", "/mnt/real/sub"},
        // Below the first missing name the rest is text: those folders are made as written.
        {"/srv/new/../data", "/home/a", "/srv/data"},
        {"/srv/lnk/new/x/../y", "/home/a", "/mnt/real/sub/new/y"},
        {"/opt/dangling/d", "/home/a", "/opt/dangling/d"},
        {"/", "/home/a", "/"},
        {"data", "/", "/data"},
        {"", "/home/a", ""},
    };
    for (const Case& c : cases) {
        auto made = absolute_data_directory(c.chosen, c.cwd, tree.physical());
        ASSERT_TRUE(made.ok()) << c.chosen << ": " << made.message();
        EXPECT_EQ(made->string(), c.expected) << c.chosen;
    }
    // A folder on the way that cannot be looked at fails with the system's text.
    tree.unreadable = {"/srv/x"};
    auto refused = absolute_data_directory("/srv/x/data", "/", tree.physical());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(), "拒绝访问。 (os error 13)");
}

}  // namespace
}  // namespace murvale
