/*
 * Runs load_settings and write_settings_file on real files in temporary folders and checks the
 * record, the message, the exact bytes and the folder's listing. Loading accepts a missing file as
 * defaults but refuses one it can't read or accept. Writing refuses a bad record or an existing
 * file that doesn't load, and a refused or failed write must leave the folder as it was. Each test
 * has its own TempDir, so the order of the tests doesn't matter.
 */
#include "shell/settings_file.h"
#include "murvale/platform/fs.h"
#include "shell_fakes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace murvale::app {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::string read_text(const fs::path& p) { return platform::testing::slurp(p); }

// Directory iteration has no fixed order, so the names are sorted before comparison. Listing the
// whole folder is what reveals a leftover temporary file.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(SettingsFile, MissingFileOrFolderGivesDefaultsAndCreatesNothing) {
    TempDir dir;
    auto loaded = load_settings(dir.path());
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(*loaded, default_app_settings());
    EXPECT_TRUE(names_in(dir.path()).empty());
    auto no_folder = load_settings(dir / "not-created");
    ASSERT_TRUE(no_folder.ok());
    EXPECT_EQ(*no_folder, default_app_settings());
}

TEST(SettingsFile, UnreadableFileIsReportedWithTheSystemText) {
    TempDir dir;
    // Reading a folder as a file fails for root as well, which removing permission bits would not
    // achieve.
    fs::create_directory(dir / "settings.json");  // a folder where the file should be
    auto loaded = load_settings(dir.path());
    ASSERT_FALSE(loaded.ok());
    // rfind with position 0 can match only at the start, so this is a "starts with" check; the
    // size check after it demands some text behind the prefix.
    EXPECT_EQ(loaded.message().rfind(std::string(kSettingsUnreadablePrefix), 0), 0u);
    EXPECT_GT(loaded.message().size(), kSettingsUnreadablePrefix.size());
}

TEST(SettingsFile, OddFilesAreRefusedAtOnceAndLinksAreFollowedToARegularFile) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "settings.json").c_str(), 0600), 0);
    auto fifo = load_settings(dir.path());  // returns at once: no writer is waited for
    ASSERT_FALSE(fifo.ok());
    EXPECT_EQ(fifo.message(), std::string(kSettingsUnreadablePrefix) + std::string(platform::kNotRegularFilePrefix) +
                                  (dir / "settings.json").string());
    fs::remove(dir / "settings.json");
    // The link leads to a character device, so a link is judged by what it points to.
    fs::create_symlink("/dev/null", dir / "settings.json");
    EXPECT_FALSE(load_settings(dir.path()).ok());
    fs::remove(dir / "settings.json");

    // A user's settings file kept elsewhere through a link still loads.
    ASSERT_TRUE(write_settings_file(dir.path(), default_app_settings()).ok());
    fs::rename(dir / "settings.json", dir / "kept.json");
    fs::create_symlink(dir / "kept.json", dir / "settings.json");
    EXPECT_TRUE(load_settings(dir.path()).ok());
}

TEST(SettingsFile, TheFileIsPrivateWhateverTheUmask) {
    TempDir dir;
    // With a umask of 0 nothing is masked out, so the 0600 must come from the writer itself; a
    // file created with 0666 would keep 0666 here. The umask belongs to the whole process and is
    // put back before any assertion can leave the test.
    const mode_t old = ::umask(0);
    const Status written = write_settings_file(dir.path(), default_app_settings());
    ::umask(old);
    ASSERT_TRUE(written.ok()) << written.message();
    struct stat st {};
    ASSERT_EQ(::stat((dir / "settings.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SettingsFile, WriteThenLoadGivesTheSameRecordAndLeavesOnlyTheFile) {
    TempDir dir;
    AppSettings s = default_app_settings();
    ASSERT_TRUE(write_settings_file(dir.path(), s).ok());
    // The text is compared byte for byte, including key order and the missing newline at the end.
    // max_results and last_update_check_ms don't appear for a default record.
    EXPECT_EQ(read_text(dir / "settings.json"),
              "{\n  \"version\": 1,\n  \"hotkey\": \"Alt+R\",\n  \"clear_on_hide\": false,\n"
              "  \"launcher_position\": \"center_active\",\n  \"theme\": \"system\",\n  \"sound_enabled\": true,\n"
              "  \"show_app_icons\": false,\n  \"file_picker\": \"built_in\"\n}");
    // These values bring in two fields that the default text leaves out, so the round trip covers
    // them too. The second write also replaces an existing file.
    s.max_results = 500;
    s.last_update_check_ms = 1700000000000;
    s.theme = ThemeMode::dark;
    ASSERT_TRUE(write_settings_file(dir.path(), s).ok());
    auto back = load_settings(dir.path());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, s);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.json"});
}

TEST(SettingsFile, FilesThatDoNotLoadAreNeverOverwritten) {
    // Among these are a UTF-8 byte order mark before the brace, version 2 where the writer puts 1,
    // another hotkey, and a key that the writer's own text doesn't have.
    const std::vector<std::string> contents = {
        "\xEF\xBB\xBF{\"version\":1,\"hotkey\":\"Alt+R\",\"clear_on_hide\":false}",
        "{\"version\":2,\"hotkey\":\"Alt+R\",\"clear_on_hide\":false}",
        "{\"version\":1,\"hotkey\":\"Alt+F4\",\"clear_on_hide\":false}",
        "{\"version\":1,\"hotkey\":\"Alt+R\",\"clear_on_hide\":false,\"colour\":\"blue\"}",
        "",
    };
    for (const auto& content : contents) {
        TempDir dir;
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before the load. Binary mode keeps them unchanged.
        std::ofstream(dir / "settings.json", std::ios::binary) << content;
        auto loaded = load_settings(dir.path());
        ASSERT_FALSE(loaded.ok()) << content;
        const Status st = write_settings_file(dir.path(), default_app_settings());
        ASSERT_FALSE(st.ok());
        // The writer gives the loader's own message, so the caller learns what is wrong with the
        // existing file, not just that the save failed.
        EXPECT_EQ(st.message(), loaded.message());
        EXPECT_EQ(read_text(dir / "settings.json"), content);
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.json"});
    }
}

TEST(SettingsFile, WriterRefusesBadRecordsBeforeTouchingAnything) {
    TempDir dir;
    AppSettings s = default_app_settings();
    s.hotkey = "Ctrl+Alt";
    EXPECT_EQ(write_settings_file(dir.path(), s).message(), "热键缺少字母/数字键");
    // Starting again from defaults leaves the version as the only bad field; otherwise the hotkey
    // could still cause the refusal.
    s = default_app_settings();
    s.version = 0;
    EXPECT_EQ(write_settings_file(dir.path(), s).message(), kSettingsInvalidVersion);
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(SettingsFile, FailedReplaceLeavesTheOldFileAndNoTemporaryFile) {
    // Permission bits don't stop root, so the write below would succeed and the test would prove
    // nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    TempDir dir;
    ASSERT_TRUE(write_settings_file(dir.path(), default_app_settings()).ok());
    const std::string before = read_text(dir / "settings.json");
    ::chmod(dir.path().c_str(), 0500);
    // The new record differs from the stored one, so an overwrite would show in the bytes.
    AppSettings s = default_app_settings();
    s.sound_enabled = false;
    // Mode 0500 forbids creating or renaming entries in the folder. Write permission comes back
    // before the assertions, so the folder can be removed even when one of them fails.
    const Status st = write_settings_file(dir.path(), s);
    ::chmod(dir.path().c_str(), 0700);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(read_text(dir / "settings.json"), before);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.json"});
}

}  // namespace
}  // namespace murvale::app
