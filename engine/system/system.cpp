/*
 * Drives guest time and guest exceptions from the points where running guest code calls back. A
 * poll catches the scheduler up to the guest's cycle count, delivers what the interrupt controller
 * selects and sets the next deadline; a TRAPA goes through the same entry with another vector.
 * Each entry pushes the interrupted PC and stack pointer on two parallel stacks, and the RTE hook
 * compares against their tops to tell a plain return from a task switch. Targets without
 * translated code go to the interpreter. The hooks and the device catch-up work only once
 * install() has run.
 */
#include "system/system.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "base/env.h"
#include "devinterp/devinterp.h"
#include "base/hex.h"
#include "fenv/fenv.h"

namespace orvik {
namespace {

bool trace_irq() {
    // Read once, on the first exception; changing the variable later in the run has no effect.
    static const bool on = env_switch("ORVIK_TRACE_NONLOCAL", EnvReading::Set);
    return on;
}

// Pops the exception stacks and the nesting count however the handler ends.
class FrameGuard {
public:
    explicit FrameGuard(System& s) : s_(s) {}
    ~FrameGuard() {
        s_.spc_stack.pop_back();
        s_.sgr_stack.pop_back();
        s_.nesting -= 1;
    }
    FrameGuard(const FrameGuard&) = delete;
    FrameGuard& operator=(const FrameGuard&) = delete;

private:
    System& s_;
};

// Reads back the event register the caller set just before entry, so a TRAPA refused here reports
// vector 0x100 with EXPEVT 0x160, and an interrupt reports its INTEVT.
[[noreturn]] __attribute__((noinline, cold)) void throw_nesting(u32 offset, u32 pc, const mem::DcMemory& m) {
    const bool irq = offset == 0x600;
    throw std::runtime_error(format("exception handlers nested %u deep: vector 0x%03x at pc 0x%08x (%s 0x%03x); a "
                                    "handler re-enables interrupts or traps again without acknowledging the source",
                                    System::kMaxNesting, offset, pc, irq ? "INTEVT" : "EXPEVT",
                                    irq ? m.intevt : m.expevt));
}

}  // namespace

System::System() : tmu(scheduler, intc), holly_intc(intc), spg(scheduler, holly_intc) {
    // Registered first, so they win over later, larger ranges around them.
    memory.map_p4(sh4::Intc::kBase, sh4::Intc::kEnd, &intc);
    memory.map_p4(sh4::Tmu::kBase, sh4::Tmu::kEnd, &tmu);
    memory.map_mmio(holly::Intc::kBase, holly::Intc::kEnd, &holly_intc);
    memory.map_mmio(pvr::Spg::kHblankInt, pvr::Spg::kRegsEnd, &spg);
    memory.map_mmio(pvr::Spg::kStatus, pvr::Spg::kStatusEnd, &spg);
    // The controller keeps a pointer into ctx, so ctx must stay at this address; reset_state()
    // assigns over it in place and never replaces the object.
    intc.wake = &ctx.deadline;
    reset_state();
    tmu.reset();
    holly_intc.reset();
    spg.reset();
    // Writing the reset FPSCR put the host unit into the guest's mode; the
    // rest of start-up is host code.
    fenv::reset_host();
}

System::~System() {
    // Another System may have been installed since; its hooks must survive this one's end.
    if (sh4::hooks() == this) sh4::set_hooks(nullptr);
}

void System::reset_state() {
    ctx = sh4::Ctx{};
    ctx.sr = kResetSr;
    sh4::write_fpscr(ctx, kResetFpscr);
    ctx.deadline = 0;
    nesting = 0;
    max_nesting = 0;
    interrupts = 0;
    traps = 0;
}

void System::reset() {
    reset_state();
    tmu.reset();
    holly_intc.reset();
    spg.reset();
    fenv::reset_host();
}

void System::install() {
    sh4::set_hooks(this);
    memory.pre_device_access = [this] { catch_up(); };
    memory.refresh_fast_path();
}

System::Bookkeeping System::bookkeeping() const {
    // Filled by position, so the order here must follow the fields of Bookkeeping exactly.
    return {interrupts,       traps,       max_nesting,   task_switches, rte_log,
            untranslated_log, untranslated, memory.tra, memory.expevt, memory.intevt};
}

void System::restore(const Bookkeeping& kept) {
    interrupts = kept.interrupts;
    traps = kept.traps;
    max_nesting = kept.max_nesting;
    task_switches = kept.task_switches;
    rte_log = kept.rte_log;
    untranslated_log = kept.untranslated_log;
    untranslated = kept.untranslated;
    memory.tra = kept.tra;
    memory.expevt = kept.expevt;
    memory.intevt = kept.intevt;
}

void System::apply_guest_fp_mode() const { fenv::apply(fenv::mode_of(ctx.fpscr)); }

void System::advance_scheduler(u64 target) {
    fenv::HostScope host;
    scheduler.advance_to(target);
}

void System::catch_up() {
    // An event that itself touches a device register would come back here while the scheduler is
    // advancing; the flag turns that inner call into a no-op.
    if (in_catch_up != 0 || scheduler.now >= ctx.cycles) return;
    // Cleared on every exit: an event that throws (a stop reason) must not
    // leave later accesses without their catch-up.
    struct Guard {
        u8& flag;
        ~Guard() { flag = 0; }
    } guard{in_catch_up};
    in_catch_up = 1;
    advance_scheduler(ctx.cycles);
}

bool System::acceptable() const { return intc.select(sh4::full_sr(ctx)).has_value(); }

void System::arm_next_poll(sh4::Ctx& c) {
    // At cycle 1000 with an interrupt acceptable the deadline is 1000; with none it is the time of
    // the next event. This covers interrupts left over when a poll reaches its delivery limit.
    c.deadline = acceptable() ? c.cycles : scheduler.next_deadline();
}

u32 System::deliver_pending(sh4::Ctx& c, Memory& m) {
    u32 delivered = 0;
    while (delivered < kMaxDeliveriesPerPoll) {
        // Selected afresh on each pass, because the handler that just ran may have changed SR or
        // acknowledged its source.
        const auto sel = intc.select(sh4::full_sr(c));
        if (!sel) break;
        memory.intevt = sel->intevt;
        interrupts += 1;
        delivered += 1;
        enter_exception(c, m, 0x600);
    }
    return delivered;
}

void System::on_poll(sh4::Ctx& c, Memory& m) {
    // Time moves first, so that interrupts raised by events now due can be taken in this same
    // poll.
    if (c.cycles > scheduler.now) advance_scheduler(c.cycles);
    deliver_pending(c, m);
    arm_next_poll(c);
}

void System::on_trapa(sh4::Ctx& c, Memory& m, u32 imm) {
    // The immediate is stored times four: TRAPA #0x12 leaves 0x48 in TRA.
    memory.tra = (imm & 0xFF) << 2;
    memory.expevt = 0x160;
    traps += 1;
    enter_exception(c, m, 0x100);
    arm_next_poll(c);
}

void System::enter_exception(sh4::Ctx& c, Memory& m, u32 offset) {
    // Checked before SSR, SPC, SGR or the stacks change, so a refused entry leaves the interrupted
    // context as it was.
    if (nesting >= kMaxNesting) throw_nesting(offset, c.pc, memory);
    c.ssr = sh4::full_sr(c);
    c.spc = c.pc;
    c.sgr = c.r[15];
    // MD, RB and BL set; T (bit 0 of SSR) and IMASK unchanged.
    sh4::write_sr(c, c.ssr | 0x70000000);
    c.pc = c.vbr + offset;

    nesting += 1;
    max_nesting = std::max(max_nesting, nesting);
    // Kept apart from the context because the handler can load other values into SPC and SGR;
    // on_rte() needs the originals. Both pushes precede the FrameGuard, which pops one entry from
    // each.
    spc_stack.push_back(c.spc);
    sgr_stack.push_back(c.sgr);
    FrameGuard frame(*this);

    const bool tracing = trace_irq();
    const u32 pr_before = c.pr;
    const u32 r15_before = c.r[15];
    if (tracing) {
        std::fprintf(stderr, "irq: vector 0x%03x at pc 0x%08x pr 0x%08x r15 0x%08x nesting %u\n", offset, c.spc,
                     c.pr, c.r[15], nesting);
    }
    // Declared after the FrameGuard and so destroyed before it. It holds the context by reference
    // and therefore prints the final registers, also when the handler is left by an exception.
    struct DoneTrace {
        bool on;
        const sh4::Ctx& c;
        u32 pr, r15;
        ~DoneTrace() {
            if (on) std::fprintf(stderr, "irq done: pr 0x%08x -> 0x%08x, r15 0x%08x -> 0x%08x\n", pr, c.pr, r15, c.r[15]);
        }
    } done{tracing, c, pr_before, r15_before};

    if (interpret_handlers == 1) {
        devinterp::Options options;
        options.native_everywhere = 0;
        options.native_lo = kBiosHooksLo;
        options.native_hi = kBiosHooksHi;
        options.catch_nonlocal = 0;
        options.instruction_budget = 0;
        devinterp::run(c, m, 0, options, nullptr);
    } else {
        sh4::call_indirect(c, m, c.vbr + offset);
    }
}

bool System::on_rte(sh4::Ctx& c, Memory&) {
    // Both values must match: a return to the same PC on a different stack still counts as a
    // switch. With no handler running there is nothing to compare, and the RTE is a plain return.
    const bool switched =
        !spc_stack.empty() && (c.spc != spc_stack.back() || c.r[15] != sgr_stack.back());
    sh4::write_sr(c, c.ssr);
    c.pc = c.spc;
    if (!switched) return false;
    task_switches += 1;
    // Only the first eight switches are logged, while the counter goes on.
    if (rte_log.size() < kRteLogCap) rte_log.push_back({spc_stack.back(), sgr_stack.back(), c.spc, c.r[15]});
    // The caller runs the delay slot, then leaves by a non-local return to
    // SPC, which unwinds the handler and the interrupted code to run_guest.
    return true;
}

void System::interpret_from(sh4::Ctx& c, Memory& m, u32 stop) {
    devinterp::Options options;
    options.native_everywhere = 1;
    options.catch_nonlocal = 0;
    options.instruction_budget = 0;
    devinterp::Stats stats;
    devinterp::run(c, m, stop, options, &stats);
}

void System::on_untranslated(sh4::Ctx& c, Memory& m, u32 target) {
    untranslated.record(target, 4, false);
    // Logged before c.pc is overwritten, since it still tells where the call came from.
    if (untranslated_log.size() < kUntranslatedLogCap) untranslated_log.emplace_back(target, c.pc);
    // PR holds the caller's return address. It is copied now because calls made by the interpreted
    // code overwrite PR.
    const u32 stop = c.pr;
    c.pc = target;
    interpret_from(c, m, stop);
}

// Unlike on_untranslated(), there is no caller to return to. The stop address 0xFFFFFFFF is odd,
// so no aligned instruction address can equal it.
void System::on_resume(sh4::Ctx& c, Memory& m, u32 pc) {
    untranslated.record(pc, 4, false);
    if (untranslated_log.size() < kUntranslatedLogCap) untranslated_log.emplace_back(pc, c.pc);
    c.pc = pc;
    // No return address ends it: an RTE of an exception frame or a non-local
    // return thrown through it does.
    interpret_from(c, m, 0xFFFFFFFF);
}

}  // namespace orvik
