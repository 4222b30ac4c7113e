// The real program on an X server of its own: the tray's "账户与同步" entry (desktop event
// 0x800B) opens the account window, a second one raises the same window, and the program still
// ends normally with the window open.

#include "murvale/platform/test_support.h"
#include "shell_fakes.h"
#include "support/program.h"
#include "support/x11_session.h"
#include "support/xdotool.h"

#include <gtest/gtest.h>

namespace murvale::app {
namespace {

namespace fs = std::filesystem;
using testing::spin_until;
using testing::TempDir;

class AccountProgramX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = session_.start()) GTEST_SKIP() << *why;
        testing::private_folder(runtime());
    }
    fs::path runtime() const { return dir_ / "runtime"; }
    int xdotool(const std::vector<std::string>& args) { return xdo_.run(args); }
    std::map<std::string, std::string> env() const {
        return session_.env(runtime(), {{"XDG_CONFIG_HOME", (dir_ / "config").string()},
                                        {"LOCALAPPDATA", (dir_ / "local").string()},
                                        {"DBUS_SYSTEM_BUS_ADDRESS", testing::kNoSessionBus}});
    }

    TempDir dir_;
    testing::X11Session session_;
    testing::Xdotool xdo_{session_, dir_.path()};
};

TEST_F(AccountProgramX11, TheTrayEntryOpensTheAccountWindow) {
    const std::string out = (dir_ / "murvale.log").string();
    auto program =
        testing::RunningProgram::start({dir_ / "D", runtime(), {"--hidden", "--sync-server", "http://127.0.0.1:9"}, env(), out});
    ASSERT_TRUE(program);
    ASSERT_TRUE(spin_until([&] { return platform::testing::slurp(out).find("hotkey") != std::string::npos; }, 20000))
        << platform::testing::slurp(out);
    const std::vector<std::string> find{"search", "--onlyvisible", "--name", "账户与同步"};
    EXPECT_NE(xdotool(find), 0);
    ASSERT_TRUE(program->post(0x800B));
    EXPECT_TRUE(spin_until([&] { return xdotool(find) == 0; }, 20000)) << platform::testing::slurp(out);
    ASSERT_TRUE(program->post(0x800B));
    EXPECT_TRUE(spin_until([&] { return xdotool(find) == 0; }, 5000));
    // The tray's "quit": the program ends normally, the window and its controller first.
    ASSERT_TRUE(program->post(testing::kTrayQuit));
    EXPECT_EQ(program->wait(20000), 0) << platform::testing::slurp(out);
}

}  // namespace
}  // namespace murvale::app
