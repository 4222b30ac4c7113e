/*
 * Checks where per-user and data folders end up, by changing the environment, folder ownership and
 * links and then comparing the returned paths. Environment variables and the working directory
 * belong to the whole process, so a test that changes them has to put them back and must not run
 * beside other threads that read them. The ownership cases need root and are skipped otherwise.
 * Links and long names are made for real in a temporary folder, because the results depend on how
 * the system resolves them.
 */
#include "murvale/platform/desktop_entry.h"
#include "murvale/platform/known_folders.h"
#include "murvale/platform/fs.h"
#include "murvale/platform/protected_data.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <unistd.h>

namespace murvale::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Construct it before the first setenv or unsetenv of the names it is given; the destructor then
// puts them back even when a failed ASSERT returns early. Variables left out of the list are not
// restored.
class EnvGuard {
public:
    explicit EnvGuard(std::initializer_list<const char*> names) {
        for (const char* n : names) {
            const char* v = std::getenv(n);
            // The value is copied at once because a later setenv may invalidate the pointer getenv
            // returned. An unset variable is kept as nullopt, distinct from one set to an empty
            // string, so the destructor can unset it again.
            saved_.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    ~EnvGuard() {
        for (auto& [n, v] : saved_) {
            if (v) ::setenv(n.c_str(), v->c_str(), 1);
            else ::unsetenv(n.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(KnownFolders, LocalAppDataPrecedence) {
    EnvGuard guard({"LOCALAPPDATA", "XDG_DATA_HOME", "HOME"});
    ::setenv("LOCALAPPDATA", "/win/local", 1);
    ::setenv("XDG_DATA_HOME", "/xdg/data", 1);
    ::setenv("HOME", "/home/u", 1);
    EXPECT_EQ(local_app_data_dir(), fs::path("/win/local"));
    ::unsetenv("LOCALAPPDATA");
    EXPECT_EQ(local_app_data_dir(), fs::path("/xdg/data"));
    ::setenv("XDG_DATA_HOME", "relative", 1);
    // A relative XDG_DATA_HOME is passed over rather than joined to the working directory, so HOME
    // decides.
    EXPECT_EQ(local_app_data_dir(), fs::path("/home/u/.local/share"));
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    // With none of the three set, the result is the temporary folder, not an empty path.
    EXPECT_EQ(local_app_data_dir(), temp_dir());
}

// Root with a user's environment (sudo -E) keeps its data out of the user's folders: root-owned
// folders made there would lock the user out of them.
TEST(KnownFolders, RootTakesItsOwnHomeWhereTheFolderIsAnotherUsers) {
    // Giving a folder to another uid with chown takes root, so an ordinary user cannot set this
    // up.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    EnvGuard guard({"LOCALAPPDATA", "XDG_DATA_HOME", "HOME"});
    TempDir dir;
    const fs::path theirs = dir / "theirs", mine = dir / "mine";
    fs::create_directories(theirs);
    fs::create_directories(mine);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    // Taken from the account database because the loop points HOME elsewhere.
    const fs::path root_home = fs::path(::getpwuid(0)->pw_dir) / ".local" / "share";
    struct Case {
        const char* variable;
        fs::path value, expected;
    };
    // A refused variable leads straight to root's home: in the third case HOME is mine and usable,
    // yet the result is root_home, not mine/.local/share. Neither theirs/share nor mine/share
    // exists, so ownership has to be judged from a folder above them. HOME is reset to mine before
    // c.variable is set, so one case cannot affect the next.
    for (const Case& c : {Case{"HOME", theirs, root_home}, Case{"HOME", mine, mine / ".local" / "share"},
                          Case{"XDG_DATA_HOME", theirs / "share", root_home},
                          Case{"XDG_DATA_HOME", mine / "share", mine / "share"},
                          Case{"LOCALAPPDATA", theirs / "local", root_home}}) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value.string());
        ::unsetenv("LOCALAPPDATA");
        ::unsetenv("XDG_DATA_HOME");
        ::setenv("HOME", mine.c_str(), 1);
        ::setenv(c.variable, c.value.c_str(), 1);
        EXPECT_EQ(local_app_data_dir(), c.expected);
    }
    // The desktop's folders, where the integration writes its entries, likewise.
    const fs::path root = fs::path(::getpwuid(0)->pw_dir);
    ::unsetenv("LOCALAPPDATA");
    ::unsetenv("XDG_DATA_HOME");
    // The first guard does not cover XDG_CONFIG_HOME, so this one saves it for the rest of the
    // test.
    EnvGuard config({"XDG_CONFIG_HOME"});
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", theirs.c_str(), 1);
    EXPECT_EQ(*desktop_folder_path(DesktopFolder::startup), root / ".config" / "autostart");
    EXPECT_EQ(*desktop_folder_path(DesktopFolder::programs), root / ".local" / "share" / "applications");
    ::setenv("XDG_CONFIG_HOME", (mine / "config").c_str(), 1);
    // HOME still points at theirs here, so a usable XDG_CONFIG_HOME decides the startup folder on
    // its own.
    EXPECT_EQ(*desktop_folder_path(DesktopFolder::startup), mine / "config" / "autostart");
    ::setenv("HOME", mine.c_str(), 1);
    EXPECT_EQ(*desktop_folder_path(DesktopFolder::programs), mine / ".local" / "share" / "applications");
    // Nothing was made on the way.
    EXPECT_FALSE(fs::exists(theirs / ".local"));
}

// The sync component's key folder, under root with a user's HOME or XDG_CONFIG_HOME: root's key
// (and the ~/.config it would make, root's and private) stays in root's own home.
TEST(KnownFolders, RootKeepsItsProtectionKeyFolderInItsOwnHome) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    EnvGuard guard({"XDG_CONFIG_HOME", "HOME"});
    TempDir dir;
    const fs::path theirs = dir / "theirs", mine = dir / "mine";
    fs::create_directories(theirs);
    fs::create_directories(mine);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    const fs::path root_keys = fs::path(::getpwuid(0)->pw_dir) / ".config" / "murvale" / "protected-data";
    struct Case {
        fs::path home;
        std::optional<fs::path> config_home;
        fs::path expected;
    };
    // In the third case the refused XDG_CONFIG_HOME leads to root's keys and not to mine/.config,
    // although HOME is usable. In the fourth, HOME belongs to the other user but does not matter,
    // because XDG_CONFIG_HOME takes precedence.
    for (const Case& c : {Case{theirs, std::nullopt, root_keys},
                          Case{mine, std::nullopt, mine / ".config" / "murvale" / "protected-data"},
                          Case{mine, theirs / ".config", root_keys},
                          Case{theirs, mine / "config", mine / "config" / "murvale" / "protected-data"}}) {
        SCOPED_TRACE("HOME=" + c.home.string() + " XDG_CONFIG_HOME=" + (c.config_home ? c.config_home->string() : "-"));
        ::setenv("HOME", c.home.c_str(), 1);
        if (c.config_home) ::setenv("XDG_CONFIG_HOME", c.config_home->c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
        auto keys = default_protection_key_dir();
        ASSERT_TRUE(keys.ok()) << keys.message();
        EXPECT_EQ(*keys, c.expected);
    }
    // Asking for the path must not leave a folder behind in the other user's home.
    EXPECT_FALSE(fs::exists(theirs / ".config"));
}

TEST(KnownFolders, ProbeFollowsLinksForMarkersButSeesDanglingLinks) {
    TempDir dir;
    std::ofstream(dir / "real.flag") << "";
    fs::create_symlink(dir / "real.flag", dir / "linked.flag");
    fs::create_directory(dir / "folder.flag");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    const DataDirProbe probe = system_data_dir_probe(std::nullopt);
    EXPECT_TRUE(probe.is_file(dir / "real.flag"));
    EXPECT_TRUE(probe.is_file(dir / "linked.flag"));
    EXPECT_FALSE(probe.is_file(dir / "folder.flag"));
    EXPECT_FALSE(probe.is_file(dir / "dangling"));
    // Here the link itself counts: its target is missing, yet the name is taken.
    EXPECT_TRUE(probe.exists(dir / "dangling"));
    EXPECT_TRUE(probe.exists(dir / "folder.flag"));
    EXPECT_FALSE(probe.exists(dir / "nothing"));
    ASSERT_TRUE(executable_path().has_value());
    EXPECT_EQ(probe.executable_dir, executable_path()->parent_path());
}

TEST(KnownFolders, LongPathFormOnlyFromTheThreshold) {
    TempDir dir;
    // Build a path of exactly 179 and 180 characters through a folder reached by a link.
    fs::create_directory(dir / "target");
    fs::create_symlink(dir / "target", dir / "l");
    const std::string base = (dir / "l").string() + "/";
    // Keeps the subtractions below from wrapping around and leaves each final name at least 10
    // characters long.
    ASSERT_LT(base.size(), 170u);
    // With a base of 40 characters, for example, this adds 139 to reach 179, and the next line
    // adds 140 to reach 180.
    const std::string short_path = base + std::string(179 - base.size(), 'a');
    const std::string long_path = base + std::string(180 - base.size(), 'b');
    // Made under target but named through the link, so a canonical path must differ from the
    // written one.
    fs::create_directory(dir / "target" / std::string(179 - base.size(), 'a'));
    fs::create_directory(dir / "target" / std::string(180 - base.size(), 'b'));
    auto kept = long_path_form(short_path);
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept->string(), short_path);
    auto canonical = long_path_form(long_path);
    ASSERT_TRUE(canonical.ok());
    EXPECT_EQ(canonical->string(), fs::canonical(long_path).string());
    EXPECT_NE(canonical->string(), long_path);
    // Past the threshold, but no such folder exists: the call fails instead of returning the path
    // as written.
    EXPECT_FALSE(long_path_form(base + std::string(200, 'z')).ok());
}

// The data folder as the system names it: ".." after a link leads up from the link's target,
// relative or absolute, and what does not exist yet is kept as written.
TEST(KnownFolders, TheDataFolderIsWhereTheSystemWalksThePath) {
    TempDir dir;
    // Made canonical first, so the expected paths still match if the temporary folder is itself
    // reached through a link.
    const fs::path real = fs::canonical(dir.path()) / "real";
    fs::create_directories(real / "sub");
    fs::create_directory_symlink(real / "sub", dir / "lnk");
    // Dropping lnk/.. as text would give dir/dd. Walking it reaches real/sub, then its parent
    // real, hence real/dd.
    auto absolute = absolute_data_dir(dir / "lnk" / ".." / "dd");
    ASSERT_TRUE(absolute.ok()) << absolute.message();
    EXPECT_EQ(*absolute, real / "dd");

    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    auto relative = absolute_data_dir("lnk/../dd/");
    // Since new does not exist, the .. after it just cancels it, while lnk is still followed: the
    // result is real/sub/x.
    auto below = absolute_data_dir("lnk/new/../x");
    // Restored before the ASSERTs, since a failing one returns and would leave later tests in this
    // folder.
    fs::current_path(before);
    ASSERT_TRUE(relative.ok()) << relative.message();
    EXPECT_EQ(*relative, real / "dd");
    ASSERT_TRUE(below.ok()) << below.message();
    EXPECT_EQ(*below, real / "sub" / "x");

    std::ofstream(dir / "file") << "x";
    // A file in the middle of the path is an error, unlike a component that is merely missing.
    auto behind_file = absolute_data_dir(dir / "file" / "d");
    ASSERT_FALSE(behind_file.ok());
    EXPECT_EQ(behind_file.message(), error_text(ENOTDIR));
}

TEST(KnownFolders, CreateDirectoryTreeReportsAFileInTheWay) {
    TempDir dir;
    EXPECT_TRUE(create_directory_tree(dir / "a" / "b" / "c").ok());
    // Repeating the call on folders that already exist succeeds.
    EXPECT_TRUE(create_directory_tree(dir / "a" / "b").ok());
    std::ofstream(dir / "file") << "x";
    auto st = create_directory_tree(dir / "file");
    ASSERT_FALSE(st.ok());
    EXPECT_FALSE(st.message().empty());
}

}  // namespace
}  // namespace murvale::platform
