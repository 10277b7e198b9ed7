#pragma once
// Whole sample ticks of the sound chip for the tick benchmark and its
// instruction counter: a chip on its own scheduler with its ARM7 running a
// program out of sound RAM, voices keyed on through the registers and an
// effect program of 128 steps.
//
// Scenes:
// - worst: the ARM7 on a compiled mixing loop that never waits; all 64
//   voices playing 16-bit PCM (or ADPCM) between one octave down and two
//   up, every one in its attack (a division per sample), with its filter
//   envelope moving (filter coefficients recomputed every sample), pitch and
//   level LFO, pan and a send into the DSP; all 128 DSP steps busy.
// - typical: the ARM7 polling a timer register; 24 voices (12 of 16-bit PCM,
//   8 of ADPCM, 4 of 8-bit PCM) past their attack, 8 of them filtered at a
//   held level and 6 with an LFO; the same 128-step program.
// - dsp: the 128-step program alone on a mixer, its inputs changing every
//   sample.

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "aica/aica.h"
#include "aica/channel_regs.h"
#include "aica/regs.h"
#include "holly/intc.h"
#include "mem/dc_memory.h"
#include "sched/scheduler.h"
#include "sh4/intc.h"
#include "tests/devinterp/guest_elf.h"

namespace orvik::aica::bench {

inline constexpr u32 kSamplesPerSecond = 44100;

enum class Scene { WorstPcm, WorstAdpcm, Typical };

inline constexpr u32 kProgramBase = 0x10000;   // the ARM7's program, data and stack
inline constexpr u32 kVoiceData = 0x20000;     // 24 KiB per voice
inline constexpr u32 kVoiceStride = 0x6000;
inline constexpr u16 kRing = 0x6000 | 0x380;  // 64 Ki words at 0x1C0000

// A 128-step effect program in the register image: every step busy, odd
// steps reading and writing the ring in turn, the pipeline's words taken up
// two steps later, and every option of the step used somewhere.
inline void write_program(u8* regs) {
    std::mt19937 rng(128);
    const auto put = [regs](u32 offset, u32 v) {
        regs[offset] = static_cast<u8>(v);
        regs[offset + 1] = static_cast<u8>(v >> 8);
    };
    for (u32 i = 0; i < 128; ++i) {
        const u32 tra = rng() & 0x7F, twa = rng() & 0x7F;
        const bool twt = i % 3 != 0;
        const bool xsel = (rng() & 1) != 0;
        const u32 ysel = i % 4 == 2 ? rng() & 3 : 1;
        const u32 ira = rng() % 48;
        const bool iwt = i >= 3 && i % 4 == 3;  // two steps after the read on i - 2
        const u32 iwa = rng() & 0x1F;
        const bool mrd = i % 4 == 1;
        const bool mwt = i % 4 == 3;
        const bool table = i % 16 == 3;
        const bool ewt = i % 8 == 7;
        const u32 ewa = (i / 8) & 0xF;
        const bool adrl = i % 16 == 5, frcl = i % 5 == 0, yrl = i % 7 == 0, negb = i % 9 == 0;
        const bool zero = i % 11 == 0, bsel = i % 3 == 1, adreb = i % 16 == 9, nxadr = i % 10 == 0;
        const u32 shift = i % 6 == 0 ? rng() & 3 : 0;
        const u32 masa = rng() & 0x3F;
        const u32 w0 = (tra << 9) | (u32{twt} << 8) | (twa << 1);
        const u32 w1 = (u32{xsel} << 15) | (ysel << 13) | (ira << 7) | (u32{iwt} << 6) | (iwa << 1);
        const u32 w2 = (u32{table} << 15) | (u32{mwt} << 14) | (u32{mrd} << 13) | (u32{ewt} << 12) | (ewa << 8) |
                       (u32{adrl} << 7) | (u32{frcl} << 6) | (shift << 4) | (u32{yrl} << 3) | (u32{negb} << 2) |
                       (u32{zero} << 1) | u32{bsel};
        const u32 w3 = (1u << 15) | (masa << 9) | (u32{adreb} << 8) | (u32{nxadr} << 7);
        const u32 base = kDspMpro + 16 * i;
        put(base, w0);
        put(base + 4, w1);
        put(base + 8, w2);
        put(base + 12, w3);
        // Coefficients below one half in magnitude keep the feedback bounded.
        put(kDspCoef + 4 * i, ((rng() % 4096) - 2048) << 3);
    }
    for (u32 i = 0; i < 64; ++i) put(kDspMadrs + 4 * i, rng() & 0xFFFF);
}

struct Tick {
    sched::Scheduler sched;
    sh4::Intc sh4;
    holly::Intc holly{sh4};
    mem::DcMemory mem;
    std::unique_ptr<Aica> aica = std::make_unique<Aica>(sched, holly, mem);
    std::vector<u32> voices;  // channels keyed on

    void w(u32 offset, u32 value) { aica->write(kAicaBase + offset, value, 2); }
    void ch(u32 channel, u32 reg, u32 value) { w(channel * kChannelStride + reg, value); }
    void run(u64 samples) { sched.advance_to(sched.now + samples * kSampleCycles); }

    // The program at 0x10000, entered from a branch at the reset vector.
    void load_arm(const char* elf_path, bool endless) {
        const test::GuestElf elf = test::load_elf(elf_path, test::kElfMachineArm, [this](u32 address, u8 byte) {
            if (address < 0x200000) mem.aram[address] = byte;
        });
        if (!elf.error.empty()) throw std::runtime_error(elf.error);
        if (endless) {
            const u32 at = elf.symbol("iterations");
            if (at == 0) throw std::runtime_error("the workload has no iteration count");
            std::fill(mem.aram + at, mem.aram + at + 4, 0xFF);
        }
        const u32 branch = 0xEA000000 | (((elf.entry - 8) >> 2) & 0xFFFFFF);
        for (u32 b = 0; b < 4; ++b) mem.aram[b] = static_cast<u8>(branch >> (8 * b));
        w(kArmReset, 0);
    }

    // A looping voice; its start address and data are the channel's own.
    struct Voice {
        u32 pcms = 0;
        s32 oct = 0;
        u32 fns = 0;
        u32 ar = 31, d1r = 0, d2r = 0, dl = 0;
        bool filter = false;
        bool feg_moving = false;
        bool lfo = false;
    };

    void voice(u32 c, const Voice& v) {
        const u32 sa = kVoiceData + c * kVoiceStride + ((c * 0x2C6) & 0xFFE);
        if (v.pcms == 2) {
            // Nibbles of magnitude 0 to 5 with either sign, as encoded audio
            // mostly has, rather than random bytes' jumps.
            std::mt19937 rng(c);
            for (u32 i = kVoiceData + c * kVoiceStride; i < kVoiceData + (c + 1) * kVoiceStride; ++i) {
                const u32 r = rng();
                const u32 lo = (r % 6) | (r & 8);
                const u32 hi = ((r >> 8) % 6) | ((r >> 8) & 8);
                mem.aram[i] = static_cast<u8>(lo | (hi << 4));
            }
        }
        ch(c, ch::kSaLow, sa & 0xFFFF);
        ch(c, ch::kLsa, 16);
        ch(c, ch::kLea, 4000 + c * 37);
        ch(c, ch::kEnvelope1, (v.d2r << 11) | (v.d1r << 6) | v.ar);
        ch(c, ch::kEnvelope2, (15u << 10) | (v.dl << 5) | 12);
        ch(c, ch::kPitch, ((static_cast<u32>(v.oct) & 0xF) << 11) | v.fns);
        // LFOF 20, PLFO triangle depth 3, ALFO saw depth 3.
        ch(c, ch::kLfoControl, v.lfo ? (20u << 10) | (2u << 8) | (3u << 5) | (0u << 3) | 3u : 0);
        ch(c, ch::kDspSend, (12u << 4) | (c & 15));
        ch(c, ch::kDirect, (13u << 8) | (c & 0x1F));
        if (v.filter) {
            // Moving: FLV0 to FLV1 at FAR 15 takes seconds. Held: all levels equal.
            const u32 flv[5] = {0x0400, 0x1600 - c * 16, 0x0C00, 0x0A00 + c * 8, 0x0200};
            for (u32 i = 0; i < 5; ++i) ch(c, ch::kFlv0 + 4 * i, v.feg_moving ? flv[i] : 0x0900 + c * 8);
            ch(c, ch::kFilterEnvelope1, (15u << 8) | 20);
            ch(c, ch::kFilterEnvelope2, (18u << 8) | 20);
            ch(c, ch::kLevel, (8u << 8) | (4 + c % 12));
        } else {
            ch(c, ch::kLevel, (8u << 8) | (1u << 5));  // TL 8, LPOFF
        }
        ch(c, ch::kPlayControl, ch::kKyonb | (1u << 9) | (v.pcms << 7) | (sa >> 16));
        voices.push_back(c);
    }

    // KYONEX: starts every voice whose KYONB is set.
    void key_on() { ch(0, ch::kPlayControl, aica->reg16(ch::kPlayControl) | ch::kKyonex); }

    // Every voice released and started again: the envelopes begin anew.
    void rekey() {
        for (u32 c : voices) ch(c, ch::kPlayControl, aica->reg16(c * kChannelStride) & ~ch::kKyonb);
        ch(0, ch::kPlayControl, aica->reg16(0) | ch::kKyonex);
        for (u32 c : voices) ch(c, ch::kPlayControl, aica->reg16(c * kChannelStride) | ch::kKyonb);
        key_on();
    }

    Tick(Scene scene, const char* workload_elf, const char* idle_elf) {
        // Sample data: noise; ADPCM voices rewrite their own (voice()).
        std::mt19937 rng(64);
        for (u32 i = kVoiceData; i < 0x1C0000; ++i) mem.aram[i] = static_cast<u8>(rng());
        // The ring in the float format's zero.
        for (u32 i = 0; i < 0x20000; i += 2) {
            mem.aram[0x1C0000 + i] = 0x00;
            mem.aram[0x1C0000 + i + 1] = 0x60;
        }
        w(kMasterVolume, 15);
        w(kRingBuffer, kRing);
        write_program(aica->regs.data());
        aica->mixer.dsp_program_written();
        for (u32 i = 0; i < 16; ++i) w(kEffectOutputs + 4 * i, (12u << 8) | (i * 2 + (i & 1) * 16));

        if (scene == Scene::Typical) {
            load_arm(idle_elf, false);
            for (u32 c = 0; c < 24; ++c) {
                Voice v;
                v.pcms = c < 12 ? 0 : c < 20 ? 2 : 1;
                v.oct = static_cast<s32>(c % 3) - 1;
                v.fns = (c * 29) & 0x3FF;
                v.d1r = 4;
                v.d2r = 2;
                v.dl = 6;
                v.filter = c % 3 == 0;
                v.lfo = c % 4 == 1;
                voice(c * 2 + 1, v);  // spread over the channels, as a driver allocates them
            }
        } else {
            load_arm(workload_elf, true);
            for (u32 c = 0; c < 64; ++c) {
                Voice v;
                v.pcms = scene == Scene::WorstAdpcm ? 2 : 0;
                v.oct = static_cast<s32>(c % 4) - 1;  // -1 to 2
                v.fns = (c * 29) & 0x3FF;
                v.ar = 1;  // the slowest attack: seconds long
                v.filter = true;
                v.feg_moving = true;
                v.lfo = true;
                voice(c, v);
            }
        }
        key_on();
    }

    // Whether the scene still plays as it was set up.
    bool healthy() const {
        for (u32 c : voices) {
            if (aica->mixer.channels[c].active == 0) return false;
        }
        return aica->arm.enabled != 0 && aica->mixer.dsp_idle == 0;
    }
};

// The effect program alone on a mixer of its own.
struct DspOnly {
    std::vector<u8> regs = std::vector<u8>(kRegsSize);
    std::vector<u8> aram = std::vector<u8>(0x200000);
    Mixer mixer{regs.data(), aram.data()};
    std::vector<std::array<s32, 16>> inputs;

    DspOnly() {
        std::mt19937 rng(16);
        regs[kRingBuffer] = static_cast<u8>(kRing);
        regs[kRingBuffer + 1] = static_cast<u8>(kRing >> 8);
        mixer.ring_buffer_written();
        for (u32 i = 0; i < 0x20000; i += 2) aram[0x1C0000 + i + 1] = 0x60;
        write_program(regs.data());
        mixer.dsp_program_written();
        inputs.resize(1024);
        for (auto& in : inputs) {
            for (s32& v : in) v = static_cast<s32>(rng() % 0x100000) - 0x80000;
        }
    }

    void run(u32 samples, u32 start) {
        for (u32 i = 0; i < samples; ++i) {
            mixer.mixs = inputs[(start + i) & 1023];
            mixer.dsp_step();
        }
    }
};

}  // namespace orvik::aica::bench
