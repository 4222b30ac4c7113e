#include "murvale/platform/file_manager.h"

#include "fake_programs.h"
#include "murvale/platform/apartment.h"

#include <gtest/gtest.h>

#include <fstream>

namespace murvale::platform {
namespace {

using testing::FakePrograms;
namespace fs = std::filesystem;

TEST(FileUri, PercentEncodesAllButUnreservedBytes) {
    EXPECT_EQ(file_uri_for_path("/tmp/a b/c'd\"e\\f,g.txt"), "file:///tmp/a%20b/c%27d%22e%5Cf%2Cg.txt");
    EXPECT_EQ(file_uri_for_path("/目录"), "file:///%E7%9B%AE%E5%BD%95");
    EXPECT_EQ(file_uri_for_path("relative/x"), "");
    EXPECT_EQ(file_uri_for_path(""), "");
}

class FileManager : public ::testing::Test {
protected:
    void SetUp() override {
        fakes.use_fakes_alone();
        folder = fakes.dir() / "docs it's";
        fs::create_directories(folder);
        file = folder / "report.pdf";
        std::ofstream(file) << "x";
    }
    FakePrograms fakes;
    fs::path folder;
    fs::path file;
};

TEST_F(FileManager, ShowsAFileSelectedThroughTheBus) {
    fakes.add("gdbus", 0);
    fakes.add("xdg-open", 0);
    ASSERT_TRUE(show_in_file_manager(file.string()).ok());
    const auto calls = fakes.calls("gdbus");
    ASSERT_EQ(calls.size(), 1u);
    const std::vector<std::string> expected{"call", "--session", "--timeout", "10", "--dest",
                                            "org.freedesktop.FileManager1", "--object-path",
                                            "/org/freedesktop/FileManager1", "--method",
                                            "org.freedesktop.FileManager1.ShowItems",
                                            "['" + file_uri_for_path(file.string()) + "']", "''"};
    EXPECT_EQ(calls[0].args, expected);
    EXPECT_TRUE(fakes.calls("xdg-open").empty());
}

TEST_F(FileManager, OpensTheFolderWhenNoFileManagerAnswers) {
    fakes.add("gdbus", 1);
    fakes.add("xdg-open", 0);
    ASSERT_TRUE(show_in_file_manager(file.string()).ok());
    ASSERT_EQ(fakes.calls("xdg-open").size(), 1u);
    EXPECT_EQ(fakes.calls("xdg-open")[0].args, std::vector<std::string>{folder.string()});
    // Without gdbus at all, the same.
    fs::remove(fakes.bin() / "gdbus");
    ASSERT_TRUE(show_in_file_manager(file.string()).ok());
    EXPECT_EQ(fakes.calls("xdg-open").size(), 2u);
}

TEST_F(FileManager, FoldersOpenThemselves) {
    fakes.add("gdbus", 0);
    fakes.add("xdg-open", 0);
    ASSERT_TRUE(show_in_file_manager(folder.string()).ok());
    EXPECT_TRUE(fakes.calls("gdbus").empty());
    ASSERT_EQ(fakes.calls("xdg-open").size(), 1u);
    EXPECT_EQ(fakes.calls("xdg-open")[0].args, std::vector<std::string>{folder.string()});
}

TEST_F(FileManager, FailuresNameTheirCause) {
    fakes.add("gdbus", 1);
    fakes.add("xdg-open", 4);  // xdg-open: the action failed
    EXPECT_EQ(show_in_file_manager(file.string()).message(), "无法定位目标：0x80070005");
    EXPECT_EQ(show_in_file_manager(folder.string()).message(),
              "无法打开资源管理器：" + shell_open_failure_text(5));
    fail_next_apartment_entry(0x80004005u);
    EXPECT_EQ(show_in_file_manager(file.string()).message(), "无法初始化系统定位服务：0x80004005");
    EXPECT_EQ(show_in_file_manager("relative.pdf").message(), "Windows 无法识别该目标路径");
}

}  // namespace
}  // namespace murvale::platform
