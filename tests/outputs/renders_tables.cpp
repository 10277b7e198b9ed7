// The translation of renders.s's entry, in the translator's form: the plain
// entry with its replay scope around the resume entry, the entry poll, and
// the jump into the untranslated loop.
//
//   _start 0c010000 d101 mov.l @(0c010008),r1
//          0c010002 412b jmp @r1
//          0c010004 0009 nop

#include <iterator>

#include "base/tailcall.h"
#include "devinterp/replay_scope.h"
#include "sh4/abi_bare.h"

namespace orvik::gen {

using sh4::Ctx;

void fn_0c010000__resume(Ctx& ctx, Memory& memory, u32 pc);

void fn_0c010000(Ctx& ctx, Memory& memory) {
    sh4::ReplayScope scope(0x0c010000u, 0);
    fn_0c010000__resume(ctx, memory, 0);
}

void fn_0c010000__resume(Ctx& ctx, Memory& memory, u32 pc) {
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
    ctx.r[1] = memory.read32(0x0c010008u);
    ctx.cycles += 3;
    ctx.pc = 0x0c010002u;
    ORVIK_MUSTTAIL return sh4::call_indirect(ctx, memory, ctx.r[1]);
}

namespace {

const sh4::FunctionEntry kTable[] = {
    {0x0c010000, fn_0c010000, nullptr, 0, 0x0c010006, fn_0c010000__resume},
};

[[maybe_unused]] const bool kRegistered = (sh4::register_functions(kTable, std::size(kTable)), true);

}  // namespace
}  // namespace orvik::gen
