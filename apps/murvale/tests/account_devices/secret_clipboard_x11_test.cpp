// The recovery key on a real X clipboard, read by another program (xclip): exactly the key, offered
// with the password-manager hint, gone once the clearing ran, and a text the user copied meanwhile
// left in place.
#include "murvale/platform/test_support.h"
#include "support/x11_session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace murvale::app {
namespace {

namespace fs = std::filesystem;
using platform::testing::ChildProcess;
using platform::testing::TempDir;
using platform::testing::wait_for;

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

// A private display, and the probe that copies the key there.
struct Display {
    app::testing::X11Session session;
    std::optional<std::string> skip = session.start();
    TempDir dir;
    std::map<std::string, std::string> env = skip ? std::map<std::string, std::string>{} : session.env(dir.path());
    std::optional<ChildProcess> copy_key(int clear_after_ms, const fs::path& marker, std::string* answer) {
        const std::string log = (dir.path() / "probe.log").string();
        return ChildProcess::start({app::testing::built_program("murvale_secret_clipboard_probe"), "--text", kKey,
                                    "--clear-after-ms", std::to_string(clear_after_ms), "--marker", marker.string()},
                                   env, answer, &log);
    }
};

TEST(SecretClipboardX11Test, AnotherProgramReadsExactlyTheKeyWithTheHintUntilTheClearingRuns) {
    if (!have_xclip()) GTEST_SKIP() << "xclip is not installed";
    Display display;
    if (display.skip) GTEST_SKIP() << *display.skip;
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

    ASSERT_TRUE(wait_for([&] { return fs::exists(marker); }));
    // The probe still runs, so an empty read means the key was taken off, not that its owner left.
    EXPECT_TRUE(wait_for([&] {
        const auto now = read_clipboard(display.env, display.dir);
        return !now || now->empty();
    }));
    EXPECT_EQ(probe->wait(0), -1) << "the probe is still serving";
}

TEST(SecretClipboardX11Test, ATextTheUserCopiedBeforeTheClearingStaysOnTheClipboard) {
    if (!have_xclip()) GTEST_SKIP() << "xclip is not installed";
    Display display;
    if (display.skip) GTEST_SKIP() << *display.skip;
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
    ASSERT_TRUE(wait_for([&] { return read_clipboard(display.env, display.dir) == "my own note"; }));

    ASSERT_TRUE(wait_for([&] { return fs::exists(marker); }));
    EXPECT_EQ(read_clipboard(display.env, display.dir), "my own note");
}

}  // namespace
}  // namespace murvale::app
