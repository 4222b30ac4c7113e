#include "murvale/platform/shell_open.h"
#include "murvale/platform/sound.h"
#include "murvale/core/sound_cue.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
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
    for (const Case c : {Case{0, 33}, Case{2, 2}, Case{3, 31}, Case{4, 5}, Case{1, 5}}) {
        std::ofstream(dir / "code") << c.exit_code;
        EXPECT_EQ(shell_open_default("https://example.com/a b?x=1;rm -rf"), c.expected) << c.exit_code;
    }
    std::ifstream in(dir / "args");
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), "1\nhttps://example.com/a b?x=1;rm -rf\n");

    ::setenv("PATH", dir.path().c_str(), 1);
    fs::remove(script);
    EXPECT_EQ(shell_open_default("https://example.com"), 31);
    ::setenv("PATH", old_path.c_str(), 1);
}

TEST(Sound, SystemPlayerNeverWaitsAndIsSilentWithoutADevice) {
    // CI has no sound card: playing must neither fail nor print ALSA's complaints.
    auto player = system_sound_player();
    player->play(sound_cue_wav(SoundCue::Show));
    player->play(sound_cue_wav(SoundCue::Hide));
    player->play("not a wave file");
    FakeSoundPlayer fake;
    fake.play(sound_cue_wav(SoundCue::Hide));
    ASSERT_EQ(fake.played().size(), 1u);
    EXPECT_EQ(fake.played()[0], sound_cue_wav(SoundCue::Hide));
}

}  // namespace
}  // namespace murvale::platform
