#pragma once
// The SH-4 register context and the instruction routines with side effects on
// several registers. Translated code includes this header; the small routines
// are inline so the compiler may expand them at the call site.

#include <bit>
#include <utility>

#include "base/types.h"
#include "fenv/fenv.h"
#include "mem/memory.h"

namespace orvik::sh4 {

// A plain record, zeroed and set to its reset values by the machine root.
struct Ctx {
    u32 r[16];     // R0-R15 of the active bank
    u32 bank[8];   // R0-R7 of the inactive bank
    u32 pc;        // as last stored (translated code stores it only where it must)
    u32 pr;
    u32 gbr;
    u32 vbr;
    u32 sr;        // without T: MD 30, RB 29, BL 28, FD 15, M 9, Q 8, IMASK 7-4, S 1
    u32 ssr;
    u32 spc;
    u32 sgr;
    u32 dbr;
    u32 mach;
    u32 macl;
    u32 fpul;
    u32 fpscr;     // low 22 bits: RM 1-0, flags, DN 18, PR 19, SZ 20, FR 21
    u32 t;         // the T bit, 0 or 1
    float fr[16];  // active FPU bank, as bit patterns
    float xf[16];  // inactive FPU bank
    u64 cycles;    // SH-4 cycles executed so far
    u64 deadline;  // poll when cycles reaches this; 0 polls at once, ~0 never
};

constexpr u32 kSrMask = 0x700083F3;
constexpr u32 kSrMd = 1u << 30;
constexpr u32 kSrRb = 1u << 29;
constexpr u32 kSrBl = 1u << 28;
constexpr u32 kSrFd = 1u << 15;
constexpr u32 kSrM = 1u << 9;
constexpr u32 kSrQ = 1u << 8;
constexpr u32 kSrImask = 0xF0;
constexpr u32 kSrS = 1u << 1;

constexpr u32 kFpscrMask = 0x3FFFFF;
constexpr u32 kFpscrDn = 1u << 18;
constexpr u32 kFpscrPr = 1u << 19;
constexpr u32 kFpscrSz = 1u << 20;
constexpr u32 kFpscrFr = 1u << 21;

constexpr u64 kNever = ~u64{0};

// The full SR: sr with T merged into bit 0.
inline u32 full_sr(const Ctx& ctx) { return (ctx.sr & ~1u) | (ctx.t & 1); }

// LDC to SR.
inline void write_sr(Ctx& ctx, u32 value) {
    if (((value ^ ctx.sr) & kSrRb) != 0) {
        for (int i = 0; i < 8; ++i) std::swap(ctx.r[i], ctx.bank[i]);
    }
    if (((value ^ ctx.sr) & (kSrBl | kSrImask)) != 0) ctx.deadline = 0;
    ctx.sr = value & kSrMask;
    ctx.t = value & 1;
}

inline void swap_fpu_banks(Ctx& ctx) {
    for (int i = 0; i < 16; ++i) std::swap(ctx.fr[i], ctx.xf[i]);
}

// LDS to FPSCR.
inline void write_fpscr(Ctx& ctx, u32 value) {
    if (((value ^ ctx.fpscr) & kFpscrFr) != 0) swap_fpu_banks(ctx);
    ctx.fpscr = value & kFpscrMask;
    fenv::apply(fenv::mode_of(ctx.fpscr));
}

// FRCHG: the host mode is not touched.
inline void frchg(Ctx& ctx) {
    swap_fpu_banks(ctx);
    ctx.fpscr ^= kFpscrFr;
}

// One DIV1 step on the dividend rn with the divisor rm; returns the new Rn.
inline u32 div1(Ctx& ctx, u32 rn, u32 rm) {
    const u32 old_q = (ctx.sr >> 8) & 1;
    const u32 m = (ctx.sr >> 9) & 1;
    const u32 q0 = rn >> 31;
    const u32 shifted = (rn << 1) | (ctx.t & 1);
    u32 out;
    u32 q;
    if (old_q == m) {
        out = shifted - rm;
        const u32 borrow = out > shifted ? 1u : 0u;
        q = (old_q == 0) ? (q0 ^ borrow) : (q0 ^ (borrow ^ 1));
    } else {
        out = shifted + rm;
        const u32 carry = out < shifted ? 1u : 0u;
        q = (old_q == 0) ? (q0 ^ (carry ^ 1)) : (q0 ^ carry);
    }
    ctx.sr = (ctx.sr & ~kSrQ) | (q << 8);
    ctx.t = (q == m) ? 1 : 0;
    return out;
}

inline u64 mac64(const Ctx& ctx) { return (u64{ctx.mach} << 32) | ctx.macl; }
inline void set_mac64(Ctx& ctx, u64 v) {
    ctx.mach = static_cast<u32>(v >> 32);
    ctx.macl = static_cast<u32>(v);
}

// MAC.W accumulate of the two operands already read.
inline void mac_w(Ctx& ctx, s16 a, s16 b) {
    const s32 p = s32{a} * s32{b};
    if ((ctx.sr & kSrS) == 0) {
        set_mac64(ctx, mac64(ctx) + static_cast<u64>(static_cast<s64>(p)));
        return;
    }
    const s64 m = s64{static_cast<s32>(ctx.macl)} + s64{p};
    if (m >= INT32_MIN && m <= INT32_MAX) {
        ctx.macl = static_cast<u32>(static_cast<s32>(m));
    } else {
        ctx.macl = m > 0 ? 0x7FFFFFFFu : 0x80000000u;
        ctx.mach |= 1;
    }
}

// MAC.L accumulate.
inline void mac_l(Ctx& ctx, s32 a, s32 b) {
    const s64 p = s64{a} * s64{b};
    if ((ctx.sr & kSrS) == 0) {
        set_mac64(ctx, mac64(ctx) + static_cast<u64>(p));
        return;
    }
    constexpr s64 kMax = (s64{1} << 47) - 1;
    constexpr s64 kMin = -(s64{1} << 47);
    // MACH:MACL sign-extended from bit 47.
    const s64 acc = static_cast<s64>(mac64(ctx) << 16) >> 16;
    // |p| < 2^62 and |acc| <= 2^47, so the sum cannot overflow 64 bits.
    s64 m = p + acc;
    if (m > kMax) m = kMax;
    if (m < kMin) m = kMin;
    set_mac64(ctx, static_cast<u64>(m));
}

// NEGC: 0 - rm - T; T is the borrow.
inline u32 negc(Ctx& ctx, u32 rm) {
    const u32 neg = 0u - rm;
    const u32 result = neg - ctx.t;
    ctx.t = (rm != 0 || neg < ctx.t) ? 1 : 0;
    return result;
}

// SHLD: logical shift by a signed count.
inline u32 shld(u32 rn, u32 rm) {
    if (static_cast<s32>(rm) >= 0) return rn << (rm & 31);
    if ((rm & 31) == 0) return 0;
    return rn >> ((0u - rm) & 31);
}

// SHAD: arithmetic shift by a signed count.
inline u32 shad(u32 rn, u32 rm) {
    if (static_cast<s32>(rm) >= 0) return rn << (rm & 31);
    if ((rm & 31) == 0) return static_cast<s32>(rn) < 0 ? 0xFFFFFFFFu : 0u;
    return static_cast<u32>(static_cast<s32>(rn) >> ((0u - rm) & 31));
}

// CMP/STR: any of the four byte lanes equal.
inline bool cmp_str(u32 rn, u32 rm) {
    const u32 x = rn ^ rm;
    return (x & 0xFF000000u) == 0 || (x & 0x00FF0000u) == 0 || (x & 0x0000FF00u) == 0 ||
           (x & 0x000000FFu) == 0;
}

// 64-bit FMOV with FPSCR.SZ = 1: the word at the address is the high half.
inline u64 read_pair(Memory& memory, u32 addr) {
    const u64 hi = memory.read32(addr);
    const u64 lo = memory.read32(addr + 4);
    return (hi << 32) | lo;
}

inline void write_pair(Memory& memory, u32 addr, u64 value) {
    memory.write32(addr, static_cast<u32>(value >> 32));
    memory.write32(addr + 4, static_cast<u32>(value));
}

// Float registers hold bit patterns.
inline u32 fr_bits(const Ctx& ctx, u32 n) { return std::bit_cast<u32>(ctx.fr[n]); }
inline void set_fr_bits(Ctx& ctx, u32 n, u32 v) { ctx.fr[n] = std::bit_cast<float>(v); }

namespace detail {
struct SinCos {
    float sin;
    float cos;
};
// 65536 {sine, cosine} pairs indexed by FPUL & 0xFFFF; built once.
const SinCos* fsca_table();
}  // namespace detail

// FSCA FPUL, DRn.
inline void fsca(Ctx& ctx, u32 n) {
    const detail::SinCos& sc = detail::fsca_table()[ctx.fpul & 0xFFFF];
    ctx.fr[2 * n] = sc.sin;
    ctx.fr[2 * n + 1] = sc.cos;
}

}  // namespace orvik::sh4
