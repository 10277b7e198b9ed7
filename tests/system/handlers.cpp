// Translations of the machine-root test programs, in the translator's form.

#include "tests/system/handlers.h"

#include "base/tailcall.h"
#include "sh4/abi_bare.h"

namespace orvik::gen {

using sh4::Ctx;

static void fn_0c200800__resume(Ctx& ctx, Memory& memory, u32 pc);
static void fn_0c200900__resume(Ctx& ctx, Memory& memory, u32 pc);
static void fn_0c200600__resume(Ctx& ctx, Memory& memory, u32 pc);
static void fn_0c200100__resume(Ctx& ctx, Memory& memory, u32 pc);
static void fn_0c210600__resume(Ctx& ctx, Memory& memory, u32 pc);

// An ordinary call passes pc 0, which starts at the top and enables the return check at the end; a
// nonzero pc is the guest address to resume at.
void fn_0c200800(Ctx& ctx, Memory& memory) { return fn_0c200800__resume(ctx, memory, 0); }

static void fn_0c200800__resume(Ctx& ctx, Memory& memory, u32 pc) {
    // Taken before the poll, so that a ctx.pr changed during delivery shows up in the comparison
    // at the end.
    const u32 entry_pr = ctx.pr;
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c200800u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c200800u: goto b_0c200800;
    case 0x0c200804u: goto b_0c200804;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c200800:
    // The count drops before the test, so r4 = 1 makes a single turn. For r4 = 3, two taken
    // branches cost 3 cycles each, the last one 2 and the return 2, 10 in all.
    ctx.r[4] -= 1;
    ctx.t = ctx.r[4] == 0 ? 1 : 0;
    if (ctx.t == 0) {
        ctx.cycles += 3;
        // Polling on the back edge lets an interrupt in while the loop still runs. r4 and t are
        // already updated, so resuming at the loop head repeats no work.
        if (ctx.cycles >= ctx.deadline) {
            ctx.pc = 0x0c200800u;
            sh4::deliver_irq(ctx, memory);
        }
        goto b_0c200800;
    }
    ctx.cycles += 2;
b_0c200804:
    ctx.cycles += 2;
    // A changed pr means the guest returns somewhere other than to this host caller, so a plain
    // return would continue the wrong code. A resumed run skips the check.
    if (pc == 0 && ctx.pr != entry_pr) sh4::nonlocal_return(ctx, memory, ctx.pr);
    return;
}

void fn_0c200900(Ctx& ctx, Memory& memory) { return fn_0c200900__resume(ctx, memory, 0); }

static void fn_0c200900__resume(Ctx& ctx, Memory& memory, u32 pc) {
    const u32 entry_pr = ctx.pr;
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c200900u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c200900u: goto b_0c200900;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c200900:
    ctx.r[9] = 7;
    ctx.cycles += 3;
    if (pc == 0 && ctx.pr != entry_pr) sh4::nonlocal_return(ctx, memory, ctx.pr);
    return;
}

void fn_0c200600(Ctx& ctx, Memory& memory) { return fn_0c200600__resume(ctx, memory, 0); }

static void fn_0c200600__resume(Ctx& ctx, Memory& memory, u32 pc) {
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c200600u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c200600u: goto b_0c200600;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c200600:
    ctx.r[1] = testsys::kProbe;
    memory.write32(ctx.r[1], ctx.r[1]);
    ctx.r[2] = 0xFFD80010u;
    ctx.r[0] = 0x20;
    // Acknowledges the timer but leaves its interrupt enabled. If the source stayed pending, it
    // could be taken again after the RTE.
    memory.write16(ctx.r[2], static_cast<u16>(ctx.r[0]));
    ctx.cycles += 7;
    ctx.pc = 0x0c20060au;
    // True means the host stack can simply unwind to the caller; otherwise the guest must continue
    // at ctx.pc by a non-local exit.
    if (sh4::rte(ctx, memory)) return;
    sh4::nonlocal_return(ctx, memory, ctx.pc);
}

void fn_0c200100(Ctx& ctx, Memory& memory) { return fn_0c200100__resume(ctx, memory, 0); }

static void fn_0c200100__resume(Ctx& ctx, Memory& memory, u32 pc) {
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c200100u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c200100u: goto b_0c200100;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c200100:
    ctx.r[1] = testsys::kProbe;
    memory.write32(ctx.r[1], ctx.r[1]);
    ctx.cycles += 4;
    ctx.pc = 0x0c200104u;
    if (sh4::rte(ctx, memory)) return;
    sh4::nonlocal_return(ctx, memory, ctx.pc);
}

void fn_0c210600(Ctx& ctx, Memory& memory) { return fn_0c210600__resume(ctx, memory, 0); }

static void fn_0c210600__resume(Ctx& ctx, Memory& memory, u32 pc) {
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c210600u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c210600u: goto b_0c210600;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c210600:
    ctx.r[1] = testsys::kProbe;
    memory.write32(ctx.r[1], ctx.r[1]);
    ctx.r[2] = 0xFFD80010u;
    ctx.r[0] = 0;
    memory.write16(ctx.r[2], static_cast<u16>(ctx.r[0]));
    ctx.r[3] = testsys::kTask;
    // Must come before the RTE, which then goes to the new task instead of the interrupted loop.
    // The timer interrupt is already off, so that task is not interrupted by it again.
    ctx.spc = ctx.r[3];
    ctx.r[15] -= 16;
    ctx.cycles += 10;
    ctx.pc = 0x0c210610u;
    if (sh4::rte(ctx, memory)) return;
    sh4::nonlocal_return(ctx, memory, ctx.pc);
}

namespace {

// The fifth column is the first address past the code, at two bytes an instruction: the four at
// 0x0c200100 end at 0x0c200108.
const sh4::FunctionEntry kTable[] = {
    {0x0c200100, fn_0c200100, nullptr, 0, 0x0c200108, fn_0c200100__resume},
    {0x0c200600, fn_0c200600, nullptr, 0, 0x0c20060e, fn_0c200600__resume},
    {0x0c200800, fn_0c200800, nullptr, 0, 0x0c200808, fn_0c200800__resume},
    {0x0c200900, fn_0c200900, nullptr, 0, 0x0c200906, fn_0c200900__resume},
    {0x0c210600, fn_0c210600, nullptr, 0, 0x0c210614, fn_0c210600__resume},
};

// The comma expression registers the table during static initialisation and yields true only to
// give the constant a value.
[[maybe_unused]] const bool kRegistered = (sh4::register_functions(kTable, std::size(kTable)), true);

}  // namespace
}  // namespace orvik::gen
