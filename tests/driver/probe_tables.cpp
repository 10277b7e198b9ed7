// Translations of the entry points of probe.s, in the translator's form:
// a plain entry tail-calling the resume entry with pc 0; entry bookkeeping
// and the entry poll; one cycle per instruction; direct and computed calls;
// RTS with the non-local return check. The resume entries have external
// linkage like the plain ones, so that the guest backtrace can name them.
//
//   entry_main 0c010000 4f22 sts.l pr,@-r15      entry_spin 0c010040 d101 mov.l @(0c010048),r1
//              0c010002 d104 mov.l @(0c010014),r1           0c010042 412b jmp @r1
//              0c010004 410b jsr @r1                        0c010044 0009 nop
//              0c010006 0009 nop                  (entry_ta 0c010060 and entry_fault 0c0100a0
//              0c010008 d103 mov.l @(0c010018),r1  likewise, with their literals at +8)
//              0c01000a 410b jsr @r1
//              0c01000c 0009 nop                  entry_unmapped
//              0c01000e 4f26 lds.l @r15+,pr                 0c010080 4f22 sts.l pr,@-r15
//              0c010010 000b rts                            0c010082 d103 mov.l @(0c010090),r1
//              0c010012 0009 nop                            0c010084 410b jsr @r1
//                                                           0c010086 0009 nop
//   unmapped_reader                                         0c010088 d102 mov.l @(0c010094),r1
//              0c0100c0 d101 mov.l @(0c0100c8),r1           0c01008a 412b jmp @r1
//              0c0100c2 6012 mov.l @r1,r0                   0c01008c 4f26 lds.l @r15+,pr
//              0c0100c4 000b rts
//              0c0100c6 0009 nop                  entry_late 0c0100e0 000b rts
//                                                           0c0100e2 0009 nop

#include "tests/driver/probe_tables.h"

#include "base/tailcall.h"
#include "fenv/fenv.h"
#include "sh4/abi_bare.h"

namespace orvik::testdriver {

u32 g_entry_fp_mode = 0xFFFFFFFF;

}  // namespace orvik::testdriver

namespace orvik::gen {

using sh4::Ctx;

// entry_late stands for a long straight-line block: its cycles are charged in
// one step, with no poll before the return.
constexpr u64 kLateCycles = 30000000;

void fn_0c010000__resume(Ctx& ctx, Memory& memory, u32 pc);
void fn_0c010040__resume(Ctx& ctx, Memory& memory, u32 pc);
void fn_0c010060__resume(Ctx& ctx, Memory& memory, u32 pc);
void fn_0c010080__resume(Ctx& ctx, Memory& memory, u32 pc);
void fn_0c0100a0__resume(Ctx& ctx, Memory& memory, u32 pc);
void fn_0c0100c0__resume(Ctx& ctx, Memory& memory, u32 pc);
void fn_0c0100e0__resume(Ctx& ctx, Memory& memory, u32 pc);

namespace {

void note_entry() { testdriver::g_entry_fp_mode = fenv::current(); }

}  // namespace

void fn_0c010000(Ctx& ctx, Memory& memory) {
    note_entry();
    return fn_0c010000__resume(ctx, memory, 0);
}

void fn_0c010000__resume(Ctx& ctx, Memory& memory, u32 pc) {
    const u32 entry_pr = ctx.pr;
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c010000u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c010000u: goto b_0c010000;
    case 0x0c010008u: goto b_0c010008;
    case 0x0c01000eu: goto b_0c01000e;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c010000:
    ctx.r[15] -= 4;
    memory.write32(ctx.r[15], ctx.pr);
    ctx.r[1] = memory.read32(0x0c010014u);
    ctx.cycles += 4;
    ctx.pr = 0x0c010008u;
    ctx.pc = 0x0c010004u;
    sh4::call_indirect(ctx, memory, ctx.r[1]);
b_0c010008:
    ctx.r[1] = memory.read32(0x0c010018u);
    ctx.cycles += 3;
    ctx.pr = 0x0c01000eu;
    ctx.pc = 0x0c01000au;
    sh4::call_indirect(ctx, memory, ctx.r[1]);
b_0c01000e:
    ctx.pr = memory.read32(ctx.r[15]);
    ctx.r[15] += 4;
    ctx.cycles += 3;
    if (pc == 0 && ctx.pr != entry_pr) sh4::nonlocal_return(ctx, memory, ctx.pr);
    return;
}

// The three entry points that jump straight to an interpreted routine.
#define ORVIK_PROBE_JUMPER(ADDR, LITERAL)                                        \
    void fn_##ADDR(Ctx& ctx, Memory& memory) {                                   \
        note_entry();                                                            \
        return fn_##ADDR##__resume(ctx, memory, 0);                              \
    }                                                                            \
    void fn_##ADDR##__resume(Ctx& ctx, Memory& memory, u32 pc) {                 \
        if (ctx.cycles >= ctx.deadline) {                                        \
            ctx.pc = pc != 0 ? pc : 0x##ADDR##u;                                 \
            sh4::deliver_irq(ctx, memory);                                       \
        }                                                                        \
        switch (pc) {                                                            \
        case 0:                                                                  \
        case 0x##ADDR##u: break;                                                 \
        default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);        \
        }                                                                        \
        ctx.r[1] = memory.read32(LITERAL);                                       \
        ctx.cycles += 3;                                                         \
        ctx.pc = 0x##ADDR##u + 2;                                                \
        ORVIK_MUSTTAIL return sh4::call_indirect(ctx, memory, ctx.r[1]);         \
    }

ORVIK_PROBE_JUMPER(0c010040, 0x0c010048u)
ORVIK_PROBE_JUMPER(0c010060, 0x0c010068u)
ORVIK_PROBE_JUMPER(0c0100a0, 0x0c0100a8u)

#undef ORVIK_PROBE_JUMPER

void fn_0c010080(Ctx& ctx, Memory& memory) {
    note_entry();
    return fn_0c010080__resume(ctx, memory, 0);
}

void fn_0c010080__resume(Ctx& ctx, Memory& memory, u32 pc) {
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c010080u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c010080u: goto b_0c010080;
    case 0x0c010088u: goto b_0c010088;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c010080:
    ctx.r[15] -= 4;
    memory.write32(ctx.r[15], ctx.pr);
    ctx.r[1] = memory.read32(0x0c010090u);
    ctx.cycles += 4;
    ctx.pr = 0x0c010088u;
    ctx.pc = 0x0c010084u;
    sh4::call_indirect(ctx, memory, ctx.r[1]);
b_0c010088:
    ctx.r[1] = memory.read32(0x0c010094u);
    ctx.pr = memory.read32(ctx.r[15]);
    ctx.r[15] += 4;
    ctx.cycles += 3;
    ctx.pc = 0x0c01008au;
    ORVIK_MUSTTAIL return sh4::call_indirect(ctx, memory, ctx.r[1]);
}

void fn_0c0100c0(Ctx& ctx, Memory& memory) { return fn_0c0100c0__resume(ctx, memory, 0); }

void fn_0c0100c0__resume(Ctx& ctx, Memory& memory, u32 pc) {
    const u32 entry_pr = ctx.pr;
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c0100c0u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c0100c0u: break;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
    ctx.r[1] = memory.read32(0x0c0100c8u);
    ctx.pc = 0x0c0100c2u;
    ctx.r[0] = memory.read32(ctx.r[1]);
    ctx.cycles += 4;
    if (pc == 0 && ctx.pr != entry_pr) sh4::nonlocal_return(ctx, memory, ctx.pr);
    return;
}

void fn_0c0100e0(Ctx& ctx, Memory& memory) {
    note_entry();
    return fn_0c0100e0__resume(ctx, memory, 0);
}

void fn_0c0100e0__resume(Ctx& ctx, Memory& memory, u32 pc) {
    const u32 entry_pr = ctx.pr;
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c0100e0u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c0100e0u: break;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
    ctx.cycles += kLateCycles;
    if (pc == 0 && ctx.pr != entry_pr) sh4::nonlocal_return(ctx, memory, ctx.pr);
    return;
}

}  // namespace orvik::gen

namespace orvik::testdriver {
namespace {

const sh4::FunctionEntry kTable[] = {
    {0x0c010000, gen::fn_0c010000, nullptr, 0, 0x0c010014, gen::fn_0c010000__resume},
    {0x0c010040, gen::fn_0c010040, nullptr, 0, 0x0c010046, gen::fn_0c010040__resume},
    {0x0c010060, gen::fn_0c010060, nullptr, 0, 0x0c010066, gen::fn_0c010060__resume},
    {0x0c010080, gen::fn_0c010080, nullptr, 0, 0x0c01008e, gen::fn_0c010080__resume},
    {0x0c0100a0, gen::fn_0c0100a0, nullptr, 0, 0x0c0100a6, gen::fn_0c0100a0__resume},
    {0x0c0100c0, gen::fn_0c0100c0, nullptr, 0, 0x0c0100c8, gen::fn_0c0100c0__resume},
    {0x0c0100e0, gen::fn_0c0100e0, nullptr, 0, 0x0c0100e4, gen::fn_0c0100e0__resume},
};

// Registered before main, as every table of translated code is.
[[maybe_unused]] const bool kRegistered = (sh4::register_functions(kTable, std::size(kTable)), true);

}  // namespace
}  // namespace orvik::testdriver
