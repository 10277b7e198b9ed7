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
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

#include "aica/dsp.h"
#include "aica/mixer.h"
#include "aica/regs.h"

namespace orvik::aica {

namespace {

constexpr u32 kRingBaseUnit = 2048;  // RBP counts 2 KiB
constexpr u32 kRingMinWords = 0x2000;  // RBL 0: 8192 words, doubling per step
constexpr u32 kAramWordMask = 0x1FFFFE;
constexpr s32 kNoInput = 0;

// The register image and sound RAM are little-endian.
u16 load16(const u8* p) {
    if constexpr (std::endian::native == std::endian::little) {
        u16 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    } else {
        return static_cast<u16>(p[0] | (p[1] << 8));
    }
}

void store16(u8* p, u16 v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, sizeof v);
    } else {
        p[0] = static_cast<u8>(v);
        p[1] = static_cast<u8>(v >> 8);
    }
}

// A step's operands as one number: B's source times 8, plus 4 when X is
// INPUTS, plus YSEL. Each form has its own code in the run, so that B, X
// and Y depend only on what they read: a choice made by masks would tie
// every step to ACC and FRC_REG whether it reads them or not.
enum BForm : u32 { kBZero, kBTemp, kBNegTemp, kBAcc, kBNegAcc, kBForms };
constexpr u32 operands(u32 b_form, bool xsel, u32 ysel) { return b_form * 8 + (xsel ? 4 : 0) + ysel; }

// What a step does besides ACC, in the order it does it. A step with none
// of them does not compute SHIFTED at all; the first four, the common ones,
// are one case of a switch.
constexpr u32 kWriteMems = 1u << 0;   // IWT
constexpr u32 kWriteYreg = 1u << 1;   // YRL
constexpr u32 kWriteTemp = 1u << 2;   // TWT
constexpr u32 kWriteFrc = 1u << 3;    // FRCL
constexpr u32 kReadRing = 1u << 4;    // MRD on an odd step
constexpr u32 kWriteRing = 1u << 5;   // MWT on an odd step
constexpr u32 kWriteAdrs = 1u << 6;   // ADRL
constexpr u32 kWriteEfreg = 1u << 7;  // EWT

}  // namespace

void Mixer::ring_buffer_written() {
    const u16 v = reg16(kRingBuffer);
    ring_base = (v & 0x3FFu) * kRingBaseUnit;
    ring_mask = (kRingMinWords << ((v >> 13) & 3)) - 1;
    // The decoded steps hold the ring's mask.
    program_dirty = 1;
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
// idle and costs nothing per sample. A zero step inside the program runs as
// any other: with every field 0 the general rule gives T + T * FRC_REG.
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
        s.tra = static_cast<u8>((w0 >> 9) & 0x7F);
        s.twa = static_cast<u8>((w0 >> 1) & 0x7F);
        s.ysel = static_cast<u8>((w1 >> 13) & 3);
        s.ira = static_cast<u8>((w1 >> 7) & 0x3F);
        s.iwa = static_cast<u8>((w1 >> 1) & 0x1F);
        s.ewa = static_cast<u8>((w2 >> 8) & 0xF);
        s.shift = static_cast<u8>((w2 >> 4) & 3);
        s.masa = static_cast<u8>((w3 >> 9) & 0x3F);
        u16 f = 0;
        if ((w0 | w1 | w2 | w3) == 0) f |= dsp::kZeroStep;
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

        if (s.ira < dsp::kIraMixs) {
            s.input = &mems[s.ira];
        } else if (s.ira < dsp::kIraExts) {
            s.input = &mixs_input[s.ira - dsp::kIraMixs];
        } else {
            // EXTS is cleared before every run, and selectors from 50 up read 0.
            s.input = &kNoInput;
        }
        const u32 b_form = (f & dsp::kZero) != 0   ? kBZero
                           : (f & dsp::kBsel) != 0 ? ((f & dsp::kNegb) != 0 ? kBNegAcc : kBAcc)
                                                   : ((f & dsp::kNegb) != 0 ? kBNegTemp : kBTemp);
        s.operands = static_cast<u8>(operands(b_form, (f & dsp::kXsel) != 0, s.ysel));
        u32 w = 0;
        if ((f & dsp::kIwt) != 0) w |= kWriteMems;
        if ((f & dsp::kYrl) != 0) w |= kWriteYreg;
        if ((f & dsp::kTwt) != 0) w |= kWriteTemp;
        if ((f & dsp::kFrcl) != 0) w |= kWriteFrc;
        // Sound RAM is reached only from odd steps.
        if ((i & 1) != 0 && (f & dsp::kMrd) != 0) w |= kReadRing;
        if ((i & 1) != 0 && (f & dsp::kMwt) != 0) w |= kWriteRing;
        if ((f & dsp::kAdrl) != 0) w |= kWriteAdrs;
        if ((f & dsp::kEwt) != 0) w |= kWriteEfreg;
        s.writes = static_cast<u8>(w);
        s.doubled = s.shift == 1 || s.shift == 2 ? 1 : 0;
        s.low = s.shift < 2 ? dsp::kDataMin : INT32_MIN;
        s.high = s.shift < 2 ? dsp::kDataMax : INT32_MAX;
        s.next = (f & dsp::kNxadr) != 0 ? 1 : 0;
        s.adreb = (f & dsp::kAdreb) != 0 ? 0xFFF : 0;
        const bool table = (f & dsp::kTable) != 0;
        s.ring_ct = table ? 0 : ~0u;
        s.wrap = table ? 0xFFFF : ring_mask;
        s.coef = regs + kDspCoef + 4 * i;
        s.pipe_in = static_cast<u8>(i & 3);
        s.pipe_out = static_cast<u8>((i & 3) ^ 2);
        if ((f & dsp::kZeroStep) == 0) {
            dsp_idle = 0;
            program_length = i + 1;
        }
    }
}

// The B, X and Y of every operand form, in a switch of all 40.
#define ORVIK_DSP_OPERANDS(B, BV, X, XV, Y, YV) \
    case operands(B, X, Y):                  \
        b = (BV);                            \
        x = (XV);                            \
        y = (YV);                            \
        break;
#define ORVIK_DSP_Y(B, BV, X, XV)                                                       \
    ORVIK_DSP_OPERANDS(B, BV, X, XV, 0, frc)                                            \
    ORVIK_DSP_OPERANDS(B, BV, X, XV, 1, coef())                                         \
    ORVIK_DSP_OPERANDS(B, BV, X, XV, 2, static_cast<u32>(static_cast<s32>(yreg) >> 11)) \
    ORVIK_DSP_OPERANDS(B, BV, X, XV, 3, (yreg >> 4) & 0xFFF)
#define ORVIK_DSP_X(B, BV)                  \
    ORVIK_DSP_Y(B, BV, false, temp_value()) \
    ORVIK_DSP_Y(B, BV, true, inputs)
// The common writes: IWT, YRL, TWT and FRCL in each of their 16 mixes.
#define ORVIK_DSP_WRITES(W)                                                                          \
    case W:                                                                                          \
        if constexpr (((W) & kWriteMems) != 0) mems_p[s.iwa] = pipeline[s.pipe_in];                  \
        if constexpr (((W) & kWriteYreg) != 0) yreg = inputs;                                        \
        if constexpr (((W) & kWriteTemp) != 0) temp_p[(s.twa + ct) & dsp::kTempMask] = shifted;     \
        if constexpr (((W) & kWriteFrc) != 0) {                                                      \
            frc = static_cast<u32>(s.shift == 3 ? (shifted & 0xFFF) : (shifted >> 11));            \
        }                                                                                            \
        break;
#define ORVIK_DSP_WRITES4(W) ORVIK_DSP_WRITES(W) ORVIK_DSP_WRITES(W + 1) ORVIK_DSP_WRITES(W + 2) ORVIK_DSP_WRITES(W + 3)

// Each step: INPUTS, then its operands B, X and Y (one case of a switch),
// ACC, and when the step writes anything, SHIFTED from the ACC it started
// with and the writes in the order of the step's fields (IWT, YRL, TWT,
// FRCL, the ring, ADRL, EWT). None of them reads what another writes in the
// same step but the ring's address, which takes ADRS_REG before ADRL.
void Mixer::dsp_step() {
    if (program_dirty != 0) decode_program();
    if (dsp_idle != 0) return;

    // Per-run registers: nothing carries over from the last sample but the
    // memories.
    u32 acc = 0;
    u32 frc = 0;
    u32 yreg = 0;
    u32 adrs = 0;
    s32 pipeline[4] = {};
    for (u32 j = 0; j < mixs.size(); ++j) mixs_input[j] = static_cast<s32>(static_cast<u32>(mixs[j]) << 4);
    // Stores through byte pointers may alias any member: what the loop
    // reads of this object is read once.
    const u32 ct = mdec_ct;
    const u32 length = program_length;
    const u32 base = ring_base;
    u8* const ram = aram;
    s32* const temp_p = temp.data();
    s32* const mems_p = mems.data();
    const u8* const madrs = regs + kDspMadrs;
    u8* const efreg = regs + kDspEfreg;

    for (const DspStep& s : std::span(program.data(), length)) {
        const u32 inputs = static_cast<u32>(*s.input);

        const auto temp_value = [&] { return static_cast<u32>(temp_p[(s.tra + ct) & dsp::kTempMask]); };
        const auto coef = [&] { return static_cast<u32>(static_cast<s32>(static_cast<s16>(load16(s.coef))) >> 3); };
        u32 b;
        u32 x;
        u32 y;
        switch (s.operands) {
            ORVIK_DSP_X(kBZero, 0)
            ORVIK_DSP_X(kBTemp, temp_value())
            ORVIK_DSP_X(kBNegTemp, 0u - temp_value())
            ORVIK_DSP_X(kBAcc, acc)
            ORVIK_DSP_X(kBNegAcc, 0u - acc)
        default: __builtin_unreachable();
        }
        const u32 started = acc;
        acc = b + static_cast<u32>((s64{static_cast<s32>(x)} * static_cast<s32>(y)) >> 12);

        const u32 w = s.writes;
        if (w == 0) continue;
        const s32 shifted = std::clamp(static_cast<s32>(started << s.doubled), s.low, s.high);
        switch (w & 15) {
            ORVIK_DSP_WRITES4(0)
            ORVIK_DSP_WRITES4(4)
            ORVIK_DSP_WRITES4(8)
            ORVIK_DSP_WRITES4(12)
        default: __builtin_unreachable();
        }
        if ((w & (kReadRing | kWriteRing)) != 0) {
            const u32 a = (load16(madrs + 4 * s.masa) + (adrs & s.adreb) + s.next + (ct & s.ring_ct)) & s.wrap;
            u8* const word = ram + ((base + 2 * a) & kAramWordMask);
            // The word read lands two steps later, where IWT picks it up.
            if ((w & kReadRing) != 0) pipeline[s.pipe_out] = dsp::float_to_int(load16(word));
            if ((w & kWriteRing) != 0) store16(word, dsp::int_to_float(shifted));
        }
        if ((w & kWriteAdrs) != 0) {
            adrs = static_cast<u32>(s.shift == 3 ? shifted >> 12 : static_cast<s32>(inputs) >> 16);
        }
        if ((w & kWriteEfreg) != 0) store16(efreg + 4 * s.ewa, static_cast<u16>(static_cast<u32>(shifted) >> 8));
    }

    // The ring moves by one word per sample.
    mdec_ct -= 1;
    if (mdec_ct == 0) mdec_ct = ring_mask + 1;
}

#undef ORVIK_DSP_WRITES4
#undef ORVIK_DSP_WRITES
#undef ORVIK_DSP_X
#undef ORVIK_DSP_Y
#undef ORVIK_DSP_OPERANDS

}  // namespace orvik::aica
