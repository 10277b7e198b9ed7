// Translated code that the demo title runs from low RAM: fnv_sum, which it
// copies there from 0x8c010500 (the relocation in demo.toml). Before the copy
// the RAM there holds something else, so the row carries the routine's code
// words and applies only once they are in place.

#include <iterator>

#include "base/tailcall.h"
#include "devinterp/replay_scope.h"
#include "games/demo/gen/demo_gen.h"
#include "sh4/abi_bare.h"

namespace orvik::gen {

using sh4::Ctx;

static void fn_0c000800__resume(Ctx& ctx, Memory& memory, u32 pc);

// 0c000800  d00a  mov.l @(0c00082c),r0    0c00080c  6144  mov.b @r4+,r1
// 0c000802  d20b  mov.l @(0c000830),r2    0c00080e  611c  extu.b r1,r1
// 0c000804  e300  mov #0,r3               0c000810  201a  xor r1,r0
// 0c000806  e700  mov #0,r7               0c000812  0027  mul.l r2,r0
// 0c000808  2558  tst r5,r5               0c000814  331c  add r1,r3
// 0c00080a  890a  bt 0c000822             0c000816  2118  tst r1,r1
//                                         0c000818  0129  movt r1
// 0c000822  2602  mov.l r0,@r6            0c00081a  371c  add r1,r7
// 0c000824  1631  mov.l r3,@(4,r6)        0c00081c  4510  dt r5
// 0c000826  000b  rts                     0c00081e  8ff5  bf/s 0c00080c
// 0c000828  1672  mov.l r7,@(8,r6)        0c000820  001a  sts macl,r0
void fn_0c000800(Ctx& ctx, Memory& memory) {
    sh4::ReplayScope scope(0x0c000800u, 0);
    fn_0c000800__resume(ctx, memory, 0);
}

static void fn_0c000800__resume(Ctx& ctx, Memory& memory, u32 pc) {
    const u32 entry_pr = ctx.pr;
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c000800u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c000800u: goto b_0c000800;
    case 0x0c00080cu: goto b_0c00080c;
    case 0x0c000822u: goto b_0c000822;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c000800:
    ctx.r[0] = memory.read32(0x0c00082cu);
    ctx.r[2] = memory.read32(0x0c000830u);
    ctx.r[3] = 0;
    ctx.r[7] = 0;
    ctx.t = ctx.r[5] == 0 ? 1 : 0;
    if (ctx.t != 0) {
        ctx.cycles += 7;
        goto b_0c000822;
    }
    ctx.cycles += 6;
b_0c00080c:
    ctx.r[1] = static_cast<u32>(static_cast<s32>(static_cast<s8>(memory.read8(ctx.r[4]))));
    ctx.r[4] += 1;
    ctx.r[1] &= 0xFF;
    ctx.r[0] ^= ctx.r[1];
    ctx.macl = ctx.r[0] * ctx.r[2];
    ctx.r[3] += ctx.r[1];
    ctx.t = ctx.r[1] == 0 ? 1 : 0;
    ctx.r[1] = ctx.t;
    ctx.r[7] += ctx.r[1];
    ctx.r[5] -= 1;
    ctx.t = ctx.r[5] == 0 ? 1 : 0;
    if (ctx.t == 0) {
        ctx.r[0] = ctx.macl;
        ctx.cycles += 11;
        if (ctx.cycles >= ctx.deadline) {
            ctx.pc = 0x0c00080cu;
            sh4::deliver_irq(ctx, memory);
        }
        goto b_0c00080c;
    }
    ctx.r[0] = ctx.macl;
    ctx.cycles += 11;
b_0c000822:
    memory.write32(ctx.r[6], ctx.r[0]);
    memory.write32(ctx.r[6] + 4, ctx.r[3]);
    memory.write32(ctx.r[6] + 8, ctx.r[7]);
    ctx.cycles += 4;
    if (pc == 0 && ctx.pr != entry_pr) sh4::nonlocal_return(ctx, memory, ctx.pr);
    return;
}

namespace {

// The routine's instructions as copied; its two constants follow them.
constexpr u16 kCode_0c000800[] = {
    0xd00a, 0xd20b, 0xe300, 0xe700, 0x2558, 0x890a, 0x6144, 0x611c, 0x201a, 0x0027, 0x331c,
    0x2118, 0x0129, 0x371c, 0x4510, 0x8ff5, 0x001a, 0x2602, 0x1631, 0x000b, 0x1672,
};

const sh4::FunctionEntry kTable[] = {
    {0x0c000800, fn_0c000800, kCode_0c000800, static_cast<u32>(std::size(kCode_0c000800)), 0x0c00082a,
     fn_0c000800__resume},
};

[[maybe_unused]] const bool kRegistered = (sh4::register_functions(kTable, std::size(kTable)), true);

}  // namespace
}  // namespace orvik::gen
