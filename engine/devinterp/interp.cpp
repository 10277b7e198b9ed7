// The run loop: entry, budget and trace, the decoded blocks, delayed
// branches, stop conditions, native calls, polls and wait loops. The
// instruction bodies are in exec.h.

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "devinterp/devinterp.h"
#include "devinterp/exec.h"
#include "devinterp/machine.h"
#include "devinterp/single_step.h"

namespace orvik::devinterp {

namespace detail {

namespace {
thread_local bool t_single_step = false;
}  // namespace

void set_single_step(bool on) { t_single_step = on; }
bool single_step() { return t_single_step; }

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

// A slow access may reach a device, and a device may write guest memory.
u8 read8_slow(Memory& mem, u32 addr) {
    const u8 v = mem.read8_slow(addr);
    thread_cache().touched();
    return v;
}
u16 read16_slow(Memory& mem, u32 addr) {
    const u16 v = mem.read16_slow(addr);
    thread_cache().touched();
    return v;
}
u32 read32_slow(Memory& mem, u32 addr) {
    const u32 v = mem.read32_slow(addr);
    thread_cache().touched();
    return v;
}
void write8_slow(Memory& mem, u32 addr, u8 value) {
    mem.write8_slow(addr, value);
    thread_cache().touched();
}
void write16_slow(Memory& mem, u32 addr, u16 value) {
    mem.write16_slow(addr, value);
    thread_cache().touched();
}
void write32_slow(Memory& mem, u32 addr, u32 value) {
    mem.write32_slow(addr, value);
    thread_cache().touched();
}

// Zeroed memory is a cache of empty slots, and calloc leaves the pages
// untouched until a block lands in them.
BlockCache& thread_cache() {
    struct Owner {
        BlockCache* cache = nullptr;
        ~Owner() { std::free(cache); }
    };
    static thread_local Owner owner;
    if (owner.cache == nullptr) [[unlikely]] {
        owner.cache = static_cast<BlockCache*>(std::calloc(1, sizeof(BlockCache)));
        if (owner.cache == nullptr) throw std::bad_alloc();
    }
    return *owner.cache;
}

namespace {

// What a wait loop may hold: instructions that write only general registers
// and T and touch memory only by loads, so an iteration is a function of the
// registers and of memory that nothing changes before the next poll.
constexpr bool may_wait(Op op) {
    switch (op) {
    case Op::MovImm: case Op::MovwPcrel: case Op::MovlPcrel: case Op::Mov:
    case Op::MovbLoad: case Op::MovwLoad: case Op::MovlLoad:
    case Op::MovbLoadInc: case Op::MovwLoadInc: case Op::MovlLoadInc:
    case Op::MovlLoadDisp: case Op::MovbLoadDisp: case Op::MovwLoadDisp:
    case Op::MovbLoadIdx: case Op::MovwLoadIdx: case Op::MovlLoadIdx:
    case Op::MovbLoadGbr: case Op::MovwLoadGbr: case Op::MovlLoadGbr:
    case Op::Mova: case Op::Movt: case Op::SwapB: case Op::SwapW: case Op::Xtrct:
    case Op::Add: case Op::AddImm: case Op::Addc: case Op::Addv: case Op::Sub: case Op::Subc: case Op::Subv:
    case Op::Neg: case Op::Negc: case Op::Dt:
    case Op::CmpEqImm: case Op::CmpEq: case Op::CmpHs: case Op::CmpGe: case Op::CmpHi: case Op::CmpGt:
    case Op::CmpPz: case Op::CmpPl: case Op::CmpStr:
    case Op::ExtsB: case Op::ExtsW: case Op::ExtuB: case Op::ExtuW:
    case Op::And: case Op::AndImm: case Op::Not: case Op::Or: case Op::OrImm: case Op::Xor: case Op::XorImm:
    case Op::Tst: case Op::TstImm: case Op::TstB:
    case Op::Rotl: case Op::Rotr: case Op::Rotcl: case Op::Rotcr:
    case Op::Shad: case Op::Shal: case Op::Shar: case Op::Shld: case Op::Shll: case Op::Shll2: case Op::Shll8:
    case Op::Shll16: case Op::Shlr: case Op::Shlr2: case Op::Shlr8: case Op::Shlr16:
    case Op::Clrt: case Op::Sett: case Op::Nop:
        return true;
    default:
        return false;
    }
}

// What a block runs in a delay slot: anything the single-step loop would run
// there without refusing it, except SLEEP.
bool in_slot(Op op) {
    return !sh4::is_control_flow(op) && op != Op::Sleep && kBlockHandlers[static_cast<u8>(op)] != blk_Refused;
}

// Stores to these bytes of main RAM now raise the epoch.
void mark_code(BlockCache& cache, u32 offset, u32 bytes) {
    const u32 first = offset >> BlockCache::kLineShift;
    const u32 last = (offset + bytes - 1) >> BlockCache::kLineShift;
    for (u32 line = first > 0 ? first - 1 : 0; line <= last; ++line) cache.code_line[line] = 1;
}

// A PC-relative form at pc with its address in imm, its displacement in m.
void at_pc_relative(Insn& e, u32 pc) {
    const u32 disp = static_cast<u32>(e.pre.imm);
    switch (e.pre.op) {
    case Op::MovwPcrel: e.pre.imm = static_cast<s32>(pc + 4 + disp * 2); e.body = blk_MovwPcrelAt; break;
    case Op::MovlPcrel: e.pre.imm = static_cast<s32>((pc & ~3u) + 4 + disp * 4); e.body = blk_MovlPcrelAt; break;
    case Op::Mova: e.pre.imm = static_cast<s32>((pc & ~3u) + 4 + disp * 4); e.body = blk_MovaAt; break;
    default: return;
    }
    e.pre.m = static_cast<u8>(disp);
}

// Pairs of the block's first n entries that one body carries out.
void fuse_pairs(Block& b, u32 n) {
    for (u32 i = 0; i + 1 < n; ++i) {
        Insn& first = b.insn[i];
        const Insn& second = b.insn[i + 1];
        if (first.pre.op == Op::Mov && second.pre.op == Op::AddImm && second.pre.n == first.pre.n &&
            second.body == blk_AddImm) {
            first.pre.imm = second.pre.imm;
            first.body = blk_MovAddImm;
            i += 1;
            if (i + 1 < n) {
                const Insn& third = b.insn[i + 1];
                if (third.body == blk_MovlLoadDisp && third.pre.m == first.pre.n) {
                    first.body = blk_MovAddLoad;
                    i += 1;
                } else if (third.body == blk_MovlStoreDisp && third.pre.n == first.pre.n) {
                    first.body = blk_MovAddStore;
                    i += 1;
                }
            }
        }
    }
}

// Decodes the block at pc (in main RAM, its first word inside the 16 MiB
// block) into its slot.
void decode_block(Machine& M, const Memory& mem, u32 pc, Block& b) {
    M.cache.generation += 1;
    b.checked = M.cache.epoch;
    const u32 offset = pc & Memory::kRamMask;
    b.start = pc;
    b.offset = offset;
    b.delayed = 0;
    bool wait = true;
    u32 n = 0;
    for (;;) {
        if (n == Block::kMaxLength || offset + 2 * (n + 1) + Block::kChunkSlack > Memory::kRamMask + 1) {
            b.insn[n] = Insn{Pre{}, blk_Exit};
            wait = false;
            break;
        }
        u16 word;
        std::memcpy(&word, mem.ram + offset + 2 * n, 2);
        const Pre& p = M.table[word];
        const Handler body = kBlockHandlers[static_cast<u8>(p.op)];
        // Nothing for the block to run: the single-step loop runs this one.
        const auto step = [&] {
            mark_code(M.cache, offset, 2);
            b.code[0] = word;
            b.insn[0] = Insn{p, blk_Step};
            b.length = 0;
            b.bytes = 2;
            b.tail = 0xFFFF;
            b.end = pc;
        };
        if (p.op == Op::Trapa || p.op == Op::Sleep || body == blk_Refused) {
            if (n == 0) return step();
            b.insn[n] = Insn{Pre{}, blk_Exit};
            wait = false;
            break;
        }
        const u32 at = pc + 2 * n;
        if (sh4::has_delay_slot(p.op)) {
            // The branch and its slot, decoded and counted together. RTE (whose
            // hooks run before its slot), a slot past the block's room and a
            // slot that only the single-step loop carries out (an illegal one
            // included, which it refuses) end the block before the branch.
            u16 slot_word = 0;
            const bool room = n + 1 < Block::kMaxLength &&
                              offset + 2 * (n + 2) + Block::kChunkSlack <= Memory::kRamMask + 1;
            if (room) std::memcpy(&slot_word, mem.ram + offset + 2 * (n + 1), 2);
            const Pre& slot = M.table[slot_word];
            if (p.op == Op::Rte || !room || !in_slot(slot.op)) {
                if (n == 0) return step();
                b.insn[n] = Insn{Pre{}, blk_Exit};
                wait = false;
                break;
            }
            const u32 target = at + 4 + static_cast<u32>(p.imm) * 2;
            const bool loop = wait && may_wait(slot.op) && target == pc;
            Handler in = nullptr;
            Handler end = nullptr;
            switch (p.op) {
            case Op::Bra: in = blk_BraIn; end = loop ? blk_JumpEndWait : blk_JumpEnd; break;
            case Op::BtS: in = blk_BtSIn; end = loop ? blk_CondJumpEndWait : blk_CondJumpEnd; break;
            case Op::BfS: in = blk_BfSIn; end = loop ? blk_CondJumpEndWait : blk_CondJumpEnd; break;
            case Op::Braf: in = blk_BrafIn; end = blk_FarJumpEnd; break;
            case Op::Jmp: in = blk_JmpIn; end = blk_FarJumpEnd; break;
            case Op::Rts: in = blk_RtsIn; end = blk_RtsEnd; break;
            case Op::Bsr: in = blk_BsrIn; end = blk_CallEnd; break;
            case Op::Bsrf: in = blk_BsrfIn; end = blk_CallEnd; break;
            default: in = blk_JsrIn; end = blk_CallEnd; break;  // JSR
            }
            b.code[n] = word;
            b.insn[n] = Insn{p, in};
            if (p.op == Op::Bra || p.op == Op::BtS || p.op == Op::BfS || p.op == Op::Bsr) {
                b.insn[n].pre.imm = static_cast<s32>(target);
            }
            b.code[n + 1] = slot_word;
            b.insn[n + 1] = Insn{slot, kBlockHandlers[static_cast<u8>(slot.op)]};
            at_pc_relative(b.insn[n + 1], at + 2);
            b.insn[n + 2] = Insn{p, end};
            n += 2;
            b.delayed = 1;
            break;
        }
        b.code[n] = word;
        Insn& e = b.insn[n];
        e = Insn{p, body};
        n += 1;
        at_pc_relative(e, at);
        if (p.op == Op::Bt || p.op == Op::Bf) {
            const u32 target = at + 4 + static_cast<u32>(p.imm) * 2;
            e.pre.imm = static_cast<s32>(target);
            e.pre.n = target <= at ? 1 : 0;
            e.body = wait && target == pc ? blk_CondBranchWait : p.op == Op::Bt ? blk_Bt : blk_Bf;
            break;
        }
        wait = wait && may_wait(p.op);
    }
    fuse_pairs(b, n);
    b.length = static_cast<u16>(n);
    b.bytes = static_cast<u16>(2 * n);
    mark_code(M.cache, offset, 2 * n);
    const u32 last = 2 * n - (2 * n - 1) / 8 * 8;  // bytes of code in the last chunk, 2 to 8
    b.tail = last == 8 ? ~u64{0} : (u64{1} << (8 * last)) - 1;
    b.end = pc + 2 * n;
}

}  // namespace

Machine::Machine(Ctx& context, Memory& memory, const Options& options, Stats& stats, u32 stop_pc)
    : ctx(context), mem(memory), opt(options), st(stats), stop(stop_pc), table(predecoded()), trace(trace_budget()),
      budget(options.instruction_budget != 0 ? options.instruction_budget : sh4::kNever), lo(trace),
      span(budget > trace ? budget - trace : 0), block_budget(single_step() ? 0 : budget),
      block_limit(st.instructions < trace ? 0 : block_budget), cache(thread_cache()) {}

int Machine::loop() { return run_block(*this, ctx, mem, ctx.pc, nullptr, st.instructions); }

namespace {

// Counts and charges the block b at its entry and runs it, unless the
// budget ends inside it.
#define ORVIK_ENTER_BLOCK(b)                                                                 \
    do {                                                                                     \
        const u64 count_ = M.st.instructions;                                                \
        if (count_ + (b).length > M.block_limit) [[unlikely]] {                              \
            ORVIK_MUSTTAIL return check_dispatch(M, c, mem, pc, d, count_);                  \
        }                                                                                    \
        M.block = &(b);                                                                      \
        c.cycles += (b).length;                                                              \
        M.st.instructions = count_ + (b).length;                                             \
        ORVIK_MUSTTAIL return (b).insn[0].body(M, c, mem, pc, &(b).insn[0].pre, count_);     \
    } while (0)

// A slot that holds another address, or was not compared with memory in
// this epoch: compared, and decoded again if the code changed; an address
// outside main RAM (or in its last bytes) goes to the single-step loop.
__attribute__((noinline)) int run_new_block(Machine& M, Ctx& c, Memory& mem, u32 pc, const Pre* d, u64) {
    if (!ram_read(mem, pc) || (pc & Memory::kRamMask) + 2 + Block::kChunkSlack > Memory::kRamMask + 1) {
        ORVIK_MUSTTAIL return check_dispatch(M, c, mem, pc, d, M.st.instructions);
    }
    BlockCache& cache = M.cache;
    if (cache.code_stores >= BlockCache::kForget) [[unlikely]] {
        std::memset(cache.code_line, 0, sizeof cache.code_line);
        cache.code_stores = 0;
        cache.touched();
    }
    Block& b = cache.at(pc);
    if (b.start == pc && b.bytes != 0 && b.matches(mem.ram)) {
        b.checked = cache.epoch;
        mark_code(cache, b.offset, b.bytes);
    } else {
        decode_block(M, mem, pc, b);
    }
    ORVIK_ENTER_BLOCK(b);
}

}  // namespace

// A slot that holds pc and was compared with memory in this epoch runs at
// once (only main-RAM addresses are ever decoded, and the epoch rises at the
// start of every run, so the Memory is the one it was compared with). The
// incoming decoded word and count are not used.
int run_block(Machine& M, Ctx& c, Memory& mem, u32 pc, const Pre*, u64) {
    const Pre* const d = nullptr;
    const Block& b = M.cache.at(pc);
    if (b.start != pc || b.checked != M.cache.epoch) [[unlikely]] {
        ORVIK_MUSTTAIL return run_new_block(M, c, mem, pc, d, 0);
    }
    ORVIK_ENTER_BLOCK(b);
}

int blk_slow(Machine& M, Ctx& c, Memory& mem, u32 pc, const Pre* d, u64 count) {
    const Block* b = M.block;
    const u32 after = M.after(d);
    const u32 at = M.pc_of(d);
    const u64 generation = M.cache.generation;
    // In a slot ctx.pc holds the branch, as in the single-step loop.
    const bool slot = M.in_slot(d);
    const Handler next = Machine::insn_of(d)[1].body;
    c.pc = slot ? M.jump_pc : at;
    c.cycles -= after;
    M.st.instructions -= after;
    // The single-step body takes a PC-relative form's displacement.
    Pre word = *d;
    if (word.op == Op::MovwPcrel || word.op == Op::MovlPcrel || word.op == Op::Mova) {
        word.imm = word.m;
        word.m = 0;
    }
    // Whatever the access throws leaves the exact state behind.
    kHandlers<true>[static_cast<u8>(word.op)](M, c, mem, at, &word, 0);
    M.slow_access = 1;
    c.cycles += after;
    M.st.instructions += after;
    // The branch after a slot completes from what its entry kept.
    if (slot) ORVIK_MUSTTAIL return next(M, c, mem, pc, d, count);
    // A device may have run DMA over the block, or a nested run may have
    // decoded another block into its slot.
    if (M.cache.generation != generation || mem.ram == nullptr || !b->matches(mem.ram)) [[unlikely]] {
        c.cycles -= after;
        M.st.instructions -= after;
        c.pc = at + 2;
        ORVIK_MUSTTAIL return check_dispatch(M, c, mem, at + 2, d, M.st.instructions);
    }
    const Insn* following = Machine::insn_of(d) + 1;
    ORVIK_MUSTTAIL return following->body(M, c, mem, pc, &following->pre, count);
}

int poll_then_block(Machine& M, Ctx& c, Memory& mem, u32, const Pre* d, u64 count) {
    M.deliver();
    ORVIK_MUSTTAIL return run_block(M, c, mem, c.pc, d, count);
}

int leave_block(Machine& M, Ctx& c, Memory& mem, u32 pc, const Pre* d, u64 count) {
    // A slot's store: the branch still completes.
    if (M.in_slot(d)) {
        const Insn* end = Machine::insn_of(d) + 1;
        ORVIK_MUSTTAIL return end->body(M, c, mem, pc, &end->pre, count);
    }
    const u32 after = M.after(d);
    const u32 next = M.pc_of(d) + 2;
    c.cycles -= after;
    M.st.instructions -= after;
    c.pc = next;
    ORVIK_MUSTTAIL return check_dispatch(M, c, mem, next, d, M.st.instructions);
}

namespace {

// The sixteen general registers compared, without a library call.
bool same_registers(const u32* a, const u32* b) {
    u32 diff = 0;
    for (u32 i = 0; i < 16; ++i) diff |= a[i] ^ b[i];
    return diff == 0;
}

}  // namespace

void Machine::wait_loop() {
    Block& b = *const_cast<Block*>(block);
    // An iteration: its instructions, and a taken BT's or BF's second cycle.
    const u64 iteration = b.length + (b.delayed != 0 ? 0u : 1u);
    // Whether the iteration that just ended began at the last back edge.
    const bool consecutive = wait_block == &b && wait_generation == cache.generation && wait_cycles + iteration == ctx.cycles;
    bool polled = false;
    if (ctx.cycles >= ctx.deadline) {
        deliver();
        polled = true;
    } else if (consecutive && slow_access == 0 && wait_t == ctx.t && same_registers(wait_r, ctx.r)) {
        // The iteration that just ended began here with these registers and
        // left them as it found them, reading only main RAM, which nothing
        // writes before the next poll: every iteration until then is the
        // same. Jump to the back edge where the plain loop would poll, or to
        // the last whole iteration before the budget.
        const u64 gap = ctx.deadline - ctx.cycles;
        const bool timed = ctx.deadline != sh4::kNever && gap < (u64{1} << 62);
        const bool budgeted = budget != sh4::kNever;
        if (timed || budgeted) {
            u64 k = timed ? (gap + iteration - 1) / iteration : ~u64{0};
            bool due = timed;
            if (budgeted) {
                const u64 whole = (budget - st.instructions) / b.length;
                if (whole < k) {
                    k = whole;
                    due = false;
                }
            }
            ctx.cycles += k * iteration;
            st.instructions += k * b.length;
            if (due) deliver();
            polled = due;
        }
        wait_misses = 0;
    } else if (consecutive && !wait_after_poll) {
        // A loop that changes its registers from one iteration to the next
        // (a delay loop counting down) or reads a device never settles: after
        // a few such iterations its block ends in the plain branch.
        if (++wait_misses >= kWaitMisses) {
            Insn& end = b.insn[b.delayed != 0 ? b.length : b.length - 1];
            if (end.body == blk_CondBranchWait) end.body = end.pre.op == Op::Bt ? blk_Bt : blk_Bf;
            if (end.body == blk_JumpEndWait) end.body = blk_JumpEnd;
            if (end.body == blk_CondJumpEndWait) end.body = blk_CondJumpEnd;
            wait_misses = 0;
        }
    }
    // The next iteration is checked against the state it starts from.
    wait_after_poll = polled;
    if (ctx.pc == b.start && block == &b) {
        if (wait_block != &b) wait_misses = 0;
        wait_block = &b;
        wait_generation = cache.generation;
        wait_cycles = ctx.cycles;
        std::memcpy(wait_r, ctx.r, sizeof wait_r);
        wait_t = ctx.t;
        slow_access = 0;
    } else {
        wait_block = nullptr;
    }
}

int check_dispatch(Machine& M, Ctx& c, Memory& mem, u32 pc, const Pre* d, u64 count) {
    if (count >= M.budget) {
        c.pc = pc;
        M.st.instructions = count;
        return 2;
    }
    // The trace is over: blocks may run up to the budget from here on.
    if (count >= M.trace) M.block_limit = M.block_budget;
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
        cache.touched();
        return;
    }
    // SLEEP: time jumps to the next event, which is then delivered. With no
    // event armed nothing could ever wake the guest.
    if (ctx.deadline == sh4::kNever) sh4::unimplemented(ctx, 0x001B, pc);
    if (ctx.deadline > ctx.cycles) ctx.cycles = ctx.deadline;
    deliver();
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
            cache.touched();
            ctx.pc = e.pc;
            poll();
            return -1;
        }
    } else {
        entry(ctx, mem);
    }
    cache.touched();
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
    return branch(pc, d, slot, slot_raw, kHandlers<true>[static_cast<u8>(slot.op)]);
}

int Machine::branch(u32 pc, const Pre& d, const Pre& slot, u16 slot_raw, Handler slot_body) {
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
        cache.touched();
        target = ctx.pc;
    }
    // The slot runs with its own address as its pc: a PC-relative load or
    // MOVA there computes from pc + 2.
    slot_body(*this, ctx, mem, pc + 2, &slot, 0);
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
    // Whatever ran before this run, and whatever runs after it (this may be
    // a nested run, its caller another one), may have written guest memory.
    struct Epoch {
        detail::BlockCache& cache;
        ~Epoch() { cache.touched(); }
    } epoch{machine.cache};
    epoch.cache.touched();
    return machine.loop();
}

}  // namespace orvik::devinterp
