#pragma once
// The two launcher sound cues as complete RIFF/WAVE files (PCM, mono, 22050 Hz, 16 bit),
// built once in memory, and the trace line a test run records for every cue request.

#include <filesystem>
#include <string>
#include <string_view>

namespace murvale {

enum class SoundCue { Show = 0, Hide = 1 };

std::string_view sound_cue_name(SoundCue cue);  // "Show" / "Hide"

// Show: 2426 samples (110 ms), rising about 500 -> 840 Hz, peak 9113, fading to about 1/12.
// Hide: 1544 samples (70 ms), falling about 630 -> 400 Hz, peak 5093, fading to about 1/16.
const std::string& sound_cue_wav(SoundCue cue);

// "Show enabled=true\n"
std::string sound_trace_line(SoundCue cue, bool enabled);

// Component-wise: `path` lies inside `dir` (after removing "." and ".." lexically, so a path that
// climbs out of the folder does not count).
bool path_is_inside(const std::filesystem::path& dir, const std::filesystem::path& path);

}  // namespace murvale
