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

// A private display, the probe that copies the key there and clipboard reads as another program.
class SecretClipboardX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_xclip()) GTEST_SKIP() << "xclip is not installed";
        if (auto why = session_.start()) GTEST_SKIP() << *why;
        env_ = session_.env(dir_.path());
    }
    // The probe copies the key, taken off again after `clear_after_ms` (marker() says when).
    void copy_key(int clear_after_ms) {
        const std::string log = (dir_.path() / "probe.log").string();
        std::string answer;
        probe_ = ChildProcess::start({app::testing::built_program("murvale_secret_clipboard_probe"), "--text", kKey,
                                      "--clear-after-ms", std::to_string(clear_after_ms), "--marker", marker().string()},
                                     env_, &answer, &log);
        ASSERT_TRUE(probe_);
        ASSERT_EQ(answer, "copied");
    }
    fs::path marker() const { return dir_.path() / "cleared"; }
    // What xclip reads from the clipboard as `target`; nullopt when it reads nothing.
    std::optional<std::string> read_clipboard(const std::string& target = "UTF8_STRING") const {
        const std::string out = (dir_.path() / "read.txt").string();
        fs::remove(out);
        auto reader = ChildProcess::start({"/usr/bin/xclip", "-o", "-selection", "clipboard", "-t", target}, env_,
                                          nullptr, &out);
        if (!reader) return std::nullopt;
        if (reader->wait(20000) != 0) return std::nullopt;
        return platform::testing::slurp(out);
    }

    TempDir dir_;
    app::testing::X11Session session_;
    std::map<std::string, std::string> env_;
    std::optional<ChildProcess> probe_;
};

TEST_F(SecretClipboardX11Test, AnotherProgramReadsExactlyTheKeyWithTheHintUntilTheClearingRuns) {
    // Long enough for the reads below even on a loaded machine; the marker says when it ran.
    ASSERT_NO_FATAL_FAILURE(copy_key(4000));

    EXPECT_EQ(read_clipboard(), kKey);
    const auto targets = read_clipboard("TARGETS");
    ASSERT_TRUE(targets);
    EXPECT_NE(targets->find("x-kde-passwordManagerHint"), std::string::npos) << *targets;
    EXPECT_EQ(read_clipboard("x-kde-passwordManagerHint"), "secret");

    ASSERT_TRUE(wait_for([&] { return fs::exists(marker()); }));
    // The probe still runs, so an empty read means the key was taken off, not that its owner left.
    EXPECT_TRUE(wait_for([&] {
        const auto now = read_clipboard();
        return !now || now->empty();
    }));
    EXPECT_EQ(probe_->wait(0), -1) << "the probe is still serving";
}

TEST_F(SecretClipboardX11Test, ATextTheUserCopiedBeforeTheClearingStaysOnTheClipboard) {
    ASSERT_NO_FATAL_FAILURE(copy_key(1500));

    const fs::path note = dir_.path() / "note.txt";
    {
        std::FILE* f = std::fopen(note.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("my own note", f);
        std::fclose(f);
    }
    // -quiet keeps xclip in the foreground, serving its text until the test ends.
    const std::string user_log = (dir_.path() / "xclip.log").string();
    auto user = ChildProcess::start({"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-i", note.string()},
                                    env_, nullptr, &user_log);
    ASSERT_TRUE(user);
    ASSERT_TRUE(wait_for([&] { return read_clipboard() == "my own note"; }));

    ASSERT_TRUE(wait_for([&] { return fs::exists(marker()); }));
    EXPECT_EQ(read_clipboard(), "my own note");
}

}  // namespace
}  // namespace murvale::app
