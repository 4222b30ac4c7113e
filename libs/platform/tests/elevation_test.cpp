#include "murvale/platform/elevation.h"

#include "fake_programs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <unistd.h>

namespace murvale::platform {
namespace {

using testing::FakePrograms;

class Elevation : public ::testing::Test {
protected:
    void SetUp() override {
        fakes.use_fakes_alone();
        program = fakes.add("admin-tool");
    }
    FakePrograms fakes;
    std::filesystem::path program;
};

TEST_F(Elevation, PassesEveryArgumentAsOneElementAndKeepsTheFolder) {
    // The fake becomes the program, as pkexec does after the prompt.
    fakes.add("pkexec", 0, "[ \"$1\" = --keep-cwd ] && shift; exec \"$@\"");
    const std::string folder = fakes.dir().path().string();
    const std::vector<std::string> args{"a b", "", "$(touch /tmp/x)", "\"q\"", "-x"};
    EXPECT_GT(run_as_administrator({"admin-tool", args, folder}), 32);
    const auto calls = fakes.calls("pkexec");
    ASSERT_EQ(calls.size(), 1u);
    std::vector<std::string> expected{"--keep-cwd", program.string()};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(calls[0].args, expected);
    EXPECT_EQ(calls[0].cwd, folder);
    // The answer comes once pkexec has become the program, which logs its call a moment later.
    for (int i = 0; i < 1000 && fakes.calls("admin-tool").empty(); ++i) ::usleep(10000);
    ASSERT_EQ(fakes.calls("admin-tool").size(), 1u);
    EXPECT_EQ(fakes.calls("admin-tool")[0].args, args);
}

TEST_F(Elevation, NoArgumentsAndNoFolderGiveJustTheProgram) {
    fakes.add("pkexec", 0);
    EXPECT_GT(run_as_administrator({program.string(), {}, ""}), 32);
    ASSERT_EQ(fakes.calls("pkexec").size(), 1u);
    EXPECT_EQ(fakes.calls("pkexec")[0].args, std::vector<std::string>{program.string()});
}

TEST_F(Elevation, MapsPkexecRefusalsAndMissingPieces) {
    fakes.add("pkexec", 126);
    EXPECT_EQ(run_as_administrator({program.string(), {}, ""}), 5);
    fakes.add("pkexec", 127);
    EXPECT_EQ(run_as_administrator({program.string(), {}, ""}), 5);
    // A program that itself fails still started.
    fakes.add("pkexec", 1);
    EXPECT_GT(run_as_administrator({program.string(), {}, ""}), 32);
    EXPECT_EQ(run_as_administrator({"no-such-tool", {}, ""}), 2);
    EXPECT_EQ(run_as_administrator({"/nonexistent/tool", {}, ""}), 2);
    EXPECT_EQ(run_as_administrator({program.string(), {}, "/nonexistent-folder"}), 3);
    std::filesystem::remove(fakes.bin() / "pkexec");
    EXPECT_EQ(run_as_administrator({program.string(), {}, ""}), 31);
}

TEST_F(Elevation, AnswersOnceTheProgramRunsWithoutWaitingForItsEnd) {
    // The program keeps running for a minute; the answer must come long before.
    const auto pid_file = fakes.dir() / "long-tool.pid";
    fakes.add("long-tool", 0, "echo $$ > '" + pid_file.string() + "'; exec /bin/sleep 30");
    fakes.add("pkexec", 0, "exec \"$@\"");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_GT(run_as_administrator({"long-tool", {}, ""}), 32);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // The program was still running; end it so nothing outlives the test.
    std::error_code ec;
    for (int i = 0; i < 200 && !std::filesystem::exists(pid_file, ec); ++i) ::usleep(10000);
    std::ifstream in(pid_file);
    int pid = 0;
    if (in >> pid && pid > 0) ::kill(pid, SIGTERM);
}

}  // namespace
}  // namespace murvale::platform
