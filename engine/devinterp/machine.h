#pragma once
// The interpreter's machine: SH-4 instructions on a Ctx and a Memory, one
// decoded block at a time or one instruction at a time, and the small helpers
// of its instruction bodies (exec.h). Private to the interpreter.

#include <bit>
#include <cmath>
#include <cstring>

#include "base/types.h"
#include "devinterp/devinterp.h"
#include "mem/memory.h"
#include "sh4/abi_bare.h"
#include "sh4/ctx.h"
#include "sh4/decode.h"

// FIPR, FTRV and the double-precision forms specify each rounding; a fused
// multiply-add where the source has a product and a sum would change results.
#if defined(__clang__)
#pragma clang fp contract(off)
#endif

#define ORVIK_INLINE inline __attribute__((always_inline))

// The slow sides of guest memory accesses, out of line and out of the way
// of the fast paths.
#define ORVIK_COLD_CALL __attribute__((noinline, cold))

namespace orvik::devinterp::detail {

using sh4::Ctx;
using sh4::Op;

// A decoded word in the form the run loop reads: the decoder's fields packed
// into eight bytes. Built once for all 65536 words, so a fetch is a RAM load
// and one table load with no tag to check (the table is a pure function of
// the word, so self-modifying guest code needs no invalidation).
struct Pre {
    Op op;
    u8 n;
    u8 m;
    u8 bank;
    s32 imm;
};
static_assert(sizeof(Pre) == 8);

struct Machine;

// One instruction body (exec.h): the machine, its context and memory
// repeated as arguments so they stay in registers, the instruction's address,
// its decoded word, and the instruction count including it (also stored in
// the Stats at each dispatch). Returns run's result, or -1 from a delay slot.
// Block bodies share the signature (so every body may tail-call any other)
// but take neither address nor count: the block holds both.
using Handler = int (*)(Machine& M, Ctx& c, Memory& mem, u32 pc, const Pre* d, u64 count);

// A decoded instruction of a block: the word's fields and the body to run,
// the fields first, so that a body given &insn.pre reaches its own entry (and
// the next one) without a table.
struct Insn {
    Pre pre;
    Handler body;
};
static_assert(sizeof(Insn) == 16);

ORVIK_INLINE u64 load64(const u8* p) {
    u64 v;
    std::memcpy(&v, p, 8);
    return v;
}

// A run of main-RAM code decoded once: the instructions up to and including
// the first branch (with a delayed branch's slot), or up to an instruction
// that only the single-step loop carries out (TRAPA, SLEEP, RTE, anything
// refused), or kMaxLength instructions. Each instruction costs one cycle, so
// a block's cycles are its length; a taken BT or BF adds its second cycle
// when it runs. The code words are kept and compared with memory whenever
// memory may have changed since the last comparison (BlockCache::epoch):
// code that changed is decoded again.
struct alignas(64) Block {
    static constexpr u32 kMaxLength = 25;

    // Plain data, so that a zeroed cache is a cache of empty slots.
    u32 start;   // guest address of the first instruction, all 32 bits
    u32 end;     // the address after the last counted instruction
    u32 offset;  // start within main RAM
    u16 length;  // instructions counted at the entry
    u16 bytes;   // bytes of code compared at the entry; 0: the slot is empty
    u64 tail;    // which bytes of the last eight-byte chunk are code
    u64 checked; // the cache's epoch when the code last matched memory
    u16 code[kMaxLength];
    u8 delayed;  // it ends with a delayed branch, its slot and their end entry
    Insn insn[kMaxLength + 1];  // the last one ends the block

    // A block ends at least this far before the end of main RAM, so that its
    // last chunk can be read whole.
    static constexpr u32 kChunkSlack = 6;

    // Whether main RAM still holds the code: eight bytes at a time, the last
    // chunk masked to the block's own bytes.
    bool matches(const u8* ram) const {
        const u8* at = ram + offset;
        const u8* own = reinterpret_cast<const u8*>(code);
        u64 diff = 0;
        u32 i = 0;
#if defined(__clang__)
#pragma clang loop vectorize(disable) unroll(disable)
#endif
        for (; i + 8 < bytes; i += 8) diff |= load64(at + i) ^ load64(own + i);
        diff |= (load64(at + i) ^ load64(own + i)) & tail;
        return diff == 0;
    }
    // Whether bytes [at, at + size) of main RAM hold any of the code words.
    bool overlaps(u32 at, u32 size) const { return at + size > offset && at < offset + bytes; }
};

// The blocks of one thread, one slot per address (direct-mapped by the
// address's low bits). A slot is decoded again when another address claims
// it or its code changed; generation counts the decodes, so a body that
// called out can tell whether its own block may have been overwritten.
//
// A block's code is compared with memory only at its first entry in each
// epoch. The epoch rises whenever guest memory may have changed behind the
// interpreter's back: at the start and the end of every run, after every
// call out of the interpreter (polls, native calls, TRAPA, SLEEP, RTE, slow
// memory accesses, which may reach a device's DMA) and after the
// interpreter's own stores to a 64-byte line of main RAM that a block was
// decoded from. Nothing else writes guest memory while the interpreter runs.
struct BlockCache {
    static constexpr u32 kSlots = 16384;
    static constexpr u32 kLineShift = 6;
    Block slot[kSlots];
    static_assert(sizeof(Block) == 512, "slots are found by a shift");
    u8 code_line[(Memory::kRamMask + 1) >> kLineShift];
    u64 generation;
    u64 epoch;
    // Stores that found code in their line. Lines stay marked after their
    // code is gone (data loaded over an old overlay); after kForget such
    // stores every mark is dropped and the epoch raised, so each block is
    // compared again, and marks its lines again, at its next entry.
    static constexpr u64 kForget = 1u << 16;
    u64 code_stores;

    Block& at(u32 pc) { return slot[(pc >> 1) & (kSlots - 1)]; }
    void touched() { epoch += 1; }
    void code_stored() {
        epoch += 1;
        code_stores += 1;
    }
    // After a store at offset into main RAM (of at most four bytes: a line
    // before a line of code counts as code too, for stores across the two).
    bool holds_code(u32 offset) const { return code_line[offset >> kLineShift] != 0; }
};

// The cache of the calling thread (created on first use).
BlockCache& thread_cache();

// Guest memory accesses of the instruction bodies: the inline tests of
// orvik::Memory (main RAM below P4 with bits 26-28 equal to 3, wholly inside
// the 16 MiB block; stores only with direct stores allowed; 32-bit stores to
// 0xE0000000-0xE3FFFFFF into the store-queue words), with the slow slots
// reached through the cold calls below.
ORVIK_COLD_CALL u8 read8_slow(Memory& mem, u32 addr);
ORVIK_COLD_CALL u16 read16_slow(Memory& mem, u32 addr);
ORVIK_COLD_CALL u32 read32_slow(Memory& mem, u32 addr);
ORVIK_COLD_CALL void write8_slow(Memory& mem, u32 addr, u8 value);
ORVIK_COLD_CALL void write16_slow(Memory& mem, u32 addr, u16 value);
ORVIK_COLD_CALL void write32_slow(Memory& mem, u32 addr, u32 value);

ORVIK_INLINE bool ram_read(const Memory& mem, u32 addr) { return mem.ram != nullptr && Memory::in_ram_area(addr); }
ORVIK_INLINE bool ram_write(const Memory& mem, u32 addr) { return mem.direct_writes == 1 && Memory::in_ram_area(addr); }

ORVIK_INLINE u8 rd8(Memory& mem, u32 addr) {
    if (ram_read(mem, addr)) [[likely]] return mem.ram[addr & Memory::kRamMask];
    return read8_slow(mem, addr);
}
ORVIK_INLINE u16 rd16(Memory& mem, u32 addr) {
    if (ram_read(mem, addr) && (addr & Memory::kRamMask) != 0xFFFFFF) [[likely]] {
        u16 v;
        std::memcpy(&v, mem.ram + (addr & Memory::kRamMask), 2);
        return v;
    }
    return read16_slow(mem, addr);
}
ORVIK_INLINE u32 rd32(Memory& mem, u32 addr) {
    if (ram_read(mem, addr) && (addr & Memory::kRamMask) <= 0xFFFFFC) [[likely]] {
        u32 v;
        std::memcpy(&v, mem.ram + (addr & Memory::kRamMask), 4);
        return v;
    }
    return read32_slow(mem, addr);
}
ORVIK_INLINE void wr8(Memory& mem, u32 addr, u8 value) {
    if (ram_write(mem, addr)) [[likely]] {
        mem.ram[addr & Memory::kRamMask] = value;
        return;
    }
    write8_slow(mem, addr, value);
}
ORVIK_INLINE void wr16(Memory& mem, u32 addr, u16 value) {
    if (ram_write(mem, addr) && (addr & Memory::kRamMask) != 0xFFFFFF) [[likely]] {
        std::memcpy(mem.ram + (addr & Memory::kRamMask), &value, 2);
        return;
    }
    write16_slow(mem, addr, value);
}
ORVIK_INLINE void wr32(Memory& mem, u32 addr, u32 value) {
    if (ram_write(mem, addr) && (addr & Memory::kRamMask) <= 0xFFFFFC) [[likely]] {
        std::memcpy(mem.ram + (addr & Memory::kRamMask), &value, 4);
        return;
    }
    if ((addr >> 26) == 0x38 && mem.sq != nullptr) {
        mem.sq[(addr >> 2) & 15] = value;
        return;
    }
    write32_slow(mem, addr, value);
}

// The predecoded table, built on first use (thread-safe).
const Pre* predecoded();

// Trace line for one fetched instruction (standard error).
void print_trace(const Ctx& ctx, u32 pc, u16 raw);

// 32-bit pattern of a float register.
ORVIK_INLINE u32 bits(float f) { return std::bit_cast<u32>(f); }
ORVIK_INLINE float flt(u32 v) { return std::bit_cast<float>(v); }

// FTRC: NaN and values at or below -2^31 give 0x80000000, values at or above
// 2^31 give 0x7FFFFFFF, the rest truncate toward zero.
ORVIK_INLINE u32 ftrc(double v) {
    if (std::isnan(v)) return 0x80000000u;
    if (v >= 2147483648.0) return 0x7FFFFFFFu;
    if (v <= -2147483648.0) return 0x80000000u;
    return static_cast<u32>(static_cast<s32>(v));
}

// What the instruction bodies share for one run.
struct Machine {
    Machine(Ctx& context, Memory& memory, const Options& options, Stats& stats, u32 stop_pc);

    Ctx& ctx;
    Memory& mem;
    const Options& opt;
    Stats& st;
    const u32 stop;
    const Pre* const table;
    const u64 trace;   // instructions of this Stats that are traced
    const u64 budget;  // all ones when unlimited
    // A dispatch takes the slow side when count - lo >= span: count below
    // the trace budget, or at the instruction budget.
    u64 lo;
    u64 span;
    // A block runs whole when count + its length <= block_limit: 0 while
    // trace lines are due (check_dispatch raises it to block_budget once
    // they are printed), else block_budget, which is the budget, or 0 for
    // the single-step loop alone.
    const u64 block_budget;
    u64 block_limit;

    // The block being run, and the thread's cache of blocks.
    const Block* block = nullptr;
    BlockCache& cache;
    // A delayed branch in a block between its entry and its end: where it
    // is, where it goes, and whether a BT/S or BF/S is taken.
    u32 jump_pc = 0;
    u32 jump_target = 0;
    u8 jump_taken = 0;

    // Set by every slow access of a block body: a wait loop that made one is
    // not fast-forwarded (its loads may have reached a device).
    u8 slow_access = 0;
    // The wait loop last seen at its back edge: the block, the generation of
    // the cache and the clock there, and the registers it can write.
    const Block* wait_block = nullptr;
    u64 wait_generation = 0;
    u64 wait_cycles = 0;
    u32 wait_r[16] = {};
    u32 wait_t = 0;
    // Whether a poll came at that back edge.
    bool wait_after_poll = false;
    // Iterations in a row of the wait loop that could not be skipped, though
    // no poll came between; at kWaitMisses the loop stops being checked.
    static constexpr u32 kWaitMisses = 4;
    u32 wait_misses = 0;

    int loop();

    // The instruction word of a decoded entry of the single-step table.
    u16 raw(const Pre* d) const { return static_cast<u16>(d - table); }

    // A block instruction's entry, its index and its address.
    static const Insn* insn_of(const Pre* d) { return reinterpret_cast<const Insn*>(d); }
    u32 index_of(const Pre* d) const { return static_cast<u32>(insn_of(d) - block->insn); }
    u32 pc_of(const Pre* d) const { return block->start + 2 * index_of(d); }
    // Instructions of the block counted after this one.
    u32 after(const Pre* d) const { return block->length - 1 - index_of(d); }
    // Whether a body is the slot of the block's delayed branch.
    bool in_slot(const Pre* d) const { return block->delayed != 0 && index_of(d) + 1 == block->length; }

    // Reads and decodes the word at pc (a delay slot); counts it and its
    // cycle.
    const Pre& fetch(u32 pc, u16& raw_word) {
        raw_word = mem.read16(pc);
        if (st.instructions < trace) [[unlikely]] print_trace(ctx, pc, raw_word);
        st.instructions += 1;
        ctx.cycles += 1;
        return table[raw_word];
    }

    // A poll point that found the deadline reached: the hooks may run
    // anything.
    void deliver() {
        sh4::deliver_irq(ctx, mem);
        cache.touched();
    }
    void poll() {
        if (ctx.cycles >= ctx.deadline) deliver();
    }

    bool native_allowed(u32 target) const {
        return opt.native_everywhere == 1 || (opt.native_lo <= target && target < opt.native_hi);
    }

    // At the taken back edge of a wait loop (the block in `block`, ctx.pc at
    // its start): the poll when it is due, else, once an iteration has left
    // the registers as it found them, the jump over the iterations before the
    // next poll (or the budget).
    void wait_loop();

    // The delayed branch d at pc: fetches and counts its slot, refuses an
    // illegal one, then branch().
    int delayed(u32 pc, const Pre& d);
    // The branch with its slot (decoded, counted and charged): the target
    // from the state before the slot, the slot, then the stop test, native
    // entry and poll.
    int branch(u32 pc, const Pre& d, const Pre& slot, u16 slot_raw, Handler slot_body);
    int call_native(sh4::EntryFn entry, u32 pc, u32 target, bool is_call);
    void special(u32 pc, const Pre& d);
};

// ---- double-precision pairs ----
// DRn is FR(2k) (high word) and FR(2k+1) (low word). Odd numbers are
// reduced to the pair they lie in, so no encoding reaches past the bank.
ORVIK_INLINE double dr(const Ctx& c, u32 n) {
    const u32 i = n & 14;
    return std::bit_cast<double>((u64{bits(c.fr[i])} << 32) | bits(c.fr[i + 1]));
}
ORVIK_INLINE void set_dr(Ctx& c, u32 n, double v) {
    const u32 i = n & 14;
    const u64 b = std::bit_cast<u64>(v);
    c.fr[i] = flt(static_cast<u32>(b >> 32));
    c.fr[i + 1] = flt(static_cast<u32>(b));
}
// With FPSCR.SZ = 1 an FMOV register operand names a pair: even r is
// DR (FR r, FR r+1), odd r is XD (XF r-1, XF r).
ORVIK_INLINE u64 pair(const Ctx& c, u32 r) {
    const float* bank = (r & 1) != 0 ? c.xf : c.fr;
    const u32 i = r & 14;
    return (u64{bits(bank[i])} << 32) | bits(bank[i + 1]);
}
ORVIK_INLINE void set_pair(Ctx& c, u32 r, u64 v) {
    float* bank = (r & 1) != 0 ? c.xf : c.fr;
    const u32 i = r & 14;
    bank[i] = flt(static_cast<u32>(v >> 32));
    bank[i + 1] = flt(static_cast<u32>(v));
}
ORVIK_INLINE bool pr(const Ctx& c) { return (c.fpscr & sh4::kFpscrPr) != 0; }
ORVIK_INLINE bool sz(const Ctx& c) { return (c.fpscr & sh4::kFpscrSz) != 0; }

// FIPR FVm,FVn: the four products of the single operands formed and summed
// in double, in element order, rounded once to single into FR(n+3).
ORVIK_INLINE void fipr(Ctx& c, u32 n, u32 m) {
    const float* a = c.fr + (m & 12);
    const float* b = c.fr + (n & 12);
    double sum = static_cast<double>(a[0]) * b[0];
    sum += static_cast<double>(a[1]) * b[1];
    sum += static_cast<double>(a[2]) * b[2];
    sum += static_cast<double>(a[3]) * b[3];
    c.fr[(n & 12) + 3] = static_cast<float>(sum);
}

// FTRV XMTRX,FVn: XMTRX is the other bank, column-major; element i of the
// result sums XF(i + 4j) * FV(n + j) for j = 0..3 in double, rounded once.
// All four inputs are read before any output is written.
ORVIK_INLINE void ftrv(Ctx& c, u32 n) {
    float* v = c.fr + (n & 12);
    const double v0 = v[0], v1 = v[1], v2 = v[2], v3 = v[3];
    float out0 = 0, out1 = 0, out2 = 0, out3 = 0;
    for (u32 i = 0; i < 4; ++i) {
        double sum = static_cast<double>(c.xf[i]) * v0;
        sum += static_cast<double>(c.xf[i + 4]) * v1;
        sum += static_cast<double>(c.xf[i + 8]) * v2;
        sum += static_cast<double>(c.xf[i + 12]) * v3;
        const float f = static_cast<float>(sum);
        if (i == 0) out0 = f;
        else if (i == 1) out1 = f;
        else if (i == 2) out2 = f;
        else out3 = f;
    }
    v[0] = out0;
    v[1] = out1;
    v[2] = out2;
    v[3] = out3;
}

}  // namespace orvik::devinterp::detail
