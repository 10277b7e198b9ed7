#pragma once
// The instruction bodies, threaded: each body is a small function that ends
// by fetching the next instruction and tail-calling its body, so every body
// has its own indirect jump (and its own prediction history) and the hot
// state stays in argument registers. The same bodies serve the delay slot:
// instantiated with kSlot, a body returns to the branch that fetched it.
//
// Every tail call is guaranteed (musttail) where the compiler offers it; the
// library is built optimised in every configuration for the others, and the
// long-loop test on a small stack checks that the host stack does not grow.
//
// Included by the run loop only.

#include "base/tailcall.h"
#include "devinterp/machine.h"

namespace orvik::devinterp::detail {

// Pre-decrement store of a 32-bit register.
ORVIK_INLINE void push32(Memory& mem, u32& reg, u32 value) {
    const u32 a = reg - 4;
    wr32(mem, a, value);
    reg = a;
}

template <bool kSlot>
extern const Handler kHandlers[sh4::kOpCount + 1];

// Counts and dispatches the instruction at pc. Budget and trace are tested
// only here, before a new instruction (a delay slot is never separated from
// its branch), by one range compare; check_dispatch sorts out which, and also
// fetches what is not in main RAM.
#define ORVIK_DISPATCH()                                                                        \
    do {                                                                                        \
        if (count - M.lo >= M.span) [[unlikely]] {                                              \
            ORVIK_MUSTTAIL return check_dispatch(M, c, mem, pc, d, count);                      \
        }                                                                                       \
        if (!ram_read(mem, pc) || (pc & Memory::kRamMask) == 0xFFFFFF) [[unlikely]] {          \
            ORVIK_MUSTTAIL return check_dispatch(M, c, mem, pc, d, count);                      \
        }                                                                                       \
        u16 word_;                                                                              \
        std::memcpy(&word_, mem.ram + (pc & Memory::kRamMask), 2);                              \
        const Pre* next_ = M.table + word_;                                                     \
        c.cycles += 1;                                                                          \
        ORVIK_MUSTTAIL return kHandlers<false>[static_cast<u8>(next_->op)](M, c, mem, pc, next_, \
                                                                          count + 1);           \
    } while (0)

// The end of every non-branch body: ctx.pc = pc + 2, whatever the body did
// to it, then the next instruction (or, in a slot, back to the branch).
#define NEXT()                    \
    do {                          \
        if constexpr (kSlot) {    \
            return -1;            \
        } else {                  \
            pc += 2;              \
            c.pc = pc;            \
            ORVIK_DISPATCH();     \
        }                         \
    } while (0)

// The count goes back to the Stats before anything that may run another
// interpreter (hooks, native calls) and is read again afterwards. A slot
// body has no count of its own: its branch already wrote it back.
#define ORVIK_SYNC_OUT()                                  \
    do {                                                  \
        if constexpr (!kSlot) M.st.instructions = count; \
    } while (0)
#define ORVIK_SYNC_IN()                                   \
    do {                                                  \
        if constexpr (!kSlot) count = M.st.instructions; \
    } while (0)

#define ORVIK_OP(name)                                                                               \
    template <bool kSlot>                                                                            \
    int op_##name([[maybe_unused]] Machine& M, [[maybe_unused]] Ctx& c, [[maybe_unused]] Memory& mem, \
                  [[maybe_unused]] u32 pc, [[maybe_unused]] const Pre* d, [[maybe_unused]] u64 count)

// Operand fields of the decoded word.
#define ORVIK_FIELDS                                   \
    [[maybe_unused]] u32* const r = c.r;               \
    [[maybe_unused]] const u32 n = d->n;               \
    [[maybe_unused]] const u32 m = d->m;               \
    [[maybe_unused]] const u32 imm = static_cast<u32>(d->imm)

// A body of one statement list.
#define ORVIK_SIMPLE(name, ...) \
    ORVIK_OP(name) {            \
        ORVIK_FIELDS;           \
        __VA_ARGS__;            \
        NEXT();                 \
    }

// Entry of the loop and the slow side of every dispatch: the budget, then
// the trace line, then the body.
int check_dispatch(Machine& M, Ctx& c, Memory& mem, u32 pc, const Pre* d, u64 count);

// ---- moves ----
ORVIK_SIMPLE(MovImm, r[n] = imm)
ORVIK_SIMPLE(MovwPcrel, r[n] = static_cast<u32>(static_cast<s16>(rd16(mem, pc + 4 + imm * 2))))
ORVIK_SIMPLE(MovlPcrel, r[n] = rd32(mem, (pc & ~3u) + 4 + imm * 4))
ORVIK_SIMPLE(Mov, r[n] = r[m])
ORVIK_SIMPLE(MovbStore, wr8(mem, r[n], static_cast<u8>(r[m])))
ORVIK_SIMPLE(MovwStore, wr16(mem, r[n], static_cast<u16>(r[m])))
ORVIK_SIMPLE(MovlStore, wr32(mem, r[n], r[m]))
ORVIK_SIMPLE(MovbLoad, r[n] = static_cast<u32>(static_cast<s8>(rd8(mem, r[m]))))
ORVIK_SIMPLE(MovwLoad, r[n] = static_cast<u32>(static_cast<s16>(rd16(mem, r[m]))))
ORVIK_SIMPLE(MovlLoad, r[n] = rd32(mem, r[m]))
// Pre-decrement stores write the value Rm had before the decrement, also
// when n == m.
ORVIK_SIMPLE(MovbStoreDec, const u32 a = r[n] - 1; wr8(mem, a, static_cast<u8>(r[m])); r[n] = a)
ORVIK_SIMPLE(MovwStoreDec, const u32 a = r[n] - 2; wr16(mem, a, static_cast<u16>(r[m])); r[n] = a)
ORVIK_SIMPLE(MovlStoreDec, push32(mem, r[n], r[m]))
// A post-increment load into its own base register does not advance it.
ORVIK_SIMPLE(MovbLoadInc, const u32 v = static_cast<u32>(static_cast<s8>(rd8(mem, r[m]))); if (n != m) r[m] += 1;
             r[n] = v)
ORVIK_SIMPLE(MovwLoadInc, const u32 v = static_cast<u32>(static_cast<s16>(rd16(mem, r[m]))); if (n != m) r[m] += 2;
             r[n] = v)
ORVIK_SIMPLE(MovlLoadInc, const u32 v = rd32(mem, r[m]); if (n != m) r[m] += 4; r[n] = v)
ORVIK_SIMPLE(MovlStoreDisp, wr32(mem, r[n] + imm * 4, r[m]))
ORVIK_SIMPLE(MovlLoadDisp, r[n] = rd32(mem, r[m] + imm * 4))
ORVIK_SIMPLE(MovbStoreDisp, wr8(mem, r[m] + imm, static_cast<u8>(r[0])))
ORVIK_SIMPLE(MovwStoreDisp, wr16(mem, r[m] + imm * 2, static_cast<u16>(r[0])))
ORVIK_SIMPLE(MovbLoadDisp, r[0] = static_cast<u32>(static_cast<s8>(rd8(mem, r[m] + imm))))
ORVIK_SIMPLE(MovwLoadDisp, r[0] = static_cast<u32>(static_cast<s16>(rd16(mem, r[m] + imm * 2))))
ORVIK_SIMPLE(MovbStoreIdx, wr8(mem, r[0] + r[n], static_cast<u8>(r[m])))
ORVIK_SIMPLE(MovwStoreIdx, wr16(mem, r[0] + r[n], static_cast<u16>(r[m])))
ORVIK_SIMPLE(MovlStoreIdx, wr32(mem, r[0] + r[n], r[m]))
ORVIK_SIMPLE(MovbLoadIdx, r[n] = static_cast<u32>(static_cast<s8>(rd8(mem, r[0] + r[m]))))
ORVIK_SIMPLE(MovwLoadIdx, r[n] = static_cast<u32>(static_cast<s16>(rd16(mem, r[0] + r[m]))))
ORVIK_SIMPLE(MovlLoadIdx, r[n] = rd32(mem, r[0] + r[m]))
ORVIK_SIMPLE(MovbStoreGbr, wr8(mem, c.gbr + imm, static_cast<u8>(r[0])))
ORVIK_SIMPLE(MovwStoreGbr, wr16(mem, c.gbr + imm * 2, static_cast<u16>(r[0])))
ORVIK_SIMPLE(MovlStoreGbr, wr32(mem, c.gbr + imm * 4, r[0]))
ORVIK_SIMPLE(MovbLoadGbr, r[0] = static_cast<u32>(static_cast<s8>(rd8(mem, c.gbr + imm))))
ORVIK_SIMPLE(MovwLoadGbr, r[0] = static_cast<u32>(static_cast<s16>(rd16(mem, c.gbr + imm * 2))))
ORVIK_SIMPLE(MovlLoadGbr, r[0] = rd32(mem, c.gbr + imm * 4))
// In a delay slot pc is the slot's own address.
ORVIK_SIMPLE(Mova, r[0] = (pc & ~3u) + 4 + imm * 4)
ORVIK_SIMPLE(Movt, r[n] = c.t)
ORVIK_SIMPLE(SwapB, r[n] = (r[m] & 0xFFFF0000u) | ((r[m] & 0xFF) << 8) | ((r[m] >> 8) & 0xFF))
ORVIK_SIMPLE(SwapW, r[n] = (r[m] << 16) | (r[m] >> 16))
ORVIK_SIMPLE(Xtrct, r[n] = (r[n] >> 16) | (r[m] << 16))

// ---- arithmetic ----
ORVIK_SIMPLE(Add, r[n] += r[m])
ORVIK_SIMPLE(AddImm, r[n] += imm)
ORVIK_SIMPLE(Addc, const u32 a = r[n]; const u32 sum = a + r[m]; const u32 out = sum + c.t;
             c.t = (sum < a || out < sum) ? 1 : 0; r[n] = out)
ORVIK_SIMPLE(Addv, const u32 a = r[n]; const u32 b = r[m]; const u32 out = a + b;
             c.t = ((~(a ^ b) & (a ^ out)) >> 31) & 1; r[n] = out)
ORVIK_SIMPLE(CmpEqImm, c.t = r[0] == imm ? 1 : 0)
ORVIK_SIMPLE(CmpEq, c.t = r[n] == r[m] ? 1 : 0)
ORVIK_SIMPLE(CmpHs, c.t = r[n] >= r[m] ? 1 : 0)
ORVIK_SIMPLE(CmpGe, c.t = static_cast<s32>(r[n]) >= static_cast<s32>(r[m]) ? 1 : 0)
ORVIK_SIMPLE(CmpHi, c.t = r[n] > r[m] ? 1 : 0)
ORVIK_SIMPLE(CmpGt, c.t = static_cast<s32>(r[n]) > static_cast<s32>(r[m]) ? 1 : 0)
ORVIK_SIMPLE(CmpPz, c.t = static_cast<s32>(r[n]) >= 0 ? 1 : 0)
ORVIK_SIMPLE(CmpPl, c.t = static_cast<s32>(r[n]) > 0 ? 1 : 0)
ORVIK_SIMPLE(CmpStr, c.t = sh4::cmp_str(r[n], r[m]) ? 1 : 0)
ORVIK_SIMPLE(Div1, r[n] = sh4::div1(c, r[n], r[m]))
ORVIK_SIMPLE(Div0s, const u32 q = r[n] >> 31; const u32 mm = r[m] >> 31;
             c.sr = (c.sr & ~(sh4::kSrQ | sh4::kSrM)) | (q << 8) | (mm << 9); c.t = q ^ mm)
ORVIK_SIMPLE(Div0u, c.sr &= ~(sh4::kSrQ | sh4::kSrM); c.t = 0)
ORVIK_SIMPLE(DmulsL, sh4::set_mac64(c, static_cast<u64>(s64{static_cast<s32>(r[n])} * s64{static_cast<s32>(r[m])})))
ORVIK_SIMPLE(DmuluL, sh4::set_mac64(c, u64{r[n]} * u64{r[m]}))
ORVIK_SIMPLE(Dt, r[n] -= 1; c.t = r[n] == 0 ? 1 : 0)
ORVIK_SIMPLE(ExtsB, r[n] = static_cast<u32>(static_cast<s8>(r[m])))
ORVIK_SIMPLE(ExtsW, r[n] = static_cast<u32>(static_cast<s16>(r[m])))
ORVIK_SIMPLE(ExtuB, r[n] = r[m] & 0xFF)
ORVIK_SIMPLE(ExtuW, r[n] = r[m] & 0xFFFF)
// @Rn is read and advanced first, then @Rm: with n == m the second operand
// comes from the advanced address.
ORVIK_SIMPLE(MacL, const s32 a = static_cast<s32>(rd32(mem, r[n])); r[n] += 4;
             const s32 b = static_cast<s32>(rd32(mem, r[m])); r[m] += 4; sh4::mac_l(c, a, b))
ORVIK_SIMPLE(MacW, const s16 a = static_cast<s16>(rd16(mem, r[n])); r[n] += 2;
             const s16 b = static_cast<s16>(rd16(mem, r[m])); r[m] += 2; sh4::mac_w(c, a, b))
ORVIK_SIMPLE(MulL, c.macl = r[n] * r[m])
ORVIK_SIMPLE(MulsW, c.macl = static_cast<u32>(s32{static_cast<s16>(r[n])} * s32{static_cast<s16>(r[m])}))
ORVIK_SIMPLE(MuluW, c.macl = (r[n] & 0xFFFF) * (r[m] & 0xFFFF))
ORVIK_SIMPLE(Neg, r[n] = 0u - r[m])
ORVIK_SIMPLE(Negc, r[n] = sh4::negc(c, r[m]))
ORVIK_SIMPLE(Sub, r[n] -= r[m])
ORVIK_SIMPLE(Subc, const u32 a = r[n]; const u32 diff = a - r[m]; const u32 out = diff - c.t;
             c.t = (a < diff || diff < out) ? 1 : 0; r[n] = out)
ORVIK_SIMPLE(Subv, const u32 a = r[n]; const u32 b = r[m]; const u32 out = a - b;
             c.t = (((a ^ b) & (a ^ out)) >> 31) & 1; r[n] = out)

// ---- logic ----
ORVIK_SIMPLE(And, r[n] &= r[m])
ORVIK_SIMPLE(AndImm, r[0] &= imm)
ORVIK_SIMPLE(AndB, const u32 a = c.gbr + r[0]; wr8(mem, a, static_cast<u8>(rd8(mem, a) & imm)))
ORVIK_SIMPLE(Not, r[n] = ~r[m])
ORVIK_SIMPLE(Or, r[n] |= r[m])
ORVIK_SIMPLE(OrImm, r[0] |= imm)
ORVIK_SIMPLE(OrB, const u32 a = c.gbr + r[0]; wr8(mem, a, static_cast<u8>(rd8(mem, a) | imm)))
// Two separate accesses: read, then write back with bit 7 set.
ORVIK_SIMPLE(TasB, const u8 v = rd8(mem, r[n]); c.t = v == 0 ? 1 : 0; wr8(mem, r[n], static_cast<u8>(v | 0x80)))
ORVIK_SIMPLE(Tst, c.t = (r[n] & r[m]) == 0 ? 1 : 0)
ORVIK_SIMPLE(TstImm, c.t = (r[0] & imm) == 0 ? 1 : 0)
ORVIK_SIMPLE(TstB, c.t = (rd8(mem, c.gbr + r[0]) & imm) == 0 ? 1 : 0)
ORVIK_SIMPLE(Xor, r[n] ^= r[m])
ORVIK_SIMPLE(XorImm, r[0] ^= imm)
ORVIK_SIMPLE(XorB, const u32 a = c.gbr + r[0]; wr8(mem, a, static_cast<u8>(rd8(mem, a) ^ imm)))

// ---- shifts ----
ORVIK_SIMPLE(Rotl, c.t = r[n] >> 31; r[n] = (r[n] << 1) | c.t)
ORVIK_SIMPLE(Rotr, c.t = r[n] & 1; r[n] = (r[n] >> 1) | (c.t << 31))
ORVIK_SIMPLE(Rotcl, const u32 out = r[n] >> 31; r[n] = (r[n] << 1) | c.t; c.t = out)
ORVIK_SIMPLE(Rotcr, const u32 out = r[n] & 1; r[n] = (r[n] >> 1) | (c.t << 31); c.t = out)
ORVIK_SIMPLE(Shad, r[n] = sh4::shad(r[n], r[m]))
ORVIK_SIMPLE(Shar, c.t = r[n] & 1; r[n] = static_cast<u32>(static_cast<s32>(r[n]) >> 1))
ORVIK_SIMPLE(Shld, r[n] = sh4::shld(r[n], r[m]))
// SHAL and SHLL are the same operation.
ORVIK_SIMPLE(Shll, c.t = r[n] >> 31; r[n] <<= 1)
ORVIK_SIMPLE(Shll2, r[n] <<= 2)
ORVIK_SIMPLE(Shll8, r[n] <<= 8)
ORVIK_SIMPLE(Shll16, r[n] <<= 16)
ORVIK_SIMPLE(Shlr, c.t = r[n] & 1; r[n] >>= 1)
ORVIK_SIMPLE(Shlr2, r[n] >>= 2)
ORVIK_SIMPLE(Shlr8, r[n] >>= 8)
ORVIK_SIMPLE(Shlr16, r[n] >>= 16)

// ---- system ----
ORVIK_SIMPLE(Clrmac, c.mach = 0; c.macl = 0)
ORVIK_SIMPLE(Clrs, c.sr &= ~sh4::kSrS)
ORVIK_SIMPLE(Clrt, c.t = 0)
ORVIK_SIMPLE(LdcSr, sh4::write_sr(c, r[m]))
ORVIK_SIMPLE(LdcGbr, c.gbr = r[m])
ORVIK_SIMPLE(LdcVbr, c.vbr = r[m])
ORVIK_SIMPLE(LdcSsr, c.ssr = r[m])
ORVIK_SIMPLE(LdcSpc, c.spc = r[m])
ORVIK_SIMPLE(LdcDbr, c.dbr = r[m])
ORVIK_SIMPLE(LdcBank, c.bank[d->bank & 7] = r[m])
// Rm advances before the SR write, on the bank that was current.
ORVIK_SIMPLE(LdclSr, const u32 v = rd32(mem, r[m]); r[m] += 4; sh4::write_sr(c, v))
ORVIK_SIMPLE(LdclGbr, c.gbr = rd32(mem, r[m]); r[m] += 4)
ORVIK_SIMPLE(LdclVbr, c.vbr = rd32(mem, r[m]); r[m] += 4)
ORVIK_SIMPLE(LdclSsr, c.ssr = rd32(mem, r[m]); r[m] += 4)
ORVIK_SIMPLE(LdclSpc, c.spc = rd32(mem, r[m]); r[m] += 4)
ORVIK_SIMPLE(LdclDbr, c.dbr = rd32(mem, r[m]); r[m] += 4)
ORVIK_SIMPLE(LdclBank, c.bank[d->bank & 7] = rd32(mem, r[m]); r[m] += 4)
ORVIK_SIMPLE(LdsMach, c.mach = r[m])
ORVIK_SIMPLE(LdsMacl, c.macl = r[m])
ORVIK_SIMPLE(LdsPr, c.pr = r[m])
ORVIK_SIMPLE(LdslMach, c.mach = rd32(mem, r[m]); r[m] += 4)
ORVIK_SIMPLE(LdslMacl, c.macl = rd32(mem, r[m]); r[m] += 4)
ORVIK_SIMPLE(LdslPr, c.pr = rd32(mem, r[m]); r[m] += 4)
ORVIK_SIMPLE(MovcaL, wr32(mem, r[n], r[0]))
// NOP, and the cache operations OCBI, OCBP and OCBWB (no cache is modelled).
ORVIK_SIMPLE(Nop, (void)0)
// Only a prefetch of the store-queue area (0xE0000000-0xE3FFFFFF) does
// anything: it writes the queue out.
ORVIK_SIMPLE(Pref, if ((r[n] >> 26) == 0x38) mem.sq_flush(r[n]))
ORVIK_SIMPLE(Sets, c.sr |= sh4::kSrS)
ORVIK_SIMPLE(Sett, c.t = 1)
ORVIK_SIMPLE(StcSr, r[n] = sh4::full_sr(c))
ORVIK_SIMPLE(StcGbr, r[n] = c.gbr)
ORVIK_SIMPLE(StcVbr, r[n] = c.vbr)
ORVIK_SIMPLE(StcSsr, r[n] = c.ssr)
ORVIK_SIMPLE(StcSpc, r[n] = c.spc)
ORVIK_SIMPLE(StcSgr, r[n] = c.sgr)
ORVIK_SIMPLE(StcDbr, r[n] = c.dbr)
ORVIK_SIMPLE(StcBank, r[n] = c.bank[d->bank & 7])
ORVIK_SIMPLE(StclSr, push32(mem, r[n], sh4::full_sr(c)))
ORVIK_SIMPLE(StclGbr, push32(mem, r[n], c.gbr))
ORVIK_SIMPLE(StclVbr, push32(mem, r[n], c.vbr))
ORVIK_SIMPLE(StclSsr, push32(mem, r[n], c.ssr))
ORVIK_SIMPLE(StclSpc, push32(mem, r[n], c.spc))
ORVIK_SIMPLE(StclSgr, push32(mem, r[n], c.sgr))
ORVIK_SIMPLE(StclDbr, push32(mem, r[n], c.dbr))
ORVIK_SIMPLE(StclBank, push32(mem, r[n], c.bank[d->bank & 7]))
ORVIK_SIMPLE(StsMach, r[n] = c.mach)
ORVIK_SIMPLE(StsMacl, r[n] = c.macl)
ORVIK_SIMPLE(StsPr, r[n] = c.pr)
ORVIK_SIMPLE(StslMach, push32(mem, r[n], c.mach))
ORVIK_SIMPLE(StslMacl, push32(mem, r[n], c.macl))
ORVIK_SIMPLE(StslPr, push32(mem, r[n], c.pr))

// TRAPA and SLEEP call into the hooks, which may run another interpreter.
ORVIK_OP(Special) {
    ORVIK_SYNC_OUT();
    M.special(pc, *d);
    ORVIK_SYNC_IN();
    NEXT();
}

// ---- floating point ----
ORVIK_SIMPLE(Fldi0, c.fr[n] = flt(0))
ORVIK_SIMPLE(Fldi1, c.fr[n] = flt(0x3F800000u))
ORVIK_SIMPLE(Fmov, if (sz(c)) set_pair(c, n, pair(c, m)); else c.fr[n] = c.fr[m])
ORVIK_SIMPLE(FmovLoad, if (sz(c)) set_pair(c, n, sh4::read_pair(mem, r[m])); else c.fr[n] = flt(rd32(mem, r[m])))
ORVIK_SIMPLE(FmovStore, if (sz(c)) sh4::write_pair(mem, r[n], pair(c, m)); else wr32(mem, r[n], bits(c.fr[m])))
ORVIK_SIMPLE(FmovLoadInc,
             if (sz(c)) {
                 set_pair(c, n, sh4::read_pair(mem, r[m]));
                 r[m] += 8;
             } else {
                 c.fr[n] = flt(rd32(mem, r[m]));
                 r[m] += 4;
             })
ORVIK_SIMPLE(FmovStoreDec,
             if (sz(c)) {
                 const u32 a = r[n] - 8;
                 sh4::write_pair(mem, a, pair(c, m));
                 r[n] = a;
             } else {
                 push32(mem, r[n], bits(c.fr[m]));
             })
ORVIK_SIMPLE(FmovLoadIdx,
             if (sz(c)) set_pair(c, n, sh4::read_pair(mem, r[0] + r[m])); else c.fr[n] = flt(rd32(mem, r[0] + r[m])))
ORVIK_SIMPLE(FmovStoreIdx,
             if (sz(c)) sh4::write_pair(mem, r[0] + r[n], pair(c, m)); else wr32(mem, r[0] + r[n], bits(c.fr[m])))
ORVIK_SIMPLE(Flds, c.fpul = bits(c.fr[n]))
ORVIK_SIMPLE(Fsts, c.fr[n] = flt(c.fpul))
// Bit operations on the 32-bit pattern; on an even register they also serve
// the double in the pair.
ORVIK_SIMPLE(Fabs, c.fr[n] = flt(bits(c.fr[n]) & 0x7FFFFFFFu))
ORVIK_SIMPLE(Fneg, c.fr[n] = flt(bits(c.fr[n]) ^ 0x80000000u))
ORVIK_SIMPLE(Fadd, if (pr(c)) set_dr(c, n, dr(c, n) + dr(c, m)); else c.fr[n] = c.fr[n] + c.fr[m])
ORVIK_SIMPLE(Fsub, if (pr(c)) set_dr(c, n, dr(c, n) - dr(c, m)); else c.fr[n] = c.fr[n] - c.fr[m])
ORVIK_SIMPLE(Fmul, if (pr(c)) set_dr(c, n, dr(c, n) * dr(c, m)); else c.fr[n] = c.fr[n] * c.fr[m])
ORVIK_SIMPLE(Fdiv, if (pr(c)) set_dr(c, n, dr(c, n) / dr(c, m)); else c.fr[n] = c.fr[n] / c.fr[m])
// One rounding, whatever PR says.
ORVIK_SIMPLE(Fmac, c.fr[n] = std::fma(c.fr[0], c.fr[m], c.fr[n]))
ORVIK_SIMPLE(FcmpEq, if (pr(c)) c.t = dr(c, n) == dr(c, m) ? 1 : 0; else c.t = c.fr[n] == c.fr[m] ? 1 : 0)
ORVIK_SIMPLE(FcmpGt, if (pr(c)) c.t = dr(c, n) > dr(c, m) ? 1 : 0; else c.t = c.fr[n] > c.fr[m] ? 1 : 0)
ORVIK_SIMPLE(Float, if (pr(c)) set_dr(c, n, static_cast<double>(static_cast<s32>(c.fpul)));
             else c.fr[n] = static_cast<float>(static_cast<s32>(c.fpul)))
ORVIK_SIMPLE(Ftrc, c.fpul = pr(c) ? ftrc(dr(c, n)) : ftrc(static_cast<double>(c.fr[n])))
ORVIK_SIMPLE(Fsqrt, if (pr(c)) set_dr(c, n, std::sqrt(dr(c, n))); else c.fr[n] = std::sqrt(c.fr[n]))
// A single square root followed by a single division.
ORVIK_SIMPLE(Fsrra, c.fr[n] = 1.0f / std::sqrt(c.fr[n]))
ORVIK_SIMPLE(Fcnvds, c.fpul = bits(static_cast<float>(dr(c, n))))
ORVIK_SIMPLE(Fcnvsd, set_dr(c, n, static_cast<double>(flt(c.fpul))))
ORVIK_SIMPLE(Fipr, fipr(c, n, m))
ORVIK_SIMPLE(Ftrv, ftrv(c, n))
ORVIK_SIMPLE(Fsca, sh4::fsca(c, (n & 14) >> 1))
ORVIK_SIMPLE(Fschg, c.fpscr ^= sh4::kFpscrSz)
ORVIK_SIMPLE(Frchg, sh4::frchg(c))
ORVIK_SIMPLE(LdsFpul, c.fpul = r[m])
ORVIK_SIMPLE(LdsFpscr, sh4::write_fpscr(c, r[m]))
ORVIK_SIMPLE(LdslFpul, c.fpul = rd32(mem, r[m]); r[m] += 4)
ORVIK_SIMPLE(LdslFpscr, const u32 v = rd32(mem, r[m]); r[m] += 4; sh4::write_fpscr(c, v))
ORVIK_SIMPLE(StsFpul, r[n] = c.fpul)
ORVIK_SIMPLE(StsFpscr, r[n] = c.fpscr)
ORVIK_SIMPLE(StslFpul, push32(mem, r[n], c.fpul))
ORVIK_SIMPLE(StslFpscr, push32(mem, r[n], c.fpscr))

// ---- branches ----
// BT and BF have no slot: two cycles when taken, one when not. A taken
// backward branch polls.
ORVIK_OP(CondBranch) {
    if constexpr (kSlot) {
        sh4::unimplemented(c, M.raw(d), pc);
    } else {
        if ((c.t != 0) != (d->op == Op::Bt)) NEXT();
        c.cycles += 1;
        const u32 target = pc + 4 + static_cast<u32>(d->imm) * 2;
        if (target == M.stop) {
            M.st.instructions = count;
            return 0;
        }
        c.pc = target;
        if (target <= pc && c.cycles >= c.deadline) {
            ORVIK_SYNC_OUT();
            sh4::deliver_irq(c, mem);
            ORVIK_SYNC_IN();
        }
        pc = c.pc;
        ORVIK_DISPATCH();
    }
}

// The delayed branches; an illegal slot instruction when fetched into a slot.
ORVIK_OP(Delayed) {
    if constexpr (kSlot) {
        sh4::unimplemented(c, M.raw(d), pc);
    } else {
        ORVIK_SYNC_OUT();
        const int result = M.delayed(pc, *d);
        if (result >= 0) return result;
        ORVIK_SYNC_IN();
        pc = c.pc;
        ORVIK_DISPATCH();
    }
}

// ---- refused ----
// Unknown words; LDC to SGR (written only by exception entry) and LDTLB (no
// TLB is modelled).
ORVIK_OP(Refused) {
    ORVIK_SYNC_OUT();
    sh4::unimplemented(c, M.raw(d), pc);
}

// Bodies by Op, in Op order.
template <bool kSlot>
const Handler kHandlers[sh4::kOpCount + 1] = {
    op_Refused<kSlot>,       // None
    op_MovImm<kSlot>,        op_MovwPcrel<kSlot>,    op_MovlPcrel<kSlot>,   op_Mov<kSlot>,
    op_MovbStore<kSlot>,     op_MovwStore<kSlot>,    op_MovlStore<kSlot>,   op_MovbLoad<kSlot>,
    op_MovwLoad<kSlot>,      op_MovlLoad<kSlot>,     op_MovbStoreDec<kSlot>, op_MovwStoreDec<kSlot>,
    op_MovlStoreDec<kSlot>,  op_MovbLoadInc<kSlot>,  op_MovwLoadInc<kSlot>, op_MovlLoadInc<kSlot>,
    op_MovlStoreDisp<kSlot>, op_MovlLoadDisp<kSlot>, op_MovbStoreDisp<kSlot>, op_MovwStoreDisp<kSlot>,
    op_MovbLoadDisp<kSlot>,  op_MovwLoadDisp<kSlot>, op_MovbStoreIdx<kSlot>, op_MovwStoreIdx<kSlot>,
    op_MovlStoreIdx<kSlot>,  op_MovbLoadIdx<kSlot>,  op_MovwLoadIdx<kSlot>, op_MovlLoadIdx<kSlot>,
    op_MovbStoreGbr<kSlot>,  op_MovwStoreGbr<kSlot>, op_MovlStoreGbr<kSlot>, op_MovbLoadGbr<kSlot>,
    op_MovwLoadGbr<kSlot>,   op_MovlLoadGbr<kSlot>,  op_Mova<kSlot>,        op_Movt<kSlot>,
    op_SwapB<kSlot>,         op_SwapW<kSlot>,        op_Xtrct<kSlot>,       op_Add<kSlot>,
    op_AddImm<kSlot>,        op_Addc<kSlot>,         op_Addv<kSlot>,        op_CmpEqImm<kSlot>,
    op_CmpEq<kSlot>,         op_CmpHs<kSlot>,        op_CmpGe<kSlot>,       op_CmpHi<kSlot>,
    op_CmpGt<kSlot>,         op_CmpPz<kSlot>,        op_CmpPl<kSlot>,       op_CmpStr<kSlot>,
    op_Div1<kSlot>,          op_Div0s<kSlot>,        op_Div0u<kSlot>,       op_DmulsL<kSlot>,
    op_DmuluL<kSlot>,        op_Dt<kSlot>,           op_ExtsB<kSlot>,       op_ExtsW<kSlot>,
    op_ExtuB<kSlot>,         op_ExtuW<kSlot>,        op_MacL<kSlot>,        op_MacW<kSlot>,
    op_MulL<kSlot>,          op_MulsW<kSlot>,        op_MuluW<kSlot>,       op_Neg<kSlot>,
    op_Negc<kSlot>,          op_Sub<kSlot>,          op_Subc<kSlot>,        op_Subv<kSlot>,
    op_And<kSlot>,           op_AndImm<kSlot>,       op_AndB<kSlot>,        op_Not<kSlot>,
    op_Or<kSlot>,            op_OrImm<kSlot>,        op_OrB<kSlot>,         op_TasB<kSlot>,
    op_Tst<kSlot>,           op_TstImm<kSlot>,       op_TstB<kSlot>,        op_Xor<kSlot>,
    op_XorImm<kSlot>,        op_XorB<kSlot>,         op_Rotl<kSlot>,        op_Rotr<kSlot>,
    op_Rotcl<kSlot>,         op_Rotcr<kSlot>,        op_Shad<kSlot>,
    op_Shll<kSlot>,          // Shal
    op_Shar<kSlot>,          op_Shld<kSlot>,         op_Shll<kSlot>,        op_Shll2<kSlot>,
    op_Shll8<kSlot>,         op_Shll16<kSlot>,       op_Shlr<kSlot>,        op_Shlr2<kSlot>,
    op_Shlr8<kSlot>,         op_Shlr16<kSlot>,
    op_CondBranch<kSlot>,    // Bf
    op_Delayed<kSlot>,       // BfS
    op_CondBranch<kSlot>,    // Bt
    op_Delayed<kSlot>,       // BtS
    op_Delayed<kSlot>,       op_Delayed<kSlot>,      op_Delayed<kSlot>,     op_Delayed<kSlot>,  // Bra Braf Bsr Bsrf
    op_Delayed<kSlot>,       op_Delayed<kSlot>,      op_Delayed<kSlot>,     // Jmp Jsr Rts
    op_Clrmac<kSlot>,        op_Clrs<kSlot>,         op_Clrt<kSlot>,
    op_LdcSr<kSlot>,         op_LdcGbr<kSlot>,       op_LdcVbr<kSlot>,      op_LdcSsr<kSlot>,
    op_LdcSpc<kSlot>,        op_LdcDbr<kSlot>,
    op_Refused<kSlot>,       // LdcSgr
    op_LdcBank<kSlot>,
    op_LdclSr<kSlot>,        op_LdclGbr<kSlot>,      op_LdclVbr<kSlot>,     op_LdclSsr<kSlot>,
    op_LdclSpc<kSlot>,       op_LdclDbr<kSlot>,
    op_Refused<kSlot>,       // LdclSgr
    op_LdclBank<kSlot>,
    op_LdsMach<kSlot>,       op_LdsMacl<kSlot>,      op_LdsPr<kSlot>,       op_LdslMach<kSlot>,
    op_LdslMacl<kSlot>,      op_LdslPr<kSlot>,
    op_Refused<kSlot>,       // Ldtlb
    op_MovcaL<kSlot>,
    op_Nop<kSlot>,           op_Nop<kSlot>,          op_Nop<kSlot>,         op_Nop<kSlot>,  // Nop Ocbi Ocbp Ocbwb
    op_Pref<kSlot>,
    op_Delayed<kSlot>,       // Rte
    op_Sets<kSlot>,          op_Sett<kSlot>,
    op_Special<kSlot>,       // Sleep
    op_StcSr<kSlot>,         op_StcGbr<kSlot>,       op_StcVbr<kSlot>,      op_StcSsr<kSlot>,
    op_StcSpc<kSlot>,        op_StcSgr<kSlot>,       op_StcDbr<kSlot>,      op_StcBank<kSlot>,
    op_StclSr<kSlot>,        op_StclGbr<kSlot>,      op_StclVbr<kSlot>,     op_StclSsr<kSlot>,
    op_StclSpc<kSlot>,       op_StclSgr<kSlot>,      op_StclDbr<kSlot>,     op_StclBank<kSlot>,
    op_StsMach<kSlot>,       op_StsMacl<kSlot>,      op_StsPr<kSlot>,       op_StslMach<kSlot>,
    op_StslMacl<kSlot>,      op_StslPr<kSlot>,
    op_Special<kSlot>,       // Trapa
    op_Fldi0<kSlot>,         op_Fldi1<kSlot>,        op_Fmov<kSlot>,        op_FmovLoad<kSlot>,
    op_FmovStore<kSlot>,     op_FmovLoadInc<kSlot>,  op_FmovStoreDec<kSlot>, op_FmovLoadIdx<kSlot>,
    op_FmovStoreIdx<kSlot>,  op_Flds<kSlot>,         op_Fsts<kSlot>,        op_Fabs<kSlot>,
    op_Fneg<kSlot>,          op_Fadd<kSlot>,         op_Fsub<kSlot>,        op_Fmul<kSlot>,
    op_Fdiv<kSlot>,          op_Fmac<kSlot>,         op_FcmpEq<kSlot>,      op_FcmpGt<kSlot>,
    op_Float<kSlot>,         op_Ftrc<kSlot>,         op_Fsqrt<kSlot>,       op_Fsrra<kSlot>,
    op_Fcnvds<kSlot>,        op_Fcnvsd<kSlot>,       op_Fipr<kSlot>,        op_Ftrv<kSlot>,
    op_Fsca<kSlot>,          op_Fschg<kSlot>,        op_Frchg<kSlot>,       op_LdsFpul<kSlot>,
    op_LdsFpscr<kSlot>,      op_LdslFpul<kSlot>,     op_LdslFpscr<kSlot>,   op_StsFpul<kSlot>,
    op_StsFpscr<kSlot>,      op_StslFpul<kSlot>,     op_StslFpscr<kSlot>,
};

#undef ORVIK_SIMPLE
#undef ORVIK_FIELDS
#undef ORVIK_OP
#undef ORVIK_SYNC_IN
#undef ORVIK_SYNC_OUT
#undef NEXT

// ORVIK_DISPATCH stays defined for check_dispatch in the run loop's file.

}  // namespace orvik::devinterp::detail
