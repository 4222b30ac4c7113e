// The real program on an X server of its own: the tray's "账户与同步" entry (desktop event
// 0x800B) opens the account window, a second one raises the same window, and the program still
// ends normally with the window open.

#include "murvale/platform/instance.h"
#include "murvale/platform/test_support.h"
#include "shell_fakes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace murvale::app {
namespace {

namespace fs = std::filesystem;
using platform::testing::ChildProcess;
using platform::testing::PrivateDisplay;
using platform::testing::run_program;
using testing::spin_until;
using testing::TempDir;

class AccountProgramX11 : public ::testing::Test {
protected:
    void SetUp() override {
        display_ = PrivateDisplay::start();
        if (!display_) GTEST_SKIP() << "Xvfb could not be started";
        fs::create_directory(runtime());
        ::chmod(runtime().c_str(), 0700);
    }
    fs::path runtime() const { return dir_ / "runtime"; }
    int xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, {{"DISPLAY", display_->name()}});
    }
    std::map<std::string, std::string> env() const {
        std::map<std::string, std::string> e{{"DISPLAY", display_->name()},
                                             {"QT_QPA_PLATFORM", "xcb"},
                                             {"XDG_RUNTIME_DIR", runtime().string()},
                                             {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                                             {"LOCALAPPDATA", (dir_ / "local").string()},
                                             {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"},
                                             {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent"},
                                             {"QT_QUICK_BACKEND", "software"}};
        if (const char* asan = std::getenv("ASAN_OPTIONS")) e["ASAN_OPTIONS"] = std::string(asan) + ":strict_string_checks=0";
        if (const char* lsan = std::getenv("LSAN_OPTIONS")) e["LSAN_OPTIONS"] = lsan;
        return e;
    }
    bool post(std::uint32_t code) {
        return platform::testing::post_to_program(dir_ / "D", runtime(), code);
    }

    TempDir dir_;
    std::optional<PrivateDisplay> display_;
};

TEST_F(AccountProgramX11, TheTrayEntryOpensTheAccountWindow) {
    const std::string out = (dir_ / "murvale.log").string();
    auto program = ChildProcess::start({std::string(MURVALE_BINARY_DIR) + "/apps/murvale/murvale", "--data-dir",
                                        (dir_ / "D").string(), "--hidden", "--sync-server", "http://127.0.0.1:9"},
                                       env(), nullptr, &out);
    ASSERT_TRUE(program);
    ASSERT_TRUE(spin_until([&] { return platform::testing::slurp(out).find("hotkey") != std::string::npos; }, 20000))
        << platform::testing::slurp(out);
    const std::vector<std::string> find{"search", "--onlyvisible", "--name", "账户与同步"};
    EXPECT_NE(xdotool(find), 0);
    ASSERT_TRUE(post(0x800B));
    EXPECT_TRUE(spin_until([&] { return xdotool(find) == 0; }, 20000)) << platform::testing::slurp(out);
    ASSERT_TRUE(post(0x800B));
    EXPECT_TRUE(spin_until([&] { return xdotool(find) == 0; }, 5000));
    // The tray's "quit": the program ends normally, the window and its controller first.
    ASSERT_TRUE(post(0x8006));
    EXPECT_EQ(program->wait(20000), 0) << platform::testing::slurp(out);
}

}  // namespace
}  // namespace murvale::app
