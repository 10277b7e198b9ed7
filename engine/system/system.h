#pragma once
// The machine root: owns the memory map, the scheduler, the two interrupt
// controllers, the SH-4 timer unit, the video timing and the register
// context, and decides what happens at poll points, TRAPA and RTE, on calls to
// untranslated code and on failed resumptions.
//
// Interrupts and exceptions are taken synchronously: at a poll point the
// scheduler is caught up to the guest's cycle count, the SH-4 interrupt
// controller names the interrupt to take, and the guest's handler runs nested
// on the host stack. Its RTE returns to the interrupted code, or, when the
// handler switched tasks, unwinds it with a non-local return.

#include <utility>
#include <vector>

#include "base/types.h"
#include "holly/intc.h"
#include "mem/dc_memory.h"
#include "mem/fault_log.h"
#include "pvr/spg.h"
#include "sched/scheduler.h"
#include "sh4/abi_bare.h"
#include "sh4/ctx.h"
#include "sh4/intc.h"
#include "sh4/tmu.h"

namespace orvik {

// An RTE that did not return to the code it interrupted.
struct TaskSwitch {
    u32 from_pc;  // the interrupted code (tops of spc_stack and sgr_stack)
    u32 from_sp;
    u32 to_pc;    // where the RTE went (SPC and R15 at the RTE)
    u32 to_sp;
};

class System : public sh4::Hooks {
public:
    static constexpr u32 kResetSr = 0x700000F0;      // MD, RB, BL, IMASK 15
    static constexpr u32 kResetFpscr = 0x00040001;   // RM = 1 (toward zero), DN
    static constexpr u32 kMaxDeliveriesPerPoll = 65;
    // Handlers nested deeper than this end the run as a fault. Real titles
    // nest a few levels at most; a handler that re-enables interrupts without
    // acknowledging its source would otherwise nest until the host stack
    // runs out.
    static constexpr u32 kMaxNesting = 64;
    static constexpr size_t kRteLogCap = 8;
    static constexpr size_t kUntranslatedLogCap = 32;
    // The six host routines of the high-level BIOS: with this window only
    // system calls leave an interpreted handler.
    static constexpr u32 kBiosHooksLo = 0x8C001000;
    static constexpr u32 kBiosHooksHi = 0x8C00100C;

    mem::DcMemory memory;
    sched::Scheduler scheduler;
    sh4::Intc intc;
    sh4::Tmu tmu;
    holly::Intc holly_intc;
    pvr::Spg spg;
    sh4::Ctx ctx;
    u64 interrupts = 0;
    u64 traps = 0;
    u32 nesting = 0;
    u32 max_nesting = 0;
    u64 task_switches = 0;
    u8 interpret_handlers = 0;
    u8 in_catch_up = 0;
    std::vector<u32> spc_stack;
    std::vector<u32> sgr_stack;
    std::vector<TaskSwitch> rte_log;
    std::vector<std::pair<u32, u32>> untranslated_log;  // {target, from pc}
    mem::FaultLog untranslated;

    // What the machine root counts and logs as guest code runs, and the
    // exception registers an entry writes: the replay checker's second run
    // must leave all of it as the translated run left it.
    struct Bookkeeping {
        u64 interrupts = 0;
        u64 traps = 0;
        u32 max_nesting = 0;
        u64 task_switches = 0;
        std::vector<TaskSwitch> rte_log;
        std::vector<std::pair<u32, u32>> untranslated_log;
        mem::FaultLog untranslated;
        u32 tra = 0;
        u32 expevt = 0;
        u32 intevt = 0;
    };

    System();
    ~System() override;
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    // The register and device reset on a live System; the logs and
    // task_switches keep their contents.
    void reset();
    // Makes this System the runtime's hooks and the memory map's catch-up.
    void install();

    Bookkeeping bookkeeping() const;
    void restore(const Bookkeeping& kept);

    // deadline = cycles when an interrupt is acceptable now, else the next event.
    void arm_next_poll(sh4::Ctx& c);
    // Takes an exception or interrupt at VBR + offset and runs the handler to
    // its end. Throws std::runtime_error, taking nothing, when kMaxNesting
    // handlers already run.
    void enter_exception(sh4::Ctx& c, Memory& m, u32 offset);
    // Delivers acceptable interrupts, at most 65; returns how many.
    u32 deliver_pending(sh4::Ctx& c, Memory& m);
    // Catches the scheduler up to the guest clock before a device access.
    void catch_up();

    // The host floating-point mode belongs to guest code only: start-up, the
    // reports and host hooks run in the host's default mode.
    void apply_guest_fp_mode() const;

    void on_poll(sh4::Ctx& c, Memory& m) override;
    void on_trapa(sh4::Ctx& c, Memory& m, u32 imm) override;
    bool on_rte(sh4::Ctx& c, Memory& m) override;
    void on_untranslated(sh4::Ctx& c, Memory& m, u32 target) override;
    void on_resume(sh4::Ctx& c, Memory& m, u32 pc) override;
    bool in_exception_frame() const override { return nesting != 0; }

private:
    void reset_state();
    bool acceptable() const;
    // Runs due events in the host's floating-point mode.
    void advance_scheduler(u64 target);
    void interpret_from(sh4::Ctx& c, Memory& m, u32 stop);
};

}  // namespace orvik
