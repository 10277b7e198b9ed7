// Translated code of the demo title, part 1 of 2: every second function from
// the second, in address order, and the sound's phase. Rows carry their code words, except the entry
// rows, which start-up looks up without a memory.

#include <iterator>

#include "base/tailcall.h"
#include "devinterp/replay_scope.h"
#include "games/demo/gen/demo_gen.h"
#include "sh4/abi_bare.h"

namespace orvik::gen {

using sh4::Ctx;

static void fn_0c010020__resume(Ctx& ctx, Memory& memory, u32 pc);
static void fn_0c010060__resume(Ctx& ctx, Memory& memory, u32 pc);
static void fn_0c010100__resume(Ctx& ctx, Memory& memory, u32 pc);
static void fn_0c010200__resume(Ctx& ctx, Memory& memory, u32 pc);
static void fn_0c0102a0__resume(Ctx& ctx, Memory& memory, u32 pc);
static void fn_0c010320__resume(Ctx& ctx, Memory& memory, u32 pc);
static void fn_0c010380__resume(Ctx& ctx, Memory& memory, u32 pc);
static void fn_0c010480__resume(Ctx& ctx, Memory& memory, u32 pc);
static void fn_0c011000__resume(Ctx& ctx, Memory& memory, u32 pc);
static void fn_0c011040__resume(Ctx& ctx, Memory& memory, u32 pc);
static void fn_0c011180__resume(Ctx& ctx, Memory& memory, u32 pc);
static void fn_0c011300__resume(Ctx& ctx, Memory& memory, u32 pc);
static void fn_0c011480__resume(Ctx& ctx, Memory& memory, u32 pc);

// 0c010020  4f22  sts.l pr,@-r15
// 0c010022  d003  mov.l @(0c010030),r0
// 0c010024  400b  jsr @r0
// 0c010026  e401  mov #1,r4
// 0c010028  4f26  lds.l @r15+,pr
// 0c01002a  000b  rts
// 0c01002c  0009  nop
void fn_0c010020(Ctx& ctx, Memory& memory) {
    sh4::ReplayScope scope(0x0c010020u, 0);
    fn_0c010020__resume(ctx, memory, 0);
}

static void fn_0c010020__resume(Ctx& ctx, Memory& memory, u32 pc) {
    const u32 entry_pr = ctx.pr;
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c010020u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c010020u: goto b_0c010020;
    case 0x0c010028u: goto b_0c010028;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c010020:
    ctx.r[15] -= 4;
    memory.write32(ctx.r[15], ctx.pr);
    ctx.r[0] = memory.read32(0x0c010030u);
    ctx.r[4] = 1;
    ctx.cycles += 4;
    ctx.pr = 0x0c010028u;
    ctx.pc = 0x0c010024u;
    sh4::call_indirect(ctx, memory, ctx.r[0]);
b_0c010028:
    ctx.pr = memory.read32(ctx.r[15]);
    ctx.r[15] += 4;
    ctx.cycles += 3;
    if (pc == 0 && ctx.pr != entry_pr) sh4::nonlocal_return(ctx, memory, ctx.pr);
    return;
}

// 0c010060  d001  mov.l @(0c010068),r0
// 0c010062  402b  jmp @r0
// 0c010064  e403  mov #3,r4
void fn_0c010060(Ctx& ctx, Memory& memory) {
    sh4::ReplayScope scope(0x0c010060u, 0);
    fn_0c010060__resume(ctx, memory, 0);
}

static void fn_0c010060__resume(Ctx& ctx, Memory& memory, u32 pc) {
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c010060u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c010060u: goto b_0c010060;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c010060:
    ctx.r[0] = memory.read32(0x0c010068u);
    ctx.r[4] = 3;
    ctx.cycles += 3;
    ctx.pc = 0x0c010062u;
    ORVIK_MUSTTAIL return sh4::call_indirect(ctx, memory, ctx.r[0]);
}

// 0c010100  2558  tst r5,r5
// 0c010102  890b  bt 0c01011c
// 0c010104  d106  mov.l @(0c010120),r1
// 0c010106  d207  mov.l @(0c010124),r2
// 0c010108  6011  mov.w @r1,r0
// 0c01010a  c820  tst #32,r0
// 0c01010c  89fc  bt 0c010108
// 0c01010e  6344  mov.b @r4+,r3
// 0c010110  2230  mov.b r3,@r2
// 0c010112  6011  mov.w @r1,r0
// 0c010114  c99f  and #159,r0
// 0c010116  2101  mov.w r0,@r1
// 0c010118  4510  dt r5
// 0c01011a  8bf5  bf 0c010108
// 0c01011c  000b  rts
// 0c01011e  0009  nop
void fn_0c010100(Ctx& ctx, Memory& memory) {
    sh4::ReplayScope scope(0x0c010100u, 0);
    fn_0c010100__resume(ctx, memory, 0);
}

static void fn_0c010100__resume(Ctx& ctx, Memory& memory, u32 pc) {
    const u32 entry_pr = ctx.pr;
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c010100u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c010100u: goto b_0c010100;
    case 0x0c010104u: goto b_0c010104;
    case 0x0c010108u: goto b_0c010108;
    case 0x0c01010eu: goto b_0c01010e;
    case 0x0c01011cu: goto b_0c01011c;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c010100:
    ctx.t = ctx.r[5] == 0 ? 1 : 0;
    if (ctx.t != 0) {
        ctx.cycles += 3;
        goto b_0c01011c;
    }
    ctx.cycles += 2;
b_0c010104:
    ctx.r[1] = memory.read32(0x0c010120u);
    ctx.r[2] = memory.read32(0x0c010124u);
    ctx.cycles += 2;
b_0c010108:
    ctx.r[0] = static_cast<u32>(static_cast<s32>(static_cast<s16>(memory.read16(ctx.r[1]))));
    ctx.t = (ctx.r[0] & 0x20) == 0 ? 1 : 0;
    if (ctx.t != 0) {
        ctx.cycles += 4;
        if (ctx.cycles >= ctx.deadline) {
            ctx.pc = 0x0c010108u;
            sh4::deliver_irq(ctx, memory);
        }
        goto b_0c010108;
    }
    ctx.cycles += 3;
b_0c01010e:
    ctx.r[3] = static_cast<u32>(static_cast<s32>(static_cast<s8>(memory.read8(ctx.r[4]))));
    ctx.r[4] += 1;
    memory.write8(ctx.r[2], static_cast<u8>(ctx.r[3]));
    ctx.r[0] = static_cast<u32>(static_cast<s32>(static_cast<s16>(memory.read16(ctx.r[1]))));
    ctx.r[0] &= 0x9f;
    memory.write16(ctx.r[1], static_cast<u16>(ctx.r[0]));
    ctx.r[5] -= 1;
    ctx.t = ctx.r[5] == 0 ? 1 : 0;
    if (ctx.t == 0) {
        ctx.cycles += 8;
        if (ctx.cycles >= ctx.deadline) {
            ctx.pc = 0x0c010108u;
            sh4::deliver_irq(ctx, memory);
        }
        goto b_0c010108;
    }
    ctx.cycles += 7;
b_0c01011c:
    ctx.cycles += 2;
    if (pc == 0 && ctx.pr != entry_pr) sh4::nonlocal_return(ctx, memory, ctx.pr);
    return;
}

// 0c010200  4f22  sts.l pr,@-r15         0c010212  6186  mov.l @r8+,r1
// 0c010202  2f86  mov.l r8,@-r15         0c010214  64a3  mov r10,r4
// 0c010204  2f96  mov.l r9,@-r15         0c010216  410b  jsr @r1
// 0c010206  2fa6  mov.l r10,@-r15        0c010218  6593  mov r9,r5
// 0c010208  6843  mov r4,r8              0c01021a  6a03  mov r0,r10
// 0c01020a  6953  mov r5,r9              0c01021c  4910  dt r9
// 0c01020c  6a63  mov r6,r10             0c01021e  8bf8  bf 0c010212
// 0c01020e  2998  tst r9,r9              0c010220  60a3  mov r10,r0
// 0c010210  8906  bt 0c010220            0c010222  6af6  mov.l @r15+,r10
//                                        0c010224  69f6  mov.l @r15+,r9
//                                        0c010226  68f6  mov.l @r15+,r8
//                                        0c010228  4f26  lds.l @r15+,pr
//                                        0c01022a  000b  rts
//                                        0c01022c  0009  nop
void fn_0c010200(Ctx& ctx, Memory& memory) {
    sh4::ReplayScope scope(0x0c010200u, 0);
    fn_0c010200__resume(ctx, memory, 0);
}

static void fn_0c010200__resume(Ctx& ctx, Memory& memory, u32 pc) {
    const u32 entry_pr = ctx.pr;
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c010200u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c010200u: goto b_0c010200;
    case 0x0c010212u: goto b_0c010212;
    case 0x0c01021au: goto b_0c01021a;
    case 0x0c010220u: goto b_0c010220;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c010200:
    ctx.r[15] -= 4;
    memory.write32(ctx.r[15], ctx.pr);
    ctx.r[15] -= 4;
    memory.write32(ctx.r[15], ctx.r[8]);
    ctx.r[15] -= 4;
    memory.write32(ctx.r[15], ctx.r[9]);
    ctx.r[15] -= 4;
    memory.write32(ctx.r[15], ctx.r[10]);
    ctx.r[8] = ctx.r[4];
    ctx.r[9] = ctx.r[5];
    ctx.r[10] = ctx.r[6];
    ctx.t = ctx.r[9] == 0 ? 1 : 0;
    if (ctx.t != 0) {
        ctx.cycles += 10;
        goto b_0c010220;
    }
    ctx.cycles += 9;
b_0c010212:
    ctx.r[1] = memory.read32(ctx.r[8]);
    ctx.r[8] += 4;
    ctx.r[4] = ctx.r[10];
    ctx.pr = 0x0c01021au;
    ctx.r[5] = ctx.r[9];
    ctx.cycles += 4;
    ctx.pc = 0x0c010216u;
    sh4::call_indirect(ctx, memory, ctx.r[1]);
b_0c01021a:
    ctx.r[10] = ctx.r[0];
    ctx.r[9] -= 1;
    ctx.t = ctx.r[9] == 0 ? 1 : 0;
    if (ctx.t == 0) {
        ctx.cycles += 4;
        if (ctx.cycles >= ctx.deadline) {
            ctx.pc = 0x0c010212u;
            sh4::deliver_irq(ctx, memory);
        }
        goto b_0c010212;
    }
    ctx.cycles += 3;
b_0c010220:
    ctx.r[0] = ctx.r[10];
    ctx.r[10] = memory.read32(ctx.r[15]);
    ctx.r[15] += 4;
    ctx.r[9] = memory.read32(ctx.r[15]);
    ctx.r[15] += 4;
    ctx.r[8] = memory.read32(ctx.r[15]);
    ctx.r[15] += 4;
    ctx.pr = memory.read32(ctx.r[15]);
    ctx.r[15] += 4;
    ctx.cycles += 7;
    if (pc == 0 && ctx.pr != entry_pr) sh4::nonlocal_return(ctx, memory, ctx.pr);
    return;
}

// 0c0102a0  d102  mov.l @(0c0102ac),r1
// 0c0102a2  0417  mul.l r1,r4
// 0c0102a4  001a  sts macl,r0
// 0c0102a6  000b  rts
// 0c0102a8  305c  add r5,r0
void fn_0c0102a0(Ctx& ctx, Memory& memory) {
    sh4::ReplayScope scope(0x0c0102a0u, 0);
    fn_0c0102a0__resume(ctx, memory, 0);
}

static void fn_0c0102a0__resume(Ctx& ctx, Memory& memory, u32 pc) {
    const u32 entry_pr = ctx.pr;
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c0102a0u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c0102a0u: goto b_0c0102a0;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c0102a0:
    ctx.r[1] = memory.read32(0x0c0102acu);
    ctx.macl = ctx.r[4] * ctx.r[1];
    ctx.r[0] = ctx.macl;
    ctx.r[0] += ctx.r[5];
    ctx.cycles += 5;
    if (pc == 0 && ctx.pr != entry_pr) sh4::nonlocal_return(ctx, memory, ctx.pr);
    return;
}

// 0c010320  5e48  mov.l @(32,r4),r14     ... r13 to r8 at 28 to 8
// 0c01032e  5041  mov.l @(4,r4),r0
// 0c010330  402a  lds r0,pr
// 0c010332  6f42  mov.l @r4,r15
// 0c010334  000b  rts
// 0c010336  6053  mov r5,r0
void fn_0c010320(Ctx& ctx, Memory& memory) {
    sh4::ReplayScope scope(0x0c010320u, 0);
    fn_0c010320__resume(ctx, memory, 0);
}

static void fn_0c010320__resume(Ctx& ctx, Memory& memory, u32 pc) {
    const u32 entry_pr = ctx.pr;
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c010320u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c010320u: goto b_0c010320;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c010320:
    ctx.r[14] = memory.read32(ctx.r[4] + 32);
    ctx.r[13] = memory.read32(ctx.r[4] + 28);
    ctx.r[12] = memory.read32(ctx.r[4] + 24);
    ctx.r[11] = memory.read32(ctx.r[4] + 20);
    ctx.r[10] = memory.read32(ctx.r[4] + 16);
    ctx.r[9] = memory.read32(ctx.r[4] + 12);
    ctx.r[8] = memory.read32(ctx.r[4] + 8);
    ctx.r[0] = memory.read32(ctx.r[4] + 4);
    ctx.pr = ctx.r[0];
    ctx.r[15] = memory.read32(ctx.r[4]);
    ctx.r[0] = ctx.r[5];
    ctx.cycles += 12;
    if (pc == 0 && ctx.pr != entry_pr) sh4::nonlocal_return(ctx, memory, ctx.pr);
    return;
}

// 0c010380  4f22  sts.l pr,@-r15
// 0c010382  365c  add r5,r6
// 0c010384  4510  dt r5
// 0c010386  8904  bt 0c010392
// 0c010388  bffa  bsr 0c010380 (nl_descend)
// 0c01038a  0009  nop
// 0c01038c  4f26  lds.l @r15+,pr
// 0c01038e  000b  rts
// 0c010390  0009  nop
// 0c010392  d001  mov.l @(0c010398),r0
// 0c010394  402b  jmp @r0
// 0c010396  6563  mov r6,r5
void fn_0c010380(Ctx& ctx, Memory& memory) {
    sh4::ReplayScope scope(0x0c010380u, 0);
    fn_0c010380__resume(ctx, memory, 0);
}

static void fn_0c010380__resume(Ctx& ctx, Memory& memory, u32 pc) {
    const u32 entry_pr = ctx.pr;
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c010380u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c010380u: goto b_0c010380;
    case 0x0c010388u: goto b_0c010388;
    case 0x0c01038cu: goto b_0c01038c;
    case 0x0c010392u: goto b_0c010392;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c010380:
    ctx.r[15] -= 4;
    memory.write32(ctx.r[15], ctx.pr);
    ctx.r[6] += ctx.r[5];
    ctx.r[5] -= 1;
    ctx.t = ctx.r[5] == 0 ? 1 : 0;
    if (ctx.t != 0) {
        ctx.cycles += 5;
        goto b_0c010392;
    }
    ctx.cycles += 4;
b_0c010388:
    ctx.cycles += 2;
    ctx.pr = 0x0c01038cu;
    ctx.pc = 0x0c010388u;
    fn_0c010380(ctx, memory);
b_0c01038c:
    ctx.pr = memory.read32(ctx.r[15]);
    ctx.r[15] += 4;
    ctx.cycles += 3;
    if (pc == 0 && ctx.pr != entry_pr) sh4::nonlocal_return(ctx, memory, ctx.pr);
    return;
b_0c010392:
    ctx.r[0] = memory.read32(0x0c010398u);
    ctx.r[5] = ctx.r[6];
    ctx.cycles += 3;
    ctx.pc = 0x0c010394u;
    ORVIK_MUSTTAIL return sh4::call_indirect(ctx, memory, ctx.r[0]);
}

// 0c010480  d103  mov.l @(0c010490),r1
// 0c010482  6212  mov.l @r1,r2
// 0c010484  6012  mov.l @r1,r0
// 0c010486  3200  cmp/eq r0,r2
// 0c010488  89fc  bt 0c010484
// 0c01048a  affa  bra 0c010482
// 0c01048c  0009  nop
void fn_0c010480(Ctx& ctx, Memory& memory) {
    sh4::ReplayScope scope(0x0c010480u, 0);
    fn_0c010480__resume(ctx, memory, 0);
}

static void fn_0c010480__resume(Ctx& ctx, Memory& memory, u32 pc) {
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c010480u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c010480u: goto b_0c010480;
    case 0x0c010482u: goto b_0c010482;
    case 0x0c010484u: goto b_0c010484;
    case 0x0c01048au: goto b_0c01048a;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c010480:
    ctx.r[1] = memory.read32(0x0c010490u);
    ctx.cycles += 1;
b_0c010482:
    ctx.r[2] = memory.read32(ctx.r[1]);
    ctx.cycles += 1;
b_0c010484:
    ctx.r[0] = memory.read32(ctx.r[1]);
    ctx.t = ctx.r[2] == ctx.r[0] ? 1 : 0;
    if (ctx.t != 0) {
        ctx.cycles += 4;
        if (ctx.cycles >= ctx.deadline) {
            ctx.pc = 0x0c010484u;
            sh4::deliver_irq(ctx, memory);
        }
        goto b_0c010484;
    }
    ctx.cycles += 3;
b_0c01048a:
    ctx.cycles += 2;
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = 0x0c010482u;
        sh4::deliver_irq(ctx, memory);
    }
    goto b_0c010482;
}

// 0c011000  d001  mov.l @(0c011008),r0
// 0c011002  402b  jmp @r0
// 0c011004  e400  mov #0,r4
void fn_0c011000(Ctx& ctx, Memory& memory) {
    sh4::ReplayScope scope(0x0c011000u, 0);
    fn_0c011000__resume(ctx, memory, 0);
}

static void fn_0c011000__resume(Ctx& ctx, Memory& memory, u32 pc) {
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c011000u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c011000u: goto b_0c011000;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c011000:
    ctx.r[0] = memory.read32(0x0c011008u);
    ctx.r[4] = 0;
    ctx.cycles += 3;
    ctx.pc = 0x0c011002u;
    ORVIK_MUSTTAIL return sh4::call_indirect(ctx, memory, ctx.r[0]);
}

// 0c011040  4f22  sts.l pr,@-r15         0c01105a  61a6  mov.l @r10+,r1
// 0c011042  2f86  mov.l r8,@-r15         0c01105c  410b  jsr @r1
// 0c011044  2f96  mov.l r9,@-r15         0c01105e  6493  mov r9,r4
// 0c011046  2fa6  mov.l r10,@-r15        0c011060  4b10  dt r11
// 0c011048  2fb6  mov.l r11,@-r15        0c011062  8bfa  bf 0c01105a
// 0c01104a  6843  mov r4,r8              0c011064  7901  add #1,r9
// 0c01104c  e900  mov #0,r9              0c011066  3890  cmp/eq r9,r8
// 0c01104e  bfe7  bsr 0c011020 (wait_vblank)  0c011068  8bf1  bf 0c01104e
// 0c011050  0009  nop                    0c01106a  6093  mov r9,r0
// 0c011052  da0a  mov.l @(0c01107c),r10  0c01106c  6bf6  mov.l @r15+,r11
// 0c011054  6ba6  mov.l @r10+,r11           ...  r10, r9, r8
// 0c011056  2bb8  tst r11,r11            0c011074  4f26  lds.l @r15+,pr
// 0c011058  8904  bt 0c011064            0c011076  000b  rts
//                                        0c011078  0009  nop
void fn_0c011040(Ctx& ctx, Memory& memory) {
    sh4::ReplayScope scope(0x0c011040u, 0);
    fn_0c011040__resume(ctx, memory, 0);
}

static void fn_0c011040__resume(Ctx& ctx, Memory& memory, u32 pc) {
    const u32 entry_pr = ctx.pr;
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c011040u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c011040u: goto b_0c011040;
    case 0x0c01104eu: goto b_0c01104e;
    case 0x0c011052u: goto b_0c011052;
    case 0x0c01105au: goto b_0c01105a;
    case 0x0c011060u: goto b_0c011060;
    case 0x0c011064u: goto b_0c011064;
    case 0x0c01106au: goto b_0c01106a;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c011040:
    ctx.r[15] -= 4;
    memory.write32(ctx.r[15], ctx.pr);
    ctx.r[15] -= 4;
    memory.write32(ctx.r[15], ctx.r[8]);
    ctx.r[15] -= 4;
    memory.write32(ctx.r[15], ctx.r[9]);
    ctx.r[15] -= 4;
    memory.write32(ctx.r[15], ctx.r[10]);
    ctx.r[15] -= 4;
    memory.write32(ctx.r[15], ctx.r[11]);
    ctx.r[8] = ctx.r[4];
    ctx.r[9] = 0;
    ctx.cycles += 7;
b_0c01104e:
    ctx.cycles += 2;
    ctx.pr = 0x0c011052u;
    ctx.pc = 0x0c01104eu;
    fn_0c011020(ctx, memory);
b_0c011052:
    ctx.r[10] = memory.read32(0x0c01107cu);
    ctx.r[11] = memory.read32(ctx.r[10]);
    ctx.r[10] += 4;
    ctx.t = ctx.r[11] == 0 ? 1 : 0;
    if (ctx.t != 0) {
        ctx.cycles += 5;
        goto b_0c011064;
    }
    ctx.cycles += 4;
b_0c01105a:
    ctx.r[1] = memory.read32(ctx.r[10]);
    ctx.r[10] += 4;
    ctx.pr = 0x0c011060u;
    ctx.r[4] = ctx.r[9];
    ctx.cycles += 3;
    ctx.pc = 0x0c01105cu;
    sh4::call_indirect(ctx, memory, ctx.r[1]);
b_0c011060:
    ctx.r[11] -= 1;
    ctx.t = ctx.r[11] == 0 ? 1 : 0;
    if (ctx.t == 0) {
        ctx.cycles += 3;
        if (ctx.cycles >= ctx.deadline) {
            ctx.pc = 0x0c01105au;
            sh4::deliver_irq(ctx, memory);
        }
        goto b_0c01105a;
    }
    ctx.cycles += 2;
b_0c011064:
    ctx.r[9] += 1;
    ctx.t = ctx.r[8] == ctx.r[9] ? 1 : 0;
    if (ctx.t == 0) {
        ctx.cycles += 4;
        if (ctx.cycles >= ctx.deadline) {
            ctx.pc = 0x0c01104eu;
            sh4::deliver_irq(ctx, memory);
        }
        goto b_0c01104e;
    }
    ctx.cycles += 3;
b_0c01106a:
    ctx.r[0] = ctx.r[9];
    ctx.r[11] = memory.read32(ctx.r[15]);
    ctx.r[15] += 4;
    ctx.r[10] = memory.read32(ctx.r[15]);
    ctx.r[15] += 4;
    ctx.r[9] = memory.read32(ctx.r[15]);
    ctx.r[15] += 4;
    ctx.r[8] = memory.read32(ctx.r[15]);
    ctx.r[15] += 4;
    ctx.pr = memory.read32(ctx.r[15]);
    ctx.r[15] += 4;
    ctx.cycles += 8;
    if (pc == 0 && ctx.pr != entry_pr) sh4::nonlocal_return(ctx, memory, ctx.pr);
    return;
}

// 0c011180  4f22  sts.l pr,@-r15         0c0111a2  5098  mov.l @(32,r9),r0
// 0c011182  2f86  mov.l r8,@-r15         0c0111a4  70ff  add #-1,r0
// 0c011184  2f96  mov.l r9,@-r15         0c0111a6  2089  and r8,r0
// 0c011186  6843  mov r4,r8              0c0111a8  e160  mov #96,r1
// 0c011188  d114  mov.l @(0c0111dc),r1   0c0111aa  0017  mul.l r1,r0
// 0c01118a  e209  mov #9,r2              0c0111ac  5597  mov.l @(28,r9),r5
// 0c01118c  6316  mov.l @r1+,r3          0c0111ae  001a  sts macl,r0
// 0c01118e  6016  mov.l @r1+,r0          0c0111b0  350c  add r0,r5
// 0c011190  4210  dt r2                  0c0111b2  d40c  mov.l @(0c0111e4),r4
// 0c011192  8ffb  bf/s 0c01118c          0c0111b4  d00c  mov.l @(0c0111e8),r0
// 0c011194  2302  mov.l r0,@r3           0c0111b6  400b  jsr @r0
// 0c011196  d912  mov.l @(0c0111e0),r9   0c0111b8  e603  mov #3,r6
// 0c011198  d412  mov.l @(0c0111e4),r4   0c0111ba  d40a  mov.l @(0c0111e4),r4
// 0c01119a  5595  mov.l @(20,r9),r5      0c0111bc  5599  mov.l @(36,r9),r5
// 0c01119c  d012  mov.l @(0c0111e8),r0   0c0111be  d00a  mov.l @(0c0111e8),r0
// 0c01119e  400b  jsr @r0                0c0111c0  400b  jsr @r0
// 0c0111a0  5696  mov.l @(24,r9),r6      0c0111c2  e601  mov #1,r6
// 0c0111c4  d109  mov.l @(0c0111ec),r1   0c0111d0  2122  mov.l r2,@r1
// 0c0111c6  d20a  mov.l @(0c0111f0),r2   0c0111d2  69f6  mov.l @r15+,r9
// 0c0111c8  6012  mov.l @r1,r0           0c0111d4  68f6  mov.l @r15+,r8
// 0c0111ca  2029  and r2,r0              0c0111d6  4f26  lds.l @r15+,pr
// 0c0111cc  3020  cmp/eq r2,r0           0c0111d8  000b  rts
// 0c0111ce  8bfb  bf 0c0111c8            0c0111da  0009  nop
void fn_0c011180(Ctx& ctx, Memory& memory) {
    sh4::ReplayScope scope(0x0c011180u, 0);
    fn_0c011180__resume(ctx, memory, 0);
}

static void fn_0c011180__resume(Ctx& ctx, Memory& memory, u32 pc) {
    const u32 entry_pr = ctx.pr;
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c011180u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c011180u: goto b_0c011180;
    case 0x0c01118cu: goto b_0c01118c;
    case 0x0c011196u: goto b_0c011196;
    case 0x0c0111a2u: goto b_0c0111a2;
    case 0x0c0111bau: goto b_0c0111ba;
    case 0x0c0111c4u: goto b_0c0111c4;
    case 0x0c0111c8u: goto b_0c0111c8;
    case 0x0c0111d0u: goto b_0c0111d0;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c011180:
    ctx.r[15] -= 4;
    memory.write32(ctx.r[15], ctx.pr);
    ctx.r[15] -= 4;
    memory.write32(ctx.r[15], ctx.r[8]);
    ctx.r[15] -= 4;
    memory.write32(ctx.r[15], ctx.r[9]);
    ctx.r[8] = ctx.r[4];
    ctx.r[1] = memory.read32(0x0c0111dcu);
    ctx.r[2] = 9;
    ctx.cycles += 6;
b_0c01118c:
    ctx.r[3] = memory.read32(ctx.r[1]);
    ctx.r[1] += 4;
    ctx.r[0] = memory.read32(ctx.r[1]);
    ctx.r[1] += 4;
    ctx.r[2] -= 1;
    ctx.t = ctx.r[2] == 0 ? 1 : 0;
    if (ctx.t == 0) {
        memory.write32(ctx.r[3], ctx.r[0]);
        ctx.cycles += 5;
        if (ctx.cycles >= ctx.deadline) {
            ctx.pc = 0x0c01118cu;
            sh4::deliver_irq(ctx, memory);
        }
        goto b_0c01118c;
    }
    memory.write32(ctx.r[3], ctx.r[0]);
    ctx.cycles += 5;
b_0c011196:
    ctx.r[9] = memory.read32(0x0c0111e0u);
    ctx.r[4] = memory.read32(0x0c0111e4u);
    ctx.r[5] = memory.read32(ctx.r[9] + 20);
    ctx.r[0] = memory.read32(0x0c0111e8u);
    ctx.pr = 0x0c0111a2u;
    ctx.r[6] = memory.read32(ctx.r[9] + 24);
    ctx.cycles += 6;
    ctx.pc = 0x0c01119eu;
    sh4::call_indirect(ctx, memory, ctx.r[0]);
b_0c0111a2:
    ctx.r[0] = memory.read32(ctx.r[9] + 32);
    ctx.r[0] -= 1;
    ctx.r[0] &= ctx.r[8];
    ctx.r[1] = 96;
    ctx.macl = ctx.r[0] * ctx.r[1];
    ctx.r[5] = memory.read32(ctx.r[9] + 28);
    ctx.r[0] = ctx.macl;
    ctx.r[5] += ctx.r[0];
    ctx.r[4] = memory.read32(0x0c0111e4u);
    ctx.r[0] = memory.read32(0x0c0111e8u);
    ctx.pr = 0x0c0111bau;
    ctx.r[6] = 3;
    ctx.cycles += 12;
    ctx.pc = 0x0c0111b6u;
    sh4::call_indirect(ctx, memory, ctx.r[0]);
b_0c0111ba:
    ctx.r[4] = memory.read32(0x0c0111e4u);
    ctx.r[5] = memory.read32(ctx.r[9] + 36);
    ctx.r[0] = memory.read32(0x0c0111e8u);
    ctx.pr = 0x0c0111c4u;
    ctx.r[6] = 1;
    ctx.cycles += 5;
    ctx.pc = 0x0c0111c0u;
    sh4::call_indirect(ctx, memory, ctx.r[0]);
b_0c0111c4:
    ctx.r[1] = memory.read32(0x0c0111ecu);
    ctx.r[2] = memory.read32(0x0c0111f0u);
    ctx.cycles += 2;
b_0c0111c8:
    ctx.r[0] = memory.read32(ctx.r[1]);
    ctx.r[0] &= ctx.r[2];
    ctx.t = ctx.r[0] == ctx.r[2] ? 1 : 0;
    if (ctx.t == 0) {
        ctx.cycles += 5;
        if (ctx.cycles >= ctx.deadline) {
            ctx.pc = 0x0c0111c8u;
            sh4::deliver_irq(ctx, memory);
        }
        goto b_0c0111c8;
    }
    ctx.cycles += 4;
b_0c0111d0:
    memory.write32(ctx.r[1], ctx.r[2]);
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

// 0c011300  4f22  sts.l pr,@-r15        0c011382  75fc  add #-4,r5
// 0c011302  2f86  mov.l r8,@-r15        0c011384  603c  extu.b r3,r0
// 0c011304  6843  mov r4,r8             0c011386  7080  add #-128,r0
// 0c011306  d13f  mov.l @(0c011404),r1  0c011388  4011  cmp/pz r0
// 0c011308  5010  mov.l @(0,r1),r0      0c01138a  8900  bt 0c01138e
// 0c01130a  2008  tst r0,r0             0c01138c  600b  neg r0,r0
// 0c01130c  896b  bt 0c0113e6           0c01138e  4009  shlr2 r0
// 0c01130e  d23e  mov.l @(0c011408),r2  0c011390  4009  shlr2 r0
// 0c011310  5025  mov.l @(20,r2),r0     0c011392  8900  bt 0c011396
// 0c011312  c801  tst #1,r0             0c011394  600b  neg r0,r0
// 0c011314  8903  bt 0c01131e           0c011396  340c  add r0,r4
// 0c011316  5019  mov.l @(36,r1),r0     0c011398  4319  shlr8 r3
// 0c011318  7001  add #1,r0             0c01139a  603c  extu.b r3,r0
// 0c01131a  a06f  bra 0c0113fc          0c01139c  7080  add #-128,r0
// 0c01131c  1109  mov.l r0,@(36,r1)     0c01139e  4011  cmp/pz r0
// 0c01131e  501a  mov.l @(40,r1),r0     0c0113a0  8900  bt 0c0113a4
// 0c011320  2008  tst r0,r0             0c0113a2  600b  neg r0,r0
// 0c011322  8903  bt 0c01132c           0c0113a4  4009  shlr2 r0
// 0c011324  d03b  mov.l @(0c011414),r0  0c0113a6  4009  shlr2 r0
// 0c011326  400b  jsr @r0               0c0113a8  8900  bt 0c0113ac
// 0c011328  0009  nop                   0c0113aa  600b  neg r0,r0
// 0c01132a  d136  mov.l @(0c011404),r1  0c0113ac  350c  add r0,r5
// 0c01132c  d237  mov.l @(0c01140c),r2  0c0113ae  5615  mov.l @(20,r1),r6
// 0c01132e  6022  mov.l @r2,r0          0c0113b0  346c  add r6,r4
// 0c011330  600c  extu.b r0,r0          0c0113b2  e208  mov #8,r2
// 0c011332  8808  cmp/eq #8,r0          0c0113b4  3423  cmp/ge r2,r4
// 0c011334  e500  mov #0,r5             0c0113b6  8900  bt 0c0113ba
// 0c011336  8f02  bf/s 0c01133e         0c0113b8  6423  mov r2,r4
// 0c011338  e600  mov #0,r6             0c0113ba  9331  mov.w @(0c011420),r3
// 0c01133a  5522  mov.l @(8,r2),r5      0c0113bc  3437  cmp/gt r3,r4
// 0c01133c  5623  mov.l @(12,r2),r6     0c0113be  8b00  bf 0c0113c2
// 0c01133e  5211  mov.l @(4,r1),r2      0c0113c0  6433  mov r3,r4
// 0c011340  5312  mov.l @(8,r1),r3      0c0113c2  5716  mov.l @(24,r1),r7
// 0c011342  3520  cmp/eq r2,r5          0c0113c4  357c  add r7,r5
// 0c011344  8b01  bf 0c01134a           0c0113c6  3523  cmp/ge r2,r5
// 0c011346  3630  cmp/eq r3,r6          0c0113c8  8900  bt 0c0113cc
// 0c011348  890a  bt 0c011360           0c0113ca  6523  mov r2,r5
// 0c01134a  1123  mov.l r2,@(12,r1)     0c0113cc  9329  mov.w @(0c011422),r3
// 0c01134c  1134  mov.l r3,@(16,r1)     0c0113ce  3537  cmp/gt r3,r5
// 0c01134e  1151  mov.l r5,@(4,r1)      0c0113d0  8b00  bf 0c0113d4
// 0c011350  1162  mov.l r6,@(8,r1)      0c0113d2  6533  mov r3,r5
// 0c011352  5018  mov.l @(32,r1),r0     0c0113d4  3640  cmp/eq r4,r6
// 0c011354  7001  add #1,r0             0c0113d6  8b01  bf 0c0113dc
// 0c011356  1108  mov.l r0,@(32,r1)     0c0113d8  3750  cmp/eq r5,r7
// 0c011358  d02f  mov.l @(0c011418),r0  0c0113da  8904  bt 0c0113e6
// 0c01135a  400b  jsr @r0               0c0113dc  1145  mov.l r4,@(20,r1)
// 0c01135c  6483  mov r8,r4             0c0113de  1156  mov.l r5,@(24,r1)
// 0c01135e  d129  mov.l @(0c011404),r1  0c0113e0  d00e  mov.l @(0c01141c),r0
// 0c011360  5011  mov.l @(4,r1),r0      0c0113e2  400b  jsr @r0
// 0c011362  2008  tst r0,r0             0c0113e4  0009  nop
// 0c011364  893f  bt 0c0113e6           0c0113e6  d107  mov.l @(0c011404),r1
// 0c011366  5312  mov.l @(8,r1),r3      0c0113e8  e001  mov #1,r0
// 0c011368  e400  mov #0,r4             0c0113ea  1100  mov.l r0,@(0,r1)
// 0c01136a  e500  mov #0,r5             0c0113ec  5017  mov.l @(28,r1),r0
// 0c01136c  c880  tst #128,r0           0c0113ee  7001  add #1,r0
// 0c01136e  8b00  bf 0c011372           0c0113f0  1107  mov.l r0,@(28,r1)
// 0c011370  7404  add #4,r4             0c0113f2  d205  mov.l @(0c011408),r2
// 0c011372  c840  tst #64,r0            0c0113f4  d006  mov.l @(0c011410),r0
// 0c011374  8b00  bf 0c011378           0c0113f6  2202  mov.l r0,@r2
// 0c011376  74fc  add #-4,r4            0c0113f8  e001  mov #1,r0
// 0c011378  c820  tst #32,r0            0c0113fa  1205  mov.l r0,@(20,r2)
// 0c01137a  8b00  bf 0c01137e           0c0113fc  68f6  mov.l @r15+,r8
// 0c01137c  7504  add #4,r5             0c0113fe  4f26  lds.l @r15+,pr
// 0c01137e  c810  tst #16,r0            0c011400  000b  rts
// 0c011380  8b00  bf 0c011384           0c011402  0009  nop
void fn_0c011300(Ctx& ctx, Memory& memory) {
    sh4::ReplayScope scope(0x0c011300u, 0);
    fn_0c011300__resume(ctx, memory, 0);
}

static void fn_0c011300__resume(Ctx& ctx, Memory& memory, u32 pc) {
    const u32 entry_pr = ctx.pr;
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c011300u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c011300u: goto b_0c011300;
    case 0x0c01130eu: goto b_0c01130e;
    case 0x0c011316u: goto b_0c011316;
    case 0x0c01131eu: goto b_0c01131e;
    case 0x0c011324u: goto b_0c011324;
    case 0x0c01132au: goto b_0c01132a;
    case 0x0c01132cu: goto b_0c01132c;
    case 0x0c01133au: goto b_0c01133a;
    case 0x0c01133eu: goto b_0c01133e;
    case 0x0c011346u: goto b_0c011346;
    case 0x0c01134au: goto b_0c01134a;
    case 0x0c01135eu: goto b_0c01135e;
    case 0x0c011360u: goto b_0c011360;
    case 0x0c011366u: goto b_0c011366;
    case 0x0c011370u: goto b_0c011370;
    case 0x0c011372u: goto b_0c011372;
    case 0x0c011376u: goto b_0c011376;
    case 0x0c011378u: goto b_0c011378;
    case 0x0c01137cu: goto b_0c01137c;
    case 0x0c01137eu: goto b_0c01137e;
    case 0x0c011382u: goto b_0c011382;
    case 0x0c011384u: goto b_0c011384;
    case 0x0c01138cu: goto b_0c01138c;
    case 0x0c01138eu: goto b_0c01138e;
    case 0x0c011394u: goto b_0c011394;
    case 0x0c011396u: goto b_0c011396;
    case 0x0c0113a2u: goto b_0c0113a2;
    case 0x0c0113a4u: goto b_0c0113a4;
    case 0x0c0113aau: goto b_0c0113aa;
    case 0x0c0113acu: goto b_0c0113ac;
    case 0x0c0113b8u: goto b_0c0113b8;
    case 0x0c0113bau: goto b_0c0113ba;
    case 0x0c0113c0u: goto b_0c0113c0;
    case 0x0c0113c2u: goto b_0c0113c2;
    case 0x0c0113cau: goto b_0c0113ca;
    case 0x0c0113ccu: goto b_0c0113cc;
    case 0x0c0113d2u: goto b_0c0113d2;
    case 0x0c0113d4u: goto b_0c0113d4;
    case 0x0c0113d8u: goto b_0c0113d8;
    case 0x0c0113dcu: goto b_0c0113dc;
    case 0x0c0113e6u: goto b_0c0113e6;
    case 0x0c0113fcu: goto b_0c0113fc;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c011300:
    ctx.r[15] -= 4;
    memory.write32(ctx.r[15], ctx.pr);
    ctx.r[15] -= 4;
    memory.write32(ctx.r[15], ctx.r[8]);
    ctx.r[8] = ctx.r[4];
    ctx.r[1] = memory.read32(0x0c011404u);
    ctx.r[0] = memory.read32(ctx.r[1]);
    ctx.t = ctx.r[0] == 0 ? 1 : 0;
    if (ctx.t != 0) {
        ctx.cycles += 8;
        goto b_0c0113e6;
    }
    ctx.cycles += 7;
b_0c01130e:
    ctx.r[2] = memory.read32(0x0c011408u);
    ctx.r[0] = memory.read32(ctx.r[2] + 20);
    ctx.t = (ctx.r[0] & 0x1) == 0 ? 1 : 0;
    if (ctx.t != 0) {
        ctx.cycles += 5;
        goto b_0c01131e;
    }
    ctx.cycles += 4;
b_0c011316:
    ctx.r[0] = memory.read32(ctx.r[1] + 36);
    ctx.r[0] += 1;
    memory.write32(ctx.r[1] + 36, ctx.r[0]);
    ctx.cycles += 4;
    goto b_0c0113fc;
b_0c01131e:
    ctx.r[0] = memory.read32(ctx.r[1] + 40);
    ctx.t = ctx.r[0] == 0 ? 1 : 0;
    if (ctx.t != 0) {
        ctx.cycles += 4;
        goto b_0c01132c;
    }
    ctx.cycles += 3;
b_0c011324:
    ctx.r[0] = memory.read32(0x0c011414u);
    ctx.pr = 0x0c01132au;
    ctx.cycles += 3;
    ctx.pc = 0x0c011326u;
    sh4::call_indirect(ctx, memory, ctx.r[0]);
b_0c01132a:
    ctx.r[1] = memory.read32(0x0c011404u);
    ctx.cycles += 1;
b_0c01132c:
    ctx.r[2] = memory.read32(0x0c01140cu);
    ctx.r[0] = memory.read32(ctx.r[2]);
    ctx.r[0] &= 0xFF;
    ctx.t = ctx.r[0] == 8 ? 1 : 0;
    ctx.r[5] = 0;
    if (ctx.t == 0) {
        ctx.r[6] = 0;
        ctx.cycles += 7;
        goto b_0c01133e;
    }
    ctx.r[6] = 0;
    ctx.cycles += 7;
b_0c01133a:
    ctx.r[5] = memory.read32(ctx.r[2] + 8);
    ctx.r[6] = memory.read32(ctx.r[2] + 12);
    ctx.cycles += 2;
b_0c01133e:
    ctx.r[2] = memory.read32(ctx.r[1] + 4);
    ctx.r[3] = memory.read32(ctx.r[1] + 8);
    ctx.t = ctx.r[5] == ctx.r[2] ? 1 : 0;
    if (ctx.t == 0) {
        ctx.cycles += 5;
        goto b_0c01134a;
    }
    ctx.cycles += 4;
b_0c011346:
    ctx.t = ctx.r[6] == ctx.r[3] ? 1 : 0;
    if (ctx.t != 0) {
        ctx.cycles += 3;
        goto b_0c011360;
    }
    ctx.cycles += 2;
b_0c01134a:
    memory.write32(ctx.r[1] + 12, ctx.r[2]);
    memory.write32(ctx.r[1] + 16, ctx.r[3]);
    memory.write32(ctx.r[1] + 4, ctx.r[5]);
    memory.write32(ctx.r[1] + 8, ctx.r[6]);
    ctx.r[0] = memory.read32(ctx.r[1] + 32);
    ctx.r[0] += 1;
    memory.write32(ctx.r[1] + 32, ctx.r[0]);
    ctx.r[0] = memory.read32(0x0c011418u);
    ctx.pr = 0x0c01135eu;
    ctx.r[4] = ctx.r[8];
    ctx.cycles += 10;
    ctx.pc = 0x0c01135au;
    sh4::call_indirect(ctx, memory, ctx.r[0]);
b_0c01135e:
    ctx.r[1] = memory.read32(0x0c011404u);
    ctx.cycles += 1;
b_0c011360:
    ctx.r[0] = memory.read32(ctx.r[1] + 4);
    ctx.t = ctx.r[0] == 0 ? 1 : 0;
    if (ctx.t != 0) {
        ctx.cycles += 4;
        goto b_0c0113e6;
    }
    ctx.cycles += 3;
b_0c011366:
    ctx.r[3] = memory.read32(ctx.r[1] + 8);
    ctx.r[4] = 0;
    ctx.r[5] = 0;
    ctx.t = (ctx.r[0] & 0x80) == 0 ? 1 : 0;
    if (ctx.t == 0) {
        ctx.cycles += 6;
        goto b_0c011372;
    }
    ctx.cycles += 5;
b_0c011370:
    ctx.r[4] += 4;
    ctx.cycles += 1;
b_0c011372:
    ctx.t = (ctx.r[0] & 0x40) == 0 ? 1 : 0;
    if (ctx.t == 0) {
        ctx.cycles += 3;
        goto b_0c011378;
    }
    ctx.cycles += 2;
b_0c011376:
    ctx.r[4] -= 4;
    ctx.cycles += 1;
b_0c011378:
    ctx.t = (ctx.r[0] & 0x20) == 0 ? 1 : 0;
    if (ctx.t == 0) {
        ctx.cycles += 3;
        goto b_0c01137e;
    }
    ctx.cycles += 2;
b_0c01137c:
    ctx.r[5] += 4;
    ctx.cycles += 1;
b_0c01137e:
    ctx.t = (ctx.r[0] & 0x10) == 0 ? 1 : 0;
    if (ctx.t == 0) {
        ctx.cycles += 3;
        goto b_0c011384;
    }
    ctx.cycles += 2;
b_0c011382:
    ctx.r[5] -= 4;
    ctx.cycles += 1;
b_0c011384:
    ctx.r[0] = ctx.r[3] & 0xFF;
    ctx.r[0] -= 128;
    ctx.t = static_cast<s32>(ctx.r[0]) >= 0 ? 1 : 0;
    if (ctx.t != 0) {
        ctx.cycles += 5;
        goto b_0c01138e;
    }
    ctx.cycles += 4;
b_0c01138c:
    ctx.r[0] = 0 - ctx.r[0];
    ctx.cycles += 1;
b_0c01138e:
    ctx.r[0] >>= 2;
    ctx.r[0] >>= 2;
    if (ctx.t != 0) {
        ctx.cycles += 4;
        goto b_0c011396;
    }
    ctx.cycles += 3;
b_0c011394:
    ctx.r[0] = 0 - ctx.r[0];
    ctx.cycles += 1;
b_0c011396:
    ctx.r[4] += ctx.r[0];
    ctx.r[3] >>= 8;
    ctx.r[0] = ctx.r[3] & 0xFF;
    ctx.r[0] -= 128;
    ctx.t = static_cast<s32>(ctx.r[0]) >= 0 ? 1 : 0;
    if (ctx.t != 0) {
        ctx.cycles += 7;
        goto b_0c0113a4;
    }
    ctx.cycles += 6;
b_0c0113a2:
    ctx.r[0] = 0 - ctx.r[0];
    ctx.cycles += 1;
b_0c0113a4:
    ctx.r[0] >>= 2;
    ctx.r[0] >>= 2;
    if (ctx.t != 0) {
        ctx.cycles += 4;
        goto b_0c0113ac;
    }
    ctx.cycles += 3;
b_0c0113aa:
    ctx.r[0] = 0 - ctx.r[0];
    ctx.cycles += 1;
b_0c0113ac:
    ctx.r[5] += ctx.r[0];
    ctx.r[6] = memory.read32(ctx.r[1] + 20);
    ctx.r[4] += ctx.r[6];
    ctx.r[2] = 8;
    ctx.t = static_cast<s32>(ctx.r[4]) >= static_cast<s32>(ctx.r[2]) ? 1 : 0;
    if (ctx.t != 0) {
        ctx.cycles += 7;
        goto b_0c0113ba;
    }
    ctx.cycles += 6;
b_0c0113b8:
    ctx.r[4] = ctx.r[2];
    ctx.cycles += 1;
b_0c0113ba:
    ctx.r[3] = static_cast<u32>(static_cast<s32>(static_cast<s16>(memory.read16(0x0c011420u))));
    ctx.t = static_cast<s32>(ctx.r[4]) > static_cast<s32>(ctx.r[3]) ? 1 : 0;
    if (ctx.t == 0) {
        ctx.cycles += 4;
        goto b_0c0113c2;
    }
    ctx.cycles += 3;
b_0c0113c0:
    ctx.r[4] = ctx.r[3];
    ctx.cycles += 1;
b_0c0113c2:
    ctx.r[7] = memory.read32(ctx.r[1] + 24);
    ctx.r[5] += ctx.r[7];
    ctx.t = static_cast<s32>(ctx.r[5]) >= static_cast<s32>(ctx.r[2]) ? 1 : 0;
    if (ctx.t != 0) {
        ctx.cycles += 5;
        goto b_0c0113cc;
    }
    ctx.cycles += 4;
b_0c0113ca:
    ctx.r[5] = ctx.r[2];
    ctx.cycles += 1;
b_0c0113cc:
    ctx.r[3] = static_cast<u32>(static_cast<s32>(static_cast<s16>(memory.read16(0x0c011422u))));
    ctx.t = static_cast<s32>(ctx.r[5]) > static_cast<s32>(ctx.r[3]) ? 1 : 0;
    if (ctx.t == 0) {
        ctx.cycles += 4;
        goto b_0c0113d4;
    }
    ctx.cycles += 3;
b_0c0113d2:
    ctx.r[5] = ctx.r[3];
    ctx.cycles += 1;
b_0c0113d4:
    ctx.t = ctx.r[6] == ctx.r[4] ? 1 : 0;
    if (ctx.t == 0) {
        ctx.cycles += 3;
        goto b_0c0113dc;
    }
    ctx.cycles += 2;
b_0c0113d8:
    ctx.t = ctx.r[7] == ctx.r[5] ? 1 : 0;
    if (ctx.t != 0) {
        ctx.cycles += 3;
        goto b_0c0113e6;
    }
    ctx.cycles += 2;
b_0c0113dc:
    memory.write32(ctx.r[1] + 20, ctx.r[4]);
    memory.write32(ctx.r[1] + 24, ctx.r[5]);
    ctx.r[0] = memory.read32(0x0c01141cu);
    ctx.pr = 0x0c0113e6u;
    ctx.cycles += 5;
    ctx.pc = 0x0c0113e2u;
    sh4::call_indirect(ctx, memory, ctx.r[0]);
b_0c0113e6:
    ctx.r[1] = memory.read32(0x0c011404u);
    ctx.r[0] = 1;
    memory.write32(ctx.r[1], ctx.r[0]);
    ctx.r[0] = memory.read32(ctx.r[1] + 28);
    ctx.r[0] += 1;
    memory.write32(ctx.r[1] + 28, ctx.r[0]);
    ctx.r[2] = memory.read32(0x0c011408u);
    ctx.r[0] = memory.read32(0x0c011410u);
    memory.write32(ctx.r[2], ctx.r[0]);
    ctx.r[0] = 1;
    memory.write32(ctx.r[2] + 20, ctx.r[0]);
    ctx.cycles += 11;
b_0c0113fc:
    ctx.r[8] = memory.read32(ctx.r[15]);
    ctx.r[15] += 4;
    ctx.pr = memory.read32(ctx.r[15]);
    ctx.r[15] += 4;
    ctx.cycles += 4;
    if (pc == 0 && ctx.pr != entry_pr) sh4::nonlocal_return(ctx, memory, ctx.pr);
    return;
}

// 0c011480  4f22  sts.l pr,@-r15         0c01149e  3400  cmp/eq r0,r4
// 0c011482  2f86  mov.l r8,@-r15         0c0114a0  8907  bt 0c0114b2
// 0c011484  2f96  mov.l r9,@-r15         0c0114a2  d00a  mov.l @(0c0114cc),r0
// 0c011486  2fa6  mov.l r10,@-r15        0c0114a4  400b  jsr @r0
// 0c011488  6a43  mov r4,r10             0c0114a6  0009  nop
// 0c01148a  d10e  mov.l @(0c0114c4),r1   0c0114a8  5089  mov.l @(36,r8),r0
// 0c01148c  6012  mov.l @r1,r0           0c0114aa  7001  add #1,r0
// 0c01148e  c820  tst #32,r0             0c0114ac  4910  dt r9
// 0c011490  890f  bt 0c0114b2            0c0114ae  8ff4  bf/s 0c01149a
// 0c011492  e020  mov #32,r0             0c0114b0  1809  mov.l r0,@(36,r8)
// 0c011494  1101  mov.l r0,@(4,r1)       0c0114b2  d007  mov.l @(0c0114d0),r0
// 0c011496  d80c  mov.l @(0c0114c8),r8   0c0114b4  400b  jsr @r0
// 0c011498  e920  mov #32,r9             0c0114b6  64a3  mov r10,r4
// 0c01149a  5088  mov.l @(32,r8),r0      0c0114b8  6af6  mov.l @r15+,r10
// 0c01149c  5489  mov.l @(36,r8),r4      0c0114ba  69f6  mov.l @r15+,r9
//                                        0c0114bc  68f6  mov.l @r15+,r8
//                                        0c0114be  4f26  lds.l @r15+,pr
//                                        0c0114c0  000b  rts
//                                        0c0114c2  0009  nop
void fn_0c011480(Ctx& ctx, Memory& memory) {
    sh4::ReplayScope scope(0x0c011480u, 0);
    fn_0c011480__resume(ctx, memory, 0);
}

static void fn_0c011480__resume(Ctx& ctx, Memory& memory, u32 pc) {
    const u32 entry_pr = ctx.pr;
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c011480u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c011480u: goto b_0c011480;
    case 0x0c011492u: goto b_0c011492;
    case 0x0c01149au: goto b_0c01149a;
    case 0x0c0114a2u: goto b_0c0114a2;
    case 0x0c0114a8u: goto b_0c0114a8;
    case 0x0c0114b2u: goto b_0c0114b2;
    case 0x0c0114b8u: goto b_0c0114b8;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c011480:
    ctx.r[15] -= 4;
    memory.write32(ctx.r[15], ctx.pr);
    ctx.r[15] -= 4;
    memory.write32(ctx.r[15], ctx.r[8]);
    ctx.r[15] -= 4;
    memory.write32(ctx.r[15], ctx.r[9]);
    ctx.r[15] -= 4;
    memory.write32(ctx.r[15], ctx.r[10]);
    ctx.r[10] = ctx.r[4];
    ctx.r[1] = memory.read32(0x0c0114c4u);
    ctx.r[0] = memory.read32(ctx.r[1]);
    ctx.t = (ctx.r[0] & 0x20) == 0 ? 1 : 0;
    if (ctx.t != 0) {
        ctx.cycles += 10;
        goto b_0c0114b2;
    }
    ctx.cycles += 9;
b_0c011492:
    ctx.r[0] = 32;
    memory.write32(ctx.r[1] + 4, ctx.r[0]);
    ctx.r[8] = memory.read32(0x0c0114c8u);
    ctx.r[9] = 32;
    ctx.cycles += 4;
b_0c01149a:
    ctx.r[0] = memory.read32(ctx.r[8] + 32);
    ctx.r[4] = memory.read32(ctx.r[8] + 36);
    ctx.t = ctx.r[4] == ctx.r[0] ? 1 : 0;
    if (ctx.t != 0) {
        ctx.cycles += 5;
        goto b_0c0114b2;
    }
    ctx.cycles += 4;
b_0c0114a2:
    ctx.r[0] = memory.read32(0x0c0114ccu);
    ctx.pr = 0x0c0114a8u;
    ctx.cycles += 3;
    ctx.pc = 0x0c0114a4u;
    sh4::call_indirect(ctx, memory, ctx.r[0]);
b_0c0114a8:
    ctx.r[0] = memory.read32(ctx.r[8] + 36);
    ctx.r[0] += 1;
    ctx.r[9] -= 1;
    ctx.t = ctx.r[9] == 0 ? 1 : 0;
    if (ctx.t == 0) {
        memory.write32(ctx.r[8] + 36, ctx.r[0]);
        ctx.cycles += 5;
        if (ctx.cycles >= ctx.deadline) {
            ctx.pc = 0x0c01149au;
            sh4::deliver_irq(ctx, memory);
        }
        goto b_0c01149a;
    }
    memory.write32(ctx.r[8] + 36, ctx.r[0]);
    ctx.cycles += 5;
b_0c0114b2:
    ctx.r[0] = memory.read32(0x0c0114d0u);
    ctx.pr = 0x0c0114b8u;
    ctx.r[4] = ctx.r[10];
    ctx.cycles += 3;
    ctx.pc = 0x0c0114b4u;
    sh4::call_indirect(ctx, memory, ctx.r[0]);
b_0c0114b8:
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

constexpr u16 kCode_0c010100[] = {
    0x2558, 0x890b, 0xd106, 0xd207, 0x6011, 0xc820, 0x89fc, 0x6344,
    0x2230, 0x6011, 0xc99f, 0x2101, 0x4510, 0x8bf5, 0x000b, 0x0009,
};
constexpr u16 kCode_0c010200[] = {
    0x4f22, 0x2f86, 0x2f96, 0x2fa6, 0x6843, 0x6953, 0x6a63, 0x2998, 0x8906, 0x6186, 0x64a3, 0x410b,
    0x6593, 0x6a03, 0x4910, 0x8bf8, 0x60a3, 0x6af6, 0x69f6, 0x68f6, 0x4f26, 0x000b, 0x0009,
};
constexpr u16 kCode_0c0102a0[] = {0xd102, 0x0417, 0x001a, 0x000b, 0x305c};
constexpr u16 kCode_0c010320[] = {
    0x5e48, 0x5d47, 0x5c46, 0x5b45, 0x5a44, 0x5943, 0x5842, 0x5041, 0x402a, 0x6f42, 0x000b, 0x6053,
};
constexpr u16 kCode_0c010380[] = {
    0x4f22, 0x365c, 0x4510, 0x8904, 0xbffa, 0x0009, 0x4f26, 0x000b, 0x0009, 0xd001, 0x402b, 0x6563,
};
constexpr u16 kCode_0c010480[] = {0xd103, 0x6212, 0x6012, 0x3200, 0x89fc, 0xaffa, 0x0009};

constexpr u16 kCode_0c011040[] = {
    0x4f22, 0x2f86, 0x2f96, 0x2fa6, 0x2fb6, 0x6843, 0xe900, 0xbfe7, 0x0009, 0xda0a,
    0x6ba6, 0x2bb8, 0x8904, 0x61a6, 0x410b, 0x6493, 0x4b10, 0x8bfa, 0x7901, 0x3890,
    0x8bf1, 0x6093, 0x6bf6, 0x6af6, 0x69f6, 0x68f6, 0x4f26, 0x000b, 0x0009,
};
constexpr u16 kCode_0c011180[] = {
    0x4f22, 0x2f86, 0x2f96, 0x6843, 0xd114, 0xe209, 0x6316, 0x6016, 0x4210, 0x8ffb, 0x2302, 0xd912,
    0xd412, 0x5595, 0xd012, 0x400b, 0x5696, 0x5098, 0x70ff, 0x2089, 0xe160, 0x0017, 0x5597, 0x001a,
    0x350c, 0xd40c, 0xd00c, 0x400b, 0xe603, 0xd40a, 0x5599, 0xd00a, 0x400b, 0xe601, 0xd109, 0xd20a,
    0x6012, 0x2029, 0x3020, 0x8bfb, 0x2122, 0x69f6, 0x68f6, 0x4f26, 0x000b, 0x0009,
};
constexpr u16 kCode_0c011300[] = {
    0x4f22, 0x2f86, 0x6843, 0xd13f, 0x5010, 0x2008, 0x896b, 0xd23e, 0x5025, 0xc801, 0x8903, 0x5019,
    0x7001, 0xa06f, 0x1109, 0x501a, 0x2008, 0x8903, 0xd03b, 0x400b, 0x0009, 0xd136, 0xd237, 0x6022,
    0x600c, 0x8808, 0xe500, 0x8f02, 0xe600, 0x5522, 0x5623, 0x5211, 0x5312, 0x3520, 0x8b01, 0x3630,
    0x890a, 0x1123, 0x1134, 0x1151, 0x1162, 0x5018, 0x7001, 0x1108, 0xd02f, 0x400b, 0x6483, 0xd129,
    0x5011, 0x2008, 0x893f, 0x5312, 0xe400, 0xe500, 0xc880, 0x8b00, 0x7404, 0xc840, 0x8b00, 0x74fc,
    0xc820, 0x8b00, 0x7504, 0xc810, 0x8b00, 0x75fc, 0x603c, 0x7080, 0x4011, 0x8900, 0x600b, 0x4009,
    0x4009, 0x8900, 0x600b, 0x340c, 0x4319, 0x603c, 0x7080, 0x4011, 0x8900, 0x600b, 0x4009, 0x4009,
    0x8900, 0x600b, 0x350c, 0x5615, 0x346c, 0xe208, 0x3423, 0x8900, 0x6423, 0x9331, 0x3437, 0x8b00,
    0x6433, 0x5716, 0x357c, 0x3523, 0x8900, 0x6523, 0x9329, 0x3537, 0x8b00, 0x6533, 0x3640, 0x8b01,
    0x3750, 0x8904, 0x1145, 0x1156, 0xd00e, 0x400b, 0x0009, 0xd107, 0xe001, 0x1100, 0x5017, 0x7001,
    0x1107, 0xd205, 0xd006, 0x2202, 0xe001, 0x1205, 0x68f6, 0x4f26, 0x000b, 0x0009,
};

constexpr u16 kCode_0c011480[] = {
    0x4f22, 0x2f86, 0x2f96, 0x2fa6, 0x6a43, 0xd10e, 0x6012, 0xc820, 0x890f, 0xe020, 0x1101, 0xd80c,
    0xe920, 0x5088, 0x5489, 0x3400, 0x8907, 0xd00a, 0x400b, 0x0009, 0x5089, 0x7001, 0x4910, 0x8ff4,
    0x1809, 0xd007, 0x400b, 0x64a3, 0x6af6, 0x69f6, 0x68f6, 0x4f26, 0x000b, 0x0009,
};

#define ORVIK_CODE(a) kCode_##a, static_cast<u32>(std::size(kCode_##a))

const sh4::FunctionEntry kTable[] = {
    {0x0c010020, fn_0c010020, nullptr, 0, 0x0c01002e, fn_0c010020__resume},
    {0x0c010060, fn_0c010060, nullptr, 0, 0x0c010066, fn_0c010060__resume},
    {0x0c010100, fn_0c010100, ORVIK_CODE(0c010100), 0x0c010120, fn_0c010100__resume},
    {0x0c010200, fn_0c010200, ORVIK_CODE(0c010200), 0x0c01022e, fn_0c010200__resume},
    {0x0c0102a0, fn_0c0102a0, ORVIK_CODE(0c0102a0), 0x0c0102aa, fn_0c0102a0__resume},
    {0x0c010320, fn_0c010320, ORVIK_CODE(0c010320), 0x0c010338, fn_0c010320__resume},
    {0x0c010380, fn_0c010380, ORVIK_CODE(0c010380), 0x0c010398, fn_0c010380__resume},
    {0x0c010480, fn_0c010480, ORVIK_CODE(0c010480), 0x0c01048e, fn_0c010480__resume},
    {0x0c011000, fn_0c011000, nullptr, 0, 0x0c011006, fn_0c011000__resume},
    {0x0c011040, fn_0c011040, ORVIK_CODE(0c011040), 0x0c01107a, fn_0c011040__resume},
    {0x0c011180, fn_0c011180, ORVIK_CODE(0c011180), 0x0c0111dc, fn_0c011180__resume},
    {0x0c011300, fn_0c011300, ORVIK_CODE(0c011300), 0x0c011404, fn_0c011300__resume},
    {0x0c011480, fn_0c011480, ORVIK_CODE(0c011480), 0x0c0114c4, fn_0c011480__resume},
};

#undef ORVIK_CODE

[[maybe_unused]] const bool kRegistered = (sh4::register_functions(kTable, std::size(kTable)), true);

}  // namespace
}  // namespace orvik::gen
