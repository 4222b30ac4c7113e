#include "murvale/platform/fs.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sys/socket.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <vector>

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
    // Nothing else that is no folder is taken for a folder of another user's.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const std::string sock_path = (dir / "sock").string();
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sock_path.data(), sock_path.size());
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    const std::pair<fs::path, std::string_view> others[] = {
        {dir / "pipe", kPipeInFolderPlace}, {dir / "sock", kSocketInFolderPlace}, {"/dev/null", kDeviceInFolderPlace}};
    for (const auto& [path, prefix] : others) {
        SCOPED_TRACE(path.string());
        EXPECT_EQ(ensure_private_dir(path).message(), std::string(prefix) + path.string());
    }
    ::close(sock);
}

// A folder others may write into without the sticky bit, anywhere above, lets them rename the
// folder away and put their own in its place: refused, naming it, before anything is made.
TEST(PrivateFolders, AFolderBelowOneOthersMayWriteIsRefusedNamingThatOne) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, mode_t>> folders;  // made in this order, below the case's own
                                                              // and given a group that holds others
        std::vector<std::pair<std::string, std::string>> links;  // name, target (both below the case's own)
        std::string asked;
        std::string named;  // the refused folder, "" when the folder is used
        bool canonical_name = false;
        bool owners_group = false;  // the folders keep the owner's primary group
    };
    const std::vector<Case> cases = {
        {"parent others may write", {{"p", 0777}, {"p/data", 0700}}, {}, "p/data", "p"},
        {"parent sticky for all", {{"p", 01777}, {"p/data", 0700}}, {}, "p/data", ""},
        {"parent only ours", {{"p", 0755}, {"p/data", 0700}}, {}, "p/data", ""},
        {"parent shared with the group", {{"p", 02775}, {"p/data", 0700}}, {}, "p/data", "p"},
        {"sticky and shared with the group", {{"p", 03775}, {"p/data", 0700}}, {}, "p/data", ""},
        {"shared with the owner's own private group only", {{"p", 0775}, {"p/data", 0700}}, {}, "p/data", "", false,
         true},
        {"an ancestor further up", {{"g", 0777}, {"g/m", 0700}, {"g/m/n", 0755}, {"g/m/n/data", 0700}}, {}, "g/m/n/data",
         "g"},
        {"missing folders below it", {{"p", 0777}}, {}, "p/new/data", "p"},
        {"a link in a folder others may write", {{"w", 0777}, {"safe", 0755}, {"safe/data", 0700}},
         {{"w/lnk", "safe"}}, "w/lnk/data", "w"},
        {"an ancestor behind a link", {{"ok", 0755}, {"w", 0777}, {"w/inner", 0755}, {"w/inner/data", 0700}},
         {{"ok/lnk", "w/inner"}}, "ok/lnk/data", "w", true},
    };
    // A group with other members, or at least not the owner's private one (tests run as root).
    const struct group* users = ::getgrnam("users");
    const gid_t shared_gid = users ? users->gr_gid : 100;
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path base = dir / std::to_string(n++);
        ASSERT_EQ(::mkdir(base.c_str(), 0755), 0);
        for (const auto& [name, mode] : c.folders) {
            ASSERT_EQ(::mkdir((base / name).c_str(), 0700), 0);
            if (!c.owners_group) ASSERT_EQ(::chown((base / name).c_str(), static_cast<uid_t>(-1), shared_gid), 0);
            ASSERT_EQ(::chmod((base / name).c_str(), mode), 0);
        }
        for (const auto& [name, target] : c.links) fs::create_directory_symlink(base / target, base / name);
        const fs::path asked = base / c.asked;
        const Status st = ensure_private_dir(asked);
        if (c.named.empty()) {
            EXPECT_TRUE(st.ok()) << st.message();
            continue;
        }
        const fs::path named = c.canonical_name ? fs::canonical(base / c.named) : base / c.named;
        EXPECT_EQ(st.message(), folder_below_writable_refusal(asked, named, mode_of(base / c.named)));
        // Refused before anything is made in it.
        if (c.asked == "p/new/data") EXPECT_FALSE(fs::exists(base / "p" / "new"));
    }
    const std::string text = folder_below_writable_refusal("/a/b/data", "/a", 0777);
    EXPECT_NE(text.find("（权限 0777）"), std::string::npos) << text;
    EXPECT_NE(text.find("/a/b/data"), std::string::npos) << text;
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
