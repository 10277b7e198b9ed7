// The run loop: entry, budget and trace, delayed branches, stop conditions,
// native calls and polls. The instruction bodies are in exec.h.

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "devinterp/devinterp.h"
#include "devinterp/exec.h"
#include "devinterp/machine.h"

namespace orvik::devinterp {

namespace detail {

const Pre* predecoded() {
    static const std::unique_ptr<Pre[]> table = [] {
        std::unique_ptr<Pre[]> t(new Pre[65536]);
        for (u32 w = 0; w < 65536; ++w) {
            const sh4::Instr in = sh4::decode(static_cast<u16>(w));
            t[w] = Pre{in.op, in.n, in.m, in.bank, in.imm};
        }
        return t;
    }();
    return table.get();
}

void print_trace(const Ctx& ctx, u32 pc, u16 raw) {
    const std::string text = sh4::format(sh4::decode(raw), pc);
    std::fprintf(stderr, "  interp %08x  %04x  %-28s r0=%08x r15=%08x pr=%08x sr=%08x spc=%08x ssr=%08x\n", pc, raw,
                 text.c_str(), ctx.r[0], ctx.r[15], ctx.pr, sh4::full_sr(ctx), ctx.spc, ctx.ssr);
}

u8 read8_slow(Memory& mem, u32 addr) { return mem.read8_slow(addr); }
u16 read16_slow(Memory& mem, u32 addr) { return mem.read16_slow(addr); }
u32 read32_slow(Memory& mem, u32 addr) { return mem.read32_slow(addr); }
void write8_slow(Memory& mem, u32 addr, u8 value) { mem.write8_slow(addr, value); }
void write16_slow(Memory& mem, u32 addr, u16 value) { mem.write16_slow(addr, value); }
void write32_slow(Memory& mem, u32 addr, u32 value) { mem.write32_slow(addr, value); }

Machine::Machine(Ctx& context, Memory& memory, const Options& options, Stats& stats, u32 stop_pc)
    : ctx(context), mem(memory), opt(options), st(stats), stop(stop_pc), table(predecoded()), trace(trace_budget()),
      budget(options.instruction_budget != 0 ? options.instruction_budget : sh4::kNever), lo(trace),
      span(budget > trace ? budget - trace : 0) {}

int Machine::loop() { return check_dispatch(*this, ctx, mem, ctx.pc, nullptr, st.instructions); }

int check_dispatch(Machine& M, Ctx& c, Memory& mem, u32 pc, const Pre* d, u64 count) {
    if (count >= M.budget) {
        c.pc = pc;
        M.st.instructions = count;
        return 2;
    }
    const u16 raw = rd16(mem, pc);
    if (count < M.trace) print_trace(c, pc, raw);
    d = M.table + raw;
    c.cycles += 1;
    M.st.instructions = count + 1;
    ORVIK_MUSTTAIL return kHandlers<false>[static_cast<u8>(d->op)](M, c, mem, pc, d, count + 1);
}

// Instructions that may not sit in a delay slot: the delayed branches (RTE
// included), BT, BF and TRAPA. The processor raises a slot-illegal
// instruction exception for each of them; a TRAPA run there would save the
// address after the slot as SPC and lose the branch.
constexpr bool slot_illegal(Op op) { return sh4::is_control_flow(op); }

// TRAPA and SLEEP.
void Machine::special(u32 pc, const Pre& d) {
    if (d.op == Op::Trapa) {
        // The processor saves the address of the next instruction in SPC, so
        // a handler that switches tasks and later resumes this one goes on
        // after the TRAPA, not at it. The trap handler runs to its RTE; the
        // loop then goes on at pc + 2.
        ctx.pc = pc + 2;
        sh4::trapa(ctx, mem, static_cast<u32>(d.imm));
        return;
    }
    // SLEEP: time jumps to the next event, which is then delivered. With no
    // event armed nothing could ever wake the guest.
    if (ctx.deadline == sh4::kNever) sh4::unimplemented(ctx, 0x001B, pc);
    if (ctx.deadline > ctx.cycles) ctx.cycles = ctx.deadline;
    sh4::deliver_irq(ctx, mem);
}

// Enters a translated function. A call continues after its delay slot; a
// jump continues at the PR the callee returns to. -1: go on interpreting.
int Machine::call_native(sh4::EntryFn entry, u32 pc, u32 target, bool is_call) {
    st.native_calls += 1;
    ctx.pc = is_call ? pc : target;
    if (opt.catch_nonlocal == 1) {
        try {
            entry(ctx, mem);
        } catch (const sh4::NonLocalReturn& e) {
            ctx.pc = e.pc;
            poll();
            return -1;
        }
    } else {
        entry(ctx, mem);
    }
    if (is_call) {
        ctx.pc = pc + 4;
    } else {
        const u32 p = ctx.pr;
        if (p == stop) return 0;
        ctx.pc = p;
    }
    poll();
    return -1;
}

// BF/S, BT/S, BRA, BRAF, BSR, BSRF, JMP, JSR, RTS and RTE at pc. The branch
// is computed from the state before the slot runs. -1: go on at ctx.pc.
int Machine::delayed(u32 pc, const Pre& d) {
    u16 slot_raw;
    const Pre& slot = fetch(pc + 2, slot_raw);
    const u32 disp_target = pc + 4 + static_cast<u32>(d.imm) * 2;
    u32 target = 0;
    bool taken = true;
    bool is_call = false;
    switch (d.op) {
    case Op::BfS: target = disp_target; taken = ctx.t == 0; break;
    case Op::BtS: target = disp_target; taken = ctx.t != 0; break;
    case Op::Bra: target = disp_target; break;
    case Op::Braf: target = pc + 4 + ctx.r[d.m]; break;
    // Calls set PR now, so the slot sees the return address.
    case Op::Bsr: target = disp_target; ctx.pr = pc + 4; is_call = true; break;
    case Op::Bsrf: target = pc + 4 + ctx.r[d.m]; ctx.pr = pc + 4; is_call = true; break;
    case Op::Jsr: target = ctx.r[d.m]; ctx.pr = pc + 4; is_call = true; break;
    case Op::Jmp: target = ctx.r[d.m]; break;
    case Op::Rts: target = ctx.pr; break;
    default: break;  // RTE: decided after the slot
    }
    if (slot_illegal(slot.op)) sh4::unimplemented(ctx, slot_raw, pc + 2);

    const bool is_rte = d.op == Op::Rte;
    bool back = false;
    bool nested = false;
    if (is_rte) {
        // RTE restores SR before its delay slot runs: the slot already works
        // in the bank and mode the RTE returns to.
        const sh4::Hooks* h = sh4::hooks();
        nested = h != nullptr && h->in_exception_frame();
        ctx.pc = pc;
        back = sh4::rte(ctx, mem);
        target = ctx.pc;
    }
    // The slot runs with its own address as its pc: a PC-relative load or
    // MOVA there computes from pc + 2.
    kHandlers<true>[static_cast<u8>(slot.op)](*this, ctx, mem, pc + 2, &slot, 0);
    if (is_rte) {
        ctx.pc = target;
        if (back) return 1;
        // A task switch leaves the handler by a non-local return, after the slot.
        if (nested) sh4::nonlocal_return(ctx, mem, target);
    }

    if (d.op == Op::Rts) {
        sh4::trace_return(ctx, mem, pc);
        if (target == stop) {
            ctx.pc = pc;
            return 0;
        }
        ctx.pc = target;
        poll();
        return -1;
    }

    if (is_call) {
        // A call's target is never compared with the stop address.
        if (native_allowed(target)) {
            if (sh4::EntryFn entry = sh4::find_function(target, &mem)) return call_native(entry, pc, target, true);
        }
        ctx.pc = target;
        return -1;
    }

    if (!taken) {
        ctx.pc = pc + 4;
        return -1;
    }
    if (d.op != Op::Rte && target == stop) {
        ctx.pc = pc;
        return 0;
    }
    // BRA, BF/S and BT/S never enter translated code.
    if ((d.op == Op::Braf || d.op == Op::Jmp || d.op == Op::Rte) && native_allowed(target)) {
        if (sh4::EntryFn entry = sh4::find_function(target, &mem)) return call_native(entry, pc, target, false);
    }
    ctx.pc = target;
    if (target <= pc) poll();
    return -1;
}

}  // namespace detail

u64 trace_budget() {
    static const u64 budget = [] {
        const char* v = std::getenv("ORVIK_DEVINTERP_TRACE");
        if (v == nullptr || !std::isdigit(static_cast<unsigned char>(v[0]))) return u64{0};
        return static_cast<u64>(std::strtoull(v, nullptr, 0));
    }();
    return budget;
}

int run(sh4::Ctx& ctx, Memory& memory, u32 stop_pc, const Options& options, Stats* stats) {
    Stats local{};
    Stats& st = stats != nullptr ? *stats : local;
    st.runs += 1;
    if (ctx.cycles >= ctx.deadline) sh4::deliver_irq(ctx, memory);
    detail::Machine machine(ctx, memory, options, st, stop_pc);
    return machine.loop();
}

}  // namespace orvik::devinterp
