// The host's default playback device through SDL's queued audio: no
// callback, the sink queues frames and SDL's audio thread drains them.

#include <SDL.h>

#include "audio/device.h"

namespace orvik::audio {
namespace {

// A device period of 512 frames (11.6 ms at 44.1 kHz). The sink measures the
// queue once per 1024-frame block, so the device must drain it in smaller
// steps than that: with SDL's own choice at this rate (2048 frames) the
// measured fill would swing by a whole period between two blocks, and the
// playback ratio with it.
constexpr Uint16 kDevicePeriod = 512;

class SdlDevice final : public Device {
public:
    explicit SdlDevice(SDL_AudioDeviceID id) : id_(id) {}
    ~SdlDevice() override {
        SDL_CloseAudioDevice(id_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    SdlDevice(const SdlDevice&) = delete;
    SdlDevice& operator=(const SdlDevice&) = delete;

    // SDL counts the bytes of the format the device was opened with, which
    // is the format queued: SDL converts to the hardware's on the way out.
    s64 queued_bytes() const override { return SDL_GetQueuedAudioSize(id_); }

    void queue(std::span<const s16> samples) override {
        // A failure here has no one to tell: the frames are lost and the
        // next measure of the queue shows it.
        SDL_QueueAudio(id_, samples.data(), static_cast<Uint32>(samples.size_bytes()));
    }

private:
    SDL_AudioDeviceID id_;
};

}  // namespace

std::unique_ptr<Device> open_default_device(u32 rate, std::string& error) {
    // Reference-counted by SDL, so the audio subsystem comes and goes with
    // this device whatever else of SDL the program uses.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = std::string("SDL_InitSubSystem(audio): ") + SDL_GetError();
        return nullptr;
    }
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_S16SYS;  // the frames are s16 in host order, little-endian on every host we build for
    want.channels = 2;
    want.samples = kDevicePeriod;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts our format to whatever the hardware
    // takes, so what is queued is always this format at this rate.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0) {
        error = std::string("SDL_OpenAudioDeviceStream: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    SDL_PauseAudioDevice(id, 0);  // devices open paused; this cannot fail
    return std::make_unique<SdlDevice>(id);
}

}  // namespace orvik::audio
