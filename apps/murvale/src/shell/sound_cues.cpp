/*
 * Plays sound cues, records cue requests in a trace file during test runs, and opens links without
 * making the caller wait for the opener. One static configuration holds the player and the trace
 * path, so it has to be installed before the first cue. Trace and link work each run on a
 * short-lived detached thread.
 */
#include "shell/sound_cues.h"

#include "murvale/platform/shell_open.h"
#include "murvale/platform/thread.h"

#include <fcntl.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace murvale::app {

namespace fs = std::filesystem;

namespace {

SoundCueConfig& config() {
    static SoundCueConfig c;
    return c;
}

void append_trace_line(fs::path file, std::string line) {
    platform::set_current_thread_name("murvale-cue-trace");
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    // One write so that the line stays whole beside others appended at the same time.
    [[maybe_unused]] ssize_t n = ::write(fd, line.data(), line.size());
    ::close(fd);
}

}  // namespace

std::optional<fs::path> sound_trace_file(const cli::Args& args, const std::optional<std::string>& trace_env) {
    if (!cli::has_cli_flag(args, "--test-no-tray") || !trace_env || trace_env->empty()) return std::nullopt;
    const auto data_dir = cli::find_cli_option_value(args, "--data-dir");
    if (!data_dir) return std::nullopt;
    std::error_code ec;
    if (!fs::is_directory(*data_dir, ec)) return std::nullopt;
    if (!path_is_inside(*data_dir, *trace_env)) return std::nullopt;
    return fs::path(*trace_env);
}

void configure_sound_cues(SoundCueConfig c) { config() = std::move(c); }

void play_sound_cue(SoundCue cue, bool enabled) {
    if (enabled) {
        // Created on the first enabled cue, so with sound off the system player is not made.
        if (!config().player) config().player = platform::system_sound_player();
        config().player->play(sound_cue_wav(cue));
    }
    if (config().trace_file) {
        try {
            // The thread gets its own copies of path and line and does not touch the
            // configuration.
            std::thread(append_trace_line, *config().trace_file, sound_trace_line(cue, enabled)).detach();
        } catch (const std::system_error&) {
            // A trace that cannot be written is dropped.
        }
    }
}

// Success means only that the thread started; what the opener does is not reported. The string is
// moved into the lambda because the thread may outlive this call.
Status start_link_opening_job(std::string link) {
    try {
        std::thread([link = std::move(link)] {
            platform::set_current_thread_name("murvale-open-link");
            platform::shell_open_default(link);
        }).detach();
    } catch (const std::system_error& e) {
        return make_error(e.what());
    }
    return {};
}

}  // namespace murvale::app
