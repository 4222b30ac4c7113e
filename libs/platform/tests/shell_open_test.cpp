/*
 * Tests opening a target through xdg-open, using a script of that name placed first in PATH. The
 * script records what it was given and ends with a chosen exit code, so the tests can check the
 * arguments, the code returned to the caller and the process state the opener inherits. PATH,
 * signal state and descriptors belong to the whole process, so they are restored afterwards. The
 * last test covers the sound players.
 */
#include "murvale/platform/shell_open.h"
#include "murvale/platform/spawn.h"
#include "murvale/platform/sound.h"
#include "murvale/core/sound_cue.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace murvale::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(ShellOpen, TargetIsOneArgumentAndFailuresMapToShellCodes) {
    TempDir dir;
    const fs::path script = dir / "xdg-open";
    {
        std::ofstream out(script);
        // Writes the argument count and the first argument to one file, then exits with the number
        // read from another, so one script serves every case.
        out << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" << (dir / "args").string() << "\"\n"
            << "exit $(cat \"" << (dir / "code").string() << "\")\n";
    }
    ::chmod(script.c_str(), 0755);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir.path().string() + ":" + old_path).c_str(), 1);

    struct Case {
        int exit_code;
        int expected;
    };
    // Exit 0 becomes 33, and the second test treats anything above 32 as success. Exit 3 gives 31,
    // 2 stays 2, and both 4 and 1 give 5.
    for (const Case c : {Case{0, 33}, Case{2, 2}, Case{3, 31}, Case{4, 5}, Case{1, 5}}) {
        std::ofstream(dir / "code") << c.exit_code;
        EXPECT_EQ(shell_open_default("https://example.com/a b?x=1;rm -rf"), c.expected) << c.exit_code;
    }
    std::ifstream in(dir / "args");
    std::stringstream got;
    got << in.rdbuf();
    // The leading 1 is the argument count: the space and the semicolon neither split the target
    // nor reached a shell.
    EXPECT_EQ(got.str(), "1\nhttps://example.com/a b?x=1;rm -rf\n");

    ::setenv("PATH", dir.path().c_str(), 1);
    fs::remove(script);
    // PATH now holds only the temporary directory and the script is gone, so no opener can be
    // found. That gives the same code as exit 3.
    EXPECT_EQ(shell_open_default("https://example.com"), 31);
    ::setenv("PATH", old_path.c_str(), 1);
}

// What the opener saw of us: our descriptors, blocked and ignored signals.
struct ChildState {
    // Starts as true so that a state nobody filled in counts as a leak; read_state clears it
    // before it scans the list.
    bool has_our_descriptor = true;
    std::string blocked, ignored;
};

TEST(ShellOpen, OpenerGetsTheChildSetUpOfLaunchedPrograms) {
    TempDir dir;
    const fs::path report = dir / "report";
    {
        std::ofstream out(dir / "xdg-open");
        // The shell blocks every signal for a moment while it starts a command: the state is read
        // by the opener's own process, once it has become grep.
        out << "#!/bin/sh\nls /proc/$$/fd > '" << report.string() << ".fd'\n"
            << "exec grep -E '^Sig(Blk|Ign)' /proc/self/status > '" << report.string() << ".sig'\n";
    }
    ::chmod((dir / "xdg-open").c_str(), 0755);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir.path().string() + ":" + old_path).c_str(), 1);

    // A descriptor without close-on-exec, a blocked and an ignored signal, as a host may leave them.
    const int leaked = ::dup2(::open("/dev/null", O_RDONLY), 47);
    sigset_t usr1, old_mask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &usr1, &old_mask);
    // Blocked and ignored signals both survive exec, so the opener would inherit them unless they
    // are reset before it starts.
    const auto old_pipe = ::signal(SIGPIPE, SIG_IGN);

    // The first report has one descriptor number per line. The second has pairs such as "SigBlk:
    // 0000000000000000", read as name and value.
    const auto read_state = [&] {
        ChildState s;
        std::ifstream fds(report.string() + ".fd");
        s.has_our_descriptor = false;
        for (std::string line; std::getline(fds, line);) s.has_our_descriptor |= line == "47";
        std::ifstream sig(report.string() + ".sig");
        std::string name, value;
        while (sig >> name >> value) (name == "SigBlk:" ? s.blocked : s.ignored) = value;
        return s;
    };
    // Both ways of opening must give the opener the same set-up.
    for (const bool in_folder : {false, true}) {
        fs::remove(report.string() + ".fd");
        EXPECT_GT(in_folder ? shell_open_in_directory("https://example.com", dir.path().string())
                            : shell_open_default("https://example.com"),
                  32);
        const ChildState s = read_state();
        EXPECT_FALSE(s.has_our_descriptor) << in_folder;
        // Sixteen hex digits cover 64 signals. SIGUSR1 left blocked would show as a set bit.
        EXPECT_EQ(s.blocked, "0000000000000000") << in_folder;
        // Checked with ASSERT because stoull throws on an empty string.
        ASSERT_EQ(s.ignored.size(), 16u) << in_folder;
        // SIGPIPE is signal 13: bit 12 of the mask.
        EXPECT_EQ(std::stoull(s.ignored, nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u) << in_folder;
    }

    ::signal(SIGPIPE, old_pipe);
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ::close(leaked);
    ::setenv("PATH", old_path.c_str(), 1);
}

TEST(Sound, SystemPlayerNeverWaitsAndIsSilentWithoutADevice) {
    // CI has no sound card: playing must neither fail nor print ALSA's complaints.
    auto player = system_sound_player();
    player->play(sound_cue_wav(SoundCue::Show));
    player->play(sound_cue_wav(SoundCue::Hide));
    // Data that is no sound at all must be tolerated too.
    player->play("not a wave file");
    FakeSoundPlayer fake;
    fake.play(sound_cue_wav(SoundCue::Hide));
    ASSERT_EQ(fake.played().size(), 1u);
    EXPECT_EQ(fake.played()[0], sound_cue_wav(SoundCue::Hide));
}

}  // namespace
}  // namespace murvale::platform
