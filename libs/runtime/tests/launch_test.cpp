// Launching: a real fake program and a fake xdg-open first on PATH for what reaches the child,
// the recording backend for the apartment path, and the launch job's count-after-success rule.

#include "murvale/platform/apartment.h"
#include "murvale/platform/fake_spawn.h"
#include "murvale/platform/thread.h"
#include "murvale/runtime/launch.h"
#include "service_test_support.h"

#include <gmock/gmock.h>

#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace murvale::runtime {
namespace {

using namespace test_support;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

using platform::testing::slurp;
using platform::testing::wait_for_file;
using platform::testing::write_script;

// A piece ends at its NUL, so empty arguments survive: "a\0\0" gives "a" and "". Text after the
// last NUL is dropped.
std::vector<std::string> split_nul(const std::string& s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\0') {
            out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

// PATH with a folder of our own first, restored afterwards.
class PathPrefix {
public:
    // The old value is copied before setenv, because the pointer from getenv may not stay valid
    // after the change. The null check keeps an unset PATH away from the string constructor.
    explicit PathPrefix(const fs::path& dir) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        ::setenv("PATH", (dir.string() + ":" + old_).c_str(), 1);
    }
    ~PathPrefix() { ::setenv("PATH", old_.c_str(), 1); }

private:
    std::string old_;
};

// Separate arguments and environment variables are accepted for this kind; the kind new_command
// sets by default refuses them.
Command program_command(const fs::path& program) {
    Command c = new_command("run", "Run", program.string());
    c.kind = CommandKind::program;
    return c;
}

TEST(LaunchProgram, ArgumentsEnvironmentAndFolderReachTheChildUnchanged) {
    TempDir dir;
    // The script writes the arguments under a temporary name and renames them last. Once "args"
    // exists, "cwd" and "env" are complete too, so waiting for that one file is enough.
    write_script(dir / "fake-tool", "out=\"$REPORT_DIR\"\n"
                                    "printf '%s\\0' \"$@\" > \"$out/args.tmp\"; pwd > \"$out/cwd\"; env > \"$out/env\"\n"
                                    "mv \"$out/args.tmp\" \"$out/args\"\n");
    fs::create_directory(dir / "work");
    ::setenv("MURVALE_LAUNCH_CASE", "inherited", 1);

    Command c = program_command(dir / "fake-tool");
    c.args = {"C:\\Program Files\\x y", "say \"hi\""};
    // The second key differs from the inherited variable only in case. The two must count as one
    // variable: the inherited spelling stays and the command's value wins.
    c.env = {{"REPORT_DIR", dir.path().string()}, {"murvale_launch_case", "from command"}};
    c.working_dir = (dir / "work").string();
    ASSERT_TRUE(launch_command(c, {}).ok());
    ASSERT_TRUE(wait_for_file(dir / "args"));
    EXPECT_THAT(split_nul(slurp(dir / "args")), ElementsAre("C:\\Program Files\\x y", "say \"hi\""));
    EXPECT_EQ(slurp(dir / "cwd"), (dir / "work").string() + "\n");
    const std::string env = slurp(dir / "env");
    // The newlines on both sides make this match a whole line of the env output.
    EXPECT_THAT(env, HasSubstr("\nMURVALE_LAUNCH_CASE=from command\n"));
    EXPECT_THAT(env, ::testing::Not(HasSubstr("murvale_launch_case")));
    ::unsetenv("MURVALE_LAUNCH_CASE");

    // This launch's extra arguments come after the command's own.
    fs::remove(dir / "args");
    ASSERT_TRUE(launch_command(c, {"--extra", ""}).ok());
    // The previous "args" was removed before this launch; otherwise the wait would end at once on
    // the old file.
    ASSERT_TRUE(wait_for_file(dir / "args"));
    EXPECT_THAT(split_nul(slurp(dir / "args")), ElementsAre("C:\\Program Files\\x y", "say \"hi\"", "--extra", ""));

    // Without a working directory the child starts in ours.
    fs::remove(dir / "args");
    c.working_dir.clear();
    ASSERT_TRUE(launch_command(c, {}).ok());
    ASSERT_TRUE(wait_for_file(dir / "args"));
    EXPECT_EQ(slurp(dir / "cwd"), fs::current_path().string() + "\n");
}

TEST(LaunchProgram, FieldRulesAndStartFailuresStopTheLaunch) {
    platform::FakeLaunchBackend fake;
    Command open = new_command("site", "Site", "https://example.com");
    EXPECT_EQ(launch_command(open, {"--flag"}, fake).message(), "独立参数和环境变量需要使用“程序及参数”方式");

    Command program = program_command("/usr/bin/env");
    // At one byte each these add up to 257 bytes, far below 32000, so it is the number of
    // arguments that is refused.
    std::vector<std::string> too_many(257, "x");
    EXPECT_EQ(launch_command(program, too_many, fake).message(), "参数过多或总长度超过 32000 字节");
    // Both refusals above come before the backend is touched.
    EXPECT_TRUE(fake.started().empty());
    EXPECT_TRUE(fake.shell_calls().empty());

    fake.fail_starts_with("No such file or directory (os error 2)");
    EXPECT_EQ(launch_command(program, {}, fake).message(), "No such file or directory (os error 2)");

    TempDir dir;
    // No fake is passed here, so a real start fails and the system's error number has to show up
    // in the message.
    auto missing = launch_command(program_command(dir / "nothing-here"), {});
    ASSERT_FALSE(missing.ok());
    EXPECT_THAT(missing.message(), HasSubstr("(os error 2)"));
}

TEST(LaunchOpen, TheOpenerGetsTheTargetAsOneArgumentAndTheFolderWhenGiven) {
    TempDir dir;
    // The fake opener records its argument count, first argument and folder, then exits with the
    // number in "code", or 0 while that file is missing. The test reads "seen" straight after the
    // launch, which works because the launch waits for the opener.
    write_script(dir / "xdg-open", "printf '%s\\n' \"$#\" \"$1\" \"$(pwd)\" > \"" + (dir / "seen").string() +
                                       "\"\nexit $(cat \"" + (dir / "code").string() + "\" 2>/dev/null || echo 0)\n");
    fs::create_directory(dir / "docs");
    PathPrefix path(dir.path());

    // Blanks, semicolons and $(...) would be split or run by a shell; the recorded count of 1
    // shows that the target arrives whole.
    const std::string url = "https://example.com/a b?q=1;rm -rf ~&x=$(id)";
    Command c = new_command("doc", "Doc", url);
    ASSERT_TRUE(launch_command(c, {}).ok());
    EXPECT_EQ(slurp(dir / "seen"), "1\n" + url + "\n" + fs::current_path().string() + "\n");

    // A relative file is found in the working directory, where the opener runs.
    const std::string file = "report; rm -rf ~ $(x).txt";
    std::ofstream(dir / "docs" / file) << "r";
    c.target = file;
    c.working_dir = (dir / "docs").string();
    ASSERT_TRUE(launch_command(c, {}).ok());
    EXPECT_EQ(slurp(dir / "seen"), "1\n" + file + "\n" + (dir / "docs").string() + "\n");
    c.working_dir.clear();
    // There is no "code" file yet, so the fake would have exited with 0. This code 2 therefore
    // comes from the launcher's own look for the file.
    EXPECT_EQ(launch_command(c, {}).message(), "无法打开：找不到要打开的对象（xdg-open 代码 2）");
    c.working_dir = (dir / "docs").string();

    std::ofstream(dir / "code") << 2;
    EXPECT_EQ(launch_command(c, {}).message(), "无法打开：找不到要打开的对象（xdg-open 代码 2）");
    // The opener's exit code 3 is reported as 31, which keeps it apart from the 3 used below for a
    // missing folder.
    std::ofstream(dir / "code") << 3;
    EXPECT_EQ(launch_command(c, {}).message(), "无法打开：没有可用的打开程序（xdg-open 不可用，代码 31）");
    c.working_dir = (dir / "no-such-folder").string();
    EXPECT_EQ(launch_command(c, {}).message(), "无法打开：找不到所在文件夹（xdg-open 代码 3）");

    // With the fake gone and PATH cut down to this one folder, an installed xdg-open cannot be
    // found either. The target goes back to a URL so that the missing-file check does not answer
    // first.
    fs::remove(dir / "xdg-open");
    ::setenv("PATH", dir.path().c_str(), 1);
    c.target = url;
    c.working_dir.clear();
    EXPECT_EQ(launch_command(c, {}).message(), "无法打开：没有可用的打开程序（xdg-open 不可用，代码 31）");
}

TEST(LaunchOpen, AThreadInTheOtherApartmentOpensThroughAHelperThread) {
    platform::FakeLaunchBackend fake;
    const Command c = new_command("doc", "Doc", "C:\\docs\\a.txt");

    std::thread([&] {
        platform::set_current_thread_name("murvale-launch");
        // The thread has not entered an apartment yet, so the open happens on the thread itself.
        EXPECT_TRUE(shell_open_on_sta_thread(c, fake).ok());
        // A thread in the multithreaded apartment cannot also be single-threaded, so the next open
        // has to move to a helper thread.
        ASSERT_EQ(platform::enter_multithreaded_apartment(), platform::kApartmentOk);
        EXPECT_TRUE(shell_open_on_sta_thread(c, fake).ok());
        platform::leave_apartment();
        // Every entry was balanced: the thread starts over with a fresh apartment.
        EXPECT_EQ(platform::enter_single_threaded_apartment(), platform::kApartmentOk);
        platform::leave_apartment();
    }).join();
    const auto calls = fake.shell_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].thread_name, "murvale-launch");
    // The helper's name has 17 characters and may be cut by the system's limit, so the expected
    // name is cut in the same way.
    EXPECT_EQ(calls[1].thread_name, platform::truncated_thread_name("murvale-shell-sta"));
    EXPECT_EQ(calls[1].target, "C:\\docs\\a.txt");
    EXPECT_EQ(calls[1].directory, "");

    fake.answer_shell_with(32);
    EXPECT_EQ(shell_open_on_sta_thread(c, fake).message(), "无法打开：打开程序失败（xdg-open 代码 32）");
    platform::fail_next_apartment_entry(0x8007000E);
    EXPECT_EQ(shell_open_on_sta_thread(c, fake).message(), "系统打开 COM 初始化失败：0x8007000e");
    // Two opens on the thread and the one answered with 32 make three; the failed apartment entry
    // never reached the shell.
    EXPECT_EQ(fake.shell_calls().size(), 3u);
}

// ---- The launch job's steps ----

struct LaunchJob {
    StubService s;
    platform::FakeLaunchBackend fake;
    std::ostringstream diagnostics;

    // Command 1 is enabled at revision 2 and command 2 is disabled at revision 1, so stale and
    // disabled launches can be tried separately.
    LaunchJob() {
        Command ok = program_command("/usr/bin/tool");
        ok.id = 1;
        ok.revision = 2;
        Command off = program_command("/usr/bin/off");
        off.alias = "off";
        off.id = 2;
        off.revision = 1;
        off.enabled = false;
        s.start({ok, off});
    }
    std::uint64_t count(std::int64_t id) {
        // Counting goes through a queue, so it has to be drained before the index shows the new
        // number.
        s.drain();
        auto n = s.svc().index()->read([&](const CommandIndex& index) {
            return index.entries[index.position_of(id)].launch_count;
        });
        return n.value_or(0);
    }
    // The revision is the one the caller last saw; a launch goes ahead only if the command still
    // has it.
    Status run(std::int64_t id, std::int64_t revision, std::vector<std::string> extra = {}) {
        return launch_and_record(s.svc(), id, revision, extra, fake, diagnostics);
    }
};

TEST(LaunchJob, ASuccessfulLaunchIsCountedAfterwards) {
    LaunchJob job;
    ASSERT_TRUE(job.run(1, 2, {"a b"}).ok());
    EXPECT_EQ(job.count(1), 1u);
    ASSERT_EQ(job.fake.started().size(), 1u);
    EXPECT_THAT(job.fake.started()[0].args, ElementsAre("a b"));
    EXPECT_THAT(job.s.log(), ElementsAre("record_launch"));
    EXPECT_EQ(job.diagnostics.str(), "");
}

TEST(LaunchJob, AFailedOrStaleLaunchIsNotCounted) {
    LaunchJob job;
    job.fake.fail_starts_with("Permission denied (os error 13)");
    EXPECT_EQ(job.run(1, 2).message(), "Permission denied (os error 13)");
    // Command 1 is at revision 2, so 1 is stale. The next line uses the right revision of the
    // disabled command and gets the same message, while the unknown id 7 gets its own.
    EXPECT_EQ(job.run(1, 1).message(), "命令已修改或禁用，请重新选择");
    EXPECT_EQ(job.run(2, 1).message(), "命令已修改或禁用，请重新选择");
    EXPECT_EQ(job.run(7, 1).message(), "命令不存在");
    EXPECT_EQ(job.fake.started().size(), 1u);  // only the first got as far as starting
    EXPECT_EQ(job.count(1), 0u);
    EXPECT_THAT(job.s.log(), IsEmpty());
}

TEST(LaunchJob, ARefusedCountNeverFailsTheLaunch) {
    LaunchJob job;
    // After the shutdown the count can no longer be queued. The launch still succeeds, and the
    // loss shows up only as a line in the diagnostics.
    shutdown_runtime_service(job.s.svc());
    EXPECT_TRUE(job.run(1, 2).ok());
    EXPECT_EQ(job.fake.started().size(), 1u);
    EXPECT_EQ(job.diagnostics.str(), "usage-not-recorded: 使用统计队列忙，本次启动不计入排序\n");
}

}  // namespace
}  // namespace murvale::runtime
