// Restarting with normal rights: who the new process runs as, its environment, and real starts
// (as ourselves, and, when the tests run as root, as an unprivileged invoking user).

#include "murvale/platform/normal_rights.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace murvale::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

EnvLookup env_of(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        auto it = values.find(name);
        return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
}

std::optional<NormalRightsFailure> failure_of(const std::variant<DesktopUser, NormalRightsFailure>& v) {
    if (auto* f = std::get_if<NormalRightsFailure>(&v)) return *f;
    return std::nullopt;
}

std::string read_when_complete(const fs::path& p, int timeout_ms = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        const std::string text = s.str();
        if (text.find("END") != std::string::npos || std::chrono::steady_clock::now() > deadline) return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The descriptor the report goes to may be numbered 10 or more (whatever this process already has
// open), which dash cannot name in a redirection; bash can.
constexpr const char* kShell = "/bin/bash";

// What the restarted program says once it takes over, as a shell command.
const std::string kReady = std::string("printf 'ready\\n' >&$") + kTakeOverReportVariable;

TEST(DesktopUserTest, WhoTheRestartHandsTo) {
    using Step = NormalRightsStep;
    struct Case {
        const char* name;
        unsigned euid;
        std::map<std::string, std::string> env;
        std::optional<NormalRightsFailure> failure;
    };
    const std::vector<Case> cases = {
        {"not root: as ourselves", 1000, {}, std::nullopt},
        {"root without sudo", 0, {}, NormalRightsFailure{Step::no_desktop_user, 0}},
        {"root, sudo without a user", 0, {{"SUDO_UID", "65534"}, {"SUDO_GID", "65534"}}, NormalRightsFailure{Step::no_desktop_user, 0}},
        {"root, sudo without a uid", 0, {{"SUDO_GID", "65534"}, {"SUDO_USER", "nobody"}}, NormalRightsFailure{Step::no_desktop_user, 0}},
        {"uid not a number", 0, {{"SUDO_UID", "6x"}, {"SUDO_GID", "1"}, {"SUDO_USER", "nobody"}}, NormalRightsFailure{Step::no_desktop_process, 0}},
        {"signed uid", 0, {{"SUDO_UID", "-1"}, {"SUDO_GID", "1"}, {"SUDO_USER", "nobody"}}, NormalRightsFailure{Step::no_desktop_process, 0}},
        {"sudo from root", 0, {{"SUDO_UID", "0"}, {"SUDO_GID", "0"}, {"SUDO_USER", "root"}}, NormalRightsFailure{Step::no_desktop_process, 0}},
        {"name of another account", 0, {{"SUDO_UID", "65534"}, {"SUDO_GID", "65534"}, {"SUDO_USER", "root"}}, NormalRightsFailure{Step::no_desktop_process, 0}},
        {"unknown uid", 0, {{"SUDO_UID", "3999999"}, {"SUDO_GID", "3999999"}, {"SUDO_USER", "ghost"}}, NormalRightsFailure{Step::read_session, ENOENT}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto who = desktop_user_for(c.euid, env_of(c.env));
        EXPECT_EQ(failure_of(who), c.failure);
        if (!c.failure) {
            EXPECT_FALSE(std::get<DesktopUser>(who).switch_user);
        }
    }

    // The group and the groups are the database's, whatever SUDO_GID says (or whether it is there).
    const std::map<std::string, std::string> sudo_gids[] = {
        {{"SUDO_GID", "65534"}}, {{"SUDO_GID", "0"}}, {{"SUDO_GID", "x"}}, {}};
    for (const auto& gid : sudo_gids) {
        std::map<std::string, std::string> env{{"SUDO_UID", "65534"}, {"SUDO_USER", "nobody"}};
        env.insert(gid.begin(), gid.end());
        SCOPED_TRACE(gid.empty() ? std::string("no SUDO_GID") : gid.begin()->second);
        const auto nobody = desktop_user_for(0, env_of(env));
        ASSERT_FALSE(failure_of(nobody));
        const DesktopUser& u = std::get<DesktopUser>(nobody);
        EXPECT_TRUE(u.switch_user);
        EXPECT_EQ(u.uid, 65534u);
        EXPECT_EQ(u.gid, 65534u);
        EXPECT_EQ(u.name, "nobody");
        EXPECT_EQ(u.home, "/nonexistent");
        EXPECT_NE(std::find(u.groups.begin(), u.groups.end(), 65534u), u.groups.end());
        EXPECT_EQ(std::find(u.groups.begin(), u.groups.end(), 0u), u.groups.end());
    }
}

TEST(DesktopUserTest, EnvironmentOfTheHandedBackProcess) {
    const std::vector<std::string> inherited = {"HOME=/root", "SUDO_UID=1000", "SUDO_COMMAND=/x", "PATH=/bin",
                                                "USER=root", "DISPLAY=:3", "LOGNAME=root", "LOCALAPPDATA=/root/l"};
    EXPECT_EQ(normal_rights_environment(inherited, DesktopUser{}), inherited);

    DesktopUser user;
    user.switch_user = true;
    user.name = "ann";
    user.home = "/home/ann";
    user.shell = "/bin/bash";
    EXPECT_EQ(normal_rights_environment(inherited, user),
              (std::vector<std::string>{"PATH=/bin", "DISPLAY=:3", "HOME=/home/ann", "USER=ann", "LOGNAME=ann",
                                        "SHELL=/bin/bash"}));
}

TEST(NormalRightsStartTest, StartsTheProgramWithItsArgumentsInItsFolder) {
    TempDir dir;
    const fs::path out = dir / "out.txt";
    // A descriptor of ours without close-on-exec must not reach the child.
    const int opened = ::open((dir / "held").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(opened, 0);
    const int leaked = ::fcntl(opened, F_DUPFD, 50);
    ::close(opened);
    ASSERT_GE(leaked, 50);
    NormalRightsRequest request;
    request.program = kShell;
    request.args = {"-c", "pwd > \"$0\"; printf '%s|' \"$@\" >> \"$0\"; echo >> \"$0\"; ls /proc/self/fd >> \"$0\"; echo END >> \"$0\"; " + kReady,
                    out.string(), "a b", "--relaunch-wait"};
    request.working_dir = dir.path().string();
    EXPECT_EQ(start_as_desktop_user(request, DesktopUser{}), std::nullopt);
    const std::string text = read_when_complete(out);
    ::close(leaked);
    std::istringstream lines(text);
    std::string cwd, args;
    std::getline(lines, cwd);
    std::getline(lines, args);
    EXPECT_EQ(cwd, fs::canonical(dir.path()).string());
    EXPECT_EQ(args, "a b|--relaunch-wait|");
    EXPECT_EQ(text.find("\n" + std::to_string(leaked) + "\n"), std::string::npos) << text;
}

// The new process shares no terminal or session with the instance that started it: it leads a
// session of its own, has no controlling terminal, and 0-2 are /dev/null.
TEST(NormalRightsStartTest, TheNewProcessHasASessionOfItsOwnAndNoTerminal) {
    TempDir dir;
    const fs::path out = dir / "session.txt";
    NormalRightsRequest request{kShell,
                                {"-c",
                                 // Read before the output is redirected to the file.
                                 "f=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); "
                                 "{ echo $$; cut -d' ' -f6,7 /proc/$$/stat; echo \"$f\"; echo END; } > \"$0\"; " + kReady,
                                 out.string()},
                                {}};
    EXPECT_EQ(start_as_desktop_user(request, DesktopUser{}), std::nullopt);
    std::istringstream lines(read_when_complete(out));
    std::string pid, session_and_terminal;
    std::getline(lines, pid);
    std::getline(lines, session_and_terminal);
    EXPECT_EQ(session_and_terminal, pid + " 0");
    for (int fd = 0; fd <= 2; ++fd) {
        std::string target;
        std::getline(lines, target);
        EXPECT_EQ(target, "/dev/null") << fd;
    }
}

TEST(NormalRightsStartTest, FailuresNameTheirStep) {
    TempDir dir;
    NormalRightsRequest missing{(dir / "no-such-program").string(), {}, {}};
    EXPECT_EQ(start_as_desktop_user(missing, DesktopUser{}), (NormalRightsFailure{NormalRightsStep::create_process, ENOENT}));
    NormalRightsRequest bad_dir{"/bin/true", {}, (dir / "gone").string()};
    EXPECT_EQ(start_as_desktop_user(bad_dir, DesktopUser{}), (NormalRightsFailure{NormalRightsStep::create_process, ENOENT}));
}

TEST(NormalRightsStartTest, RootHandsBackToTheInvokingUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    const fs::path out = dir / "id.txt";
    const auto who = desktop_user_for(0, env_of({{"SUDO_UID", "65534"}, {"SUDO_GID", "65534"}, {"SUDO_USER", "nobody"}}));
    ASSERT_FALSE(failure_of(who));
    NormalRightsRequest request{kShell, {"-c", "{ id -u; id -g; echo \"$HOME\"; echo END; } > \"$0\"; " + kReady, out.string()},
                                dir.path().string()};
    EXPECT_EQ(start_as_desktop_user(request, std::get<DesktopUser>(who)), std::nullopt);
    EXPECT_EQ(read_when_complete(out), "65534\n65534\n/nonexistent\nEND\n");
}

// The old instance hears from the real new process whether it took over: only its "ready" is a
// success; a start-up error comes back as its sentence, a silent end as a failure of its own.
TEST(NormalRightsStartTest, TheStartWaitsUntilTheNewProcessTakesOver) {
    struct Case {
        const char* name;
        std::string script;
        std::optional<NormalRightsFailure> failure;
    };
    const std::string fd = std::string("$") + kTakeOverReportVariable;
    const std::vector<Case> cases = {
        {"ready", "sleep 0.2; " + kReady + "; sleep 0.2", std::nullopt},
        {"its own start-up error", "printf 'error:无法连接 X11 显示 :9\\n' >&" + fd + "; exit 1",
         NormalRightsFailure{NormalRightsStep::not_taken_over, 0, "无法连接 X11 显示 :9"}},
        {"ends without a word", "exit 0", NormalRightsFailure{NormalRightsStep::not_taken_over, 0, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NormalRightsRequest request{kShell, {"-c", c.script}, {}};
        EXPECT_EQ(start_as_desktop_user(request, DesktopUser{}), c.failure);
    }
    // The variable names the one descriptor the child keeps of ours, and nothing else sees it.
    TempDir dir;
    const fs::path out = dir / "fd.txt";
    NormalRightsRequest request{kShell,
                                {"-c", "readlink /proc/self/fd/" + fd + " > \"$0\"; echo END >> \"$0\"; " + kReady, out.string()},
                                {}};
    EXPECT_EQ(start_as_desktop_user(request, DesktopUser{}), std::nullopt);
    EXPECT_EQ(read_when_complete(out).rfind("socket:", 0), 0u);
    EXPECT_EQ(std::getenv(kTakeOverReportVariable), nullptr);
}

// A new process that does not take over in time never runs beside us: it is ended, held (stopped)
// or not, and reaped before the failure is reported.
TEST(NormalRightsStartTest, ANewProcessThatDoesNotTakeOverInTimeIsEnded) {
    struct Case {
        const char* name;
        std::string script;
    };
    const std::vector<Case> cases = {
        {"silent", "echo $$ > \"$0\"; echo END >> \"$0\"; while :; do sleep 1; done"},
        {"held", "echo $$ > \"$0\"; echo END >> \"$0\"; kill -STOP $$; " + kReady},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path out = dir / "pid.txt";
        NormalRightsRequest request{kShell, {"-c", c.script, out.string()}, {}};
        request.take_over_wait = std::chrono::milliseconds(500);
        EXPECT_EQ(start_as_desktop_user(request, DesktopUser{}),
                  (NormalRightsFailure{NormalRightsStep::not_taken_over, ETIMEDOUT, ""}));
        const int pid = std::atoi(read_when_complete(out).c_str());
        ASSERT_GT(pid, 0);
        EXPECT_NE(::kill(pid, 0), 0);  // gone and reaped: no such process
        EXPECT_EQ(errno, ESRCH);
    }
}

// The new process's side: a word the restarting instance no longer hears is undelivered, and a
// start that is no restart says so.
TEST(TakeOverReportTest, AReadyNobodyHearsIsUndelivered) {
    EXPECT_EQ(report_take_over_ready(), TakeOverReady::not_a_restart);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ::close(pair[0]);  // the restarting instance gave up
    ASSERT_EQ(::setenv(kTakeOverReportVariable, std::to_string(pair[1]).c_str(), 1), 0);
    claim_take_over_report();
    EXPECT_EQ(std::getenv(kTakeOverReportVariable), nullptr);
    EXPECT_FALSE(restarted_by_another_user());
    EXPECT_EQ(report_take_over_ready(), TakeOverReady::undelivered);
    EXPECT_EQ(report_take_over_ready(), TakeOverReady::not_a_restart);  // its end is closed with it
}

// As root handing back to nobody: a data folder that user cannot use is refused before anything
// starts, naming what was refused; a folder of that user's own starts the program.
TEST(NormalRightsStartTest, TheDataFolderIsCheckedAsTheUserBeforeTheStart) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const auto who = desktop_user_for(0, env_of({{"SUDO_UID", "65534"}, {"SUDO_GID", "65534"}, {"SUDO_USER", "nobody"}}));
    ASSERT_FALSE(failure_of(who));
    const DesktopUser& nobody = std::get<DesktopUser>(who);
    const fs::path root_owned = dir / "root-owned";
    fs::create_directory(root_owned);
    const fs::path theirs = dir / "theirs";
    fs::create_directory(theirs);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    // What root left in the user's folder.
    const fs::path library = theirs / "murvale.db";
    std::ofstream(library) << "x";
    ::chmod(library.c_str(), 0600);
    std::ofstream(theirs / "murvale.db-wal") << "x";  // the running library's: gone once it closes
    const fs::path linked = dir / "linked";
    fs::create_directory_symlink(theirs, linked);

    struct Case {
        const char* name;
        fs::path folder;
        std::optional<NormalRightsFailure> failure;
    };
    const std::vector<Case> cases = {
        {"root's folder", root_owned, NormalRightsFailure{NormalRightsStep::folder_refused, 0, root_owned.string()}},
        {"a link to the user's folder", linked, NormalRightsFailure{NormalRightsStep::folder_refused, 0, linked.string()}},
        {"root's library in it", theirs, NormalRightsFailure{NormalRightsStep::folder_refused, EACCES, library.string()}},
    };
    const fs::path started = theirs / "started";  // written by the program only once it runs
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NormalRightsRequest request{kShell, {"-c", "touch \"$0\"; " + kReady, started.string()}, {}, c.folder.string()};
        EXPECT_EQ(start_as_desktop_user(request, nobody), c.failure);
        EXPECT_FALSE(fs::exists(started));
    }
    ASSERT_EQ(::chown(library.c_str(), 65534, 65534), 0);
    NormalRightsRequest request{kShell, {"-c", "touch \"$0\"; " + kReady, started.string()}, {}, theirs.string()};
    EXPECT_EQ(start_as_desktop_user(request, nobody), std::nullopt);
    EXPECT_TRUE(fs::exists(started));
}

}  // namespace
}  // namespace murvale::platform
