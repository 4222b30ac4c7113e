/*
 * Reads the WAV bytes of the two sound cues back as numbers and checks their header, length,
 * loudness and pitch. The byte readers u32 and u16 serve the header checks, and u16 also feeds
 * samples_of, whose signed samples go on to peak and frequency. The last test leaves audio aside
 * and checks the text of the trace line and the rule for which paths lie inside a folder.
 */
#include "murvale/core/sound_cue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace murvale {
namespace {

// WAV numbers are little-endian: 22050 is stored as 22 56 00 00, and 0x22 + (0x56 << 8) = 22050.
// The cast to unsigned char comes first because a negative char would spread its sign over the
// higher bytes.
std::uint32_t u32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
    return v;
}
std::uint16_t u16(const std::string& s, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8));
}
std::vector<int> samples_of(const std::string& wav) {
    std::vector<int> out;
    // Samples start after the 44 header bytes. The cast to int16_t restores the sign, so FF FF
    // reads as -1 and not 65535; an odd last byte is skipped.
    for (std::size_t i = 44; i + 1 < wav.size(); i += 2) out.push_back(static_cast<std::int16_t>(u16(wav, i)));
    return out;
}
int peak(const std::vector<int>& s, std::size_t from, std::size_t to) {
    int p = 0;
    for (std::size_t i = from; i < to; ++i) p = std::max(p, std::abs(s[i]));
    return p;
}
// Zero crossings per second over a stretch, halved: the tone's frequency there.
double frequency(const std::vector<int>& s, std::size_t from, std::size_t to) {
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i) crossings += (s[i - 1] < 0) != (s[i] < 0);
    // In a quarter of Show (606 samples, about 27 ms) one crossing more or less moves the result
    // by about 18 Hz, well within the tolerance of 60 used below.
    return crossings / 2.0 / ((to - from) / 22050.0);
}

TEST(SoundCues, FilesHaveTheFixedFormatAndSizes) {
    struct Case {
        SoundCue cue;
        std::size_t size;
        std::uint32_t samples;
        int peak;
    };
    for (const Case& c : {Case{SoundCue::Show, 4896, 2426, 9113}, Case{SoundCue::Hide, 3132, 1544, 5093}}) {
        const std::string& wav = sound_cue_wav(c.cue);
        // An ASSERT, because the readers below index without a bounds check. The size is 44 + 2 *
        // samples: 44 + 2 * 2426 = 4896.
        ASSERT_EQ(wav.size(), c.size);
        EXPECT_EQ(wav.substr(0, 4), "RIFF");
        EXPECT_EQ(u32(wav, 4), c.size - 8);
        EXPECT_EQ(wav.substr(8, 4), "WAVE");
        EXPECT_EQ(wav.substr(12, 4), "fmt ");
        EXPECT_EQ(u32(wav, 16), 16u);
        EXPECT_EQ(u16(wav, 20), 1);       // PCM
        EXPECT_EQ(u16(wav, 22), 1);       // mono
        EXPECT_EQ(u32(wav, 24), 22050u);
        EXPECT_EQ(u32(wav, 28), 44100u);
        EXPECT_EQ(u16(wav, 32), 2);
        EXPECT_EQ(u16(wav, 34), 16);
        EXPECT_EQ(wav.substr(36, 4), "data");
        EXPECT_EQ(u32(wav, 40), c.samples * 2);
        const auto s = samples_of(wav);
        EXPECT_EQ(peak(s, 0, s.size()), c.peak);
    }
}

TEST(SoundCues, ShowRisesAndHideFallsWhileBothFade) {
    const auto show = samples_of(sound_cue_wav(SoundCue::Show));
    const auto hide = samples_of(sound_cue_wav(SoundCue::Hide));
    const std::size_t sw = show.size() / 4, hw = hide.size() / 4;
    EXPECT_NEAR(frequency(show, 0, sw), 540, 60);
    EXPECT_NEAR(frequency(show, show.size() - sw, show.size()), 800, 60);
    EXPECT_NEAR(frequency(hide, 0, hw), 600, 60);
    EXPECT_NEAR(frequency(hide, hide.size() - hw, hide.size()), 420, 60);
    // Loudest at the start, about a twelfth (a sixteenth) at the end.
    const std::size_t tail = 120;
    // 120 samples span more than two periods even at 420 Hz (22050 / 420 = 52.5 samples each), so
    // the tail holds full crests.
    EXPECT_NEAR(peak(show, show.size() - tail, show.size()) / 9113.0, 1.0 / 12, 0.03);
    EXPECT_NEAR(peak(hide, hide.size() - tail, hide.size()) / 5093.0, 1.0 / 16, 0.03);
    EXPECT_GT(peak(show, 0, sw), peak(show, show.size() - sw, show.size()) * 4);
}

TEST(SoundCues, TraceLineAndTraceFolderRule) {
    EXPECT_EQ(sound_trace_line(SoundCue::Show, true), "Show enabled=true\n");
    EXPECT_EQ(sound_trace_line(SoundCue::Hide, false), "Hide enabled=false\n");
    EXPECT_TRUE(path_is_inside("/t/data", "/t/data/trace.txt"));
    EXPECT_TRUE(path_is_inside("/t/data/", "/t/data/sub/trace.txt"));
    EXPECT_TRUE(path_is_inside("rel", "rel/trace.txt"));
    EXPECT_FALSE(path_is_inside("/t/data", "/t/data2/trace.txt"));  // a text prefix is not enough
    EXPECT_FALSE(path_is_inside("/t/data", "/t/data/../elsewhere.txt"));
    EXPECT_FALSE(path_is_inside("/t/data", "/t/trace.txt"));
}

}  // namespace
}  // namespace murvale
