// Translated code of the demo title, part 0 of 2: every second function from
// the first, in address order. Rows carry their code words, so that a boot
// image with other code at these addresses goes to the interpreter; the entry
// rows carry none, since start-up looks the entry up without a memory.

#include <iterator>

#include "base/tailcall.h"
#include "devinterp/replay_scope.h"
#include "games/demo/gen/demo_gen.h"
#include "sh4/abi_bare.h"

namespace orvik::gen {

using sh4::Ctx;

static void fn_0c010000__resume(Ctx& ctx, Memory& memory, u32 pc);
static void fn_0c010040__resume(Ctx& ctx, Memory& memory, u32 pc);
static void fn_0c010080__resume(Ctx& ctx, Memory& memory, u32 pc);
static void fn_0c010180__resume(Ctx& ctx, Memory& memory, u32 pc);
static void fn_0c010280__resume(Ctx& ctx, Memory& memory, u32 pc);
static void fn_0c010300__resume(Ctx& ctx, Memory& memory, u32 pc);
static void fn_0c010340__resume(Ctx& ctx, Memory& memory, u32 pc);
static void fn_0c010400__resume(Ctx& ctx, Memory& memory, u32 pc);
static void fn_0c010e00__resume(Ctx& ctx, Memory& memory, u32 pc);
static void fn_0c011020__resume(Ctx& ctx, Memory& memory, u32 pc);
static void fn_0c011100__resume(Ctx& ctx, Memory& memory, u32 pc);
static void fn_0c011280__resume(Ctx& ctx, Memory& memory, u32 pc);
static void fn_0c011800__resume(Ctx& ctx, Memory& memory, u32 pc);

// 0c010000  d001  mov.l @(0c010008),r0
// 0c010002  d402  mov.l @(0c01000c),r4
// 0c010004  402b  jmp @r0
// 0c010006  0009  nop
void fn_0c010000(Ctx& ctx, Memory& memory) {
    sh4::ReplayScope scope(0x0c010000u, 0);
    fn_0c010000__resume(ctx, memory, 0);
}

static void fn_0c010000__resume(Ctx& ctx, Memory& memory, u32 pc) {
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c010000u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c010000u: goto b_0c010000;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c010000:
    ctx.r[0] = memory.read32(0x0c010008u);
    ctx.r[4] = memory.read32(0x0c01000cu);
    ctx.cycles += 4;
    ctx.pc = 0x0c010004u;
    ORVIK_MUSTTAIL return sh4::call_indirect(ctx, memory, ctx.r[0]);
}

// 0c010040  d001  mov.l @(0c010048),r0
// 0c010042  402b  jmp @r0
// 0c010044  e402  mov #2,r4
void fn_0c010040(Ctx& ctx, Memory& memory) {
    sh4::ReplayScope scope(0x0c010040u, 0);
    fn_0c010040__resume(ctx, memory, 0);
}

static void fn_0c010040__resume(Ctx& ctx, Memory& memory, u32 pc) {
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c010040u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c010040u: goto b_0c010040;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c010040:
    ctx.r[0] = memory.read32(0x0c010048u);
    ctx.r[4] = 2;
    ctx.cycles += 3;
    ctx.pc = 0x0c010042u;
    ORVIK_MUSTTAIL return sh4::call_indirect(ctx, memory, ctx.r[0]);
}

// 0c010080  fffd  (no instruction)
// 0c010082  000b  rts
// 0c010084  0009  nop
void fn_0c010080(Ctx& ctx, Memory& memory) {
    sh4::ReplayScope scope(0x0c010080u, 0);
    fn_0c010080__resume(ctx, memory, 0);
}

static void fn_0c010080__resume(Ctx& ctx, Memory& memory, u32 pc) {
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c010080u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c010080u: goto b_0c010080;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c010080:
    sh4::unimplemented(ctx, 0xfffd, 0x0c010080u);
}

// 0c010180  6043  mov r4,r0              0c01019a  6056  mov.l @r5+,r0
// 0c010182  4029  shlr16 r0              0c01019c  2402  mov.l r0,@r4
// 0c010184  4019  shlr8 r0                  ...  the eight words of a block
// 0c010186  4009  shlr2 r0               0c0101b8  1407  mov.l r0,@(28,r4)
// 0c010188  c907  and #7,r0              0c0101ba  0483  pref @r4
// 0c01018a  4008  shll2 r0               0c0101bc  4610  dt r6
// 0c01018c  d10e  mov.l @(0c0101c8),r1   0c0101be  8fec  bf/s 0c01019a
// 0c01018e  2102  mov.l r0,@r1           0c0101c0  7420  add #32,r4
// 0c010190  1101  mov.l r0,@(4,r1)       0c0101c2  000b  rts
// 0c010192  d10e  mov.l @(0c0101cc),r1   0c0101c4  0009  nop
// 0c010194  2419  and r1,r4
// 0c010196  d10e  mov.l @(0c0101d0),r1
// 0c010198  241b  or r1,r4
void fn_0c010180(Ctx& ctx, Memory& memory) {
    sh4::ReplayScope scope(0x0c010180u, 0);
    fn_0c010180__resume(ctx, memory, 0);
}

static void fn_0c010180__resume(Ctx& ctx, Memory& memory, u32 pc) {
    const u32 entry_pr = ctx.pr;
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c010180u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c010180u: goto b_0c010180;
    case 0x0c01019au: goto b_0c01019a;
    case 0x0c0101c2u: goto b_0c0101c2;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c010180:
    ctx.r[0] = ctx.r[4];
    ctx.r[0] >>= 16;
    ctx.r[0] >>= 8;
    ctx.r[0] >>= 2;
    ctx.r[0] &= 7;
    ctx.r[0] <<= 2;
    ctx.r[1] = memory.read32(0x0c0101c8u);
    memory.write32(ctx.r[1], ctx.r[0]);
    memory.write32(ctx.r[1] + 4, ctx.r[0]);
    ctx.r[1] = memory.read32(0x0c0101ccu);
    ctx.r[4] &= ctx.r[1];
    ctx.r[1] = memory.read32(0x0c0101d0u);
    ctx.r[4] |= ctx.r[1];
    ctx.cycles += 13;
b_0c01019a:
    ctx.r[0] = memory.read32(ctx.r[5]);
    ctx.r[5] += 4;
    memory.write32(ctx.r[4], ctx.r[0]);
    ctx.r[0] = memory.read32(ctx.r[5]);
    ctx.r[5] += 4;
    memory.write32(ctx.r[4] + 4, ctx.r[0]);
    ctx.r[0] = memory.read32(ctx.r[5]);
    ctx.r[5] += 4;
    memory.write32(ctx.r[4] + 8, ctx.r[0]);
    ctx.r[0] = memory.read32(ctx.r[5]);
    ctx.r[5] += 4;
    memory.write32(ctx.r[4] + 12, ctx.r[0]);
    ctx.r[0] = memory.read32(ctx.r[5]);
    ctx.r[5] += 4;
    memory.write32(ctx.r[4] + 16, ctx.r[0]);
    ctx.r[0] = memory.read32(ctx.r[5]);
    ctx.r[5] += 4;
    memory.write32(ctx.r[4] + 20, ctx.r[0]);
    ctx.r[0] = memory.read32(ctx.r[5]);
    ctx.r[5] += 4;
    memory.write32(ctx.r[4] + 24, ctx.r[0]);
    ctx.r[0] = memory.read32(ctx.r[5]);
    ctx.r[5] += 4;
    memory.write32(ctx.r[4] + 28, ctx.r[0]);
    if ((ctx.r[4] >> 26) == 0x38) memory.sq_flush(ctx.r[4]);
    ctx.r[6] -= 1;
    ctx.t = ctx.r[6] == 0 ? 1 : 0;
    if (ctx.t == 0) {
        ctx.r[4] += 32;
        ctx.cycles += 20;
        if (ctx.cycles >= ctx.deadline) {
            ctx.pc = 0x0c01019au;
            sh4::deliver_irq(ctx, memory);
        }
        goto b_0c01019a;
    }
    ctx.r[4] += 32;
    ctx.cycles += 20;
b_0c0101c2:
    ctx.cycles += 2;
    if (pc == 0 && ctx.pr != entry_pr) sh4::nonlocal_return(ctx, memory, ctx.pr);
    return;
}

// 0c010280  6043  mov r4,r0
// 0c010282  4004  rotl r0
// 0c010284  4004  rotl r0
// 0c010286  4004  rotl r0
// 0c010288  000b  rts
// 0c01028a  205a  xor r5,r0
void fn_0c010280(Ctx& ctx, Memory& memory) {
    sh4::ReplayScope scope(0x0c010280u, 0);
    fn_0c010280__resume(ctx, memory, 0);
}

static void fn_0c010280__resume(Ctx& ctx, Memory& memory, u32 pc) {
    const u32 entry_pr = ctx.pr;
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c010280u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c010280u: goto b_0c010280;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c010280:
    ctx.r[0] = ctx.r[4];
    ctx.t = ctx.r[0] >> 31;
    ctx.r[0] = (ctx.r[0] << 1) | ctx.t;
    ctx.t = ctx.r[0] >> 31;
    ctx.r[0] = (ctx.r[0] << 1) | ctx.t;
    ctx.t = ctx.r[0] >> 31;
    ctx.r[0] = (ctx.r[0] << 1) | ctx.t;
    ctx.r[0] ^= ctx.r[5];
    ctx.cycles += 6;
    if (pc == 0 && ctx.pr != entry_pr) sh4::nonlocal_return(ctx, memory, ctx.pr);
    return;
}

// 0c010300  24f2  mov.l r15,@r4
// 0c010302  002a  sts pr,r0
// 0c010304  1401  mov.l r0,@(4,r4)
// 0c010306  1482  mov.l r8,@(8,r4)      ... r9 to r14 at 12 to 32
// 0c010314  000b  rts
// 0c010316  e000  mov #0,r0
void fn_0c010300(Ctx& ctx, Memory& memory) {
    sh4::ReplayScope scope(0x0c010300u, 0);
    fn_0c010300__resume(ctx, memory, 0);
}

static void fn_0c010300__resume(Ctx& ctx, Memory& memory, u32 pc) {
    const u32 entry_pr = ctx.pr;
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c010300u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c010300u: goto b_0c010300;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c010300:
    memory.write32(ctx.r[4], ctx.r[15]);
    ctx.r[0] = ctx.pr;
    memory.write32(ctx.r[4] + 4, ctx.r[0]);
    memory.write32(ctx.r[4] + 8, ctx.r[8]);
    memory.write32(ctx.r[4] + 12, ctx.r[9]);
    memory.write32(ctx.r[4] + 16, ctx.r[10]);
    memory.write32(ctx.r[4] + 20, ctx.r[11]);
    memory.write32(ctx.r[4] + 24, ctx.r[12]);
    memory.write32(ctx.r[4] + 28, ctx.r[13]);
    memory.write32(ctx.r[4] + 32, ctx.r[14]);
    ctx.r[0] = 0;
    ctx.cycles += 12;
    if (pc == 0 && ctx.pr != entry_pr) sh4::nonlocal_return(ctx, memory, ctx.pr);
    return;
}

// 0c010340  4f22  sts.l pr,@-r15
// 0c010342  2fe6  mov.l r14,@-r15
// 0c010344  6e43  mov r4,r14
// 0c010346  d406  mov.l @(0c010360),r4
// 0c010348  bfda  bsr 0c010300 (nl_setjmp)
// 0c01034a  0009  nop
// 0c01034c  2008  tst r0,r0
// 0c01034e  8b03  bf 0c010358
// 0c010350  d403  mov.l @(0c010360),r4
// 0c010352  65e3  mov r14,r5
// 0c010354  b014  bsr 0c010380 (nl_descend)
// 0c010356  e600  mov #0,r6
// 0c010358  6ef6  mov.l @r15+,r14
// 0c01035a  4f26  lds.l @r15+,pr
// 0c01035c  000b  rts
// 0c01035e  0009  nop
void fn_0c010340(Ctx& ctx, Memory& memory) {
    sh4::ReplayScope scope(0x0c010340u, 0);
    fn_0c010340__resume(ctx, memory, 0);
}

static void fn_0c010340__resume(Ctx& ctx, Memory& memory, u32 pc) {
    const u32 entry_pr = ctx.pr;
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c010340u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c010340u: goto b_0c010340;
    case 0x0c01034cu: goto b_0c01034c;
    case 0x0c010350u: goto b_0c010350;
    case 0x0c010358u: goto b_0c010358;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c010340:
    ctx.r[15] -= 4;
    memory.write32(ctx.r[15], ctx.pr);
    ctx.r[15] -= 4;
    memory.write32(ctx.r[15], ctx.r[14]);
    ctx.r[14] = ctx.r[4];
    ctx.r[4] = memory.read32(0x0c010360u);
    ctx.cycles += 6;
    ctx.pr = 0x0c01034cu;
    ctx.pc = 0x0c010348u;
    fn_0c010300(ctx, memory);
b_0c01034c:
    ctx.t = ctx.r[0] == 0 ? 1 : 0;
    if (ctx.t == 0) {
        ctx.cycles += 3;
        goto b_0c010358;
    }
    ctx.cycles += 2;
b_0c010350:
    ctx.r[4] = memory.read32(0x0c010360u);
    ctx.r[5] = ctx.r[14];
    ctx.r[6] = 0;
    ctx.cycles += 4;
    ctx.pr = 0x0c010358u;
    ctx.pc = 0x0c010354u;
    fn_0c010380(ctx, memory);
b_0c010358:
    ctx.r[14] = memory.read32(ctx.r[15]);
    ctx.r[15] += 4;
    ctx.pr = memory.read32(ctx.r[15]);
    ctx.r[15] += 4;
    ctx.cycles += 4;
    if (pc == 0 && ctx.pr != entry_pr) sh4::nonlocal_return(ctx, memory, ctx.pr);
    return;
}

// 0c010400  d105  mov.l @(0c010418),r1
// 0c010402  e020  mov #32,r0
// 0c010404  2101  mov.w r0,@r1
// 0c010406  d105  mov.l @(0c01041c),r1
// 0c010408  6012  mov.l @r1,r0
// 0c01040a  7001  add #1,r0
// 0c01040c  2102  mov.l r0,@r1
// 0c01040e  5012  mov.l @(8,r1),r0
// 0c010410  5213  mov.l @(12,r1),r2
// 0c010412  000b  rts
// 0c010414  202b  or r2,r0
void fn_0c010400(Ctx& ctx, Memory& memory) {
    sh4::ReplayScope scope(0x0c010400u, 0);
    fn_0c010400__resume(ctx, memory, 0);
}

static void fn_0c010400__resume(Ctx& ctx, Memory& memory, u32 pc) {
    const u32 entry_pr = ctx.pr;
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c010400u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c010400u: goto b_0c010400;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c010400:
    ctx.r[1] = memory.read32(0x0c010418u);
    ctx.r[0] = 32;
    memory.write16(ctx.r[1], static_cast<u16>(ctx.r[0]));
    ctx.r[1] = memory.read32(0x0c01041cu);
    ctx.r[0] = memory.read32(ctx.r[1]);
    ctx.r[0] += 1;
    memory.write32(ctx.r[1], ctx.r[0]);
    ctx.r[0] = memory.read32(ctx.r[1] + 8);
    ctx.r[2] = memory.read32(ctx.r[1] + 12);
    ctx.r[0] |= ctx.r[2];
    ctx.cycles += 11;
    if (pc == 0 && ctx.pr != entry_pr) sh4::nonlocal_return(ctx, memory, ctx.pr);
    return;
}

// The interrupt entry, at the vector base 0x8c010800 + 0x600:
// 0c010e00  4f22  sts.l pr,@-r15          0c010e1a  4f06  lds.l @r15+,mach
// 0c010e02  4f12  sts.l macl,@-r15        0c010e1c  4f16  lds.l @r15+,macl
// 0c010e04  4f02  sts.l mach,@-r15        0c010e1e  4f26  lds.l @r15+,pr
// 0c010e06  d136  mov.l @(0c010ee0),r1    0c010e20  2008  tst r0,r0
// 0c010e08  6012  mov.l @r1,r0            0c010e22  8b01  bf 0c010e28
// 0c010e0a  d136  mov.l @(0c010ee4),r1    0c010e24  002b  rte
// 0c010e0c  3018  sub r1,r0               0c010e26  0009  nop
// 0c010e0e  4009  shlr2 r0
// 0c010e10  4001  shlr r0
// 0c010e12  d135  mov.l @(0c010ee8),r1
// 0c010e14  011e  mov.l @(r0,r1),r1
// 0c010e16  410b  jsr @r1
// 0c010e18  0009  nop
// The task switch:
// 0c010e28  d130  mov.l @(0c010eec),r1    0c010e80  e001  mov #1,r0
// 0c010e2a  6212  mov.l @r1,r2            0c010e82  220a  xor r0,r2
// 0c010e2c  d330  mov.l @(0c010ef0),r3    0c010e84  2122  mov.l r2,@r1
// 0c010e2e  2228  tst r2,r2               0c010e86  d31a  mov.l @(0c010ef0),r3
// 0c010e30  8900  bt 0c010e34             0c010e88  2228  tst r2,r2
// 0c010e32  7360  add #96,r3              0c010e8a  8900  bt 0c010e8e
// 0c010e34  0082  stc r0_bank,r0          0c010e8c  7360  add #96,r3
// 0c010e36  2302  mov.l r0,@r3            0c010e8e  6433  mov r3,r4
//    ...  r1_bank to r7_bank at 4 to 28   0c010e90  7440  add #64,r4
// 0c010e54  1388  mov.l r8,@(32,r3)       0c010e92  6042  mov.l @r4,r0
//    ...  r9 to r15 at 36 to 60           0c010e94  402a  lds r0,pr
// 0c010e64  6433  mov r3,r4                  ...  macl, mach, gbr, spc, ssr
// 0c010e66  7440  add #64,r4              0c010eaa  5838  mov.l @(32,r3),r8
// 0c010e68  002a  sts pr,r0                  ...  r9 to r15
// 0c010e6a  2402  mov.l r0,@r4            0c010eba  5037  mov.l @(28,r3),r0
//    ...  macl, mach, gbr, spc, ssr       0c010ebc  40fe  ldc r0,r7_bank
//                                            ...  r6_bank to r0_bank
//                                         0c010eda  002b  rte
//                                         0c010edc  0009  nop
void fn_0c010e00(Ctx& ctx, Memory& memory) {
    sh4::ReplayScope scope(0x0c010e00u, 0);
    fn_0c010e00__resume(ctx, memory, 0);
}

static void fn_0c010e00__resume(Ctx& ctx, Memory& memory, u32 pc) {
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c010e00u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c010e00u: goto b_0c010e00;
    case 0x0c010e1au: goto b_0c010e1a;
    case 0x0c010e24u: goto b_0c010e24;
    case 0x0c010e28u: goto b_0c010e28;
    case 0x0c010e32u: goto b_0c010e32;
    case 0x0c010e34u: goto b_0c010e34;
    case 0x0c010e8cu: goto b_0c010e8c;
    case 0x0c010e8eu: goto b_0c010e8e;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c010e00:
    ctx.r[15] -= 4;
    memory.write32(ctx.r[15], ctx.pr);
    ctx.r[15] -= 4;
    memory.write32(ctx.r[15], ctx.macl);
    ctx.r[15] -= 4;
    memory.write32(ctx.r[15], ctx.mach);
    ctx.r[1] = memory.read32(0x0c010ee0u);
    ctx.r[0] = memory.read32(ctx.r[1]);
    ctx.r[1] = memory.read32(0x0c010ee4u);
    ctx.r[0] -= ctx.r[1];
    ctx.r[0] >>= 2;
    ctx.t = ctx.r[0] & 1;
    ctx.r[0] >>= 1;
    ctx.r[1] = memory.read32(0x0c010ee8u);
    ctx.r[1] = memory.read32(ctx.r[0] + ctx.r[1]);
    ctx.cycles += 13;
    ctx.pr = 0x0c010e1au;
    ctx.pc = 0x0c010e16u;
    sh4::call_indirect(ctx, memory, ctx.r[1]);
b_0c010e1a:
    ctx.mach = memory.read32(ctx.r[15]);
    ctx.r[15] += 4;
    ctx.macl = memory.read32(ctx.r[15]);
    ctx.r[15] += 4;
    ctx.pr = memory.read32(ctx.r[15]);
    ctx.r[15] += 4;
    ctx.t = ctx.r[0] == 0 ? 1 : 0;
    if (ctx.t == 0) {
        ctx.cycles += 6;
        goto b_0c010e28;
    }
    ctx.cycles += 5;
b_0c010e24:
    ctx.cycles += 2;
    ctx.pc = 0x0c010e24u;
    if (sh4::rte(ctx, memory)) return;
    sh4::nonlocal_return(ctx, memory, ctx.pc);
b_0c010e28:
    ctx.r[1] = memory.read32(0x0c010eecu);
    ctx.r[2] = memory.read32(ctx.r[1]);
    ctx.r[3] = memory.read32(0x0c010ef0u);
    ctx.t = ctx.r[2] == 0 ? 1 : 0;
    if (ctx.t != 0) {
        ctx.cycles += 6;
        goto b_0c010e34;
    }
    ctx.cycles += 5;
b_0c010e32:
    ctx.r[3] += 96;
    ctx.cycles += 1;
b_0c010e34:
    for (u32 i = 0; i < 8; ++i) {
        ctx.r[0] = ctx.bank[i];
        memory.write32(ctx.r[3] + 4 * i, ctx.r[0]);
    }
    for (u32 i = 8; i < 16; ++i) memory.write32(ctx.r[3] + 4 * i, ctx.r[i]);
    ctx.r[4] = ctx.r[3];
    ctx.r[4] += 64;
    ctx.r[0] = ctx.pr;
    memory.write32(ctx.r[4], ctx.r[0]);
    ctx.r[0] = ctx.macl;
    memory.write32(ctx.r[4] + 4, ctx.r[0]);
    ctx.r[0] = ctx.mach;
    memory.write32(ctx.r[4] + 8, ctx.r[0]);
    ctx.r[0] = ctx.gbr;
    memory.write32(ctx.r[4] + 12, ctx.r[0]);
    ctx.r[0] = ctx.spc;
    memory.write32(ctx.r[4] + 16, ctx.r[0]);
    ctx.r[0] = ctx.ssr;
    memory.write32(ctx.r[4] + 20, ctx.r[0]);
    ctx.r[0] = 1;
    ctx.r[2] ^= ctx.r[0];
    memory.write32(ctx.r[1], ctx.r[2]);
    ctx.r[3] = memory.read32(0x0c010ef0u);
    ctx.t = ctx.r[2] == 0 ? 1 : 0;
    if (ctx.t != 0) {
        ctx.cycles += 45;
        goto b_0c010e8e;
    }
    ctx.cycles += 44;
b_0c010e8c:
    ctx.r[3] += 96;
    ctx.cycles += 1;
b_0c010e8e:
    ctx.r[4] = ctx.r[3];
    ctx.r[4] += 64;
    ctx.r[0] = memory.read32(ctx.r[4]);
    ctx.pr = ctx.r[0];
    ctx.r[0] = memory.read32(ctx.r[4] + 4);
    ctx.macl = ctx.r[0];
    ctx.r[0] = memory.read32(ctx.r[4] + 8);
    ctx.mach = ctx.r[0];
    ctx.r[0] = memory.read32(ctx.r[4] + 12);
    ctx.gbr = ctx.r[0];
    ctx.r[0] = memory.read32(ctx.r[4] + 16);
    ctx.spc = ctx.r[0];
    ctx.r[0] = memory.read32(ctx.r[4] + 20);
    ctx.ssr = ctx.r[0];
    for (u32 i = 8; i < 16; ++i) ctx.r[i] = memory.read32(ctx.r[3] + 4 * i);
    for (u32 i = 8; i-- > 0;) {
        ctx.r[0] = memory.read32(ctx.r[3] + 4 * i);
        ctx.bank[i] = ctx.r[0];
    }
    ctx.cycles += 40;
    ctx.pc = 0x0c010edau;
    if (sh4::rte(ctx, memory)) return;
    sh4::nonlocal_return(ctx, memory, ctx.pc);
}

// 0c011020  d103  mov.l @(0c011030),r1
// 0c011022  6212  mov.l @r1,r2
// 0c011024  6012  mov.l @r1,r0
// 0c011026  3200  cmp/eq r0,r2
// 0c011028  89fc  bt 0c011024
// 0c01102a  000b  rts
// 0c01102c  0009  nop
void fn_0c011020(Ctx& ctx, Memory& memory) {
    sh4::ReplayScope scope(0x0c011020u, 0);
    fn_0c011020__resume(ctx, memory, 0);
}

static void fn_0c011020__resume(Ctx& ctx, Memory& memory, u32 pc) {
    const u32 entry_pr = ctx.pr;
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c011020u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c011020u: goto b_0c011020;
    case 0x0c011024u: goto b_0c011024;
    case 0x0c01102au: goto b_0c01102a;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c011020:
    ctx.r[1] = memory.read32(0x0c011030u);
    ctx.r[2] = memory.read32(ctx.r[1]);
    ctx.cycles += 2;
b_0c011024:
    ctx.r[0] = memory.read32(ctx.r[1]);
    ctx.t = ctx.r[2] == ctx.r[0] ? 1 : 0;
    if (ctx.t != 0) {
        ctx.cycles += 4;
        if (ctx.cycles >= ctx.deadline) {
            ctx.pc = 0x0c011024u;
            sh4::deliver_irq(ctx, memory);
        }
        goto b_0c011024;
    }
    ctx.cycles += 3;
b_0c01102a:
    ctx.cycles += 2;
    if (pc == 0 && ctx.pr != entry_pr) sh4::nonlocal_return(ctx, memory, ctx.pr);
    return;
}

// 0c011100  d110  mov.l @(0c011144),r1   0c011126  5010  mov.l @(0,r1),r0
// 0c011102  5011  mov.l @(4,r1),r0       0c011128  4008  shll2 r0
// 0c011104  2008  tst r0,r0              0c01112a  6213  mov r1,r2
// 0c011106  890e  bt 0c011126            0c01112c  7228  add #40,r2
// 0c011108  d20f  mov.l @(0c011148),r2   0c01112e  032e  mov.l @(r0,r2),r3
// 0c01110a  e307  mov #7,r3              0c011130  ca04  xor #4,r0
// 0c01110c  6022  mov.l @r2,r0           0c011132  022e  mov.l @(r0,r2),r2
// 0c01110e  2039  and r3,r0              0c011134  d005  mov.l @(0c01114c),r0
// 0c011110  3030  cmp/eq r3,r0           0c011136  2032  mov.l r3,@r0
// 0c011112  8bfb  bf 0c01110c            0c011138  1024  mov.l r2,@(16,r0)
// 0c011114  2232  mov.l r3,@r2           0c01113a  5012  mov.l @(8,r1),r0
// 0c011116  e000  mov #0,r0              0c01113c  7001  add #1,r0
// 0c011118  1101  mov.l r0,@(4,r1)       0c01113e  000b  rts
// 0c01111a  5014  mov.l @(16,r1),r0      0c011140  1102  mov.l r0,@(8,r1)
// 0c01111c  7001  add #1,r0
// 0c01111e  1104  mov.l r0,@(16,r1)
// 0c011120  5010  mov.l @(0,r1),r0
// 0c011122  ca01  xor #1,r0
// 0c011124  1100  mov.l r0,@(0,r1)
void fn_0c011100(Ctx& ctx, Memory& memory) {
    sh4::ReplayScope scope(0x0c011100u, 0);
    fn_0c011100__resume(ctx, memory, 0);
}

static void fn_0c011100__resume(Ctx& ctx, Memory& memory, u32 pc) {
    const u32 entry_pr = ctx.pr;
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c011100u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c011100u: goto b_0c011100;
    case 0x0c011108u: goto b_0c011108;
    case 0x0c01110cu: goto b_0c01110c;
    case 0x0c011114u: goto b_0c011114;
    case 0x0c011126u: goto b_0c011126;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c011100:
    ctx.r[1] = memory.read32(0x0c011144u);
    ctx.r[0] = memory.read32(ctx.r[1] + 4);
    ctx.t = ctx.r[0] == 0 ? 1 : 0;
    if (ctx.t != 0) {
        ctx.cycles += 5;
        goto b_0c011126;
    }
    ctx.cycles += 4;
b_0c011108:
    ctx.r[2] = memory.read32(0x0c011148u);
    ctx.r[3] = 7;
    ctx.cycles += 2;
b_0c01110c:
    ctx.r[0] = memory.read32(ctx.r[2]);
    ctx.r[0] &= ctx.r[3];
    ctx.t = ctx.r[0] == ctx.r[3] ? 1 : 0;
    if (ctx.t == 0) {
        ctx.cycles += 5;
        if (ctx.cycles >= ctx.deadline) {
            ctx.pc = 0x0c01110cu;
            sh4::deliver_irq(ctx, memory);
        }
        goto b_0c01110c;
    }
    ctx.cycles += 4;
b_0c011114:
    memory.write32(ctx.r[2], ctx.r[3]);
    ctx.r[0] = 0;
    memory.write32(ctx.r[1] + 4, ctx.r[0]);
    ctx.r[0] = memory.read32(ctx.r[1] + 16);
    ctx.r[0] += 1;
    memory.write32(ctx.r[1] + 16, ctx.r[0]);
    ctx.r[0] = memory.read32(ctx.r[1]);
    ctx.r[0] ^= 1;
    memory.write32(ctx.r[1], ctx.r[0]);
    ctx.cycles += 9;
b_0c011126:
    ctx.r[0] = memory.read32(ctx.r[1]);
    ctx.r[0] <<= 2;
    ctx.r[2] = ctx.r[1];
    ctx.r[2] += 40;
    ctx.r[3] = memory.read32(ctx.r[0] + ctx.r[2]);
    ctx.r[0] ^= 4;
    ctx.r[2] = memory.read32(ctx.r[0] + ctx.r[2]);
    ctx.r[0] = memory.read32(0x0c01114cu);
    memory.write32(ctx.r[0], ctx.r[3]);
    memory.write32(ctx.r[0] + 16, ctx.r[2]);
    ctx.r[0] = memory.read32(ctx.r[1] + 8);
    ctx.r[0] += 1;
    memory.write32(ctx.r[1] + 8, ctx.r[0]);
    ctx.cycles += 14;
    if (pc == 0 && ctx.pr != entry_pr) sh4::nonlocal_return(ctx, memory, ctx.pr);
    return;
}

// 0c011280  d106  mov.l @(0c01129c),r1
// 0c011282  d007  mov.l @(0c0112a0),r0
// 0c011284  1108  mov.l r0,@(32,r1)
// 0c011286  d007  mov.l @(0c0112a4),r0
// 0c011288  110b  mov.l r0,@(44,r1)
// 0c01128a  e001  mov #1,r0
// 0c01128c  1105  mov.l r0,@(20,r1)
// 0c01128e  d106  mov.l @(0c0112a8),r1
// 0c011290  1101  mov.l r0,@(4,r1)
// 0c011292  5013  mov.l @(12,r1),r0
// 0c011294  7001  add #1,r0
// 0c011296  000b  rts
// 0c011298  1103  mov.l r0,@(12,r1)
void fn_0c011280(Ctx& ctx, Memory& memory) {
    sh4::ReplayScope scope(0x0c011280u, 0);
    fn_0c011280__resume(ctx, memory, 0);
}

static void fn_0c011280__resume(Ctx& ctx, Memory& memory, u32 pc) {
    const u32 entry_pr = ctx.pr;
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c011280u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c011280u: goto b_0c011280;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c011280:
    ctx.r[1] = memory.read32(0x0c01129cu);
    ctx.r[0] = memory.read32(0x0c0112a0u);
    memory.write32(ctx.r[1] + 32, ctx.r[0]);
    ctx.r[0] = memory.read32(0x0c0112a4u);
    memory.write32(ctx.r[1] + 44, ctx.r[0]);
    ctx.r[0] = 1;
    memory.write32(ctx.r[1] + 20, ctx.r[0]);
    ctx.r[1] = memory.read32(0x0c0112a8u);
    memory.write32(ctx.r[1] + 4, ctx.r[0]);
    ctx.r[0] = memory.read32(ctx.r[1] + 12);
    ctx.r[0] += 1;
    memory.write32(ctx.r[1] + 12, ctx.r[0]);
    ctx.cycles += 13;
    if (pc == 0 && ctx.pr != entry_pr) sh4::nonlocal_return(ctx, memory, ctx.pr);
    return;
}

// 0c011800  4f22  sts.l pr,@-r15         0c01183c  912d  mov.w @(0c01189a),r1
// 0c011802  2f86  mov.l r8,@-r15         0c01183e  2319  and r1,r3
// 0c011804  2f96  mov.l r9,@-r15         0c011840  1830  mov.l r3,@(0,r8)
// 0c011806  2fa6  mov.l r10,@-r15        0c011842  5081  mov.l @(4,r8),r0
// 0c011808  6a43  mov r4,r10             0c011844  7001  add #1,r0
// 0c01180a  d81c  mov.l @(0c01187c),r8   0c011846  1801  mov.l r0,@(4,r8)
// 0c01180c  e920  mov #32,r9             0c011848  d010  mov.l @(0c01188c),r0
// 0c01180e  d11c  mov.l @(0c011880),r1   0c01184a  400b  jsr @r0
// 0c011810  e037  mov #55,r0             0c01184c  75fc  add #-4,r5
// 0c011812  001c  mov.b @(r0,r1),r0      0c01184e  5080  mov.l @(0,r8),r0
// 0c011814  c801  tst #1,r0              0c011850  70f0  add #-16,r0
// 0c011816  8b27  bf 0c011868            0c011852  d10d  mov.l @(0c011888),r1
// 0c011818  5280  mov.l @(0,r8),r2       0c011854  2101  mov.w r0,@r1
// 0c01181a  d41a  mov.l @(0c011884),r4   0c011856  e001  mov #1,r0
// 0c01181c  342c  add r2,r4              0c011858  8113  mov.w r0,@(6,r1)
// 0c01181e  6546  mov.l @r4+,r5          0c01185a  4910  dt r9
// 0c011820  6053  mov r5,r0              0c01185c  8bd7  bf 0c01180e
// 0c011822  c801  tst #1,r0              0c01185e  a003  bra 0c011868
// 0c011824  891d  bt 0c011862            0c011860  0009  nop
// 0c011826  4529  shlr16 r5              0c011862  d00b  mov.l @(0c011890),r0
// 0c011828  6353  mov r5,r3              0c011864  400b  jsr @r0
// 0c01182a  73c0  add #-64,r3            0c011866  6453  mov r5,r4
// 0c01182c  9134  mov.w @(0c011898),r1   0c011868  d00a  mov.l @(0c011894),r0
// 0c01182e  3316  cmp/hi r1,r3           0c01186a  400b  jsr @r0
// 0c011830  8917  bt 0c011862            0c01186c  64a3  mov r10,r4
// 0c011832  6323  mov r2,r3              0c01186e  6af6  mov.l @r15+,r10
// 0c011834  335c  add r5,r3              0c011870  69f6  mov.l @r15+,r9
// 0c011836  7307  add #7,r3              0c011872  68f6  mov.l @r15+,r8
// 0c011838  e1fc  mov #-4,r1             0c011874  4f26  lds.l @r15+,pr
// 0c01183a  2319  and r1,r3              0c011876  000b  rts
//                                        0c011878  0009  nop
void fn_0c011800(Ctx& ctx, Memory& memory) {
    sh4::ReplayScope scope(0x0c011800u, 0);
    fn_0c011800__resume(ctx, memory, 0);
}

static void fn_0c011800__resume(Ctx& ctx, Memory& memory, u32 pc) {
    const u32 entry_pr = ctx.pr;
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c011800u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c011800u: goto b_0c011800;
    case 0x0c01180eu: goto b_0c01180e;
    case 0x0c011818u: goto b_0c011818;
    case 0x0c011826u: goto b_0c011826;
    case 0x0c011832u: goto b_0c011832;
    case 0x0c01184eu: goto b_0c01184e;
    case 0x0c01185eu: goto b_0c01185e;
    case 0x0c011862u: goto b_0c011862;
    case 0x0c011868u: goto b_0c011868;
    case 0x0c01186eu: goto b_0c01186e;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c011800:
    ctx.r[15] -= 4;
    memory.write32(ctx.r[15], ctx.pr);
    ctx.r[15] -= 4;
    memory.write32(ctx.r[15], ctx.r[8]);
    ctx.r[15] -= 4;
    memory.write32(ctx.r[15], ctx.r[9]);
    ctx.r[15] -= 4;
    memory.write32(ctx.r[15], ctx.r[10]);
    ctx.r[10] = ctx.r[4];
    ctx.r[8] = memory.read32(0x0c01187cu);
    ctx.r[9] = 32;
    ctx.cycles += 7;
b_0c01180e:
    ctx.r[1] = memory.read32(0x0c011880u);
    ctx.r[0] = 55;
    ctx.r[0] = static_cast<u32>(static_cast<s32>(static_cast<s8>(memory.read8(ctx.r[0] + ctx.r[1]))));
    ctx.t = (ctx.r[0] & 0x1) == 0 ? 1 : 0;
    if (ctx.t == 0) {
        ctx.cycles += 6;
        goto b_0c011868;
    }
    ctx.cycles += 5;
b_0c011818:
    ctx.r[2] = memory.read32(ctx.r[8]);
    ctx.r[4] = memory.read32(0x0c011884u);
    ctx.r[4] += ctx.r[2];
    ctx.r[5] = memory.read32(ctx.r[4]);
    ctx.r[4] += 4;
    ctx.r[0] = ctx.r[5];
    ctx.t = (ctx.r[0] & 0x1) == 0 ? 1 : 0;
    if (ctx.t != 0) {
        ctx.cycles += 8;
        goto b_0c011862;
    }
    ctx.cycles += 7;
b_0c011826:
    ctx.r[5] >>= 16;
    ctx.r[3] = ctx.r[5];
    ctx.r[3] -= 64;
    ctx.r[1] = static_cast<u32>(static_cast<s32>(static_cast<s16>(memory.read16(0x0c011898u))));
    ctx.t = ctx.r[3] > ctx.r[1] ? 1 : 0;
    if (ctx.t != 0) {
        ctx.cycles += 7;
        goto b_0c011862;
    }
    ctx.cycles += 6;
b_0c011832:
    ctx.r[3] = ctx.r[2];
    ctx.r[3] += ctx.r[5];
    ctx.r[3] += 7;
    ctx.r[1] = 0xfffffffcu;
    ctx.r[3] &= ctx.r[1];
    ctx.r[1] = static_cast<u32>(static_cast<s32>(static_cast<s16>(memory.read16(0x0c01189au))));
    ctx.r[3] &= ctx.r[1];
    memory.write32(ctx.r[8], ctx.r[3]);
    ctx.r[0] = memory.read32(ctx.r[8] + 4);
    ctx.r[0] += 1;
    memory.write32(ctx.r[8] + 4, ctx.r[0]);
    ctx.r[0] = memory.read32(0x0c01188cu);
    ctx.pr = 0x0c01184eu;
    ctx.r[5] -= 4;
    ctx.cycles += 14;
    ctx.pc = 0x0c01184au;
    sh4::call_indirect(ctx, memory, ctx.r[0]);
b_0c01184e:
    ctx.r[0] = memory.read32(ctx.r[8]);
    ctx.r[0] -= 16;
    ctx.r[1] = memory.read32(0x0c011888u);
    memory.write16(ctx.r[1], static_cast<u16>(ctx.r[0]));
    ctx.r[0] = 1;
    memory.write16(ctx.r[1] + 6, static_cast<u16>(ctx.r[0]));
    ctx.r[9] -= 1;
    ctx.t = ctx.r[9] == 0 ? 1 : 0;
    if (ctx.t == 0) {
        ctx.cycles += 9;
        if (ctx.cycles >= ctx.deadline) {
            ctx.pc = 0x0c01180eu;
            sh4::deliver_irq(ctx, memory);
        }
        goto b_0c01180e;
    }
    ctx.cycles += 8;
b_0c01185e:
    ctx.cycles += 2;
    goto b_0c011868;
b_0c011862:
    ctx.r[0] = memory.read32(0x0c011890u);
    ctx.pr = 0x0c011868u;
    ctx.r[4] = ctx.r[5];
    ctx.cycles += 3;
    ctx.pc = 0x0c011864u;
    sh4::call_indirect(ctx, memory, ctx.r[0]);
b_0c011868:
    ctx.r[0] = memory.read32(0x0c011894u);
    ctx.pr = 0x0c01186eu;
    ctx.r[4] = ctx.r[10];
    ctx.cycles += 3;
    ctx.pc = 0x0c01186au;
    sh4::call_indirect(ctx, memory, ctx.r[0]);
b_0c01186e:
    ctx.r[10] = memory.read32(ctx.r[15]);
    ctx.r[15] += 4;
    ctx.r[9] = memory.read32(ctx.r[15]);
    ctx.r[15] += 4;
    ctx.r[8] = memory.read32(ctx.r[15]);
    ctx.r[15] += 4;
    ctx.pr = memory.read32(ctx.r[15]);
    ctx.r[15] += 4;
    ctx.cycles += 6;
    if (pc == 0 && ctx.pr != entry_pr) sh4::nonlocal_return(ctx, memory, ctx.pr);
    return;
}

namespace {

constexpr u16 kCode_0c010080[] = {0xfffd, 0x000b, 0x0009};
constexpr u16 kCode_0c010180[] = {
    0x6043, 0x4029, 0x4019, 0x4009, 0xc907, 0x4008, 0xd10e, 0x2102, 0x1101, 0xd10e, 0x2419, 0xd10e,
    0x241b, 0x6056, 0x2402, 0x6056, 0x1401, 0x6056, 0x1402, 0x6056, 0x1403, 0x6056, 0x1404, 0x6056,
    0x1405, 0x6056, 0x1406, 0x6056, 0x1407, 0x0483, 0x4610, 0x8fec, 0x7420, 0x000b, 0x0009,
};
constexpr u16 kCode_0c010280[] = {0x6043, 0x4004, 0x4004, 0x4004, 0x000b, 0x205a};
constexpr u16 kCode_0c010300[] = {
    0x24f2, 0x002a, 0x1401, 0x1482, 0x1493, 0x14a4, 0x14b5, 0x14c6, 0x14d7, 0x14e8, 0x000b, 0xe000,
};
constexpr u16 kCode_0c010340[] = {
    0x4f22, 0x2fe6, 0x6e43, 0xd406, 0xbfda, 0x0009, 0x2008, 0x8b03,
    0xd403, 0x65e3, 0xb014, 0xe600, 0x6ef6, 0x4f26, 0x000b, 0x0009,
};
constexpr u16 kCode_0c010400[] = {
    0xd105, 0xe020, 0x2101, 0xd105, 0x6012, 0x7001, 0x2102, 0x5012, 0x5213, 0x000b, 0x202b,
};
constexpr u16 kCode_0c010e00[] = {
    0x4f22, 0x4f12, 0x4f02, 0xd136, 0x6012, 0xd136, 0x3018, 0x4009, 0x4001, 0xd135, 0x011e, 0x410b,
    0x0009, 0x4f06, 0x4f16, 0x4f26, 0x2008, 0x8b01, 0x002b, 0x0009, 0xd130, 0x6212, 0xd330, 0x2228,
    0x8900, 0x7360, 0x0082, 0x2302, 0x0092, 0x1301, 0x00a2, 0x1302, 0x00b2, 0x1303, 0x00c2, 0x1304,
    0x00d2, 0x1305, 0x00e2, 0x1306, 0x00f2, 0x1307, 0x1388, 0x1399, 0x13aa, 0x13bb, 0x13cc, 0x13dd,
    0x13ee, 0x13ff, 0x6433, 0x7440, 0x002a, 0x2402, 0x001a, 0x1401, 0x000a, 0x1402, 0x0012, 0x1403,
    0x0042, 0x1404, 0x0032, 0x1405, 0xe001, 0x220a, 0x2122, 0xd31a, 0x2228, 0x8900, 0x7360, 0x6433,
    0x7440, 0x6042, 0x402a, 0x5041, 0x401a, 0x5042, 0x400a, 0x5043, 0x401e, 0x5044, 0x404e, 0x5045,
    0x403e, 0x5838, 0x5939, 0x5a3a, 0x5b3b, 0x5c3c, 0x5d3d, 0x5e3e, 0x5f3f, 0x5037, 0x40fe, 0x5036,
    0x40ee, 0x5035, 0x40de, 0x5034, 0x40ce, 0x5033, 0x40be, 0x5032, 0x40ae, 0x5031, 0x409e, 0x6032,
    0x408e, 0x002b, 0x0009,
};

constexpr u16 kCode_0c011020[] = {0xd103, 0x6212, 0x6012, 0x3200, 0x89fc, 0x000b, 0x0009};
constexpr u16 kCode_0c011100[] = {
    0xd110, 0x5011, 0x2008, 0x890e, 0xd20f, 0xe307, 0x6022, 0x2039, 0x3030, 0x8bfb, 0x2232,
    0xe000, 0x1101, 0x5014, 0x7001, 0x1104, 0x5010, 0xca01, 0x1100, 0x5010, 0x4008, 0x6213,
    0x7228, 0x032e, 0xca04, 0x022e, 0xd005, 0x2032, 0x1024, 0x5012, 0x7001, 0x000b, 0x1102,
};
constexpr u16 kCode_0c011280[] = {
    0xd106, 0xd007, 0x1108, 0xd007, 0x110b, 0xe001, 0x1105, 0xd106, 0x1101, 0x5013, 0x7001, 0x000b, 0x1103,
};

constexpr u16 kCode_0c011800[] = {
    0x4f22, 0x2f86, 0x2f96, 0x2fa6, 0x6a43, 0xd81c, 0xe920, 0xd11c, 0xe037, 0x001c, 0xc801, 0x8b27,
    0x5280, 0xd41a, 0x342c, 0x6546, 0x6053, 0xc801, 0x891d, 0x4529, 0x6353, 0x73c0, 0x9134, 0x3316,
    0x8917, 0x6323, 0x335c, 0x7307, 0xe1fc, 0x2319, 0x912d, 0x2319, 0x1830, 0x5081, 0x7001, 0x1801,
    0xd010, 0x400b, 0x75fc, 0x5080, 0x70f0, 0xd10d, 0x2101, 0xe001, 0x8113, 0x4910, 0x8bd7, 0xa003,
    0x0009, 0xd00b, 0x400b, 0x6453, 0xd00a, 0x400b, 0x64a3, 0x6af6, 0x69f6, 0x68f6, 0x4f26, 0x000b,
    0x0009,
};

#define ORVIK_CODE(a) kCode_##a, static_cast<u32>(std::size(kCode_##a))

const sh4::FunctionEntry kTable[] = {
    {0x0c010000, fn_0c010000, nullptr, 0, 0x0c010008, fn_0c010000__resume},
    {0x0c010040, fn_0c010040, nullptr, 0, 0x0c010046, fn_0c010040__resume},
    {0x0c010080, fn_0c010080, ORVIK_CODE(0c010080), 0x0c010086, fn_0c010080__resume},
    {0x0c010180, fn_0c010180, ORVIK_CODE(0c010180), 0x0c0101c6, fn_0c010180__resume},
    {0x0c010280, fn_0c010280, ORVIK_CODE(0c010280), 0x0c01028c, fn_0c010280__resume},
    {0x0c010300, fn_0c010300, ORVIK_CODE(0c010300), 0x0c010318, fn_0c010300__resume},
    {0x0c010340, fn_0c010340, ORVIK_CODE(0c010340), 0x0c010360, fn_0c010340__resume},
    {0x0c010400, fn_0c010400, ORVIK_CODE(0c010400), 0x0c010416, fn_0c010400__resume},
    {0x0c010e00, fn_0c010e00, ORVIK_CODE(0c010e00), 0x0c010ede, fn_0c010e00__resume},
    {0x0c011020, fn_0c011020, ORVIK_CODE(0c011020), 0x0c01102e, fn_0c011020__resume},
    {0x0c011100, fn_0c011100, ORVIK_CODE(0c011100), 0x0c011142, fn_0c011100__resume},
    {0x0c011280, fn_0c011280, ORVIK_CODE(0c011280), 0x0c01129a, fn_0c011280__resume},
    {0x0c011800, fn_0c011800, ORVIK_CODE(0c011800), 0x0c01187a, fn_0c011800__resume},
};

#undef ORVIK_CODE

[[maybe_unused]] const bool kRegistered = (sh4::register_functions(kTable, std::size(kTable)), true);

}  // namespace
}  // namespace orvik::gen
