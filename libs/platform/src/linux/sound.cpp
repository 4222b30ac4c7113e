/*
 * Plays 16-bit PCM WAV data through ALSA on a background thread, so play returns without waiting
 * for the device. play puts the data in a single slot, raises a counter and wakes the thread,
 * which parses the data and writes it in short chunks until the counter moves on. A newer cue
 * therefore cuts off the current one and replaces one still waiting. The mutex guards the slot,
 * the counter and the stop flag.
 */
#include "murvale/platform/sound.h"

#include "murvale/platform/thread.h"

#include <alsa/asoundlib.h>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <optional>
#include <thread>

namespace murvale::platform {

namespace {

struct PcmFormat {
    unsigned channels = 0;
    unsigned rate = 0;
    std::string_view samples;
};

std::uint32_t le32(const char* p) {
    std::uint32_t v = 0;
    // The cast to unsigned char stops bytes from 0x80 up from sign-extending over the higher bits.
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return v;
}
std::uint16_t le16(const char* p) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8));
}

// 16-bit PCM only; anything else is not played.
std::optional<PcmFormat> read_wav(std::string_view wav) {
    if (wav.size() < 12 || wav.substr(0, 4) != "RIFF" || wav.substr(8, 4) != "WAVE") return std::nullopt;
    PcmFormat out;
    bool have_fmt = false;
    std::size_t pos = 12;
    while (pos + 8 <= wav.size()) {
        const std::string_view id = wav.substr(pos, 4);
        const std::uint32_t size = le32(wav.data() + pos + 4);
        pos += 8;
        // Compared with the bytes left, so a chunk that claims more than the data holds rejects
        // the whole input.
        if (size > wav.size() - pos) return std::nullopt;
        if (id == "fmt " && size >= 16) {
            const char* f = wav.data() + pos;
            if (le16(f) != 1 || le16(f + 14) != 16) return std::nullopt;
            out.channels = le16(f + 2);
            out.rate = le32(f + 4);
            have_fmt = true;
        } else if (id == "data") {
            // The fmt chunk must come before the data, and zero channels would make play_now
            // divide by zero.
            if (!have_fmt || out.channels == 0) return std::nullopt;
            out.samples = wav.substr(pos, size);
            return out;
        }
        // RIFF pads odd chunks to an even length: a size of 5 moves on by 6.
        pos += size + (size & 1);
    }
    return std::nullopt;
}

void quiet_alsa_errors(const char*, int, const char*, int, const char*, ...) {}

class AlsaPlayer final : public SoundPlayer {
public:
    AlsaPlayer() {
        snd_lib_error_set_handler(&quiet_alsa_errors);
        thread_ = std::thread([this] { run(); });
    }
    ~AlsaPlayer() override {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        // Joined with the mutex released, because the thread needs it to see stop_.
        thread_.join();
    }

    void play(std::string_view wav) override {
        {
            std::lock_guard lock(mutex_);
            // Only the view is stored, so the caller must keep the bytes alive while the cue waits
            // or plays.
            pending_ = wav;
            ++generation_;
        }
        wake_.notify_all();
    }

private:
    void run() {
        set_current_thread_name("murvale-sound");
        for (;;) {
            std::string_view wav;
            std::uint64_t generation = 0;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stop_ || pending_.has_value(); });
                if (stop_) return;
                wav = *pending_;
                pending_.reset();
                // Read under the same lock as the slot, so the number belongs to this very cue.
                generation = generation_;
            }
            if (auto format = read_wav(wav)) play_now(*format, generation);
        }
    }

    bool superseded(std::uint64_t generation) {
        std::lock_guard lock(mutex_);
        return stop_ || generation_ != generation;
    }

    void play_now(const PcmFormat& f, std::uint64_t generation) {
        snd_pcm_t* pcm = nullptr;
        // Non-blocking open: a busy or absent device must never hold the cue thread.
        if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return;
        // Back to blocking mode, so that writes wait for room in the buffer instead of failing
        // with EAGAIN.
        snd_pcm_nonblock(pcm, 0);
        if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, f.channels, f.rate, 1,
                               50000) < 0) {
            snd_pcm_close(pcm);
            return;
        }
        const std::size_t frame_bytes = 2 * f.channels;
        // Stereo frames take 4 bytes, so 4410 bytes give 1102 frames and the last 2 bytes are left
        // out.
        const std::size_t total = f.samples.size() / frame_bytes;
        const std::size_t chunk = f.rate / 100;  // 10 ms between checks for a newer cue
        std::size_t done = 0;
        bool cut = false;
        while (done < total) {
            if (superseded(generation)) {
                cut = true;
                break;
            }
            const std::size_t n = std::min(chunk, total - done);
            snd_pcm_sframes_t w = snd_pcm_writei(pcm, f.samples.data() + done * frame_bytes, n);
            // A recovered underrun or suspend counts as 0 frames written, so the same chunk is
            // tried again; otherwise playback ends.
            if (w < 0) w = snd_pcm_recover(pcm, static_cast<int>(w), 1) < 0 ? -1 : 0;
            if (w < 0) break;
            done += static_cast<std::size_t>(w);
        }
        // Drop discards what is still buffered, so a newer cue starts at once; drain lets the
        // buffer play out.
        if (cut) snd_pcm_drop(pcm);
        else snd_pcm_drain(pcm);
        snd_pcm_close(pcm);
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<std::string_view> pending_;
    std::uint64_t generation_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace

// The first call creates the player and its thread; later calls share them.
std::shared_ptr<SoundPlayer> system_sound_player() {
    static std::shared_ptr<SoundPlayer> player = std::make_shared<AlsaPlayer>();
    return player;
}

}  // namespace murvale::platform
