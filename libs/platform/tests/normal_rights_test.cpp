// Restarting with normal rights: who the new process runs as, its environment, and real starts
// (as ourselves, and, when the tests run as root, as an unprivileged invoking user).

#include "murvale/platform/normal_rights.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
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
        {"root, sudo incomplete", 0, {{"SUDO_UID", "65534"}, {"SUDO_USER", "nobody"}}, NormalRightsFailure{Step::no_desktop_user, 0}},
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

    const auto nobody = desktop_user_for(0, env_of({{"SUDO_UID", "65534"}, {"SUDO_GID", "65534"}, {"SUDO_USER", "nobody"}}));
    ASSERT_FALSE(failure_of(nobody));
    const DesktopUser& u = std::get<DesktopUser>(nobody);
    EXPECT_TRUE(u.switch_user);
    EXPECT_EQ(u.uid, 65534u);
    EXPECT_EQ(u.gid, 65534u);
    EXPECT_EQ(u.name, "nobody");
    EXPECT_EQ(u.home, "/nonexistent");
    EXPECT_NE(std::find(u.groups.begin(), u.groups.end(), 65534u), u.groups.end());
}

TEST(DesktopUserTest, EnvironmentOfTheHandedBackProcess) {
    const std::vector<std::string> inherited = {"HOME=/root", "SUDO_UID=1000", "SUDO_COMMAND=/x", "PATH=/bin",
                                                "USER=root", "DISPLAY=:3", "LOGNAME=root"};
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
    request.program = "/bin/sh";
    request.args = {"-c", "pwd > \"$0\"; printf '%s|' \"$@\" >> \"$0\"; echo >> \"$0\"; ls /proc/self/fd >> \"$0\"; echo END >> \"$0\"",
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
    NormalRightsRequest request{"/bin/sh", {"-c", "{ id -u; id -g; echo \"$HOME\"; echo END; } > \"$0\"", out.string()},
                                dir.path().string()};
    EXPECT_EQ(start_as_desktop_user(request, std::get<DesktopUser>(who)), std::nullopt);
    EXPECT_EQ(read_when_complete(out), "65534\n65534\n/nonexistent\nEND\n");
}

}  // namespace
}  // namespace murvale::platform
