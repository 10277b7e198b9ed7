// The effect DSP: a program of up to 128 steps run once per output sample on
// the voices' send sums (MIXS), its memory-read registers (MEMS) and a
// 128-entry temporary ring (TEMP), with a delay ring in sound RAM, writing
// the 16 effect outputs (EFREG) that the output stage mixes in. Also the
// guest's windows onto the work registers and the ring buffer register.
//
// All sums are taken modulo 2^32 in unsigned arithmetic: a program may
// double a value past 32 bits (SHIFT 2 is not clamped) or negate the most
// negative one, and the chip wraps where signed C++ arithmetic would be
// undefined.

#include <algorithm>

#include "aica/dsp.h"
#include "aica/mixer.h"
#include "aica/regs.h"

namespace orvik::aica {

namespace {

constexpr u32 kRingBaseUnit = 2048;  // RBP counts 2 KiB
constexpr u32 kRingMinWords = 0x2000;  // RBL 0: 8192 words, doubling per step
constexpr u32 kAramWordMask = 0x1FFFFE;

// The register image and sound RAM are little-endian.
u16 load16(const u8* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }

void store16(u8* p, u16 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}

}  // namespace

void Mixer::ring_buffer_written() {
    const u16 v = reg16(kRingBuffer);
    ring_base = (v & 0x3FFu) * kRingBaseUnit;
    ring_mask = (kRingMinWords << ((v >> 13) & 3)) - 1;
}

void Mixer::dsp_program_written() { program_dirty = 1; }

s32& Mixer::work_entry(u32 offset, bool& is_mixs) {
    is_mixs = false;
    if (offset < kDspMems) return temp[((offset - kDspTemp) / 8) & 127];
    if (offset < kDspMixs) return mems[((offset - kDspMems) / 8) & 31];
    is_mixs = true;
    return mixs[((offset - kDspMixs) / 8) & 15];
}

// Each entry shows as two halves: at bit 2 clear the low bits (0-7 of TEMP
// and MEMS, 0-3 of MIXS), at bit 2 set the next sixteen.
u32 Mixer::dsp_state_read(u32 offset, u32 size) {
    bool is_mixs = false;
    const u32 v = static_cast<u32>(work_entry(offset, is_mixs));
    const bool high = (offset & 4) != 0;
    u32 half;
    if (high) {
        half = (v >> (is_mixs ? 4 : 8)) & 0xFFFF;
    } else {
        half = v & (is_mixs ? 0xF : 0xFF);
    }
    if (size == 1) return (offset & 1) != 0 ? (half >> 8) & 0xFF : half & 0xFF;
    return half;
}

void Mixer::dsp_state_write(u32 offset, u32 value, u32 size) {
    dsp_state_writes += 1;
    bool is_mixs = false;
    s32& entry = work_entry(offset, is_mixs);
    u32 v = static_cast<u32>(entry);
    const bool high = (offset & 4) != 0;
    const bool odd = (offset & 1) != 0;
    const u32 low_bits = is_mixs ? 4 : 8;  // bits below the high half
    const u32 low_mask = (1u << low_bits) - 1;
    if (!high) {
        if (size == 1 && odd) return;
        v = (v & ~low_mask) | (value & low_mask);
    } else if (size != 1) {
        const s32 hi = static_cast<s16>(value);
        v = static_cast<u32>(hi * (1 << low_bits)) + (v & low_mask);
    } else if (!odd) {
        v = (v & ~(0xFFu << low_bits)) | ((value & 0xFF) << low_bits);
    } else {
        // The byte, signed, replaces everything from the top of the half's low byte up.
        const s32 top = static_cast<s8>(value);
        const u32 keep = (1u << (low_bits + 8)) - 1;
        v = (v & keep) | (static_cast<u32>(top) << (low_bits + 8));
    }
    entry = static_cast<s32>(v);
}

// The program's four words per step into fixed fields, once per change.
// Trailing all-zero steps are not run; an all-zero program leaves the DSP
// idle and costs nothing per sample.
void Mixer::decode_program() {
    program_dirty = 0;
    dsp_idle = 1;
    program_length = 0;
    for (u32 i = 0; i < dsp::kSteps; ++i) {
        const u8* words = regs + kDspMpro + dsp::kStepBytes * i;
        const u16 w0 = load16(words);
        const u16 w1 = load16(words + 4);
        const u16 w2 = load16(words + 8);
        const u16 w3 = load16(words + 12);
        DspStep& s = program[i];
        s = DspStep{};
        if ((w0 | w1 | w2 | w3) == 0) {
            s.flags = dsp::kZeroStep;
            continue;
        }
        s.tra = static_cast<u8>((w0 >> 9) & 0x7F);
        s.twa = static_cast<u8>((w0 >> 1) & 0x7F);
        s.ysel = static_cast<u8>((w1 >> 13) & 3);
        s.ira = static_cast<u8>((w1 >> 7) & 0x3F);
        s.iwa = static_cast<u8>((w1 >> 1) & 0x1F);
        s.ewa = static_cast<u8>((w2 >> 8) & 0xF);
        s.shift = static_cast<u8>((w2 >> 4) & 3);
        s.masa = static_cast<u8>((w3 >> 9) & 0x3F);
        u16 f = 0;
        if ((w0 & 0x0100) != 0) f |= dsp::kTwt;
        if ((w1 & 0x8000) != 0) f |= dsp::kXsel;
        if ((w1 & 0x0040) != 0) f |= dsp::kIwt;
        if ((w2 & 0x1000) != 0) f |= dsp::kEwt;
        if ((w2 & 0x0080) != 0) f |= dsp::kAdrl;
        if ((w2 & 0x0040) != 0) f |= dsp::kFrcl;
        if ((w2 & 0x0008) != 0) f |= dsp::kYrl;
        if ((w2 & 0x0004) != 0) f |= dsp::kNegb;
        if ((w2 & 0x0002) != 0) f |= dsp::kZero;
        if ((w2 & 0x0001) != 0) f |= dsp::kBsel;
        if ((w2 & 0x4000) != 0) f |= dsp::kMwt;
        if ((w2 & 0x2000) != 0) f |= dsp::kMrd;
        if ((w2 & 0x8000) != 0) f |= dsp::kTable;
        if ((w3 & 0x0100) != 0) f |= dsp::kAdreb;
        if ((w3 & 0x0080) != 0) f |= dsp::kNxadr;
        s.flags = f;
        dsp_idle = 0;
        program_length = i + 1;
    }
}

void Mixer::dsp_step() {
    if (program_dirty != 0) decode_program();
    if (dsp_idle != 0) return;

    // Per-run registers: nothing carries over from the last sample but the
    // memories.
    u32 acc = 0;
    s32 frc = 0;
    s32 yreg = 0;
    u32 adrs = 0;
    s32 pipeline[4] = {};
    const u32 ct = mdec_ct;
    const u8* const coef = regs + kDspCoef;
    const u8* const madrs = regs + kDspMadrs;
    u8* const efreg = regs + kDspEfreg;

    for (u32 i = 0; i < program_length; ++i) {
        const DspStep& s = program[i];
        const u16 f = s.flags;
        if ((f & dsp::kZeroStep) != 0) {
            // The general rule with every field 0.
            const s32 t = temp[ct & dsp::kTempMask];
            acc = static_cast<u32>(t) + static_cast<u32>((s64{t} * frc) >> 12);
            continue;
        }
        s32 inputs = 0;
        if (s.ira < dsp::kIraMixs) {
            inputs = mems[s.ira];
        } else if (s.ira < dsp::kIraExts) {
            inputs = static_cast<s32>(static_cast<u32>(mixs[s.ira - dsp::kIraMixs]) << 4);
        }
        // EXTS is cleared before every run, and selectors from 50 up read 0.

        if ((f & dsp::kIwt) != 0) mems[s.iwa] = pipeline[i & 3];

        const s32 t = temp[(s.tra + ct) & dsp::kTempMask];
        u32 b = 0;
        if ((f & dsp::kZero) == 0) b = (f & dsp::kBsel) != 0 ? acc : static_cast<u32>(t);
        if ((f & dsp::kNegb) != 0) b = 0u - b;
        const s32 x = (f & dsp::kXsel) != 0 ? inputs : t;

        s32 y;
        switch (s.ysel) {
        case 0: y = frc; break;
        case 1: y = static_cast<s16>(load16(coef + 4 * i)) >> 3; break;
        case 2: y = yreg >> 11; break;
        default: y = (yreg >> 4) & 0xFFF; break;
        }
        if ((f & dsp::kYrl) != 0) yreg = inputs;

        s32 shifted = static_cast<s32>(s.shift == 1 || s.shift == 2 ? acc << 1 : acc);
        if (s.shift < 2) shifted = std::clamp(shifted, dsp::kDataMin, dsp::kDataMax);

        if ((f & dsp::kTwt) != 0) temp[(s.twa + ct) & dsp::kTempMask] = shifted;
        if ((f & dsp::kFrcl) != 0) frc = s.shift == 3 ? (shifted & 0xFFF) : (shifted >> 11);

        // Sound RAM is reached only from odd steps.
        if ((i & 1) != 0 && (f & (dsp::kMrd | dsp::kMwt)) != 0) {
            u32 a = load16(madrs + 4 * s.masa);
            if ((f & dsp::kAdreb) != 0) a += adrs & 0xFFF;
            if ((f & dsp::kNxadr) != 0) a += 1;
            a = (f & dsp::kTable) != 0 ? (a & 0xFFFF) : ((a + ct) & ring_mask);
            u8* const word = aram + ((ring_base + 2 * a) & kAramWordMask);
            // The word read lands two steps later, where IWT picks it up.
            if ((f & dsp::kMrd) != 0) pipeline[(i & 3) ^ 2] = dsp::float_to_int(load16(word));
            if ((f & dsp::kMwt) != 0) store16(word, dsp::int_to_float(shifted));
        }

        acc = b + static_cast<u32>((s64{x} * y) >> 12);

        if ((f & dsp::kAdrl) != 0) adrs = static_cast<u32>(s.shift == 3 ? shifted >> 12 : inputs >> 16);
        if ((f & dsp::kEwt) != 0) store16(efreg + 4 * s.ewa, static_cast<u16>(shifted >> 8));
    }

    // The ring moves by one word per sample.
    mdec_ct -= 1;
    if (mdec_ct == 0) mdec_ct = ring_mask + 1;
}

}  // namespace orvik::aica
