// The translated-function registry and the runtime entry points of translated
// code.
//
// call_indirect, deliver_irq, resume_miss and resume_at reach their targets by
// tail calls, so guest call depth does not grow the host stack beyond the
// guest's own nesting. Keep them free of locals whose address escapes (that
// turns a jump into a call); anything that needs such locals (message
// formatting, exceptions) lives in the out-of-line cold helpers below.

#include "sh4/abi_bare.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "base/env.h"
#include "base/hex.h"
#include "base/tailcall.h"

namespace orvik::sh4 {
namespace {

struct CacheSlot {
    u32 address;
    EntryFn entry;
};

// A computed call into the middle of a function (a jump table's target)
// and the resume entry of the function that contains it.
struct MiddleSlot {
    u32 address;
    ResumeFn resume;
};

constexpr u32 kCacheSlots = 4096;
CacheSlot g_fn_cache[kCacheSlots];
// Filled only where the answer depends on the registry and the forced
// interpretation alone (no row with code words took part), so it is dropped
// with the entry cache and at the same moments.
MiddleSlot g_middle_cache[kCacheSlots];

inline u32 cache_index(u32 masked) { return (masked >> 1) & (kCacheSlots - 1); }

void clear_cache() {
    for (CacheSlot& s : g_fn_cache) s = {0, nullptr};
    for (MiddleSlot& s : g_middle_cache) s = {0, nullptr};
}

// Created on first use so that static initialisers may register in any order.
std::vector<FunctionEntry>& registry() {
    static std::vector<FunctionEntry> rows;
    return rows;
}

u32 g_force_lo = 0;
u32 g_force_hi = 0;
std::vector<std::pair<u32, u32>> g_force_list;

Hooks* g_hooks = nullptr;

constexpr u32 kContainingScan = 1024;

bool trace_nonlocal() {
    static const bool on = env_switch("ORVIK_TRACE_NONLOCAL", EnvReading::Set);
    return on;
}

bool code_matches(const FunctionEntry& row, u32 address, Memory& memory) {
    for (u32 i = 0; i < row.check_count; ++i) {
        if (memory.read16(address + 2 * i) != row.check[i]) return false;
    }
    return true;
}

[[noreturn]] __attribute__((noinline, cold)) void throw_untranslated(u32 target, u32 pc) {
    throw std::runtime_error("untranslated call target " + hex(target) + " from pc " + hex(pc));
}

[[noreturn]] __attribute__((noinline, cold)) void throw_cannot_resume(u32 pc) {
    throw std::runtime_error("cannot resume translated code at " + hex(pc));
}

__attribute__((noinline, cold)) void print_resume_trace(const Ctx& ctx, u32 pc, const FunctionEntry* row) {
    const char* kind = row == nullptr ? "untranslated" : (row->start == (pc & kAddrMask) ? "entry" : "inside");
    std::fprintf(stderr, "resume: 0x%08x -> %s 0x%08x (pr 0x%08x r15 0x%08x)\n", pc, kind,
                 row == nullptr ? 0u : row->start, ctx.pr, ctx.r[15]);
}

// What a search found, and whether a row with code words took part in it
// (so the answer may change with guest memory and must not be cached).
template <typename T>
struct Found {
    T value;
    bool checked;
};

// The slow part of find_function: forced tests, the search, the cache fill.
__attribute__((noinline)) Found<EntryFn> lookup(u32 address, Memory* memory) {
    const u32 a = address & kAddrMask;
    if (is_forced(a)) return {nullptr, false};

    const std::vector<FunctionEntry>& rows = registry();
    auto it = std::lower_bound(rows.begin(), rows.end(), a,
                               [](const FunctionEntry& row, u32 v) { return row.start < v; });
    bool has_checked = false;
    for (; it != rows.end() && it->start == a; ++it) {
        if (it->check != nullptr) {
            has_checked = true;
            if (memory != nullptr && code_matches(*it, address, *memory)) return {it->entry, true};
            continue;
        }
        // A start that also has code-word rows is never cached: a later code
        // image that matches one of them must be rechecked on every call.
        if (!has_checked) g_fn_cache[cache_index(a)] = {a, it->entry};
        return {it->entry, has_checked};
    }
    return {nullptr, has_checked};
}

u64 g_containing_searches = 0;

Found<const FunctionEntry*> containing(u32 address, Memory* memory) {
    const u32 a = address & kAddrMask;
    const std::vector<FunctionEntry>& rows = registry();
    auto it = std::upper_bound(rows.begin(), rows.end(), a,
                               [](u32 v, const FunctionEntry& row) { return v < row.start; });
    bool checked = false;
    for (u32 examined = 0; it != rows.begin() && examined < kContainingScan; ++examined) {
        --it;
        const FunctionEntry& row = *it;
        if (row.end == 0 || row.start > a || a >= row.end) continue;
        if (row.check != nullptr) {
            checked = true;
            if (memory == nullptr || !code_matches(row, row.start, *memory)) continue;
        }
        return {&row, checked};
    }
    return {nullptr, checked};
}

// call_indirect past both caches: the exact entry, else the containing
// function's resume entry, else the hooks.
__attribute__((noinline)) void call_slow(Ctx& ctx, Memory& memory, u32 target) {
    const Found<EntryFn> exact = lookup(target, &memory);
    if (exact.value != nullptr) return exact.value(ctx, memory);
    if (!is_forced(target)) {
        g_containing_searches += 1;
        const Found<const FunctionEntry*> row = containing(target, &memory);
        if (row.value != nullptr && row.value->resume != nullptr) {
            if (!exact.checked && !row.checked) {
                const u32 a = target & kAddrMask;
                g_middle_cache[cache_index(a)] = {a, row.value->resume};
            }
            ctx.pc = target;
            ORVIK_MUSTTAIL return row.value->resume(ctx, memory, target);
        }
    }
    if (Hooks* h = g_hooks) return h->on_untranslated(ctx, memory, target);
    throw_untranslated(target, ctx.pc);
}

}  // namespace

bool is_forced(u32 address) {
    const u32 a = address & kAddrMask;
    if (g_force_lo != g_force_hi && g_force_lo <= a && a < g_force_hi) return true;
    if (!g_force_list.empty()) {
        // Only the last pair starting at or below the address is tested (with
        // equal starts the one with the greatest end, which sorts last).
        auto it = std::upper_bound(g_force_list.begin(), g_force_list.end(), a,
                                   [](u32 v, const std::pair<u32, u32>& p) { return v < p.first; });
        if (it != g_force_list.begin() && a < std::prev(it)->second) return true;
    }
    return false;
}

void register_functions(const FunctionEntry* rows, size_t count) {
    clear_cache();
    std::vector<FunctionEntry>& reg = registry();
    reg.reserve(reg.size() + count);
    for (size_t i = 0; i < count; ++i) {
        FunctionEntry row = rows[i];
        row.start &= kAddrMask;
        row.end &= kAddrMask;
        reg.push_back(row);
    }
    // Stable, so the choice among equal rows follows registration order.
    std::stable_sort(reg.begin(), reg.end(), [](const FunctionEntry& x, const FunctionEntry& y) {
        if (x.start != y.start) return x.start < y.start;
        return x.check != nullptr && y.check == nullptr;
    });
}

size_t registry_size() { return registry().size(); }

u64 containing_searches() { return g_containing_searches; }

EntryFn find_function(u32 address, Memory* memory) {
    const u32 a = address & kAddrMask;
    const CacheSlot& slot = g_fn_cache[cache_index(a)];
    if (slot.entry != nullptr && slot.address == a) return slot.entry;
    return lookup(address, memory).value;
}

const FunctionEntry* find_containing(u32 address, Memory* memory) { return containing(address, memory).value; }

void set_interpret_range(u32 lo, u32 hi) {
    g_force_lo = lo & kAddrMask;
    g_force_hi = hi & kAddrMask;
    clear_cache();
}

void set_interpret_functions(const std::vector<std::pair<u32, u32>>& ranges) {
    g_force_list.clear();
    for (const auto& [start, end] : ranges) {
        if (end > start) g_force_list.emplace_back(start & kAddrMask, end & kAddrMask);
    }
    std::sort(g_force_list.begin(), g_force_list.end());
    clear_cache();
}

void call_indirect(Ctx& ctx, Memory& memory, u32 target) {
    const u32 a = target & kAddrMask;
    const u32 i = cache_index(a);
    const CacheSlot& slot = g_fn_cache[i];
    if (slot.entry != nullptr && slot.address == a) return slot.entry(ctx, memory);
    // A cached middle target has no exact entry (the entry cache is dropped
    // whenever that could change), so the order of the two tests is free.
    const MiddleSlot& middle = g_middle_cache[i];
    if (middle.resume != nullptr && middle.address == a) {
        ctx.pc = target;
        ORVIK_MUSTTAIL return middle.resume(ctx, memory, target);
    }
    ORVIK_MUSTTAIL return call_slow(ctx, memory, target);
}

namespace {

// The rest of run_guest after the first NonLocalReturn: resume wherever
// control went until it comes back to the PR that held at the call.
void resume_until(Ctx& ctx, Memory& memory, u32 entry_pr, u32 next) {
    for (;;) {
        try {
            resume_at(ctx, memory, next);
        } catch (const NonLocalReturn& e) {
            if (e.pc == entry_pr) return;
            next = e.pc;
            continue;
        }
        if (ctx.pr == entry_pr) return;
        // The resumed code executed an RTS whose return address has no host frame.
        if (trace_nonlocal()) {
            std::fprintf(stderr, "run_guest: resumed code returned (pc 0x%08x), continuing at pr 0x%08x\n", ctx.pc,
                         ctx.pr);
        }
        next = ctx.pr;
    }
}

}  // namespace

void run_guest(Ctx& ctx, Memory& memory, u32 address) {
    const u32 entry_pr = ctx.pr;
    u32 next;
    try {
        call_indirect(ctx, memory, address);
        return;
    } catch (const NonLocalReturn& e) {
        if (e.pc == entry_pr) return;
        next = e.pc;
    }
    resume_until(ctx, memory, entry_pr, next);
}

void run_guest(Ctx& ctx, Memory& memory, EntryFn entry) {
    const u32 entry_pr = ctx.pr;
    u32 next;
    try {
        entry(ctx, memory);
        return;
    } catch (const NonLocalReturn& e) {
        if (e.pc == entry_pr) return;
        next = e.pc;
    }
    resume_until(ctx, memory, entry_pr, next);
}

void resume_at(Ctx& ctx, Memory& memory, u32 pc) {
    const bool forced = is_forced(pc);
    const FunctionEntry* row = forced ? nullptr : find_containing(pc, &memory);
    if (trace_nonlocal()) print_resume_trace(ctx, pc, forced ? find_containing(pc, &memory) : row);
    ctx.pc = pc;
    if (row != nullptr) {
        if ((pc & kAddrMask) == row->start) return row->entry(ctx, memory);
        if (row->resume != nullptr) return row->resume(ctx, memory, pc);
    }
    return resume_miss(ctx, memory, pc);
}

void resume_miss(Ctx& ctx, Memory& memory, u32 pc) {
    if (Hooks* h = g_hooks) return h->on_resume(ctx, memory, pc);
    throw_cannot_resume(pc);
}

void nonlocal_return(Ctx& ctx, Memory&, u32 target) {
    if (trace_nonlocal()) {
        std::fprintf(stderr, "nonlocal: rts from pc 0x%08x to 0x%08x (r15 0x%08x)\n", ctx.pc, target, ctx.r[15]);
    }
    ctx.pc = target;
    throw NonLocalReturn{target};
}

void deliver_irq(Ctx& ctx, Memory& memory) {
    if (Hooks* h = g_hooks) return h->on_poll(ctx, memory);
    ctx.deadline = kNever;
}

bool rte(Ctx& ctx, Memory& memory) {
    if (Hooks* h = g_hooks) {
        const bool nested = h->in_exception_frame();
        const bool switched = h->on_rte(ctx, memory);
        return nested && !switched;
    }
    write_sr(ctx, ctx.ssr);
    ctx.pc = ctx.spc;
    return false;
}

void trapa(Ctx& ctx, Memory& memory, u32 imm) {
    if (Hooks* h = g_hooks) return h->on_trapa(ctx, memory, imm);
    // Ctx.pc holds the address after the TRAPA, as SPC will.
    throw std::runtime_error("TRAPA #" + std::to_string(imm) + " at " + hex(ctx.pc - 2) +
                             " (no exception model in the bare harness)");
}

void unimplemented(Ctx& ctx, u32 opcode, u32 pc) {
    ctx.pc = pc;
    throw std::runtime_error(format("unimplemented instruction 0x%04x at 0x%08x", opcode, pc));
}

void trace_return(Ctx& ctx, Memory&, u32 pc) {
    static std::FILE* const file = [] {
        const char* name = std::getenv("ORVIK_TRACE_RETURNS");
        return name != nullptr ? std::fopen(name, "w") : nullptr;
    }();
    if (file == nullptr) return;
    std::fprintf(file, "%08x", pc);
    for (u32 v : ctx.r) std::fprintf(file, " %08x", v);
    std::fprintf(file, " %08x %08x\n", ctx.pr, full_sr(ctx));
}

Hooks* hooks() { return g_hooks; }
void set_hooks(Hooks* h) { g_hooks = h; }

}  // namespace orvik::sh4
