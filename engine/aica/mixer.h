#pragma once
// The sound chip's sample generator: 64 voices playing out of sound RAM and
// the effect DSP, mixed once per output sample. Voices never copy their
// registers: each reads its 128-byte block of the chip's register image and
// keeps only values derived from it, recomputed when the guest writes them.
//
// A voice plays 16- or 8-bit PCM, 4-bit ADPCM (looped or as a stream) or
// noise, interpolated between two samples, through a resonant low-pass
// filter with its own envelope, an amplitude envelope, an LFO on pitch and
// level, and three attenuations: left, right and the send into the DSP.
//
// Files: mixer.cpp (construction, reset, the register routing, the status
// registers), channel.cpp (channel registers and key-on), stream.cpp
// (stepping and looping, PCM and noise), voice.cpp (one sample of a voice),
// output.cpp (the output stage: effect return, master volume, soft clip),
// dsp.cpp and dsp.h (the effect DSP and its 16-bit float format), probe.cpp
// and probe.h (the diagnostic trace), tables.cpp, and for adpcm, envelope,
// filter and lfo a .cpp with what follows register writes and a .h with the
// per-sample steps, inline.

#include <array>
#include <memory>

#include "aica/regs.h"
#include "aica/tables.h"
#include "base/types.h"

namespace orvik::aica {

class Probe;
namespace adpcm {
struct RunLimits;
}

class Mixer {
public:
    // Source kinds of a voice.
    enum class PcmsType : u8 { Pcm16 = 0, Pcm8 = 1, Adpcm = 2, AdpcmStream = 3, Noise = 4 };

    // Attenuation of a silent voice: 0x3FF in the top bits.
    static constexpr u32 kSilentLevel = 0x3FF0000;
    // Key-on starts the attack at attenuation 0x280.
    static constexpr u32 kKeyOnLevel = 0x2800000;
    static constexpr u32 kStateAttack = 0;
    static constexpr u32 kStateDecay1 = 1;
    static constexpr u32 kStateDecay2 = 2;
    static constexpr u32 kStateRelease = 3;

    struct Channel {
        using StreamFn = void (Channel::*)();

        // The voice's LFO: one 8-bit phase that steps every `period` samples
        // and drives both the level (ALFO) and the pitch (PLFO) waveform.
        // The filter's coefficients for one level (derived from feg_value and
        // q_factor, recomputed when either moves).
        struct FilterCoefs {
            static constexpr u32 kNone = 0xFFFFFFFF;  // no level has these top bits
            u32 level = kNone;
            s64 d = 0, k1 = 0, k2 = 0;
            bool residual = false;  // the lowest octave drops the residual
        };

        struct Lfo {
            u32 countdown = 0;  // samples to the next phase step
            u32 period = 0;
            u32 counter = 0;    // 8-bit phase
            u8 alfo = 0;        // attenuation added to the level, 0.375 dB units
            u8 alfo_shift = 8;  // 8 - ALFOS: ALFOS 0 gives no level modulation
            s32 plfo = 0;       // pitch multiplier, 1024 = none
            const s32* plfo_row = kPlfoScales[0].data();
            u32 alfo_wave = 0;  // 0 saw, 1 square, 2 triangle, 3 noise
            u32 plfo_wave = 0;
            u8 noise = 0;       // either wave is noise: re-read every sample

            // Defined in lfo.h.
            [[gnu::always_inline]] inline void step_lfo();
            // alfo and plfo from the current phase.
            inline void recompute();
        };

        Mixer* owner = nullptr;
        const u8* aram = nullptr;  // the owner's sound RAM
        u8* ch_regs = nullptr;  // the voice's 128 bytes of the register image
        u32 index = 0;
        u32 sa = 0;    // start address in sound RAM, 23 bits
        u32 ca = 0;    // position in samples
        u32 fp = 0;    // position fraction, 10 bits
        u32 step = 0;  // pitch increment in 1/1024 samples per output sample
        s32 s0 = 0;    // current sample (ADPCM: the predictor)
        s32 s1 = 0;    // next sample
        u32 lsa = 0;   // loop start, samples
        u32 lea = 0;   // loop end, samples
        u8 lp = 0;     // loop end passed; read and cleared through the status register
        u32 adpcm_step = kAdpcmStepMin;
        u32 loop_step = 0;    // ADPCM state at the loop start, kept after the first pass
        s32 loop_sample = 0;
        u8 loop_saved = 0;
        // ADPCM: the last look-ahead's state (predictor and step), its nibble
        // and what it gave. No step is 0: nothing matches the initial values.
        u32 ahead_from_sample = 0;
        u32 ahead_from_step = 0;
        u32 ahead_nibble = 0;
        s32 ahead_sample = 0;
        u32 ahead_step = 0;
        u32 noise_seed = 0;
        u32 att_left = 0;   // attenuations, 0.375 dB units
        u32 att_right = 0;
        u32 att_dsp = 0;
        u8 voff = 0;        // VOFF: the envelope and level LFO leave the voice alone
        s32* mixs_target = nullptr;  // the DSP input sum the send feeds
        u32 aeg_level = 0;  // 16.16 attenuation on a 10-bit scale, 0 = full volume
        u32 aeg_state = 0;  // 0 attack, 1 decay 1, 2 decay 2, 3 release
        u32 ar_div = 0;
        // ar_div as a multiplier and shift (envelope.h, attack_quotient).
        u64 ar_reciprocal = 0;
        u32 ar_shift = 0;
        u32 d1r_inc = 0;
        u32 d2r_inc = 0;
        u32 rr_inc = 0;
        u32 dl_level = 0;   // decay 1 ends here, 10-bit scale
        u32 feg_value = 0;  // filter level: 13-bit FLV in the top bits, 16 bits of fraction
        u32 feg_state = 0;
        u32 feg_target = 0;  // the state's level (FLV1 to FLV4, top bits) and rate
        u32 feg_rate = 0;
        u32 far_inc = 0;
        u32 fd1r_inc = 0;
        u32 fd2r_inc = 0;
        u32 frr_inc = 0;
        s32 flt_y1 = 0;     // filter history, 20-bit scale
        s32 flt_y2 = 0;
        s32 flt_residual = 0;  // the bits the last output shift dropped, fed back
        s32 q_factor = 0;
        u8 filter_on = 0;
        FilterCoefs flt_coefs;
        Lfo lfo;
        u8 active = 0;
        StreamFn stream = nullptr;
        StreamFn decode_initial = nullptr;

        // The 16-bit register at a byte offset of the block.
        u16 reg(u32 r) const { return static_cast<u16>(ch_regs[r & 0x7E] | (ch_regs[(r & 0x7E) + 1] << 8)); }

        // After a write of `size` bytes at register byte `reg` landed in the image.
        void reg_write(u32 reg, u32 size);
        // One output sample: left and right on the 16-bit scale, the send on
        // the DSP's 20-bit scale.
        void step_channel(int& left, int& right, int& dsp);
        // step_channel for a playing voice, then the sums.
        void step_mix(int& left, int& right);
        inline void voice_sample(int& left, int& right, int& dsp);

        // Envelopes; the steps are defined in envelope.h.
        u32 ks(u32 rate) const;
        void update_aeg();
        void set_attack_reciprocal();
        inline void aeg_step();
        // level * 65536 / ar_div, by the multiplier.
        inline u32 attack_quotient(u32 level) const;
        inline void feg_step();
        // feg_target and feg_rate from feg_state, the levels and the rates.
        void set_feg_aim();
        // Filter settings: on or bypassed, resonance, filter envelope rates.
        void update_feg();
        // The resonant low-pass on one sample (20-bit scale); in filter.h.
        inline s32 filter(s32 v);
        inline void filter_coefficients();
        void update_lfo(bool keep_phase);

        // Registers to derived values.
        void update_sa();
        void update_source();
        void update_step();
        void update_levels();
        void key_on_scan();
        void key_on();
        void key_off();
        void stop();
        void clear_key_on_bit();

        // Advances the position by one output sample and fetches s0 and s1.
        template <PcmsType Kind, bool Lpctl, bool Lpslnk>
        void stream_step();
        // stream_step by a step of at least one whole sample.
        template <PcmsType Kind, bool Lpctl, bool Lpslnk>
        void stream_advance(u32 whole);
        // Fetches s0 and s1 at key-on.
        template <PcmsType Kind>
        void step_decode_initial();
        template <PcmsType Kind>
        inline void skip_sample();
        template <PcmsType Kind, bool Lpslnk>
        inline bool adpcm_run(u32 whole);
        inline void finish_run(s32 x, u32 q, u64 nibbles, u32 count);
        inline void commit_run(s32 x, u32 q, u64 nibbles, const adpcm::RunLimits& k);
        // ADPCM (adpcm.h): the nibble at `position` into s0 (committing the
        // step), the one after it into s1.
        template <PcmsType Kind>
        inline void step_decode_sample(u32 position);
        // ADPCM: decodes one nibble from the current state and commits it.
        template <PcmsType Kind>
        inline void decode_nibble(u32 position);
        void adpcm_stream_initial();

        s32 noise_draw();
        s32 pcm16_at(u32 position) const;
        s32 pcm8_at(u32 position) const;
        inline u32 nibble_at(u32 position) const;
    };

    // One decoded step of the effect DSP program: the fields of its four
    // words (see dsp.h for the flags), and the same choices in the forms the
    // run uses (dsp.cpp): the operands as one number to switch on, and the
    // writes the step makes as a mask of what follows them.
    struct DspStep {
        u8 tra = 0;    // TEMP read offset
        u8 twa = 0;    // TEMP write offset
        u8 ira = 0;    // input: MEMS 0-31, MIXS 32-47, EXTS 48-49
        u8 iwa = 0;    // MEMS written from the read pipeline
        u8 ewa = 0;    // effect output written
        u8 masa = 0;   // MADRS entry of the ring address
        u8 ysel = 0;   // Y: 0 FRC_REG, 1 COEF, 2 and 3 Y_REG
        u8 shift = 0;  // SHIFTED: 0 and 1 clamped, 1 and 2 doubled
        u16 flags = 0;
        u8 operands = 0;  // B's source (5 forms), X's (2) and Y's (4), see dsp.cpp
        u8 writes = 0;    // what the step does with SHIFTED and INPUTS, see dsp.cpp
        u8 doubled = 0;   // SHIFTED = ACC shifted left by this
        u8 next = 0;      // NXADR: 1 added to the ring address
        u8 pipe_in = 0;   // the read pipeline's entry IWT takes (step AND 3)
        u8 pipe_out = 0;  // and the one MRD fills, taken two steps later
        s32 low = 0;      // SHIFTED clamped to low ... high
        s32 high = 0;
        u32 adreb = 0;     // ADREB: 0xFFF, the bits of ADRS_REG added to the address
        u32 ring_ct = 0;   // all ones for a ring address (MDEC_CT added), 0 for TABLE
        u32 wrap = 0;      // the ring's mask, or 0xFFFF for TABLE
        const s32* input = nullptr;  // MEMS entry, MIXS times 16, or a zero word
        const u8* coef = nullptr;    // its COEF in the register image, read at every run
    };

    // ADPCM runs put off by the mixing pass (adpcm.h, adpcm_run): the voice,
    // its nibbles from the next on, its state and how many more to commit.
    struct AdpcmRun {
        Channel* channel;
        u64 nibbles;
        s32 x;
        u32 q;
        u32 count;
    };
    static constexpr u32 kMaxAdpcmCount = 13;
    std::array<AdpcmRun, kChannels> adpcm_runs{};
    u32 adpcm_run_count = 0;
    bool defer_adpcm = false;  // set by mix_voices around its pass
    inline void decode_adpcm_runs();
    inline void decode_adpcm_pair(const AdpcmRun& a, const AdpcmRun& b);
    inline void decode_adpcm_quad(const AdpcmRun* const* runs);
    inline void decode_adpcm_eight(const AdpcmRun* const* runs);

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
    std::array<DspStep, 128> program{};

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
    // Every playing voice's step_mix, into the dry sums and the DSP inputs.
    void mix_voices(int& left, int& right);
    // One run of the effect DSP program (decoded first when it changed).
    void dsp_step();
    // Voices currently playing, 0 to 64.
    u32 active_channels() const;

private:
    enum class ProbeState : u8 { Unchecked, Off, On };

    // The 16-bit register at an offset of the image (its even byte).
    u16 reg16(u32 offset) const {
        offset &= kHalfMask;
        return static_cast<u16>(regs[offset] | (regs[offset + 1] << 8));
    }
    void set16(u32 offset, u16 value) {
        offset &= kHalfMask;
        regs[offset] = static_cast<u8>(value);
        regs[offset + 1] = static_cast<u8>(value >> 8);
    }
    // The work register an offset of the windows names.
    s32& work_entry(u32 offset, bool& is_mixs);
    void decode_program();
    // The 16 effect outputs, each scaled by EFSDL and panned by EFPAN, added
    // to the left and right sums.
    void effect_return(int& left, int& right) const;
    // The probe when it traces sample `index`, else null; the first call
    // reads ORVIK_AICA_PROBE.
    Probe* probe_at(u64 index);
    // mix_voices with a probe line per voice.
    void mix_voices_probed(Probe& probe, int& left, int& right);

    // MIXS as the DSP's inputs read it, 16 times the sums, set at each run.
    std::array<s32, 16> mixs_input{};
    ProbeState probe_state = ProbeState::Unchecked;
    std::unique_ptr<Probe> probe;
};

}  // namespace orvik::aica
