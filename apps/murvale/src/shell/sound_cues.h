#pragma once
// The launcher's two sound cues, and the trace that test runs keep of every cue request.

#include "murvale/core/cli.h"
#include "murvale/core/result.h"
#include "murvale/core/sound_cue.h"
#include "murvale/platform/sound.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace murvale::app {

struct SoundCueConfig {
    std::shared_ptr<platform::SoundPlayer> player;     // nothing: the system player
    std::optional<std::filesystem::path> trace_file;   // only in an isolated test run
};

// The trace file, when the run has --test-no-tray, a --data-dir that is a folder, and
// MURVALE_TEST_SOUND_TRACE naming a path inside that folder.
std::optional<std::filesystem::path> sound_trace_file(const cli::Args& args,
                                                      const std::optional<std::string>& trace_env);

// UI thread; done once by start-up (tests install a fake player).
void configure_sound_cues(SoundCueConfig config);

// UI thread; never waits. Plays the cue when enabled; traces it either way in a test run.
void play_sound_cue(SoundCue cue, bool enabled);

// The link-opening job: hands an https link to the desktop's opener on the detached thread
// "murvale-open-link". The check of the link is the caller's.
Status start_link_opening_job(std::string link);

}  // namespace murvale::app
