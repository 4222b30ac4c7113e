// The recovery key on a real X clipboard, read by another program (xclip): exactly the key, offered
// with the password-manager hint, gone once the clearing ran, and a text the user copied meanwhile
// left in place.
#include "murvale/platform/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace murvale::app {
namespace {

namespace fs = std::filesystem;
using platform::testing::ChildProcess;
using platform::testing::PrivateDisplay;
using platform::testing::TempDir;

const std::string kKey = "ABCD-EFGH-JKLM-NPQR-STUV-WXYZ-2345-6789";

bool have_xclip() { return fs::exists("/usr/bin/xclip"); }

// What xclip reads from the clipboard as `target`; nullopt when it reads nothing.
std::optional<std::string> read_clipboard(const std::map<std::string, std::string>& env, const TempDir& dir,
                                          const std::string& target = "UTF8_STRING") {
    const std::string out = (dir.path() / "read.txt").string();
    fs::remove(out);
    auto reader = ChildProcess::start({"/usr/bin/xclip", "-o", "-selection", "clipboard", "-t", target}, env,
                                      nullptr, &out);
    if (!reader) return std::nullopt;
    if (reader->wait(20000) != 0) return std::nullopt;
    return platform::testing::slurp(out);
}

// Polls with a generous bound (a reader may race the owner's change).
bool eventually(const std::function<bool()>& done, int timeout_ms = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

struct Display {
    std::optional<PrivateDisplay> server = PrivateDisplay::start();
    TempDir dir;
    std::map<std::string, std::string> env;
    Display() {
        if (server)
            env = {{"DISPLAY", server->name()},
                   {"QT_QPA_PLATFORM", "xcb"},
                   {"XDG_RUNTIME_DIR", dir.path().string()},
                   {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}};
        platform::testing::pass_sanitizer_options(env);
    }
    std::optional<ChildProcess> copy_key(int clear_after_ms, const fs::path& marker, std::string* answer) {
        const std::string log = (dir.path() / "probe.log").string();
        return ChildProcess::start({std::string(MURVALE_BINARY_DIR) + "/apps/murvale/murvale_secret_clipboard_probe",
                                    "--text", kKey, "--clear-after-ms", std::to_string(clear_after_ms), "--marker",
                                    marker.string()},
                                   env, answer, &log);
    }
};

TEST(SecretClipboardX11Test, AnotherProgramReadsExactlyTheKeyWithTheHintUntilTheClearingRuns) {
    if (!have_xclip()) GTEST_SKIP() << "xclip is not installed";
    Display display;
    if (!display.server) GTEST_SKIP() << "Xvfb could not be started";
    const fs::path marker = display.dir.path() / "cleared";
    std::string answer;
    // Long enough for the reads below even on a loaded machine; the marker says when it ran.
    auto probe = display.copy_key(4000, marker, &answer);
    ASSERT_TRUE(probe);
    ASSERT_EQ(answer, "copied");

    EXPECT_EQ(read_clipboard(display.env, display.dir), kKey);
    const auto targets = read_clipboard(display.env, display.dir, "TARGETS");
    ASSERT_TRUE(targets);
    EXPECT_NE(targets->find("x-kde-passwordManagerHint"), std::string::npos) << *targets;
    EXPECT_EQ(read_clipboard(display.env, display.dir, "x-kde-passwordManagerHint"), "secret");

    ASSERT_TRUE(eventually([&] { return fs::exists(marker); }));
    // The probe still runs, so an empty read means the key was taken off, not that its owner left.
    EXPECT_TRUE(eventually([&] {
        const auto now = read_clipboard(display.env, display.dir);
        return !now || now->empty();
    }));
    EXPECT_EQ(probe->wait(0), -1) << "the probe is still serving";
}

TEST(SecretClipboardX11Test, ATextTheUserCopiedBeforeTheClearingStaysOnTheClipboard) {
    if (!have_xclip()) GTEST_SKIP() << "xclip is not installed";
    Display display;
    if (!display.server) GTEST_SKIP() << "Xvfb could not be started";
    const fs::path marker = display.dir.path() / "cleared";
    std::string answer;
    auto probe = display.copy_key(1500, marker, &answer);
    ASSERT_TRUE(probe);
    ASSERT_EQ(answer, "copied");

    const fs::path note = display.dir.path() / "note.txt";
    {
        std::FILE* f = std::fopen(note.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("my own note", f);
        std::fclose(f);
    }
    // -quiet keeps xclip in the foreground, serving its text until the test ends.
    const std::string user_log = (display.dir.path() / "xclip.log").string();
    auto user = ChildProcess::start({"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-i", note.string()},
                                    display.env, nullptr, &user_log);
    ASSERT_TRUE(user);
    ASSERT_TRUE(eventually([&] { return read_clipboard(display.env, display.dir) == "my own note"; }));

    ASSERT_TRUE(eventually([&] { return fs::exists(marker); }));
    EXPECT_EQ(read_clipboard(display.env, display.dir), "my own note");
}

}  // namespace
}  // namespace murvale::app
