#include "murvale/platform/fs.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace murvale::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777;
}

// Folders the program makes are private; a folder that was there is used with its own rights,
// or refused when others may write into it, and is left as it was either way.
TEST(PrivateFolders, AnExistingFolderKeepsItsRightsAndOneOthersMayWriteIsRefused) {
    struct Case {
        const char* name;
        mode_t mode;
        bool used;
    };
    const Case cases[] = {
        {"readable by all", 0755, true},  {"the group may enter", 0750, true}, {"private", 0700, true},
        {"sticky, only ours", 01755, true}, {"shared with the group", 02775, false}, {"sticky for all", 01777, false},
        {"group-writable", 0770, false},   {"world-writable", 0707, false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / c.name;
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        const Status st = ensure_private_dir(folder);
        EXPECT_EQ(st.ok(), c.used) << st.message();
        if (!c.used) EXPECT_EQ(st.message(), folder_writable_by_others_refusal(folder, c.mode));
        EXPECT_EQ(mode_of(folder), c.mode);
    }
    EXPECT_NE(folder_writable_by_others_refusal("/x", 041777).find("（权限 1777）"), std::string::npos);
    EXPECT_NE(folder_writable_by_others_refusal("/x", 02775).find("（权限 2775）"), std::string::npos);
}

TEST(PrivateFolders, MissingFoldersAreMadePrivateWhateverTheUmask) {
    TempDir dir;
    const mode_t old_mask = ::umask(0);
    const Status st = ensure_private_dir(dir / "a" / "b" / "c");
    ::umask(old_mask);
    ASSERT_TRUE(st.ok()) << st.message();
    for (const char* p : {"a", "a/b", "a/b/c"}) EXPECT_EQ(mode_of(dir / p), 0700u) << p;
}

TEST(PrivateFolders, AFileOrALinkInTheFolderPlaceIsRefusedForWhatItIs) {
    TempDir dir;
    std::ofstream(dir / "file") << "x";
    fs::create_directory(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    const Status file = ensure_private_dir(dir / "file");
    EXPECT_EQ(file.message(), std::string(kFileInFolderPlace) + (dir / "file").string());
    const Status link = ensure_private_dir(dir / "link");
    EXPECT_FALSE(link.ok());
    EXPECT_EQ(link.message().find(kFileInFolderPlace), std::string::npos) << link.message();
}

// ".." after a link is the link target's parent, as the system walks the path.
TEST(PrivateFolders, DotDotAfterALinkIsWhereTheSystemSaysItIs) {
    TempDir dir;
    fs::create_directories(dir / "real" / "sub");
    fs::create_directory_symlink(dir / "real" / "sub", dir / "lnk");
    const Status st = ensure_private_dir(dir / "lnk" / ".." / "dd");
    ASSERT_TRUE(st.ok()) << st.message();
    EXPECT_TRUE(fs::is_directory(dir / "real" / "dd"));
    EXPECT_FALSE(fs::exists(dir / "dd"));
}

}  // namespace
}  // namespace murvale::platform
