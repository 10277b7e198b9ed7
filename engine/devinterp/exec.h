#pragma once
// The instruction bodies, threaded: each body is a small function that ends
// by tail-calling the next instruction's body, so every body has its own
// indirect jump (and its own prediction history) and the hot state stays in
// argument registers. Each body exists three times:
// - op_X<false>, the single-step loop: fetches the next word from memory,
//   looks it up in the decoded table and counts it, with the budget and the
//   trace tested before every instruction;
// - op_X<true>, the delay slot: returns to the branch that fetched it;
// - blk_X, inside a decoded block: goes on with the block's next entry, with
//   no fetch, no lookup and no count of its own. The block was counted and
//   charged as a whole at its entry (run_block), so a body whose access the
//   inline paths do not serve hands its instruction to blk_slow, which takes
//   back what the instructions after it were charged: a device, a hook or
//   an exception sees the exact clock, count and pc.
//
// Every tail call is guaranteed (musttail) where the compiler offers it; the
// library is built optimised in every configuration for the others, and the
// long-loop test on a small stack checks that the host stack does not grow.
//
// Included by the run loop only.

#include <array>

#include "base/tailcall.h"
#include "devinterp/machine.h"

namespace orvik::devinterp::detail {

// ---- guest memory from the bodies ----

// The single-step loop and the delay slot: the inline paths, and the slow
// slots behind them (which mark the epoch). Every access is served here.
struct PlainIo {
    Machine& M;
    Memory& mem;
    static constexpr bool can_read8(u32) { return true; }
    static constexpr bool can_read16(u32) { return true; }
    static constexpr bool can_read32(u32) { return true; }
    ORVIK_INLINE bool try_wr8(u32 a, u8 v) {
        wr8(a, v);
        return true;
    }
    ORVIK_INLINE bool try_wr16(u32 a, u16 v) {
        wr16(a, v);
        return true;
    }
    ORVIK_INLINE bool try_wr32(u32 a, u32 v) {
        wr32(a, v);
        return true;
    }
    ORVIK_INLINE u8 rd8(u32 a) { return detail::rd8(mem, a); }
    ORVIK_INLINE u16 rd16(u32 a) { return detail::rd16(mem, a); }
    ORVIK_INLINE u32 rd32(u32 a) { return detail::rd32(mem, a); }
    ORVIK_INLINE void stored(u32 at, u32) {
        if (M.cache.holds_code(at)) [[unlikely]] M.cache.code_stored();
    }
    ORVIK_INLINE void wr8(u32 a, u8 v) {
        if (ram_write(mem, a)) [[likely]] {
            mem.ram[a & Memory::kRamMask] = v;
            stored(a & Memory::kRamMask, 1);
            return;
        }
        write8_slow(mem, a, v);
    }
    ORVIK_INLINE void wr16(u32 a, u16 v) {
        if (ram_write(mem, a) && (a & Memory::kRamMask) != 0xFFFFFF) [[likely]] {
            std::memcpy(mem.ram + (a & Memory::kRamMask), &v, 2);
            stored(a & Memory::kRamMask, 2);
            return;
        }
        write16_slow(mem, a, v);
    }
    ORVIK_INLINE void wr32(u32 a, u32 v) {
        if (ram_write(mem, a) && (a & Memory::kRamMask) <= 0xFFFFFC) [[likely]] {
            std::memcpy(mem.ram + (a & Memory::kRamMask), &v, 4);
            stored(a & Memory::kRamMask, 4);
            return;
        }
        if ((a >> 26) == 0x38 && mem.sq != nullptr) {
            mem.sq[(a >> 2) & 15] = v;
            return;
        }
        write32_slow(mem, a, v);
    }
    ORVIK_INLINE bool sq_flush(u32 a) {
        mem.sq_flush(a);
        M.cache.touched();
        return true;
    }
    static constexpr bool left = false;
};

// Main RAM by the top six address bits: below P4, bits 26-28 equal to 3
// (3, 11, 19, ... 51).
inline constexpr std::array<u8, 64> kRamAreas = [] {
    std::array<u8, 64> t{};
    for (u32 i = 0; i < 64; ++i) t[i] = (i & 7) == 3 && i < 56 ? 1 : 0;
    return t;
}();

// A block body: only what the inline paths serve, main RAM (which a block
// entry found present) and the store-queue words. Anything else is asked
// first (can_*), and the body then hands the whole instruction, before it
// has changed anything, to blk_slow. A store that lands on the block's own
// code sets `left`: the rest of the block is not run as decoded.
struct BlockIo {
    Machine& M;
    Memory& mem;
    bool left = false;

    static ORVIK_INLINE bool in_ram(u32 a) { return kRamAreas[a >> 26] != 0; }
    static ORVIK_INLINE u32 off(u32 a) { return a & Memory::kRamMask; }

    static ORVIK_INLINE bool can_read8(u32 a) { return in_ram(a); }
    static ORVIK_INLINE bool can_read16(u32 a) { return in_ram(a) && off(a) != 0xFFFFFF; }
    static ORVIK_INLINE bool can_read32(u32 a) { return in_ram(a) && off(a) <= 0xFFFFFC; }
    ORVIK_INLINE bool direct(u32 a) const { return mem.direct_writes == 1 && in_ram(a); }

    ORVIK_INLINE u8 rd8(u32 a) { return mem.ram[off(a)]; }
    ORVIK_INLINE u16 rd16(u32 a) {
        u16 v;
        std::memcpy(&v, mem.ram + off(a), 2);
        return v;
    }
    ORVIK_INLINE u32 rd32(u32 a) {
        u32 v;
        std::memcpy(&v, mem.ram + off(a), 4);
        return v;
    }
    // A store to a line that holds code: every block is compared again at
    // its next entry, and this one is left if the store landed on it.
    ORVIK_INLINE void stored(u32 at, u32 size) {
        if (M.cache.holds_code(at)) [[unlikely]] {
            M.cache.code_stored();
            if (M.block->overlaps(at, size)) left = true;
        }
    }
    // The stores: false, storing nothing, where the inline paths do not serve.
    ORVIK_INLINE bool try_wr8(u32 a, u8 v) {
        if (!direct(a)) [[unlikely]] return false;
        mem.ram[off(a)] = v;
        stored(off(a), 1);
        return true;
    }
    ORVIK_INLINE bool try_wr16(u32 a, u16 v) {
        if (!direct(a) || off(a) == 0xFFFFFF) [[unlikely]] return false;
        std::memcpy(mem.ram + off(a), &v, 2);
        stored(off(a), 2);
        return true;
    }
    ORVIK_INLINE bool try_wr32(u32 a, u32 v) {
        if (direct(a) && off(a) <= 0xFFFFFC) [[likely]] {
            std::memcpy(mem.ram + off(a), &v, 4);
            stored(off(a), 4);
            return true;
        }
        if ((a >> 26) == 0x38 && mem.sq != nullptr) {
            mem.sq[(a >> 2) & 15] = v;
            return true;
        }
        return false;
    }
    // A store-queue flush reaches a device: always blk_slow's.
    static ORVIK_INLINE bool sq_flush(u32) { return false; }
};

// A block body's instruction that needs a slow access, run by the single-step
// body in place (the delay-slot form, which returns), with the clock, the
// count and ctx.pc exact for it; the block goes on after it unless its code
// changed meanwhile.
int blk_slow(Machine& M, Ctx& c, Memory& mem, u32 pc, const Pre* d, u64 count);

// The accesses of the bodies. An access in a block that the inline paths do
// not serve leaves the body for blk_slow; bodies therefore make every access
// before they change any register (a repeated main-RAM access is harmless).
#define ORVIK_BAIL() ORVIK_MUSTTAIL return blk_slow(M, c, mem, pc_bail_, d, count)
#define ORVIK_LD(size, x)                                       \
    ({                                                          \
        const u32 ld_a_ = (x);                                  \
        if (!io.can_read##size(ld_a_)) [[unlikely]] {           \
            ORVIK_BAIL();                                       \
        }                                                       \
        io.rd##size(ld_a_);                                     \
    })
#define ORVIK_ST(size, x, v)                                    \
    do {                                                        \
        const u32 st_a_ = (x);                                  \
        const auto st_v_ = (v);                                 \
        if (!io.try_wr##size(st_a_, st_v_)) [[unlikely]] {      \
            ORVIK_BAIL();                                       \
        }                                                       \
    } while (0)
#define ORVIK_LD8(x) ORVIK_LD(8, x)
#define ORVIK_LD16(x) ORVIK_LD(16, x)
#define ORVIK_LD32(x) ORVIK_LD(32, x)
#define ORVIK_ST8(x, v) ORVIK_ST(8, x, v)
#define ORVIK_ST16(x, v) ORVIK_ST(16, x, v)
#define ORVIK_ST32(x, v) ORVIK_ST(32, x, v)
// 64-bit FMOV with FPSCR.SZ = 1: the word at the address is the high half.
#define ORVIK_LDPAIR(x)                                         \
    ({                                                          \
        const u32 lp_a_ = (x);                                  \
        const u64 lp_hi_ = ORVIK_LD32(lp_a_);                   \
        const u64 lp_lo_ = ORVIK_LD32(lp_a_ + 4);               \
        (lp_hi_ << 32) | lp_lo_;                                \
    })
#define ORVIK_STPAIR(x, v)                                      \
    do {                                                        \
        const u32 sp_a_ = (x);                                  \
        const u64 sp_v_ = (v);                                  \
        ORVIK_ST32(sp_a_, static_cast<u32>(sp_v_ >> 32));       \
        ORVIK_ST32(sp_a_ + 4, static_cast<u32>(sp_v_));         \
    } while (0)
// Pre-decrement store of a 32-bit register.
#define ORVIK_PUSH32(reg, v)                                    \
    do {                                                        \
        const u32 pu_a_ = (reg) - 4;                            \
        ORVIK_ST32(pu_a_, (v));                                 \
        (reg) = pu_a_;                                          \
    } while (0)
#define ORVIK_SQFLUSH(x)                                        \
    do {                                                        \
        if (!io.sq_flush(x)) ORVIK_BAIL();                      \
    } while (0)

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
        M.st.instructions = count + 1;                                                          \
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

// The count is stored into the Stats at every dispatch, so the record is
// exact however a run ends, exceptions included; after anything that may run
// another interpreter on the same record (hooks, native calls) the next
// dispatch reads it back (run_block). A slot body has no count of its own.

#define ORVIK_OP(name)                                                                               \
    template <bool kSlot>                                                                            \
    int op_##name([[maybe_unused]] Machine& M, [[maybe_unused]] Ctx& c, [[maybe_unused]] Memory& mem, \
                  [[maybe_unused]] u32 pc, [[maybe_unused]] const Pre* d, [[maybe_unused]] u64 count)

// A block body: the address and the count arguments are passed on untouched.
#define ORVIK_BLOCK_OP(name)                                                                           \
    int blk_##name([[maybe_unused]] Machine& M, [[maybe_unused]] Ctx& c, [[maybe_unused]] Memory& mem, \
                   [[maybe_unused]] u32 pc_in, [[maybe_unused]] const Pre* d, [[maybe_unused]] u64 count)

// Operand fields of the decoded word.
#define ORVIK_FIELDS                                   \
    [[maybe_unused]] u32* const r = c.r;               \
    [[maybe_unused]] const u32 n = d->n;               \
    [[maybe_unused]] const u32 m = d->m;               \
    [[maybe_unused]] const u32 imm = static_cast<u32>(d->imm)

// Entry of the loop and the slow side of every dispatch: the budget, then
// the trace line, then the body.
int check_dispatch(Machine& M, Ctx& c, Memory& mem, u32 pc, const Pre* d, u64 count);
// Runs the block at pc (ctx.pc already holds pc), decoding it first when its
// slot holds another address or other code, or hands pc to the single-step
// loop: code outside main RAM, a trace still to print, a budget that ends
// inside the block.
int run_block(Machine& M, Ctx& c, Memory& mem, u32 pc, const Pre* d, u64 count);
// The rest of a block after a body whose direct store landed on the
// block's own code: what the later instructions were charged is taken back
// and the single-step loop goes on after the body.
int leave_block(Machine& M, Ctx& c, Memory& mem, u32 pc, const Pre* d, u64 count);

// The next entry of the block.
#define ORVIK_BLOCK_NEXT()                                                               \
    do {                                                                                 \
        if (io.left) [[unlikely]] {                                                      \
            ORVIK_MUSTTAIL return leave_block(M, c, mem, pc_in, d, count);               \
        }                                                                                \
        const Insn* next_ = Machine::insn_of(d) + 1;                                     \
        ORVIK_MUSTTAIL return next_->body(M, c, mem, pc_in, &next_->pre, count);         \
    } while (0)

// A body of one statement list, in all three forms. In a block the address
// is worked out from the block (only the PC-relative forms use it).
#define ORVIK_SIMPLE(name, ...)                              \
    ORVIK_OP(name) {                                         \
        [[maybe_unused]] PlainIo io{M, mem};                    \
        [[maybe_unused]] const u32 pc_bail_ = pc;            \
        ORVIK_FIELDS;                                        \
        __VA_ARGS__;                                         \
        NEXT();                                              \
    }                                                        \
    ORVIK_BLOCK_OP(name) {                                   \
        [[maybe_unused]] BlockIo io{M, mem};                 \
        [[maybe_unused]] const u32 pc_bail_ = pc_in;         \
        {                                                    \
            [[maybe_unused]] const u32 pc = M.pc_of(d);      \
            ORVIK_FIELDS;                                    \
            __VA_ARGS__;                                     \
        }                                                    \
        ORVIK_BLOCK_NEXT();                                  \
    }

// ---- moves ----
ORVIK_SIMPLE(MovImm, r[n] = imm)
ORVIK_SIMPLE(MovwPcrel, r[n] = static_cast<u32>(static_cast<s16>(ORVIK_LD16(pc + 4 + imm * 2))))
ORVIK_SIMPLE(MovlPcrel, r[n] = ORVIK_LD32((pc & ~3u) + 4 + imm * 4))
ORVIK_SIMPLE(Mov, r[n] = r[m])
ORVIK_SIMPLE(MovbStore, ORVIK_ST8(r[n], static_cast<u8>(r[m])))
ORVIK_SIMPLE(MovwStore, ORVIK_ST16(r[n], static_cast<u16>(r[m])))
ORVIK_SIMPLE(MovlStore, ORVIK_ST32(r[n], r[m]))
ORVIK_SIMPLE(MovbLoad, r[n] = static_cast<u32>(static_cast<s8>(ORVIK_LD8(r[m]))))
ORVIK_SIMPLE(MovwLoad, r[n] = static_cast<u32>(static_cast<s16>(ORVIK_LD16(r[m]))))
ORVIK_SIMPLE(MovlLoad, r[n] = ORVIK_LD32(r[m]))
// Pre-decrement stores write the value Rm had before the decrement, also
// when n == m.
ORVIK_SIMPLE(MovbStoreDec, const u32 a = r[n] - 1; ORVIK_ST8(a, static_cast<u8>(r[m])); r[n] = a)
ORVIK_SIMPLE(MovwStoreDec, const u32 a = r[n] - 2; ORVIK_ST16(a, static_cast<u16>(r[m])); r[n] = a)
ORVIK_SIMPLE(MovlStoreDec, ORVIK_PUSH32(r[n], r[m]))
// A post-increment load into its own base register does not advance it.
ORVIK_SIMPLE(MovbLoadInc, const u32 v = static_cast<u32>(static_cast<s8>(ORVIK_LD8(r[m]))); if (n != m) r[m] += 1;
             r[n] = v)
ORVIK_SIMPLE(MovwLoadInc, const u32 v = static_cast<u32>(static_cast<s16>(ORVIK_LD16(r[m]))); if (n != m) r[m] += 2;
             r[n] = v)
ORVIK_SIMPLE(MovlLoadInc, const u32 v = ORVIK_LD32(r[m]); if (n != m) r[m] += 4; r[n] = v)
ORVIK_SIMPLE(MovlStoreDisp, ORVIK_ST32(r[n] + imm * 4, r[m]))
ORVIK_SIMPLE(MovlLoadDisp, r[n] = ORVIK_LD32(r[m] + imm * 4))
ORVIK_SIMPLE(MovbStoreDisp, ORVIK_ST8(r[m] + imm, static_cast<u8>(r[0])))
ORVIK_SIMPLE(MovwStoreDisp, ORVIK_ST16(r[m] + imm * 2, static_cast<u16>(r[0])))
ORVIK_SIMPLE(MovbLoadDisp, r[0] = static_cast<u32>(static_cast<s8>(ORVIK_LD8(r[m] + imm))))
ORVIK_SIMPLE(MovwLoadDisp, r[0] = static_cast<u32>(static_cast<s16>(ORVIK_LD16(r[m] + imm * 2))))
ORVIK_SIMPLE(MovbStoreIdx, ORVIK_ST8(r[0] + r[n], static_cast<u8>(r[m])))
ORVIK_SIMPLE(MovwStoreIdx, ORVIK_ST16(r[0] + r[n], static_cast<u16>(r[m])))
ORVIK_SIMPLE(MovlStoreIdx, ORVIK_ST32(r[0] + r[n], r[m]))
ORVIK_SIMPLE(MovbLoadIdx, r[n] = static_cast<u32>(static_cast<s8>(ORVIK_LD8(r[0] + r[m]))))
ORVIK_SIMPLE(MovwLoadIdx, r[n] = static_cast<u32>(static_cast<s16>(ORVIK_LD16(r[0] + r[m]))))
ORVIK_SIMPLE(MovlLoadIdx, r[n] = ORVIK_LD32(r[0] + r[m]))
ORVIK_SIMPLE(MovbStoreGbr, ORVIK_ST8(c.gbr + imm, static_cast<u8>(r[0])))
ORVIK_SIMPLE(MovwStoreGbr, ORVIK_ST16(c.gbr + imm * 2, static_cast<u16>(r[0])))
ORVIK_SIMPLE(MovlStoreGbr, ORVIK_ST32(c.gbr + imm * 4, r[0]))
ORVIK_SIMPLE(MovbLoadGbr, r[0] = static_cast<u32>(static_cast<s8>(ORVIK_LD8(c.gbr + imm))))
ORVIK_SIMPLE(MovwLoadGbr, r[0] = static_cast<u32>(static_cast<s16>(ORVIK_LD16(c.gbr + imm * 2))))
ORVIK_SIMPLE(MovlLoadGbr, r[0] = ORVIK_LD32(c.gbr + imm * 4))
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
// comes from the advanced address. Both are read before either register
// moves.
ORVIK_SIMPLE(MacL, const u32 an = r[n]; const u32 am = n == m ? an + 4 : r[m];
             const s32 a = static_cast<s32>(ORVIK_LD32(an)); const s32 b = static_cast<s32>(ORVIK_LD32(am));
             r[n] += 4; r[m] += 4; sh4::mac_l(c, a, b))
ORVIK_SIMPLE(MacW, const u32 an = r[n]; const u32 am = n == m ? an + 2 : r[m];
             const s16 a = static_cast<s16>(ORVIK_LD16(an)); const s16 b = static_cast<s16>(ORVIK_LD16(am));
             r[n] += 2; r[m] += 2; sh4::mac_w(c, a, b))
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
ORVIK_SIMPLE(AndB, const u32 a = c.gbr + r[0]; ORVIK_ST8(a, static_cast<u8>(ORVIK_LD8(a) & imm)))
ORVIK_SIMPLE(Not, r[n] = ~r[m])
ORVIK_SIMPLE(Or, r[n] |= r[m])
ORVIK_SIMPLE(OrImm, r[0] |= imm)
ORVIK_SIMPLE(OrB, const u32 a = c.gbr + r[0]; ORVIK_ST8(a, static_cast<u8>(ORVIK_LD8(a) | imm)))
// Two separate accesses: read, then write back with bit 7 set.
ORVIK_SIMPLE(TasB, const u8 v = ORVIK_LD8(r[n]); ORVIK_ST8(r[n], static_cast<u8>(v | 0x80)); c.t = v == 0 ? 1 : 0)
ORVIK_SIMPLE(Tst, c.t = (r[n] & r[m]) == 0 ? 1 : 0)
ORVIK_SIMPLE(TstImm, c.t = (r[0] & imm) == 0 ? 1 : 0)
ORVIK_SIMPLE(TstB, c.t = (ORVIK_LD8(c.gbr + r[0]) & imm) == 0 ? 1 : 0)
ORVIK_SIMPLE(Xor, r[n] ^= r[m])
ORVIK_SIMPLE(XorImm, r[0] ^= imm)
ORVIK_SIMPLE(XorB, const u32 a = c.gbr + r[0]; ORVIK_ST8(a, static_cast<u8>(ORVIK_LD8(a) ^ imm)))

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
ORVIK_SIMPLE(LdclSr, const u32 v = ORVIK_LD32(r[m]); r[m] += 4; sh4::write_sr(c, v))
ORVIK_SIMPLE(LdclGbr, c.gbr = ORVIK_LD32(r[m]); r[m] += 4)
ORVIK_SIMPLE(LdclVbr, c.vbr = ORVIK_LD32(r[m]); r[m] += 4)
ORVIK_SIMPLE(LdclSsr, c.ssr = ORVIK_LD32(r[m]); r[m] += 4)
ORVIK_SIMPLE(LdclSpc, c.spc = ORVIK_LD32(r[m]); r[m] += 4)
ORVIK_SIMPLE(LdclDbr, c.dbr = ORVIK_LD32(r[m]); r[m] += 4)
ORVIK_SIMPLE(LdclBank, c.bank[d->bank & 7] = ORVIK_LD32(r[m]); r[m] += 4)
ORVIK_SIMPLE(LdsMach, c.mach = r[m])
ORVIK_SIMPLE(LdsMacl, c.macl = r[m])
ORVIK_SIMPLE(LdsPr, c.pr = r[m])
ORVIK_SIMPLE(LdslMach, c.mach = ORVIK_LD32(r[m]); r[m] += 4)
ORVIK_SIMPLE(LdslMacl, c.macl = ORVIK_LD32(r[m]); r[m] += 4)
ORVIK_SIMPLE(LdslPr, c.pr = ORVIK_LD32(r[m]); r[m] += 4)
ORVIK_SIMPLE(MovcaL, ORVIK_ST32(r[n], r[0]))
// NOP, and the cache operations OCBI, OCBP and OCBWB (no cache is modelled).
ORVIK_SIMPLE(Nop, (void)0)
// Only a prefetch of the store-queue area (0xE0000000-0xE3FFFFFF) does
// anything: it writes the queue out.
ORVIK_SIMPLE(Pref, if ((r[n] >> 26) == 0x38) ORVIK_SQFLUSH(r[n]))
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
ORVIK_SIMPLE(StclSr, ORVIK_PUSH32(r[n], sh4::full_sr(c)))
ORVIK_SIMPLE(StclGbr, ORVIK_PUSH32(r[n], c.gbr))
ORVIK_SIMPLE(StclVbr, ORVIK_PUSH32(r[n], c.vbr))
ORVIK_SIMPLE(StclSsr, ORVIK_PUSH32(r[n], c.ssr))
ORVIK_SIMPLE(StclSpc, ORVIK_PUSH32(r[n], c.spc))
ORVIK_SIMPLE(StclSgr, ORVIK_PUSH32(r[n], c.sgr))
ORVIK_SIMPLE(StclDbr, ORVIK_PUSH32(r[n], c.dbr))
ORVIK_SIMPLE(StclBank, ORVIK_PUSH32(r[n], c.bank[d->bank & 7]))
ORVIK_SIMPLE(StsMach, r[n] = c.mach)
ORVIK_SIMPLE(StsMacl, r[n] = c.macl)
ORVIK_SIMPLE(StsPr, r[n] = c.pr)
ORVIK_SIMPLE(StslMach, ORVIK_PUSH32(r[n], c.mach))
ORVIK_SIMPLE(StslMacl, ORVIK_PUSH32(r[n], c.macl))
ORVIK_SIMPLE(StslPr, ORVIK_PUSH32(r[n], c.pr))

// TRAPA and SLEEP call into the hooks, which may run another interpreter.
// The single-step loop hands the instruction after one to the blocks.
ORVIK_OP(Special) {
    M.special(pc, *d);
    if constexpr (kSlot) {
        return -1;
    } else {
        pc += 2;
        c.pc = pc;
        ORVIK_MUSTTAIL return run_block(M, c, mem, pc, d, M.st.instructions);
    }
}

// ---- floating point ----
ORVIK_SIMPLE(Fldi0, c.fr[n] = flt(0))
ORVIK_SIMPLE(Fldi1, c.fr[n] = flt(0x3F800000u))
ORVIK_SIMPLE(Fmov, if (sz(c)) set_pair(c, n, pair(c, m)); else c.fr[n] = c.fr[m])
ORVIK_SIMPLE(FmovLoad, if (sz(c)) set_pair(c, n, ORVIK_LDPAIR(r[m])); else c.fr[n] = flt(ORVIK_LD32(r[m])))
ORVIK_SIMPLE(FmovStore, if (sz(c)) ORVIK_STPAIR(r[n], pair(c, m)); else ORVIK_ST32(r[n], bits(c.fr[m])))
ORVIK_SIMPLE(FmovLoadInc,
             if (sz(c)) {
                 set_pair(c, n, ORVIK_LDPAIR(r[m]));
                 r[m] += 8;
             } else {
                 c.fr[n] = flt(ORVIK_LD32(r[m]));
                 r[m] += 4;
             })
ORVIK_SIMPLE(FmovStoreDec,
             if (sz(c)) {
                 const u32 a = r[n] - 8;
                 ORVIK_STPAIR(a, pair(c, m));
                 r[n] = a;
             } else {
                 ORVIK_PUSH32(r[n], bits(c.fr[m]));
             })
ORVIK_SIMPLE(FmovLoadIdx,
             if (sz(c)) set_pair(c, n, ORVIK_LDPAIR(r[0] + r[m])); else c.fr[n] = flt(ORVIK_LD32(r[0] + r[m])))
ORVIK_SIMPLE(FmovStoreIdx,
             if (sz(c)) ORVIK_STPAIR(r[0] + r[n], pair(c, m)); else ORVIK_ST32(r[0] + r[n], bits(c.fr[m])))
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
ORVIK_SIMPLE(LdslFpul, c.fpul = ORVIK_LD32(r[m]); r[m] += 4)
ORVIK_SIMPLE(LdslFpscr, const u32 v = ORVIK_LD32(r[m]); r[m] += 4; sh4::write_fpscr(c, v))
ORVIK_SIMPLE(StsFpul, r[n] = c.fpul)
ORVIK_SIMPLE(StsFpscr, r[n] = c.fpscr)
ORVIK_SIMPLE(StslFpul, ORVIK_PUSH32(r[n], c.fpul))
ORVIK_SIMPLE(StslFpscr, ORVIK_PUSH32(r[n], c.fpscr))

// ---- branches ----
// BT and BF have no slot: two cycles when taken, one when not. A taken
// backward branch polls. The single-step loop hands what follows a branch to
// the blocks.
ORVIK_OP(CondBranch) {
    if constexpr (kSlot) {
        sh4::unimplemented(c, M.raw(d), pc);
    } else {
        if ((c.t != 0) != (d->op == Op::Bt)) {
            pc += 2;
            c.pc = pc;
            ORVIK_MUSTTAIL return run_block(M, c, mem, pc, d, count);
        }
        c.cycles += 1;
        const u32 target = pc + 4 + static_cast<u32>(d->imm) * 2;
        if (target == M.stop) return 0;
        c.pc = target;
        if (target <= pc && c.cycles >= c.deadline) M.deliver();
        ORVIK_MUSTTAIL return run_block(M, c, mem, c.pc, d, count);
    }
}

// The delayed branches; an illegal slot instruction when fetched into a slot.
ORVIK_OP(Delayed) {
    if constexpr (kSlot) {
        sh4::unimplemented(c, M.raw(d), pc);
    } else {
        const int result = M.delayed(pc, *d);
        if (result >= 0) return result;
        ORVIK_MUSTTAIL return run_block(M, c, mem, c.pc, d, count);
    }
}

// ---- refused ----
// Unknown words; LDC to SGR (written only by exception entry) and LDTLB (no
// TLB is modelled).
ORVIK_OP(Refused) { sh4::unimplemented(c, M.raw(d), pc); }

// ---- PC-relative forms in a block ----
// They carry their address, worked out when the block was decoded, in imm,
// and their displacement (for blk_slow's single-step body) in m.
ORVIK_BLOCK_OP(MovwPcrelAt) {
    [[maybe_unused]] BlockIo io{M, mem};
    [[maybe_unused]] const u32 pc_bail_ = pc_in;
    c.r[d->n] = static_cast<u32>(static_cast<s16>(ORVIK_LD16(static_cast<u32>(d->imm))));
    ORVIK_BLOCK_NEXT();
}
ORVIK_BLOCK_OP(MovlPcrelAt) {
    [[maybe_unused]] BlockIo io{M, mem};
    [[maybe_unused]] const u32 pc_bail_ = pc_in;
    c.r[d->n] = ORVIK_LD32(static_cast<u32>(d->imm));
    ORVIK_BLOCK_NEXT();
}
ORVIK_BLOCK_OP(MovaAt) {
    c.r[0] = static_cast<u32>(d->imm);
    const Insn* next_ = Machine::insn_of(d) + 1;
    ORVIK_MUSTTAIL return next_->body(M, c, mem, pc_in, &next_->pre, count);
}

// ---- pairs in a block ----
// MOV Rm,Rn then ADD #imm,Rn (how unoptimised code forms the address of a
// stack slot) as one body: the pair's first entry carries the ADD's
// immediate and goes on after the second, which stays in place.
ORVIK_BLOCK_OP(MovAddImm) {
    c.r[d->n] = c.r[d->m] + static_cast<u32>(d->imm);
    const Insn* next_ = Machine::insn_of(d) + 2;
    ORVIK_MUSTTAIL return next_->body(M, c, mem, pc_in, &next_->pre, count);
}
// The same pair and then MOV.L @(disp,Rn),Rk or MOV.L Rk,@(disp,Rn) on the
// address it formed. An access the inline paths do not serve hands the MOV
// to blk_slow before anything changed; the other two follow as themselves.
ORVIK_BLOCK_OP(MovAddLoad) {
    [[maybe_unused]] BlockIo io{M, mem};
    [[maybe_unused]] const u32 pc_bail_ = pc_in;
    const Pre* load = &Machine::insn_of(d)[2].pre;
    const u32 base = c.r[d->m] + static_cast<u32>(d->imm);
    const u32 v = ORVIK_LD32(base + static_cast<u32>(load->imm) * 4);
    c.r[d->n] = base;
    c.r[load->n] = v;
    const Insn* next_ = Machine::insn_of(d) + 3;
    ORVIK_MUSTTAIL return next_->body(M, c, mem, pc_in, &next_->pre, count);
}
ORVIK_BLOCK_OP(MovAddStore) {
    BlockIo io{M, mem};
    const Pre* store = &Machine::insn_of(d)[2].pre;
    const u32 base = c.r[d->m] + static_cast<u32>(d->imm);
    const u32 a = base + static_cast<u32>(store->imm) * 4;
    if (!io.direct(a) || BlockIo::off(a) > 0xFFFFFC) [[unlikely]] {
        ORVIK_MUSTTAIL return blk_slow(M, c, mem, pc_in, d, count);
    }
    c.r[d->n] = base;
    // The stored register is read after the add, which may have set it.
    const u32 v = c.r[store->m];
    std::memcpy(mem.ram + BlockIo::off(a), &v, 4);
    io.stored(BlockIo::off(a), 4);
    if (io.left) [[unlikely]] ORVIK_MUSTTAIL return leave_block(M, c, mem, pc_in, store, count);
    const Insn* next_ = Machine::insn_of(d) + 3;
    ORVIK_MUSTTAIL return next_->body(M, c, mem, pc_in, &next_->pre, count);
}

// ---- the ends of blocks ----

int blk_Step(Machine& M, Ctx& c, Memory& mem, u32 pc, const Pre* d, u64 count);

// A poll due at a block's back edge, out of the way of the branch bodies
// (which then save no registers); the next block follows.
int poll_then_block(Machine& M, Ctx& c, Memory& mem, u32 pc, const Pre* d, u64 count);

// In a block, BT and BF carry their target in imm and whether it lies at or
// before the branch in n. The block's last instruction is the branch.
#define ORVIK_COND_OP(name, taken_when)                                          \
    ORVIK_BLOCK_OP(name) {                                                       \
        if (!(taken_when)) {                                                     \
            const u32 next = M.block->end;                                       \
            c.pc = next;                                                         \
            ORVIK_MUSTTAIL return run_block(M, c, mem, next, d, count);          \
        }                                                                        \
        c.cycles += 1;                                                           \
        const u32 target = static_cast<u32>(d->imm);                             \
        if (target == M.stop) [[unlikely]] {                                     \
            c.pc = M.block->end - 2;                                             \
            return 0;                                                            \
        }                                                                        \
        c.pc = target;                                                           \
        if (d->n != 0 && c.cycles >= c.deadline) [[unlikely]] {                  \
            ORVIK_MUSTTAIL return poll_then_block(M, c, mem, target, d, count);  \
        }                                                                        \
        ORVIK_MUSTTAIL return run_block(M, c, mem, target, d, count);            \
    }
ORVIK_COND_OP(Bt, c.t != 0)
ORVIK_COND_OP(Bf, c.t == 0)
ORVIK_BLOCK_OP(CondBranch) { ORVIK_MUSTTAIL return blk_Step(M, c, mem, pc_in, d, count); }

// A BT or BF that closes a wait loop: a block that branches to its own start
// and only reads memory (Machine::wait_loop).
ORVIK_BLOCK_OP(CondBranchWait) {
    const u32 next = M.block->end;
    if ((c.t != 0) != (d->op == Op::Bt)) {
        c.pc = next;
        ORVIK_MUSTTAIL return run_block(M, c, mem, next, d, count);
    }
    c.cycles += 1;
    const u32 target = static_cast<u32>(d->imm);
    if (target == M.stop) {
        c.pc = next - 2;
        return 0;
    }
    c.pc = target;
    M.wait_loop();
    ORVIK_MUSTTAIL return run_block(M, c, mem, c.pc, d, count);
}

// A delayed branch in a block is three entries: the branch, which works out
// its target (and a call's PR) from the state before the slot and keeps them
// in the machine; the slot, an ordinary body; and an end entry, not counted,
// which completes the branch. The displacement forms carry their target in
// imm. RTE never sits in a block.
#define ORVIK_BRANCH_OP(name, ...)                                                 \
    ORVIK_BLOCK_OP(name) {                                                         \
        const u32 at = M.block->end - 4;                                           \
        [[maybe_unused]] u32* const r = c.r;                                       \
        M.jump_pc = at;                                                            \
        __VA_ARGS__;                                                               \
        const Insn* next_ = Machine::insn_of(d) + 1;                               \
        ORVIK_MUSTTAIL return next_->body(M, c, mem, pc_in, &next_->pre, count);   \
    }
ORVIK_BRANCH_OP(BraIn, M.jump_target = static_cast<u32>(d->imm))
ORVIK_BRANCH_OP(BtSIn, M.jump_target = static_cast<u32>(d->imm); M.jump_taken = c.t != 0 ? 1 : 0)
ORVIK_BRANCH_OP(BfSIn, M.jump_target = static_cast<u32>(d->imm); M.jump_taken = c.t == 0 ? 1 : 0)
ORVIK_BRANCH_OP(BrafIn, M.jump_target = at + 4 + r[d->m])
ORVIK_BRANCH_OP(JmpIn, M.jump_target = r[d->m])
ORVIK_BRANCH_OP(RtsIn, M.jump_target = c.pr)
// Calls set PR now, so the slot sees the return address.
ORVIK_BRANCH_OP(BsrIn, M.jump_target = static_cast<u32>(d->imm); c.pr = at + 4)
ORVIK_BRANCH_OP(BsrfIn, M.jump_target = at + 4 + r[d->m]; c.pr = at + 4)
ORVIK_BRANCH_OP(JsrIn, M.jump_target = r[d->m]; c.pr = at + 4)
#undef ORVIK_BRANCH_OP

// BRA, and BT/S or BF/S taken: never into translated code.
ORVIK_BLOCK_OP(JumpEnd) {
    const u32 at = M.jump_pc;
    const u32 target = M.jump_target;
    if (target == M.stop) {
        c.pc = at;
        return 0;
    }
    c.pc = target;
    if (target <= at && c.cycles >= c.deadline) [[unlikely]] {
        ORVIK_MUSTTAIL return poll_then_block(M, c, mem, target, d, count);
    }
    ORVIK_MUSTTAIL return run_block(M, c, mem, target, d, count);
}
ORVIK_BLOCK_OP(CondJumpEnd) {
    if (M.jump_taken == 0) {
        const u32 next = M.jump_pc + 4;
        c.pc = next;
        ORVIK_MUSTTAIL return run_block(M, c, mem, next, d, count);
    }
    ORVIK_MUSTTAIL return blk_JumpEnd(M, c, mem, pc_in, d, count);
}
// The same for a wait loop closed by BRA, BT/S or BF/S (Machine::wait_loop).
ORVIK_BLOCK_OP(JumpEndWait) {
    const u32 target = M.jump_target;
    if (target == M.stop) {
        c.pc = M.jump_pc;
        return 0;
    }
    c.pc = target;
    M.wait_loop();
    ORVIK_MUSTTAIL return run_block(M, c, mem, c.pc, d, count);
}
ORVIK_BLOCK_OP(CondJumpEndWait) {
    if (M.jump_taken == 0) {
        const u32 next = M.jump_pc + 4;
        c.pc = next;
        ORVIK_MUSTTAIL return run_block(M, c, mem, next, d, count);
    }
    ORVIK_MUSTTAIL return blk_JumpEndWait(M, c, mem, pc_in, d, count);
}
// BRAF and JMP: a translated target runs natively and returns to PR.
ORVIK_BLOCK_OP(FarJumpEnd) {
    const u32 at = M.jump_pc;
    const u32 target = M.jump_target;
    if (target == M.stop) {
        c.pc = at;
        return 0;
    }
    if (M.native_allowed(target)) {
        if (sh4::EntryFn entry = sh4::find_function(target, &mem)) {
            const int result = M.call_native(entry, at, target, false);
            if (result >= 0) return result;
            ORVIK_MUSTTAIL return run_block(M, c, mem, c.pc, d, count);
        }
    }
    c.pc = target;
    if (target <= at) M.poll();
    ORVIK_MUSTTAIL return run_block(M, c, mem, c.pc, d, count);
}
// BSR, BSRF and JSR: a call's target is never compared with the stop
// address; a translated one runs natively and the block after the slot
// follows.
ORVIK_BLOCK_OP(CallEnd) {
    const u32 target = M.jump_target;
    if (M.native_allowed(target)) {
        if (sh4::EntryFn entry = sh4::find_function(target, &mem)) {
            const int result = M.call_native(entry, M.jump_pc, target, true);
            if (result >= 0) return result;
            ORVIK_MUSTTAIL return run_block(M, c, mem, c.pc, d, count);
        }
    }
    c.pc = target;
    ORVIK_MUSTTAIL return run_block(M, c, mem, target, d, count);
}
ORVIK_BLOCK_OP(RtsEnd) {
    const u32 at = M.jump_pc;
    const u32 target = M.jump_target;
    sh4::trace_return(c, mem, at);
    if (target == M.stop) {
        c.pc = at;
        return 0;
    }
    c.pc = target;
    M.poll();
    ORVIK_MUSTTAIL return run_block(M, c, mem, c.pc, d, count);
}

// After the last instruction of a block that ends without a branch (at its
// greatest length, or before the end of main RAM): the next block.
ORVIK_BLOCK_OP(Exit) {
    const u32 next = M.block->end;
    c.pc = next;
    ORVIK_MUSTTAIL return run_block(M, c, mem, next, d, count);
}

// A block that starts with TRAPA, SLEEP or a refused word: the single-step
// loop runs it.
ORVIK_BLOCK_OP(Step) {
    const u32 at = M.block->start;
    c.pc = at;
    ORVIK_MUSTTAIL return check_dispatch(M, c, mem, at, d, M.st.instructions);
}
ORVIK_BLOCK_OP(Special) { ORVIK_MUSTTAIL return blk_Step(M, c, mem, pc_in, d, count); }
ORVIK_BLOCK_OP(Delayed) { ORVIK_MUSTTAIL return blk_Step(M, c, mem, pc_in, d, count); }
ORVIK_BLOCK_OP(Refused) { ORVIK_MUSTTAIL return blk_Step(M, c, mem, pc_in, d, count); }

// Bodies by Op, in Op order (Shal is Shll; the delayed branches, TRAPA and
// SLEEP, and the four NOP forms share bodies).
#define ORVIK_BODIES(X) \
    X(Refused) X(MovImm) X(MovwPcrel) X(MovlPcrel) X(Mov) X(MovbStore) X(MovwStore) X(MovlStore) X(MovbLoad) \
    X(MovwLoad) X(MovlLoad) X(MovbStoreDec) X(MovwStoreDec) X(MovlStoreDec) X(MovbLoadInc) X(MovwLoadInc) \
    X(MovlLoadInc) X(MovlStoreDisp) X(MovlLoadDisp) X(MovbStoreDisp) X(MovwStoreDisp) X(MovbLoadDisp) \
    X(MovwLoadDisp) X(MovbStoreIdx) X(MovwStoreIdx) X(MovlStoreIdx) X(MovbLoadIdx) X(MovwLoadIdx) X(MovlLoadIdx) \
    X(MovbStoreGbr) X(MovwStoreGbr) X(MovlStoreGbr) X(MovbLoadGbr) X(MovwLoadGbr) X(MovlLoadGbr) X(Mova) X(Movt) \
    X(SwapB) X(SwapW) X(Xtrct) X(Add) X(AddImm) X(Addc) X(Addv) X(CmpEqImm) X(CmpEq) X(CmpHs) X(CmpGe) X(CmpHi) \
    X(CmpGt) X(CmpPz) X(CmpPl) X(CmpStr) X(Div1) X(Div0s) X(Div0u) X(DmulsL) X(DmuluL) X(Dt) X(ExtsB) X(ExtsW) \
    X(ExtuB) X(ExtuW) X(MacL) X(MacW) X(MulL) X(MulsW) X(MuluW) X(Neg) X(Negc) X(Sub) X(Subc) X(Subv) X(And) \
    X(AndImm) X(AndB) X(Not) X(Or) X(OrImm) X(OrB) X(TasB) X(Tst) X(TstImm) X(TstB) X(Xor) X(XorImm) X(XorB) X(Rotl) \
    X(Rotr) X(Rotcl) X(Rotcr) X(Shad) X(Shll) X(Shar) X(Shld) X(Shll) X(Shll2) X(Shll8) X(Shll16) X(Shlr) X(Shlr2) \
    X(Shlr8) X(Shlr16) X(CondBranch) X(Delayed) X(CondBranch) X(Delayed) X(Delayed) X(Delayed) X(Delayed) X(Delayed) \
    X(Delayed) X(Delayed) X(Delayed) X(Clrmac) X(Clrs) X(Clrt) X(LdcSr) X(LdcGbr) X(LdcVbr) X(LdcSsr) X(LdcSpc) \
    X(LdcDbr) X(Refused) X(LdcBank) X(LdclSr) X(LdclGbr) X(LdclVbr) X(LdclSsr) X(LdclSpc) X(LdclDbr) X(Refused) \
    X(LdclBank) X(LdsMach) X(LdsMacl) X(LdsPr) X(LdslMach) X(LdslMacl) X(LdslPr) X(Refused) X(MovcaL) X(Nop) X(Nop) \
    X(Nop) X(Nop) X(Pref) X(Delayed) X(Sets) X(Sett) X(Special) X(StcSr) X(StcGbr) X(StcVbr) X(StcSsr) X(StcSpc) \
    X(StcSgr) X(StcDbr) X(StcBank) X(StclSr) X(StclGbr) X(StclVbr) X(StclSsr) X(StclSpc) X(StclSgr) X(StclDbr) \
    X(StclBank) X(StsMach) X(StsMacl) X(StsPr) X(StslMach) X(StslMacl) X(StslPr) X(Special) X(Fldi0) X(Fldi1) \
    X(Fmov) X(FmovLoad) X(FmovStore) X(FmovLoadInc) X(FmovStoreDec) X(FmovLoadIdx) X(FmovStoreIdx) X(Flds) X(Fsts) \
    X(Fabs) X(Fneg) X(Fadd) X(Fsub) X(Fmul) X(Fdiv) X(Fmac) X(FcmpEq) X(FcmpGt) X(Float) X(Ftrc) X(Fsqrt) X(Fsrra) \
    X(Fcnvds) X(Fcnvsd) X(Fipr) X(Ftrv) X(Fsca) X(Fschg) X(Frchg) X(LdsFpul) X(LdsFpscr) X(LdslFpul) X(LdslFpscr) \
    X(StsFpul) X(StsFpscr) X(StslFpul) X(StslFpscr)

#define ORVIK_PLAIN_ENTRY(name) op_##name<kSlot>,
#define ORVIK_BLOCK_ENTRY(name) blk_##name,
#define ORVIK_COUNT_ENTRY(name) +1
static_assert(0 ORVIK_BODIES(ORVIK_COUNT_ENTRY) == sh4::kOpCount + 1, "one body per Op");

template <bool kSlot>
const Handler kHandlers[sh4::kOpCount + 1] = {ORVIK_BODIES(ORVIK_PLAIN_ENTRY)};

// The block form of every body; the decoder of blocks puts BT and BF at the
// end of a block, gives the delayed branches entries of their own and keeps
// TRAPA, SLEEP and the refused words out (their entries are never reached).
inline constexpr Handler kBlockHandlers[sh4::kOpCount + 1] = {ORVIK_BODIES(ORVIK_BLOCK_ENTRY)};

#undef ORVIK_PLAIN_ENTRY
#undef ORVIK_BLOCK_ENTRY
#undef ORVIK_COUNT_ENTRY
#undef ORVIK_BODIES
#undef ORVIK_SIMPLE
#undef ORVIK_FIELDS
#undef ORVIK_OP
#undef ORVIK_BLOCK_OP
#undef ORVIK_BLOCK_NEXT
#undef NEXT

// ORVIK_DISPATCH stays defined for check_dispatch in the run loop's file.

}  // namespace orvik::devinterp::detail
