#include "murvale/platform/work_folder.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace murvale::platform {
namespace {

namespace fs = std::filesystem;
using testing::ended_process_id;
using testing::names_in;
using testing::TempDir;

constexpr std::string_view kPrefix = "murvale-test-copies-";

// Only our own leftovers go: real folders of this user with our name, whose maker ended and that
// nobody holds. Whatever a link inside one points to stays.
TEST(WorkFolders, AStartRemovesOnlyUnheldLeftoversOfOurOwnName) {
    TempDir dir;
    const fs::path root = dir / "tmp";
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directory(root);
    fs::create_directory(elsewhere);
    std::ofstream(elsewhere / "keep.txt") << "keep";
    const std::string ended = std::to_string(ended_process_id());
    const std::string ours = std::string(kPrefix);

    enum class Kind { folder, held, link, file, other_owner };
    struct Case {
        const char* what;
        std::string name;
        Kind kind;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"left by an ended program", ours + ended + "-1", Kind::folder, true},
        {"several number parts", ours + ended + "-2-30", Kind::folder, true},
        {"held by a running one", ours + ended + "-3", Kind::held, false},
        {"its maker still runs", ours + std::to_string(::getpid()) + "-4", Kind::folder, false},
        {"a link of our name", ours + ended + "-5", Kind::link, false},
        {"a file of our name", ours + ended + "-6", Kind::file, false},
        {"no number after the id", ours + ended, Kind::folder, false},
        {"letters in the name", ours + ended + "-7x", Kind::folder, false},
        {"another prefix", "murvale-other-" + ended + "-8", Kind::folder, false},
        {"another user's", ours + ended + "-9", Kind::other_owner, false},
    };
    std::vector<HeldWorkFolder> holds;
    for (const Case& c : cases) {
        const fs::path p = root / c.name;
        switch (c.kind) {
            case Kind::folder:
            case Kind::held:
            case Kind::other_owner:
                fs::create_directory(p);
                std::ofstream(p / "snapshot.sqlite") << "copy";
                fs::create_symlink(elsewhere / "keep.txt", p / "link-out");
                fs::create_directory_symlink(elsewhere, p / "folder-out");
                break;
            case Kind::link: fs::create_directory_symlink(elsewhere, p); break;
            case Kind::file: std::ofstream(p) << "x"; break;
        }
        if (c.kind == Kind::held) {
            auto held = HeldWorkFolder::hold(p);
            ASSERT_TRUE(held.ok()) << held.message();
            holds.push_back(std::move(*held));
        }
        if (c.kind == Kind::other_owner && (::geteuid() != 0 || ::chown(p.c_str(), 65534, 65534) != 0))
            fs::remove_all(p);  // only root can make one
    }

    remove_unheld_work_folders(root, kPrefix);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        const bool present = fs::symlink_status(root / c.name, ec).type() != fs::file_type::not_found;
        if (c.kind == Kind::other_owner && !present) continue;
        EXPECT_EQ(!present, c.removed);
    }
    EXPECT_EQ(names_in(elsewhere), std::vector<std::string>{"keep.txt"});

    // Once let go, the held one is a leftover like the others.
    holds.clear();
    remove_unheld_work_folders(root, kPrefix);
    EXPECT_FALSE(fs::exists(root / cases[2].name));
}

TEST(WorkFolders, WhatThisProcessStillHoldsIsRemovedWithoutFollowingLinks) {
    TempDir dir;
    fs::create_directory(dir / "elsewhere");
    std::ofstream(dir / "elsewhere" / "keep.txt") << "keep";
    const fs::path work = dir / "work";
    fs::create_directories(work / "inner");
    std::ofstream(work / "inner" / "copy.db") << "copy";
    fs::create_directory_symlink(dir / "elsewhere", work / "out");
    auto held = HeldWorkFolder::hold(work);
    ASSERT_TRUE(held.ok()) << held.message();
    // A second hold of a folder in use is refused, as a start sees it.
    EXPECT_FALSE(HeldWorkFolder::hold(work).ok());
    // Not a folder of ours or not a folder at all.
    fs::create_directory_symlink(work, dir / "link");
    EXPECT_FALSE(HeldWorkFolder::hold(dir / "link").ok());

    remove_held_work_folders();
    EXPECT_FALSE(fs::exists(work));
    EXPECT_EQ(names_in(dir / "elsewhere"), std::vector<std::string>{"keep.txt"});
    held = HeldWorkFolder();  // letting go of a removed one is harmless
}

}  // namespace
}  // namespace murvale::platform
