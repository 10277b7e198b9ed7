#pragma once
// The contract between translated guest functions and the runtime: the
// registry that maps guest addresses to translated functions, the entry points
// that translated code calls (computed calls, resumption, non-local returns,
// polls, RTE, untranslatable instructions), the driver loop, and the hooks
// through which the machine root supplies interrupts, exceptions and the
// interpreter fallback.
//
// Without hooks ("bare"), polls never deliver anything, RTE is carried out
// locally and every fallback that needs an exception model or the interpreter
// throws.

#include <cstddef>
#include <utility>
#include <vector>

#include "base/types.h"
#include "mem/memory.h"
#include "sh4/ctx.h"

namespace orvik::sh4 {

using EntryFn = void (*)(Ctx&, Memory&);
using ResumeFn = void (*)(Ctx&, Memory&, u32 pc);

// One row of the registry.
struct FunctionEntry {
    u32 start;             // guest address of the first instruction
    EntryFn entry;         // plain entry
    const u16* check;      // code halfwords that must match memory at start, or null
    u32 check_count;
    u32 end;               // one past the last instruction; 0: no extent
    ResumeFn resume;       // resume entry, may be null
};

// Control left a translated function in a way the host stack cannot follow;
// execution continues at pc. Derives from nothing on purpose: only run_guest,
// the interpreter and the run body catch it.
struct NonLocalReturn {
    u32 pc;
};

class Hooks {
public:
    virtual ~Hooks() = default;
    // A poll point found cycles >= deadline.
    virtual void on_poll(Ctx& ctx, Memory& memory) = 0;
    virtual void on_trapa(Ctx& ctx, Memory& memory, u32 imm) = 0;
    // Carries out RTE (SR from SSR, PC from SPC). Returns true when the RTE
    // switched tasks: the handler must then leave by a non-local return to
    // the new pc, after its delay slot.
    virtual bool on_rte(Ctx& ctx, Memory& memory) = 0;
    // A call or jump to an address with no translated function.
    virtual void on_untranslated(Ctx& ctx, Memory& memory, u32 target) = 0;
    // A resume entry was asked for an address that is not one of its resume points.
    virtual void on_resume(Ctx& ctx, Memory& memory, u32 pc) = 0;
    // Whether an exception or interrupt handler is running nested.
    virtual bool in_exception_frame() const = 0;
};

constexpr u32 kAddrMask = 0x1FFFFFFF;

// Registry.
void register_functions(const FunctionEntry* rows, size_t count);
EntryFn find_function(u32 address, Memory* memory);
const FunctionEntry* find_containing(u32 address, Memory* memory);
void set_interpret_range(u32 lo, u32 hi);
void set_interpret_functions(const std::vector<std::pair<u32, u32>>& ranges);
// Whether the masked address is forced to the interpreter.
bool is_forced(u32 address);
// Number of rows registered (for reports and tests).
size_t registry_size();
// Containing-function searches made by computed calls that neither cache
// answered (for tests and benchmarks).
u64 containing_searches();

// Entry points of translated code.
void call_indirect(Ctx& ctx, Memory& memory, u32 target);
void run_guest(Ctx& ctx, Memory& memory, u32 address);
void run_guest(Ctx& ctx, Memory& memory, EntryFn entry);
void resume_at(Ctx& ctx, Memory& memory, u32 pc);
void resume_miss(Ctx& ctx, Memory& memory, u32 pc);
[[noreturn]] void nonlocal_return(Ctx& ctx, Memory& memory, u32 target);
void deliver_irq(Ctx& ctx, Memory& memory);
// True tells the caller to return on the host stack (the RTE ended a nested
// handler and went back to the code it interrupted); false to leave by a
// non-local return to ctx.pc. Either way after executing the delay slot, which
// sees the restored SR.
bool rte(Ctx& ctx, Memory& memory);
// TRAPA #imm, reached from the interpreter with Ctx.pc at the next
// instruction (the address the exception entry saves in SPC).
void trapa(Ctx& ctx, Memory& memory, u32 imm);
[[noreturn]] void unimplemented(Ctx& ctx, u32 opcode, u32 pc);
void trace_return(Ctx& ctx, Memory& memory, u32 pc);

Hooks* hooks();
void set_hooks(Hooks* h);

}  // namespace orvik::sh4
