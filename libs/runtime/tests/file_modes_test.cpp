// Everything the library writes into the data folder is private whatever the umask: commands
// carry arguments and environment values (tokens, passwords).

#include "murvale/runtime/backups.h"
#include "murvale/runtime/exports.h"
#include "murvale/platform/fs.h"
#include "service_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace murvale::runtime {
namespace {

using namespace test_support;

// Sets the umask for one scope.
class Umask {
public:
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t old_;
};

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777;
}

// Every entry under `root` (and `root` itself) that the group or others may use.
std::vector<std::string> open_to_others(const fs::path& root) {
    std::vector<std::string> out;
    if (mode_of(root) & 077) out.push_back(". " + std::to_string(mode_of(root)));
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const mode_t m = mode_of(it->path());
        if (m & 077) out.push_back(fs::relative(it->path(), root).string() + " " + std::to_string(m));
    }
    return out;
}

TEST(FileModes, NothingTheLibraryWritesIsOpenToOthersUnderAnyUmask) {
    for (const mode_t mask : {mode_t{022}, mode_t{000}}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        Umask scoped(mask);
        TempDir dir;
        const fs::path data = dir / "data";  // made by the first open
        auto opened = open_runtime_service(data, 0, 1);
        ASSERT_TRUE(opened.ok()) << opened.message();
        RuntimeService& service = *opened;

        auto saved = wait_reply(request_save_command(service, sample("first")));
        ASSERT_TRUE(saved.ok()) << saved.message();
        auto second = wait_reply(request_save_command(service, sample("second")));
        ASSERT_TRUE(second.ok()) << second.message();
        auto selected =
            wait_reply(request_export_selected(service, {{second->command.id, second->command.revision}}));
        ASSERT_TRUE(selected.ok()) << selected.message();
        auto deleted = wait_reply(request_delete_command(service, saved->command.id, saved->command.revision));
        ASSERT_TRUE(deleted.ok()) << deleted.message();
        auto batch = wait_reply(
            request_batch_set_enabled(service, {{second->command.id, second->command.revision}}, false));
        ASSERT_TRUE(batch.ok()) << batch.message();
        auto exported = wait_reply(request_export_library(service));
        ASSERT_TRUE(exported.ok()) << exported.message();
        shutdown_runtime_service(service);

        EXPECT_TRUE(fs::exists(data / "murvale.db"));
        EXPECT_FALSE(files_in(backups_folder(data)).empty());
        EXPECT_TRUE(fs::exists(exports_folder(data)));
        EXPECT_EQ(open_to_others(data), std::vector<std::string>{});
        EXPECT_EQ(mode_of(data), 0700u);
        EXPECT_EQ(mode_of(data / "murvale.db"), 0600u);
    }
}

TEST(FileModes, AnExistingOpenLibraryIsTightenedAtTheNextOpen) {
    Umask scoped(022);
    TempDir dir;
    const fs::path data = dir / "data";
    {
        auto opened = open_runtime_service(data, 0, 1);
        ASSERT_TRUE(opened.ok()) << opened.message();
        (void)wait_reply(request_save_command(*opened, sample("kept")));
        shutdown_runtime_service(*opened);
    }
    // As an earlier version left them.
    ::chmod(data.c_str(), 0755);
    ::chmod((data / "murvale.db").c_str(), 0644);
    std::ofstream(data / "murvale.db-wal").flush();
    ::chmod((data / "murvale.db-wal").c_str(), 0644);

    auto opened = open_runtime_service(data, 0, 1);
    ASSERT_TRUE(opened.ok()) << opened.message();
    shutdown_runtime_service(*opened);
    // The folder is the user's and keeps its rights (nobody else can write into it); the
    // library's own files are private again.
    EXPECT_EQ(mode_of(data), 0755u);
    EXPECT_EQ(mode_of(data / "murvale.db"), 0600u);
    // SQLite removes its side files when the last connection closes; one still there is private.
    if (fs::exists(data / "murvale.db-wal")) {
        EXPECT_EQ(mode_of(data / "murvale.db-wal") & 077, 0u);
    }
}

// Folders the user made (the data folder, and the backups and exports folders in it) are used as
// they are; one that others may write into is refused and left as it was.
TEST(FileModes, ExistingFoldersKeepTheirRightsAndOnesOthersMayWriteAreRefused) {
    struct Case {
        const char* name;
        const char* folder;  // in the data folder; "" for the data folder itself
        mode_t mode;
        bool used;
    };
    const Case cases[] = {
        {"data folder readable by all", "", 0755, true},
        {"data folder shared with the group", "", 02775, false},
        {"data folder sticky for all", "", 01777, false},
        {"backups folder of the group", "backups", 0750, true},
        {"exports folder readable by all", "exports", 0755, true},
        {"exports folder the group may write", "exports", 0775, false},
    };
    Umask scoped(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path data = dir / "data";
        fs::create_directory(data);
        const fs::path folder = *c.folder ? data / c.folder : data;
        fs::create_directories(folder);
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        auto opened = open_runtime_service(data, 0, 1);
        if (!*c.folder) {
            EXPECT_EQ(opened.ok(), c.used);
            if (!c.used) {
                EXPECT_NE(opened.message().find(platform::folder_writable_by_others_refusal(data, c.mode)),
                          std::string::npos)
                    << opened.message();
                EXPECT_FALSE(fs::exists(data / "murvale.db"));
            }
        } else {
            ASSERT_TRUE(opened.ok()) << opened.message();
            auto saved = wait_reply(request_save_command(*opened, sample("kept")));
            ASSERT_TRUE(saved.ok()) << saved.message();
            if (std::string_view(c.folder) == "exports") {
                auto exported = wait_reply(request_export_library(*opened));
                EXPECT_EQ(exported.ok(), c.used) << exported.message();
                if (!c.used)
                    EXPECT_NE(exported.message().find(platform::folder_writable_by_others_refusal(folder, c.mode)),
                              std::string::npos)
                        << exported.message();
            } else {
                auto batch = wait_reply(
                    request_batch_set_enabled(*opened, {{saved->command.id, saved->command.revision}}, false));
                EXPECT_TRUE(batch.ok()) << batch.message();
                EXPECT_FALSE(files_in(folder).empty());
            }
        }
        if (opened.ok()) shutdown_runtime_service(*opened);
        EXPECT_EQ(mode_of(folder), c.mode);
    }
}

TEST(FileModes, ADataFolderThatIsALinkOrAnotherUsersIsRefused) {
    TempDir dir;
    fs::create_directory(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    auto opened = open_runtime_service(dir / "link", 0, 1);
    EXPECT_FALSE(opened.ok());
    EXPECT_FALSE(fs::exists(dir / "real" / "murvale.db"));
}

}  // namespace
}  // namespace murvale::runtime
