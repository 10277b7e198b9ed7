#pragma once
// The replay checker: tests translated code against the interpreter, call by
// call. A translated function that carries a ReplayScope reports its entry
// and its exit here. The checker keeps the register context at the entry and
// journals every guest store of the call; at the exit it undoes the stores,
// restores the entry context, runs the same call again in the interpreter
// (or, as a self-check of the harness, in the translated function again),
// compares the two outcomes register by register and store by store, and
// puts back what the translated code produced, so the run goes on as if
// nothing had been checked. It also reports functions entered in a
// floating-point mode their translation was not compiled for.
//
// The second run must leave nothing behind: it runs with polls disarmed (no
// scheduler event fires, no interrupt is delivered), without the device
// catch-up and with the memory map's store notes, watch and unmapped hooks
// quiet, the machine root's own counters and logs kept as they were (through
// save_machine and restore_machine), and whatever it throws only makes the
// call one that could not be compared.

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/types.h"
#include "devinterp/replay_scope.h"
#include "mem/dc_memory.h"
#include "sh4/ctx.h"

namespace orvik::devinterp {

class Replay {
public:
    struct Disagreement {
        u32 function;
        std::string text;
    };

    // A recorded call is given up once its journal holds more records than
    // this (640,000 bytes), and its function is never recorded again.
    static constexpr size_t kJournalLimit = 20000;
    // Instructions the interpreted second run may take.
    static constexpr u64 kBudget = 2000000;

    u64* interrupt_counter = nullptr;  // rises whenever an interrupt is delivered, or null
    std::vector<u32> wanted_functions;  // empty: every function
    u8 self_check = 0;                  // 1: the second run is the translated function again
    u8 verbose = 0;                     // 1: print each comparison that disagrees to standard error
    u64 compared = 0;
    u64 skipped_device = 0;
    u64 skipped_interrupt = 0;
    u64 skipped_nonlocal = 0;  // also second runs that failed
    u64 skipped_too_long = 0;
    u64 wrong_mode_calls = 0;
    std::vector<u32> wrong_mode_functions;  // once each, in order of discovery
    sh4::Ctx* ctx = nullptr;
    mem::DcMemory* memory = nullptr;
    u8 busy = 0;  // 1 while the second run is in progress
    std::unordered_set<u32> too_long;
    u32 recording = 0;  // the function whose call is being recorded, 0: none
    sh4::Ctx snapshot{};
    u64 interrupts_at_entry = 0;
    std::vector<Disagreement> disagreements;
    // The second run's traps, task switches and calls to untranslated code
    // still reach the machine root, which counts and logs them: save_machine
    // is called before the second run and restore_machine after it, however
    // it ended, so those counts and logs stay as the translated run left
    // them. Either may be empty.
    std::function<void()> save_machine;
    std::function<void()> restore_machine;

    // The floating-point mode test, then enter_impl.
    void enter(u32 function, u32 flags);
    // Decides whether to start recording.
    void enter_impl(u32 function);
    // Ends a recording and runs the comparison.
    void exit(u32 function);
    // The function's scope ended by unwinding: a recording of it ends
    // without a comparison, counted as a non-local return.
    void unwound(u32 function);
    bool wanted(u32 function) const;
    // Appends the differences between the translated outcome and the live
    // state (the second run's outcome).
    void compare(u32 function, const sh4::Ctx& translated,
                 const std::vector<mem::DcMemory::WriteRecord>& translated_stores);

    u64 skipped() const { return skipped_device + skipped_interrupt + skipped_nonlocal + skipped_too_long; }

private:
    void stop_journal();
    // Runs the recorded call again from the entry state; false when the run
    // failed (it threw, ended at an RTE frame end, used up its budget, or in
    // a self-check found no function).
    bool second_run(u32 function);
};

}  // namespace orvik::devinterp
