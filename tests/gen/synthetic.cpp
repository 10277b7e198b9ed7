// Translations of the synthetic guest programs, in the translator's form:
// a plain entry tail-calling the resume entry with pc 0; entry bookkeeping and
// the entry poll; one cycle per instruction (one more on a taken conditional
// branch); a poll after the cycles of a backward branch; direct and computed
// calls; RTS with the non-local return check; RTE through the runtime.

#include "tests/gen/synthetic.h"

#include <cstring>

#include "base/tailcall.h"

namespace orvik::gen {

using sh4::Ctx;

// Runs small guest routines as C++ functions that share the guest registers in ctx and the guest
// memory. A public entry passes pc 0; the resume function behind it polls for interrupts, then
// jumps to the block whose guest address is pc, so control can re-enter a routine part-way. Ping,
// pong and caller read their call target from guest memory, so load_synthetic must have written
// the code before they run. The same routines appear again as code words in kCode and as registry
// rows in kTable, and the addresses in the blocks, labels and rows must agree.
static void fn_0c100000__resume(Ctx& ctx, Memory& memory, u32 pc);
static void fn_0c100020__resume(Ctx& ctx, Memory& memory, u32 pc);
static void fn_0c100100__resume(Ctx& ctx, Memory& memory, u32 pc);
static void fn_0c100200__resume(Ctx& ctx, Memory& memory, u32 pc);
static void fn_0c100300__resume(Ctx& ctx, Memory& memory, u32 pc);
static void fn_0c100400__resume(Ctx& ctx, Memory& memory, u32 pc);
static void fn_0c100500__resume(Ctx& ctx, Memory& memory, u32 pc);

void fn_0c100000(Ctx& ctx, Memory& memory) { return fn_0c100000__resume(ctx, memory, 0); }

// Counts r4 down and hands over to pong until it reaches zero. With r4 = 3 the chain is ping (2),
// pong (1), ping (0): two passes of 2 + 3 cycles and a last one of 3 + 2, 15 in all.
static void fn_0c100000__resume(Ctx& ctx, Memory& memory, u32 pc) {
    const u32 entry_pr = ctx.pr;
    if (ctx.cycles >= ctx.deadline) {
        // A pc of 0 only marks a plain entry and is no guest address, so the routine's real start
        // is stored for the interrupt code instead.
        ctx.pc = pc != 0 ? pc : 0x0c100000u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c100000u: goto b_0c100000;
    case 0x0c100004u: goto b_0c100004;
    case 0x0c10000cu: goto b_0c10000c;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c100000:
    ctx.r[4] -= 1;
    ctx.t = ctx.r[4] == 0 ? 1 : 0;
    if (ctx.t != 0) {
        // Two instructions plus one cycle for the taken branch; the fall-through path below adds
        // only 2.
        ctx.cycles += 3;
        goto b_0c10000c;
    }
    ctx.cycles += 2;
b_0c100004:
    ctx.r[1] = memory.read32(0x0c100010u);
    ctx.cycles += 3;
    ctx.pc = 0x0c100006u;
    // The jump leaves pr alone, so whichever routine ends the chain returns to the first caller.
    // As a tail call it also keeps the host stack from growing with each hop.
    ORVIK_MUSTTAIL return sh4::call_indirect(ctx, memory, ctx.r[1]);
b_0c10000c:
    ctx.cycles += 2;
    // Compares pr with its value on entry: if it differs, the guest is returning somewhere other
    // than to the host caller. A resumed run (pc not 0) skips the test, because its entry_pr was
    // sampled in the middle of the routine.
    if (pc == 0 && ctx.pr != entry_pr) sh4::nonlocal_return(ctx, memory, ctx.pr);
    return;
}

void fn_0c100020(Ctx& ctx, Memory& memory) { return fn_0c100020__resume(ctx, memory, 0); }

static void fn_0c100020__resume(Ctx& ctx, Memory& memory, u32 pc) {
    const u32 entry_pr = ctx.pr;
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c100020u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c100020u: goto b_0c100020;
    case 0x0c100024u: goto b_0c100024;
    case 0x0c10002cu: goto b_0c10002c;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c100020:
    ctx.r[4] -= 1;
    ctx.t = ctx.r[4] == 0 ? 1 : 0;
    if (ctx.t != 0) {
        ctx.cycles += 3;
        goto b_0c10002c;
    }
    ctx.cycles += 2;
b_0c100024:
    // This literal is 0x8c100000, ping's address in the P1 segment, so the lookup has to match it
    // to the row at 0x0c100000.
    ctx.r[1] = memory.read32(0x0c100030u);
    ctx.cycles += 3;
    ctx.pc = 0x0c100026u;
    ORVIK_MUSTTAIL return sh4::call_indirect(ctx, memory, ctx.r[1]);
b_0c10002c:
    ctx.cycles += 2;
    if (pc == 0 && ctx.pr != entry_pr) sh4::nonlocal_return(ctx, memory, ctx.pr);
    return;
}

void fn_0c100100(Ctx& ctx, Memory& memory) { return fn_0c100100__resume(ctx, memory, 0); }

static void fn_0c100100__resume(Ctx& ctx, Memory& memory, u32 pc) {
    const u32 entry_pr = ctx.pr;
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c100100u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c100100u: goto b_0c100100;
    case 0x0c100108u: goto b_0c100108;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c100100:
    // The jsr below overwrites pr, so the return address is pushed on the guest stack first and
    // popped at 0x0c100108.
    ctx.r[15] -= 4;
    memory.write32(ctx.r[15], ctx.pr);
    ctx.r[1] = memory.read32(0x0c100110u);
    ctx.cycles += 4;
    ctx.pr = 0x0c100108u;
    ctx.pc = 0x0c100104u;
    // An ordinary call, not a tail call, because the routine still has work to do: when the callee
    // returns, the host falls into the block at 0x0c100108, the address just put in pr.
    sh4::call_indirect(ctx, memory, ctx.r[1]);
b_0c100108:
    ctx.pr = memory.read32(ctx.r[15]);
    ctx.r[15] += 4;
    // The add sits in the delay slot of rts, so it takes effect before the return. Caller and
    // callee together add 2 to r0 in 4 + 3 + 3 = 10 cycles.
    ctx.r[0] += 1;
    ctx.cycles += 3;
    if (pc == 0 && ctx.pr != entry_pr) sh4::nonlocal_return(ctx, memory, ctx.pr);
    return;
}

void fn_0c100200(Ctx& ctx, Memory& memory) { return fn_0c100200__resume(ctx, memory, 0); }

static void fn_0c100200__resume(Ctx& ctx, Memory& memory, u32 pc) {
    const u32 entry_pr = ctx.pr;
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c100200u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c100200u: goto b_0c100200;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c100200:
    ctx.r[0] += 1;
    ctx.cycles += 3;
    if (pc == 0 && ctx.pr != entry_pr) sh4::nonlocal_return(ctx, memory, ctx.pr);
    return;
}

void fn_0c100300(Ctx& ctx, Memory& memory) { return fn_0c100300__resume(ctx, memory, 0); }

static void fn_0c100300__resume(Ctx& ctx, Memory& memory, u32 pc) {
    const u32 entry_pr = ctx.pr;
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c100300u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c100300u: goto b_0c100300;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c100300:
    // pr must take the old r5 before the delay slot replaces r5 with r6. Unless r5 equals the pr
    // on entry, the check below sends the return elsewhere.
    ctx.pr = ctx.r[5];
    ctx.r[5] = ctx.r[6];
    ctx.cycles += 3;
    if (pc == 0 && ctx.pr != entry_pr) sh4::nonlocal_return(ctx, memory, ctx.pr);
    return;
}

void fn_0c100400(Ctx& ctx, Memory& memory) { return fn_0c100400__resume(ctx, memory, 0); }

static void fn_0c100400__resume(Ctx& ctx, Memory& memory, u32 pc) {
    const u32 entry_pr = ctx.pr;
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c100400u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c100400u: goto b_0c100400;
    case 0x0c100402u: goto b_0c100402;
    case 0x0c100406u: goto b_0c100406;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c100400:
    ctx.r[0] = 10;
    ctx.cycles += 1;
b_0c100402:
    ctx.r[0] -= 1;
    ctx.t = ctx.r[0] == 0 ? 1 : 0;
    // Nine taken branches at 3 cycles and a last one at 2, with 1 for the mov and 2 for the
    // return, make 32 cycles for the whole routine.
    if (ctx.t == 0) {
        ctx.cycles += 3;
        if (ctx.cycles >= ctx.deadline) {
            // The branch is already taken and counted here, so pc names the loop head. A resume
            // there keeps the count in r0; the routine's start would reset it to 10.
            ctx.pc = 0x0c100402u;
            sh4::deliver_irq(ctx, memory);
        }
        goto b_0c100402;
    }
    ctx.cycles += 2;
b_0c100406:
    ctx.cycles += 2;
    if (pc == 0 && ctx.pr != entry_pr) sh4::nonlocal_return(ctx, memory, ctx.pr);
    return;
}

void fn_0c100500(Ctx& ctx, Memory& memory) { return fn_0c100500__resume(ctx, memory, 0); }

// No entry_pr is kept, since rte does not return through pr.
static void fn_0c100500__resume(Ctx& ctx, Memory& memory, u32 pc) {
    if (ctx.cycles >= ctx.deadline) {
        ctx.pc = pc != 0 ? pc : 0x0c100500u;
        sh4::deliver_irq(ctx, memory);
    }
    switch (pc) {
    case 0:
    case 0x0c100500u: goto b_0c100500;
    default: ORVIK_MUSTTAIL return sh4::resume_miss(ctx, memory, pc);
    }
b_0c100500:
    ctx.cycles += 2;
    ctx.pc = 0x0c100500u;
    // When rte reports false, the return continues at the address then in ctx.pc.
    if (sh4::rte(ctx, memory)) return;
    sh4::nonlocal_return(ctx, memory, ctx.pc);
}

}  // namespace orvik::gen

namespace orvik::testgen {
namespace {

// The last two words are the literal, low half first: 0x0020, 0x0c10 reads back as 0x0c100020.
constexpr u16 kPing[] = {0x4410, 0x8903, 0xd102, 0x412b, 0x0009, 0x0009, 0x000b, 0x0009, 0x0020, 0x0c10};
constexpr u16 kPong[] = {0x4410, 0x8903, 0xd102, 0x412b, 0x0009, 0x0009, 0x000b, 0x0009, 0x0000, 0x8c10};
constexpr u16 kCaller[] = {0x4f22, 0xd103, 0x410b, 0x0009, 0x4f26, 0x000b, 0x7001, 0x0009, 0x0200, 0x0c10};
constexpr u16 kCallee[] = {0x7001, 0x000b, 0x0009};
constexpr u16 kJumper[] = {0x452a, 0x000b, 0x6563};
constexpr u16 kLooper[] = {0xe00a, 0x4010, 0x8bfd, 0x000b, 0x0009};
constexpr u16 kRteFn[] = {0x002b, 0x0009};

constexpr CodeBlock kCode[] = {
    {0x0c100000, kPing},   {0x0c100020, kPong},   {0x0c100100, kCaller}, {0x0c100200, kCallee},
    {0x0c100300, kJumper}, {0x0c100400, kLooper}, {0x0c100500, kRteFn},
};

// The null pointer and 0 mean that a row carries no code words. The fifth value is the end of the
// instructions, exclusive and without the literal: ping's ends at 0x0c100010, although its block
// runs to 0x0c100014.
const sh4::FunctionEntry kTable[] = {
    {0x0c100000, gen::fn_0c100000, nullptr, 0, 0x0c100010, gen::fn_0c100000__resume},
    {0x0c100020, gen::fn_0c100020, nullptr, 0, 0x0c100030, gen::fn_0c100020__resume},
    {0x0c100100, gen::fn_0c100100, nullptr, 0, 0x0c100110, gen::fn_0c100100__resume},
    {0x0c100200, gen::fn_0c100200, nullptr, 0, 0x0c100206, gen::fn_0c100200__resume},
    {0x0c100300, gen::fn_0c100300, nullptr, 0, 0x0c100306, gen::fn_0c100300__resume},
    {0x0c100400, gen::fn_0c100400, nullptr, 0, 0x0c10040a, gen::fn_0c100400__resume},
    {0x0c100500, gen::fn_0c100500, nullptr, 0, 0x0c100504, gen::fn_0c100500__resume},
};

}  // namespace

std::span<const CodeBlock> synthetic_code() { return kCode; }

void load_synthetic(u8* ram) {
    for (const CodeBlock& b : kCode) {
        // The mask turns a guest address into an offset in the 16 MiB image, such as 0x0c100020
        // into 0x100020.
        std::memcpy(ram + (b.address & 0xFFFFFF), b.words.data(), b.words.size_bytes());
    }
}

std::span<const sh4::FunctionEntry> synthetic_rows() { return kTable; }

// Registered before main, as every table of translated code is.
[[maybe_unused]] const bool kRegistered = (sh4::register_functions(kTable, std::size(kTable)), true);

}  // namespace orvik::testgen
