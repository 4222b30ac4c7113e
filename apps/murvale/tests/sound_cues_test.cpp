/*
 * Checks three things around the shell's sounds and links: which command lines and trace paths
 * permit a sound trace, what a cue request plays and records, and that a link reaches the desktop
 * opener unchanged. Played cues are read from a fake player straight after the calls, whereas the
 * trace file and the opener's result appear later and are awaited with spin_until. The player and
 * trace path are set through configure_sound_cues and the opener is found through PATH; both
 * outlive a single call, so the tests put them back.
 */
#include "shell/sound_cues.h"
#include "shell_fakes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace murvale::app {
namespace {

namespace fs = std::filesystem;
using testing::spin_until;
using testing::TempDir;

TEST(SoundTrace, OnlyIsolatedRunsWithATraceInsideTheDataFolder) {
    TempDir dir;
    const std::string d = dir.path().string();
    const std::string inside = (dir / "trace.txt").string();
    struct Case {
        cli::Args args;
        std::optional<std::string> env;
        bool traced;
    };
    // Each refusal breaks one condition of the first row. With d as /tmp/x, "/tmp/x/../trace.txt"
    // starts with the folder's path yet lands in /tmp, so comparing text would not be enough.
    const Case cases[] = {
        {{"murvale", "--test-no-tray", "--data-dir", d}, inside, true},
        {{"murvale", "--data-dir", d}, inside, false},                          // not a test run
        {{"murvale", "--test-no-tray", "--data-dir", d}, std::nullopt, false},
        {{"murvale", "--test-no-tray", "--data-dir", d}, d + "2/trace.txt", false},  // a text prefix only
        {{"murvale", "--test-no-tray", "--data-dir", d}, d + "/../trace.txt", false},
        {{"murvale", "--test-no-tray", "--data-dir", d + "/missing"}, d + "/missing/t", false},
        {{"murvale", "--test-no-tray", "--data-dir"}, inside, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sound_trace_file(c.args, c.env).has_value(), c.traced) << c.env.value_or("-");
    }
}

TEST(SoundCuesApp, PlaysWhenEnabledAndTracesEveryRequest) {
    TempDir dir;
    auto player = std::make_shared<platform::FakeSoundPlayer>();
    configure_sound_cues({player, dir / "trace.txt"});
    play_sound_cue(SoundCue::Show, true);
    play_sound_cue(SoundCue::Hide, false);
    play_sound_cue(SoundCue::Hide, true);
    // Three requests give two sounds: the disabled Hide is not played, though the trace below
    // still lists it.
    ASSERT_EQ(player->played().size(), 2u);
    EXPECT_EQ(player->played()[0], sound_cue_wav(SoundCue::Show));
    EXPECT_EQ(player->played()[1], sound_cue_wav(SoundCue::Hide));

    auto lines = [&] {
        std::ifstream in(dir / "trace.txt");
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);) out.push_back(l);
        std::sort(out.begin(), out.end());  // trace threads may land in any order
        return out;
    };
    EXPECT_TRUE(spin_until([&] { return lines().size() == 3; }));
    EXPECT_EQ(lines(), (std::vector<std::string>{"Hide enabled=false", "Hide enabled=true", "Show enabled=true"}));
    // Drops the trace path before the temporary folder goes, so that a later cue does not write
    // there.
    configure_sound_cues({std::make_shared<platform::FakeSoundPlayer>(), std::nullopt});
}

TEST(LinkJob, HandsTheLinkToTheOpenerOnItsOwnThread) {
    TempDir dir;
    const fs::path script = dir / "xdg-open";
    {
        std::ofstream out(script);
        // The script writes to a .tmp name and renames it, so "opened" exists only once it holds
        // the whole link; printf '%s' adds no line break to it.
        out << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << (dir / "opened").string() << ".tmp\" && mv \""
            << (dir / "opened").string() << ".tmp\" \"" << (dir / "opened").string() << "\"\n";
    }
    fs::permissions(script, fs::perms::owner_all);
    const std::string old_path = std::getenv("PATH");
    ::setenv("PATH", (dir.path().string() + ":" + old_path).c_str(), 1);
    ASSERT_TRUE(start_link_opening_job("https://murvale.example/下载?a=1&b=2").ok());
    // PATH stays changed until the result is there, as the job may look for the opener after the
    // call has returned.
    EXPECT_TRUE(spin_until([&] { return fs::exists(dir / "opened"); }));
    ::setenv("PATH", old_path.c_str(), 1);
    std::ifstream in(dir / "opened");
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), "https://murvale.example/下载?a=1&b=2");
}

}  // namespace
}  // namespace murvale::app
