#pragma once
// The sound chip's sample generator: 64 voices playing out of sound RAM and
// the effect DSP, mixed once per output sample. Voices never copy their
// registers: each reads its 128-byte block of the chip's register image and
// keeps only values derived from it, recomputed when the guest writes them.
//
// Voices and the DSP program are not generated yet: every voice stays silent
// in its reset state and sample() gives silence. The register routing into
// the mixer (channel and ring-buffer notifications, the DSP work registers,
// the status refresh) is in place.

#include <array>
#include <memory>

#include "base/types.h"

namespace orvik::aica {

class Mixer {
public:
    // Source kinds of a voice.
    enum class PcmsType : u8 { Pcm16 = 0, Pcm8 = 1, Adpcm = 2, AdpcmStream = 3, Noise = 4 };

    // Attenuation of a silent voice: 0x3FF in the top bits.
    static constexpr u32 kSilentLevel = 0x3FF0000;
    static constexpr u32 kStateRelease = 3;

    struct Channel {
        Mixer* owner = nullptr;
        u8* ch_regs = nullptr;  // the voice's 128 bytes of the register image
        u32 index = 0;
        u32 sa = 0;    // start address in sound RAM
        u32 ca = 0;    // position in samples
        u32 fp = 0;    // position fraction, 10 bits
        u32 step = 0;  // pitch increment in 1/1024 samples
        s32 s0 = 0;
        s32 s1 = 0;
        u32 lsa = 0;  // loop start, samples
        u32 lea = 0;  // loop end, samples
        u8 lp = 0;    // loop end passed; read and cleared through the status register
        u32 aeg_level = kSilentLevel;
        u32 aeg_state = kStateRelease;  // 0 attack, 1 decay 1, 2 decay 2, 3 release
        u8 active = 0;
    };

    u64 dsp_state_writes = 0;
    u64 key_ons = 0;
    u64 key_offs = 0;
    u64 samples = 0;
    u64 nonzero_samples = 0;
    bool* soft_clip = nullptr;  // owned by the run driver; null: off
    u8* regs;
    u8* aram;
    std::unique_ptr<Channel[]> channels;
    // Effect DSP state: 24-bit TEMP and MEMS, 20-bit MIXS, the delay ring.
    std::array<s32, 128> temp{};
    std::array<s32, 32> mems{};
    std::array<s32, 16> mixs{};
    u32 ring_base = 0;  // bytes into sound RAM
    u32 ring_mask = 0x7FFF;
    u32 mdec_ct = 1;
    u8 dsp_idle = 1;
    u8 program_dirty = 1;
    u32 program_length = 0;

    Mixer(u8* regs, u8* aram);
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // Every voice and the DSP to their reset state; the counters but
    // dsp_state_writes to 0.
    void reset();
    void channels_init();
    void channels_free();

    // After the chip stored a channel register write.
    void channel_reg_written(u32 channel, u32 reg, u32 size);
    // After the chip stored a write of RBP/RBL.
    void ring_buffer_written();
    // After the chip stored a write into the DSP program.
    void dsp_program_written();
    // The TEMP, MEMS and MIXS windows at 0x4000-0x457F (offset bit 1 clear).
    u32 dsp_state_read(u32 offset, u32 size);
    void dsp_state_write(u32 offset, u32 value, u32 size);
    // Refreshes the status register image before a read of 0x2808-0x2817.
    void common_reg_read(u32 offset, bool byte_access);

    // One stereo output sample.
    void sample(s16& left, s16& right);
    // Voices currently playing, 0 to 64.
    u32 active_channels() const;

private:
    u16 reg16(u32 offset) const;
    void set16(u32 offset, u16 value);
    // The work register an offset of the windows names.
    s32& work_entry(u32 offset, bool& is_mixs);
};

}  // namespace orvik::aica
