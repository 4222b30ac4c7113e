#include "murvale/platform/apartment.h"
#include "murvale/platform/spawn.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace murvale::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

using testing::slurp;
using testing::wait_for_file;
using testing::write_script;

// True once the process is gone from the table (reaped), false while it lingers as a zombie.
bool wait_until_reaped(int pid) {
    const fs::path stat = "/proc/" + std::to_string(pid) + "/stat";
    for (int i = 0; i < 1000; ++i) {
        // The throwing form fails when the entry goes away during the call.
        std::error_code ec;
        if (!fs::exists(stat, ec)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A program that reports what it received: argv NUL-separated, its folder, its environment.
fs::path make_reporter(const TempDir& dir) {
    const fs::path script = dir / "reporter";
    write_script(script, "out=\"$REPORT_DIR\"\n"
                         "printf '%s\\0' \"$@\" > \"$out/args.tmp\"\n"
                         "pwd > \"$out/cwd.tmp\"\n"
                         "env > \"$out/env.tmp\"\n"
                         "mv \"$out/args.tmp\" \"$out/args\"; mv \"$out/cwd.tmp\" \"$out/cwd\"; mv \"$out/env.tmp\" \"$out/env\"\n");
    return script;
}

std::vector<std::string> split_nul(const std::string& s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\0') {
            out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

TEST(MergeEnvironment, NamesAreComparedWithoutRegardToCase) {
    struct Case {
        std::vector<std::string> inherited;
        std::map<std::string, std::string> overrides;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{"PATH=/bin", "HOME=/h"}, {{"path", "/x"}}, {"PATH=/x", "HOME=/h"}},
        {{"HOME=/h"}, {{"NEW", "1"}}, {"HOME=/h", "NEW=1"}},
        // Both spellings exist on Linux; a Windows child would see one variable, so both change.
        {{"Path=/a", "PATH=/b"}, {{"PATH", "/c"}}, {"Path=/c", "PATH=/c"}},
        {{"STRASSE=1"}, {{"straße", "2"}}, {"STRASSE=2"}},
        {{"ÄRGER=1"}, {{"ärger", "2"}}, {"ÄRGER=2"}},
        {{"BARE"}, {{"bare", "v"}}, {"BARE=v"}},
        {{"A=1=2"}, {{"B", "x=y"}}, {"A=1=2", "B=x=y"}},
        {{}, {{"a", "1"}, {"A", "2"}}, {"A=1"}},  // "A" sorts first; "a" then replaces its value
    };
    for (const auto& c : cases) {
        EXPECT_EQ(merge_environment(c.inherited, c.overrides), c.expected);
    }
}

TEST(SpawnDetached, ArgvEnvironmentAndFolderArriveUnchangedAndTheChildIsReaped) {
    TempDir dir;
    const fs::path reporter = make_reporter(dir);
    const fs::path work = dir / "work dir";
    fs::create_directory(work);
    ::setenv("MURVALE_SPAWN_CASE", "old", 1);

    SpawnRequest request;
    request.program = reporter.string();
    request.args = {"two words", "with \"quote\"", "", "$(touch pwned)", "a\\b;c|d"};
    request.env = {{"REPORT_DIR", dir.path().string()}, {"murvale_spawn_case", "new"}};
    request.working_dir = work.string();
    auto pid = spawn_detached(request);
    ASSERT_TRUE(pid.ok()) << pid.message();
    ASSERT_TRUE(wait_for_file(dir / "env"));

    const auto args = split_nul(slurp(dir / "args"));
    EXPECT_EQ(args, request.args);
    EXPECT_EQ(slurp(dir / "cwd"), work.string() + "\n");
    const std::string env = slurp(dir / "env");
    EXPECT_NE(env.find("\nMURVALE_SPAWN_CASE=new\n"), std::string::npos) << env;
    EXPECT_EQ(env.find("murvale_spawn_case="), std::string::npos);
    EXPECT_FALSE(fs::exists(work / "pwned"));
    EXPECT_TRUE(wait_until_reaped(*pid));
    ::unsetenv("MURVALE_SPAWN_CASE");
}

TEST(SpawnDetached, ProgramLookupAndStartFailures) {
    TempDir dir;
    const fs::path reporter = make_reporter(dir);
    const fs::path work = dir / "elsewhere";
    fs::create_directory(work);
    const fs::path old_cwd = fs::current_path();
    fs::current_path(dir.path());

    // A relative program is found from our folder, not from the child's.
    SpawnRequest relative;
    relative.program = "./reporter";
    relative.env = {{"REPORT_DIR", dir.path().string()}};
    relative.working_dir = work.string();
    auto started = spawn_detached(relative);
    fs::current_path(old_cwd);
    ASSERT_TRUE(started.ok()) << started.message();
    ASSERT_TRUE(wait_for_file(dir / "env"));
    EXPECT_EQ(slurp(dir / "cwd"), work.string() + "\n");
    EXPECT_EQ(slurp(dir / "args"), std::string(1, '\0'));  // printf's one pass over no arguments

    // A bare name is looked up on PATH.
    fs::remove(dir / "env");
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir.path().string() + ":" + old_path).c_str(), 1);
    SpawnRequest bare;
    bare.program = "reporter";
    bare.env = {{"REPORT_DIR", dir.path().string()}};
    auto found = spawn_detached(bare);
    ::setenv("PATH", old_path.c_str(), 1);
    ASSERT_TRUE(found.ok()) << found.message();
    EXPECT_TRUE(wait_for_file(dir / "env"));

    SpawnRequest missing;
    missing.program = (dir / "no-such-program").string();
    auto refused = spawn_detached(missing);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.message().find("(os error 2)"), std::string::npos) << refused.message();

    SpawnRequest not_executable;
    std::ofstream(dir / "plain") << "x";
    not_executable.program = (dir / "plain").string();
    EXPECT_FALSE(spawn_detached(not_executable).ok());
}

TEST(SpawnDetached, NeverTakesTheStatusOfAChildItDidNotStart) {
    // The sync host waits for its own child; launches running meanwhile must not reap it.
    char sh[] = "/bin/sh";
    char flag[] = "-c";
    char body[] = "sleep 0.3; exit 7";
    char* argv[] = {sh, flag, body, nullptr};
    pid_t own = 0;
    ASSERT_EQ(::posix_spawn(&own, "/bin/sh", nullptr, nullptr, argv, environ), 0);

    std::vector<int> launched;
    for (int i = 0; i < 5; ++i) {
        SpawnRequest r;
        r.program = "/bin/true";
        auto pid = spawn_detached(r);
        ASSERT_TRUE(pid.ok()) << pid.message();
        launched.push_back(*pid);
    }
    for (int pid : launched) EXPECT_TRUE(wait_until_reaped(pid)) << pid;

    int status = 0;
    ASSERT_EQ(::waitpid(own, &status, 0), own);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(ShellOpenInDirectory, TheOpenerRunsInTheFolderWithTheTargetAsOneArgument) {
    TempDir dir;
    write_script(dir / "xdg-open", "printf '%s\\n' \"$#\" \"$1\" \"$(pwd)\" > \"" + (dir / "seen").string() +
                                       "\"\nexit $(cat \"" + (dir / "code").string() + "\")\n");
    const fs::path work = dir / "docs";
    fs::create_directory(work);
    std::ofstream(work / "report 1.txt") << "r";
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir.path().string() + ":" + old_path).c_str(), 1);

    struct Case {
        int exit_code;
        int expected;
    };
    for (const Case c : {Case{0, 33}, Case{2, 2}, Case{3, 31}, Case{1, 5}}) {
        std::ofstream(dir / "code") << c.exit_code;
        EXPECT_EQ(shell_open_in_directory("report 1.txt", work.string()), c.expected) << c.exit_code;
    }
    EXPECT_EQ(slurp(dir / "seen"), "1\nreport 1.txt\n" + work.string() + "\n");

    std::ofstream(dir / "code") << 0;
    EXPECT_EQ(shell_open_in_directory("x", (dir / "missing").string()), 3);
    EXPECT_EQ(shell_open_in_directory("https://example.com/?a=1&b=2", ""), 33);
    EXPECT_EQ(slurp(dir / "seen").substr(0, 31), "1\nhttps://example.com/?a=1&b=2\n");

    // Missing local targets are "not found" before the opener is asked, whatever it would say.
    fs::remove(dir / "seen");
    for (const std::string& missing : std::vector<std::string>{"gone.txt", "C:\\docs\\a.txt", (dir / "gone").string(), "./a:b"})
        EXPECT_EQ(shell_open_in_directory(missing, work.string()), 2) << missing;
    EXPECT_EQ(shell_open_in_directory("gone.txt", ""), 2);
    EXPECT_FALSE(fs::exists(dir / "seen"));
    EXPECT_EQ(shell_open_in_directory((work / "report 1.txt").string(), ""), 33);
    EXPECT_EQ(shell_open_in_directory("mailto:someone@example.com", work.string()), 33);

    ::setenv("PATH", dir.path().c_str(), 1);
    fs::remove(dir / "xdg-open");
    EXPECT_EQ(shell_open_in_directory("https://example.com", work.string()), 31);
    EXPECT_EQ(shell_open_in_directory("report 1.txt", work.string()), 31);
    ::setenv("PATH", old_path.c_str(), 1);
}

TEST(Apartment, EnteringCountsPerThreadAndTheOtherKindIsRefused) {
    EXPECT_EQ(enter_single_threaded_apartment(), kApartmentOk);
    EXPECT_EQ(enter_single_threaded_apartment(), kApartmentAlready);
    EXPECT_EQ(enter_multithreaded_apartment(), kApartmentChangedMode);
    std::uint32_t other_thread = 0;
    std::thread([&] { other_thread = enter_multithreaded_apartment(); leave_apartment(); }).join();
    EXPECT_EQ(other_thread, kApartmentOk);
    leave_apartment();
    leave_apartment();
    EXPECT_EQ(enter_multithreaded_apartment(), kApartmentOk);
    EXPECT_EQ(enter_single_threaded_apartment(), kApartmentChangedMode);
    leave_apartment();

    fail_next_apartment_entry(0x8007000E);
    EXPECT_EQ(enter_single_threaded_apartment(), 0x8007000Eu);
    EXPECT_FALSE(apartment_entered(0x8007000E));
    EXPECT_EQ(enter_single_threaded_apartment(), kApartmentOk);
    leave_apartment();
}

}  // namespace
}  // namespace murvale::platform
