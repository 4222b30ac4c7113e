#pragma once
// PlaySoundW(SND_MEMORY | SND_ASYNC | SND_NODEFAULT) on Linux: a small ALSA player thread.
// A new cue cuts off the one still playing; without a sound device nothing is heard.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::platform {

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Returns at once. `wav` is a complete RIFF/WAVE file (PCM) that outlives the playback.
    virtual void play(std::string_view wav) = 0;
};

// The process's player, started on first use (thread "murvale-sound").
std::shared_ptr<SoundPlayer> system_sound_player();

class FakeSoundPlayer final : public SoundPlayer {
public:
    void play(std::string_view wav) override {
        std::lock_guard lock(mutex_);
        played_.emplace_back(wav);
    }
    std::vector<std::string> played() {
        std::lock_guard lock(mutex_);
        return played_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> played_;
};

}  // namespace murvale::platform
