/*
 * Synthesizes two short sound cues as complete WAV files in memory, 16-bit mono PCM at 22050 Hz.
 * Both are computed on the first request and kept until the program ends, so later calls only hand
 * out a reference. Beside them stand a line of trace text for a cue and a path containment test
 * that works on spelling alone.
 */
#include "murvale/core/sound_cue.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace murvale {

namespace {

constexpr std::uint32_t kSampleRate = 22050;

// samples sets the length: 2426 samples at 22050 Hz last about 0.11 s. samples and end_fraction
// must be above zero, because build_wav divides by the duration and takes the logarithm of the
// fraction.
struct CueShape {
    std::size_t samples;
    double start_hz;
    double end_hz;
    double peak;
    double end_fraction;  // loudness at the end relative to the start
};

// Writes the low byte first whatever the byte order of the machine, as RIFF requires.
void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put_u16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

std::string build_wav(const CueShape& shape) {
    const double pi = 3.14159265358979323846;
    const double duration = static_cast<double>(shape.samples) / kSampleRate;
    // Chosen so that exp(decay * duration) equals end_fraction; with 1/12 the logarithm is
    // negative and the sound fades.
    const double decay = std::log(shape.end_fraction) / duration;
    const double attack = 0.002;  // a short fade-in so the cue does not click
    std::vector<double> wave(shape.samples);
    double phase = 0.0;
    for (std::size_t i = 0; i < shape.samples; ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        const double freq = shape.start_hz + (shape.end_hz - shape.start_hz) * (t / duration);
        double envelope = std::exp(decay * t);
        // Rises from 0 at the first sample to 1 at 2 ms, which covers samples 0 to 44.
        if (t < attack) envelope *= 0.5 - 0.5 * std::cos(pi * t / attack);
        wave[i] = envelope * std::sin(phase);
        // The phase is summed step by step because the frequency changes; sin(2 * pi * freq * t)
        // would glide further than end_hz.
        phase += 2.0 * pi * freq / kSampleRate;
    }
    double max_abs = 0.0;
    for (double v : wave) max_abs = std::max(max_abs, std::fabs(v));
    // Dividing by the measured maximum puts the loudest sample at peak. An all-zero wave gets
    // scale 0 instead of a division by zero.
    const double scale = max_abs > 0 ? shape.peak / max_abs : 0.0;

    const std::uint32_t data_bytes = static_cast<std::uint32_t>(shape.samples * 2);
    std::string out;
    out.reserve(44 + data_bytes);
    out += "RIFF";
    // The RIFF size leaves out its own 8 bytes of tag and size: 2426 samples make 4852 data bytes,
    // and 4888 is written here.
    put_u32(out, 36 + data_bytes);
    out += "WAVE";
    out += "fmt ";
    put_u32(out, 16);
    put_u16(out, 1);  // PCM
    put_u16(out, 1);  // mono
    put_u32(out, kSampleRate);
    // Bytes per second, at two bytes per sample; the next two fields are the bytes per frame and
    // the bits per sample.
    put_u32(out, kSampleRate * 2);
    put_u16(out, 2);
    put_u16(out, 16);
    out += "data";
    put_u32(out, data_bytes);
    for (double v : wave) {
        const long s = std::lround(v * scale);
        // Clamped before the narrowing, so a peak beyond the 16-bit range flattens instead of
        // wrapping to the other sign.
        put_u16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp<long>(s, -32767, 32767))));
    }
    return out;
}

}  // namespace

std::string_view sound_cue_name(SoundCue cue) { return cue == SoundCue::Show ? "Show" : "Hide"; }

const std::string& sound_cue_wav(SoundCue cue) {
    static const std::string show = build_wav({2426, 500.0, 840.0, 9113.0, 1.0 / 12.0});
    static const std::string hide = build_wav({1544, 630.0, 400.0, 5093.0, 1.0 / 16.0});
    return cue == SoundCue::Show ? show : hide;
}

std::string sound_trace_line(SoundCue cue, bool enabled) {
    return std::string(sound_cue_name(cue)) + " enabled=" + (enabled ? "true" : "false") + "\n";
}

// Compares component by component, so "/a/bc" is not inside "/a/b" although the text begins alike.
// The folder itself counts as inside. Links are not resolved, since only the spelling is
// normalized.
bool path_is_inside(const std::filesystem::path& dir, const std::filesystem::path& path) {
    const auto d = dir.lexically_normal();
    const auto p = path.lexically_normal();
    auto di = d.begin();
    auto pi = p.begin();
    for (; di != d.end(); ++di, ++pi) {
        // A trailing separator of the folder shows up as an empty last element.
        if (di->empty() && std::next(di) == d.end()) break;
        if (pi == p.end() || *di != *pi) return false;
    }
    return true;
}

}  // namespace murvale
