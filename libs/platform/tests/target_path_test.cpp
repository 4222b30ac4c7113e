#include "murvale/platform/target_path.h"

#include "fake_programs.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace murvale::platform {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

void touch(const fs::path& p, unsigned mode) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
    ::chmod(p.c_str(), mode);
}

TEST(NativeTargetPath, SplitsPathAtColonsKeepingEmptyPieces) {
    using V = std::vector<std::string>;
    EXPECT_EQ(split_search_path(""), V{""});
    EXPECT_EQ(split_search_path("/a:/b"), (V{"/a", "/b"}));
    EXPECT_EQ(split_search_path("/a::/b:"), (V{"/a", "", "/b", ""}));
}

TEST(NativeTargetPath, ResolvesExistingTargetsLexically) {
    TempDir tmp;
    touch(tmp / "work/tool.sh", 0644);
    fs::create_directories(tmp / "docs");
    fs::create_symlink(tmp / "docs", tmp / "link");
    const std::string work = (tmp / "work").string();
    EXPECT_EQ(*resolve_target_path("tool.sh", " " + work + " "), work + "/tool.sh");
    EXPECT_EQ(*resolve_target_path((tmp / "work/../docs/").string(), work), (tmp / "docs/").string());
    // Links are followed for existence but kept in the answer.
    EXPECT_EQ(*resolve_target_path((tmp / "link").string(), ""), (tmp / "link").string());
    EXPECT_EQ(resolve_target_path("https://example.org", "").message(), "网址目标无需在文件管理器中定位");
    EXPECT_EQ(resolve_target_path("  ", "").message(), "请先填写目标");
}

TEST(NativeTargetPath, PathSearchWantsExecutableRegularFiles) {
    TempDir tmp;
    touch(tmp / "a/tool", 0644);   // not executable: passed over
    touch(tmp / "b/tool", 0755);
    fs::create_directories(tmp / "a/dir/x");
    touch(tmp / "c/tool.EXE", 0755);  // no PATHEXT here: never appended
    testing::FakePrograms guard;  // restores PATH
    const std::string path = (tmp / "a").string() + ":" + (tmp / "b").string() + ":" + (tmp / "c").string();
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(*resolve_target_path("tool", ""), (tmp / "b/tool").string());
    EXPECT_EQ(resolve_target_path("dir", "").message(), "目标不存在或无法定位：dir");
    EXPECT_EQ(find_on_path("tool", path), (tmp / "b/tool").string());
    EXPECT_EQ(find_on_path("tool.EXE", path), (tmp / "c/tool.EXE").string());
    EXPECT_EQ(find_on_path("tool", ""), std::nullopt);
    // Only bare names are searched.
    EXPECT_EQ(resolve_target_path("b/tool", "").message(), "目标不存在或无法定位：b/tool");
}

TEST(NativeTargetPath, EmptyPathPieceIsTheCurrentFolder) {
    TempDir tmp;
    touch(tmp / "here/run-me", 0755);
    const auto old = fs::current_path();
    fs::current_path(tmp / "here");
    testing::FakePrograms guard;
    ::setenv("PATH", "/nonexistent:", 1);
    auto found = resolve_target_path("run-me", "");
    fs::current_path(old);
    ASSERT_TRUE(found.ok()) << found.message();
    EXPECT_EQ(*found, (tmp / "here/run-me").string());
}

}  // namespace
}  // namespace murvale::platform
