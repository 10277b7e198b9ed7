// The interpreter's decoded blocks and its wait-loop fast-forward against its
// single-step loop: code that changes under the blocks (written over after
// it ran, by the block itself, by its delay slot, copied, written between
// runs, through the slow path, by a device), wait loops with the same polls
// at the same cycles and instructions, budgets that end inside a block or a
// skipped stretch of a wait loop, and the full trace of a short run.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "devinterp/devinterp.h"
#include "devinterp/single_step.h"
#include "sh4/abi_bare.h"
#include "tests/devinterp/guest.h"
#include "tests/support/recording_hooks.h"

namespace orvik::devinterp {
namespace {

using test::Guest;

// A little assembler for the programs below: offsets are from Guest::kBase,
// PC-relative operands are worked out from where the instruction lands.
struct Asm {
    std::vector<u16> words;

    u32 here() const { return static_cast<u32>(2 * words.size()); }
    void op(u16 w) { words.push_back(w); }
    void at(u32 offset) {
        while (here() < offset) op(0x0009);
    }
    void word(u16 w) { op(w); }
    void long_(u32 v) {
        op(static_cast<u16>(v));
        op(static_cast<u16>(v >> 16));
    }
    static u16 rr(u16 base, u32 n, u32 m) { return static_cast<u16>(base | n << 8 | m << 4); }
    void mov_imm(u32 n, s32 imm) { op(static_cast<u16>(0xE000 | n << 8 | (imm & 0xFF))); }
    void add_imm(u32 n, s32 imm) { op(static_cast<u16>(0x7000 | n << 8 | (imm & 0xFF))); }
    // mov.l @(disp,PC),Rn of the long at `literal`; mov.w of the word there.
    void movl_pc(u32 n, u32 literal) { op(static_cast<u16>(0xD000 | n << 8 | (literal - ((here() & ~3u) + 4)) / 4)); }
    void movw_pc(u32 n, u32 literal) { op(static_cast<u16>(0x9000 | n << 8 | (literal - (here() + 4)) / 2)); }
    // Displacement branches to an offset.
    void branch8(u16 base, u32 target) {
        op(static_cast<u16>(base | ((static_cast<s32>(target) - static_cast<s32>(here() + 4)) / 2 & 0xFF)));
    }
    void bt(u32 target) { branch8(0x8900, target); }
    void bf(u32 target) { branch8(0x8B00, target); }
    void bts(u32 target) { branch8(0x8D00, target); }
    void bfs(u32 target) { branch8(0x8F00, target); }
    void bra(u32 target) {
        op(static_cast<u16>(0xA000 | ((static_cast<s32>(target) - static_cast<s32>(here() + 4)) / 2 & 0xFFF)));
    }
    void bsr(u32 target) {
        op(static_cast<u16>(0xB000 | ((static_cast<s32>(target) - static_cast<s32>(here() + 4)) / 2 & 0xFFF)));
    }
};

constexpr u16 kNop = 0x0009;
constexpr u16 kRts = 0x000B;
u16 add(u32 n, u32 m) { return Asm::rr(0x300C, n, m); }
u16 mov(u32 n, u32 m) { return Asm::rr(0x6003, n, m); }
u16 movw_store(u32 n, u32 m) { return Asm::rr(0x2001, n, m); }  // mov.w Rm,@Rn
u16 movl_store(u32 n, u32 m) { return Asm::rr(0x2002, n, m); }  // mov.l Rm,@Rn
u16 movl_load(u32 n, u32 m) { return Asm::rr(0x6002, n, m); }   // mov.l @Rm,Rn
u16 movb_inc(u32 n, u32 m) { return Asm::rr(0x6004, n, m); }    // mov.b @Rm+,Rn
u16 movb_store(u32 n, u32 m) { return Asm::rr(0x2000, n, m); }  // mov.b Rm,@Rn
u16 cmp_eq(u32 n, u32 m) { return Asm::rr(0x3000, n, m); }
u16 tst(u32 n, u32 m) { return Asm::rr(0x2008, n, m); }
u16 dt(u32 n) { return static_cast<u16>(0x4010 | n << 8); }
u16 jsr(u32 m) { return static_cast<u16>(0x400B | m << 8); }
constexpr u16 kStsPrPush = 0x4F22;  // sts.l pr,@-r15
constexpr u16 kLdsPrPop = 0x4F26;   // lds.l @r15+,pr

void load(Guest& g, const std::vector<u16>& words) {
    for (size_t i = 0; i < words.size(); ++i) g.mem.poke16(Guest::kBase + 2 * static_cast<u32>(i), words[i]);
}

// What a run leaves that the guest or its caller can see.
struct Outcome {
    int rc = -1;
    std::string error;
    sh4::Ctx ctx{};
    Stats stats;
    std::vector<std::string> polls;

    bool operator==(const Outcome& o) const {
        return rc == o.rc && error == o.error && std::memcmp(&ctx, &o.ctx, sizeof ctx) == 0 &&
               stats.instructions == o.stats.instructions && stats.runs == o.stats.runs && polls == o.polls;
    }
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    os << "rc " << o.rc << " " << o.error << " pc " << std::hex << o.ctx.pc << " cycles " << std::dec << o.ctx.cycles
       << " instructions " << o.stats.instructions << " runs " << o.stats.runs << " regs";
    for (u32 v : o.ctx.r) os << " " << std::hex << v;
    os << std::dec << " t " << o.ctx.t << " polls " << o.polls.size();
    for (size_t i = 0; i < o.polls.size() && i < 4; ++i) os << " [" << o.polls[i] << "]";
    return os;
}

// Hooks whose poll records where and when it came and hands the scenario
// its turn (an interrupt handler's work), then arms the next one `step`
// cycles on.
class Polls : public test::RecordingHooks {
public:
    u64 step = sh4::kNever;
    std::function<void(u32 poll, sh4::Ctx&)> on_each;
    std::vector<std::string> seen;

    void on_poll(sh4::Ctx& ctx, Memory&) override {
        char line[96];
        std::snprintf(line, sizeof line, "%08x %llu r0=%08x t=%u", ctx.pc, static_cast<unsigned long long>(ctx.cycles),
                      ctx.r[0], ctx.t);
        seen.emplace_back(line);
        if (on_each) on_each(static_cast<u32>(seen.size()), ctx);
        ctx.deadline = step == sh4::kNever ? sh4::kNever : ctx.cycles + step;
    }
};

// A scenario: the program, what the test does to the machine before the run,
// and the hooks' turn at each poll.
struct Scenario {
    std::vector<u16> words;
    std::function<void(Guest&)> setup;
    u64 step = sh4::kNever;   // poll every step cycles (the first at the entry, deadline 0)
    std::function<void(Guest&, u32 poll, sh4::Ctx&)> at_poll;
    std::vector<u64> budgets;  // run to each budget in turn, then to the end
};

// Runs the scenario in the blocks, or in the single-step loop alone.
Outcome run_scenario(const Scenario& s, bool single) {
    detail::set_single_step(single);
    Polls hooks;
    test::HooksScope scope(&hooks);
    Outcome out;
    {
        Guest g;
        load(g, s.words);
        if (s.step != sh4::kNever) {
            hooks.step = s.step;
            g.ctx.deadline = s.step;
        }
        if (s.at_poll) hooks.on_each = [&](u32 poll, sh4::Ctx& ctx) { s.at_poll(g, poll, ctx); };
        if (s.setup) s.setup(g);
        try {
            for (u64 b : s.budgets) {
                Options o;
                o.instruction_budget = b;
                out.rc = g.run(o);
                out.polls.push_back("budget " + std::to_string(b) + " rc " + std::to_string(out.rc) + " pc " +
                                    std::to_string(g.ctx.pc) + " cycles " + std::to_string(g.ctx.cycles));
                if (out.rc != 2) break;
            }
            if (s.budgets.empty() || out.rc == 2) out.rc = g.run();
        } catch (const std::runtime_error& e) {
            out.error = e.what();
        }
        out.ctx = g.ctx;
        out.stats = g.stats;
    }
    out.polls.insert(out.polls.end(), hooks.seen.begin(), hooks.seen.end());
    detail::set_single_step(false);
    return out;
}

// The blocks leave what the single-step loop leaves.
void expect_same(const Scenario& s, const char* name) {
    const Outcome plain = run_scenario(s, true);
    const Outcome blocks = run_scenario(s, false);
    EXPECT_EQ(blocks, plain) << name;
}

// ---- code that changes under the blocks ----

// A loop of three passes, each rewriting `mov #k,r0` at the loop's head for
// the next (#1, then #5, then #6), by a store in the running block itself or
// in the delay slot of the branch back. The loop is entered by a branch, so
// its head starts a block from the first pass on.
Scenario rewrite_the_loop_head(bool in_slot) {
    Asm a;
    a.mov_imm(4, 3);              // 00 three passes
    a.mov_imm(1, 0);              // 02
    a.movw_pc(2, 0x30);           // 04 the next word
    a.movl_pc(3, 0x34);           // 06 its address: the loop's head
    a.bra(0x0C);                  // 08
    a.op(kNop);
    a.mov_imm(0, 1);              // 0c loop: mov #k,r0
    a.op(add(1, 0));              // 0e
    if (in_slot) {
        a.add_imm(2, 1);
    } else {
        a.op(movw_store(3, 2));
        a.add_imm(2, 1);
    }
    a.op(dt(4));
    a.bt(0x24);
    a.bra(0x0C);
    a.op(in_slot ? movw_store(3, 2) : kNop);
    a.at(0x24);
    a.op(kRts);
    a.op(kNop);
    a.at(0x30);
    a.word(in_slot ? 0xE004 : 0xE005);  // mov #5,r0 once the slot's pass adds 1
    a.at(0x34);
    a.long_(Guest::kBase + 0x0C);
    return {a.words, nullptr, sh4::kNever, nullptr, {}};
}

TEST(CodeChanges, EveryWayRunsTheNewCode) {
    struct Case {
        const char* name;
        Scenario scenario;
        std::function<void(const Outcome&)> check;
    };
    std::vector<Case> cases;
    const auto r1_is = [](u32 want) { return [want](const Outcome& o) { EXPECT_EQ(o.ctx.r[1], want); }; };

    cases.push_back({"a store over code the loop already ran", rewrite_the_loop_head(false), r1_is(12)});
    cases.push_back({"a delay slot's store over the loop's head", rewrite_the_loop_head(true), r1_is(12)});
    {
        // The instruction after the store is the one it rewrites.
        Asm a;
        a.movw_pc(2, 0x10);       // 00
        a.movl_pc(3, 0x14);       // 02
        a.mov_imm(1, 0);          // 04
        a.op(movw_store(3, 2));   // 06
        a.mov_imm(1, 3);          // 08 rewritten into mov #7,r1 before it runs
        a.op(kRts);
        a.op(kNop);
        a.at(0x10);
        a.word(0xE107);
        a.at(0x14);
        a.long_(Guest::kBase + 0x08);
        cases.push_back({"a store over the next instruction of its own block", {a.words, nullptr, sh4::kNever, nullptr, {}},
                         r1_is(7)});
        Scenario slow = cases.back().scenario;
        slow.setup = [](Guest& g) { g.mem.direct_writes = 0; };
        cases.push_back({"the same store through the slow path", slow, r1_is(7)});
    }
    {
        // Six passes of a loop whose head (in the first 64-byte line) is
        // followed by 25,000 stores to a word beside it: the marks of the
        // lines holding code are forgotten during the third pass and made
        // anew as blocks are compared again. In the fifth pass code two
        // lines on rewrites the head; the sixth runs the new word.
        Asm a;
        a.movl_pc(6, 0x44);       // 00 the word beside the head
        a.mov_imm(4, 6);          // 02 six passes
        a.mov_imm(1, 0);          // 04
        a.movw_pc(2, 0x48);       // 06 the new word
        a.movl_pc(3, 0x4C);       // 08 where the passes store it, far away
        a.movl_pc(9, 0x50);       // 0a the head, where the fifth stores it
        a.bra(0x10);              // 0c
        a.op(kNop);
        a.mov_imm(0, 1);          // 10 loop: mov #1,r0
        a.op(add(1, 0));          // 12
        a.movl_pc(5, 0x40);       // 14
        a.add_imm(7, 1);          // 16 the stores
        a.op(movl_store(6, 7));   // 18
        a.op(dt(5));              // 1a
        a.bf(0x16);               // 1c
        a.bra(0x80);              // 1e
        a.op(kNop);
        a.at(0x3C);
        a.long_(0);               // the word beside the head
        a.long_(25000);           // 40
        a.long_(Guest::kBase + 0x3C);
        a.word(0xE005);           // 48
        a.at(0x4C);
        a.long_(Guest::kBase + 0x200);
        a.long_(Guest::kBase + 0x10);
        a.at(0x80);
        a.op(mov(0, 4));          // 80
        a.op(0x8802);             // cmp/eq #2,r0: the fifth pass
        a.bf(0x88);
        a.op(mov(3, 9));          // 86
        a.op(movw_store(3, 2));   // 88
        a.op(dt(4));
        a.bt(0x94);
        a.bra(0x10);
        a.op(kNop);
        a.at(0x94);
        a.op(kRts);
        a.op(kNop);
        cases.push_back({"a head rewritten after the marks were forgotten", {a.words, nullptr, sh4::kNever, nullptr, {}},
                         [](const Outcome& o) {
                             EXPECT_EQ(o.ctx.r[7], 150000u);
                             EXPECT_EQ(o.ctx.r[1], 5u * 1 + 5);
                         }});
    }
    {
        Scenario s = rewrite_the_loop_head(false);
        s.setup = [](Guest& g) { g.mem.direct_writes = 0; };
        cases.push_back({"a loop rewritten through the slow path", s, r1_is(12)});
    }
    {
        // A routine copied byte by byte to 0x80 and called there, then
        // another copied over it and called: as the demo relocates one.
        Asm a;
        a.op(kStsPrPush);         // 00
        a.movl_pc(4, 0x44);       // 02 routine A
        a.bsr(0x30);              // 04 copy
        a.op(kNop);
        a.movl_pc(1, 0x4C);       // 08 the copy
        a.op(jsr(1));             // 0a
        a.op(kNop);
        a.op(mov(8, 0));          // 0e
        a.movl_pc(4, 0x48);       // 10 routine B
        a.bsr(0x30);
        a.op(kNop);
        a.movl_pc(1, 0x4C);       // 16
        a.op(jsr(1));
        a.op(kNop);
        a.op(mov(9, 0));          // 1c
        a.op(kLdsPrPop);
        a.op(kRts);
        a.op(kNop);
        a.at(0x30);               // copy: 8 bytes from r4 to the copy
        a.movl_pc(5, 0x4C);       // 30
        a.mov_imm(6, 8);          // 32
        a.op(movb_inc(7, 4));     // 34
        a.op(movb_store(5, 7));   // 36
        a.op(dt(6));              // 38
        a.bfs(0x34);              // 3a
        a.add_imm(5, 1);          // 3c slot
        a.op(kRts);               // 3e
        a.op(kNop);
        a.at(0x44);
        a.long_(Guest::kBase + 0x60);
        a.long_(Guest::kBase + 0x70);
        a.long_(Guest::kBase + 0x80);
        a.at(0x60);
        a.mov_imm(0, 0x11);       // routine A
        a.op(kRts);
        a.op(kNop);
        a.at(0x70);
        a.mov_imm(0, 0x22);       // routine B
        a.op(kRts);
        a.op(kNop);
        a.at(0x80);
        a.op(0xFFFD);             // not yet code
        cases.push_back({"code copied and copied over", {a.words, nullptr, sh4::kNever, nullptr, {}},
                         [](const Outcome& o) {
                             EXPECT_EQ(o.ctx.r[8], 0x11u);
                             EXPECT_EQ(o.ctx.r[9], 0x22u);
                         }});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome plain = run_scenario(c.scenario, true);
        const Outcome blocks = run_scenario(c.scenario, false);
        EXPECT_EQ(blocks, plain);
        c.check(blocks);
        EXPECT_EQ(blocks.rc, 0) << blocks.error;
        // Eight instructions from the kth in the single-step loop (as a
        // budget or a trace leaves them), the rest in blocks.
        for (u64 k = 1; k <= 40; ++k) {
            Scenario stepped = c.scenario;
            for (u64 b = k; b < k + 8; ++b) stepped.budgets.push_back(b);
            Outcome some = run_scenario(stepped, false);
            Outcome all = run_scenario(stepped, true);
            EXPECT_EQ(some, all) << "stepped from " << k;
            c.check(some);
        }
    }
}

// A device that copies what is written to its register into main RAM at
// 0x8C010008: the instruction after the write is rewritten while its block
// runs.
TEST(CodeChanges, ADeviceWritingOverTheRunningBlock) {
    struct Dma : test::TestMemory {
        void write32_slow(u32 addr, u32 v) override {
            if (addr == 0xA05F0000) {
                poke16(Guest::kBase + 8, static_cast<u16>(v));
                return;
            }
            TestMemory::write32_slow(addr, v);
        }
    };
    const auto run_it = [](bool single) {
        detail::set_single_step(single);
        Dma mem;
        Asm a;
        a.movl_pc(3, 0x10);
        a.movl_pc(2, 0x14);
        a.mov_imm(1, 0);
        a.op(movl_store(3, 2));
        a.mov_imm(1, 3);
        a.op(kRts);
        a.op(kNop);
        a.at(0x10);
        a.long_(0xA05F0000);
        a.long_(0xE107);
        for (size_t i = 0; i < a.words.size(); ++i) mem.poke16(Guest::kBase + 2 * static_cast<u32>(i), a.words[i]);
        sh4::Ctx ctx{};
        ctx.deadline = sh4::kNever;
        ctx.pc = Guest::kBase;
        ctx.pr = Guest::kReturn;
        Stats stats;
        EXPECT_EQ(run(ctx, mem, Guest::kReturn, {}, &stats), 0);
        detail::set_single_step(false);
        return std::make_pair(ctx.r[1], stats.instructions);
    };
    EXPECT_EQ(run_it(false), run_it(true));
    EXPECT_EQ(run_it(false).first, 7u);
}

TEST(CodeChanges, CodeWrittenBetweenRuns) {
    Guest g;
    g.load({0xE001, kRts, kNop});  // mov #1,r0
    ASSERT_EQ(g.run(), 0);
    EXPECT_EQ(g.ctx.r[0], 1u);
    g.load({0xE002});  // mov #2,r0, as a host routine or a DMA would leave it
    g.ctx.pc = Guest::kBase;
    ASSERT_EQ(g.run(), 0);
    EXPECT_EQ(g.ctx.r[0], 2u);
}

// A PC-relative load whose word straddles the end of main RAM (from code at
// an odd address, as a wild jump leaves it) takes the slow path, in a block
// as in the single-step loop.
TEST(Blocks, PcRelativeLoadOutsideTheInlinePaths) {
    constexpr u32 kOdd = 0x8CFFFFE1;
    for (const bool single : {true, false}) {
        detail::set_single_step(single);
        Guest g;
        g.load({0x900D, 0x7001, kRts, kNop}, kOdd);  // mov.w @(13,pc),r0 -> 0x8cffffff / add #1,r0
        g.ctx.r[0] = 0x55;
        g.ctx.pc = kOdd;
        EXPECT_EQ(g.run(), 0);
        detail::set_single_step(false);
        EXPECT_EQ(g.ctx.r[0], 1u) << "the straddling word reads 0";
        ASSERT_FALSE(g.mem.slow.empty());
        EXPECT_EQ(g.mem.slow.back().addr, 0x8CFFFFFFu);
        EXPECT_EQ(g.stats.instructions, 4u);
    }
}

// MOV Rm,Rn / ADD #imm,Rn, alone and followed by MOV.L @(disp,Rn),Rk or
// MOV.L Rk,@(disp,Rn), which the blocks carry out together: the register the
// load writes or the store reads may be Rn itself, the store may land on the
// block's own code, and the access may take the slow path.
TEST(Blocks, FusedFrameAccessesAsTheSingleStepLoop) {
    constexpr u32 kFrame = Guest::kBase + 0x1000;
    constexpr u32 kDevice = 0xB4001000;  // no main RAM: loads read 0 through the slow slot
    struct Case {
        const char* name;
        std::vector<u16> body;  // r14 = the frame, r5 = the value; a stored word is read back into r7
        u32 frame;
        u32 value;
        bool slow_stores;
    };
    const auto words = [](std::initializer_list<u16> w) { return std::vector<u16>(w); };
    const Case cases[] = {
        {"pair", words({mov(1, 14), 0x71F0}), kFrame, 0x12345678, false},  // add #-16,r1
        {"pair into a load", words({mov(1, 14), 0x71F0, 0x5213}), kFrame, 0, false},  // mov.l @(3,r1),r2
        {"a load into the pair's register", words({mov(1, 14), 0x71F0, 0x5113}), kFrame, 0, false},
        {"pair into a store", words({mov(1, 14), 0x71F0, 0x1153, 0x5713}), kFrame, 0x12345678, false},  // mov.l r5,@(3,r1)
        {"a store of the pair's register", words({mov(1, 14), 0x71F0, 0x1113, 0x5713}), kFrame, 0, false},
        {"a store through the slow path", words({mov(1, 14), 0x71F0, 0x1153, 0x5713}), kFrame, 0x12345678, true},
        {"a store to a device", words({mov(1, 14), 0x71F0, 0x1153}), kDevice, 0x12345678, false},
        {"a load from a device", words({mov(1, 14), 0x71F0, 0x5213}), kDevice, 0, false},
        // The store puts add #1,r6 over the mov #3,r6 that follows it (and the
        // rts after that back).
        {"a store over the block's next instruction", words({mov(1, 14), 0x7100, 0x1150, 0xE603}),
         Guest::kBase + 0x16, 0x000B7601, false},
    };
    for (const Case& c : cases) {
        Asm a;
        a.movl_pc(14, 0x40);
        a.movl_pc(5, 0x44);
        a.mov_imm(2, 0);
        a.mov_imm(6, 0);
        a.bra(0x10);
        a.op(kNop);
        a.at(0x10);
        for (u16 w : c.body) a.op(w);
        a.op(kRts);
        a.op(kNop);
        a.at(0x40);
        a.long_(c.frame);
        a.long_(c.value);
        Scenario s{a.words, nullptr, sh4::kNever, nullptr, {}};
        const bool slow = c.slow_stores;
        s.setup = [slow](Guest& g) {
            g.mem.poke32(kFrame - 16 + 12, 0xCAFEF00D);
            if (slow) g.mem.direct_writes = 0;
        };
        expect_same(s, c.name);
    }
}

// ---- wait loops ----

// A flag at 0x8C010100 that the poll sets at its `wake`th turn; the loop
// reads it until it is set.
constexpr u32 kFlag = Guest::kBase + 0x100;

struct Loop {
    const char* name;
    std::vector<u16> words;
};

std::vector<Loop> wait_loops() {
    std::vector<Loop> loops;
    {
        Asm a;  // mov.l @r1,r0 / cmp/eq r0,r2 / bt: as the demo waits
        a.movl_pc(1, 0x20);
        a.mov_imm(2, 0);
        a.op(movl_load(0, 1));    // 04
        a.op(cmp_eq(0, 2));
        a.bt(0x04);
        a.op(kRts);
        a.op(kNop);
        a.at(0x20);
        a.long_(kFlag);
        loops.push_back({"bt", a.words});
    }
    {
        Asm a;  // bt/s with a load in its slot
        a.movl_pc(1, 0x20);
        a.op(movl_load(0, 1));    // 02
        a.op(tst(0, 0));          // 04
        a.bts(0x04);
        a.op(movl_load(0, 1));    // slot
        a.op(kRts);
        a.op(kNop);
        a.at(0x20);
        a.long_(kFlag);
        loops.push_back({"bt/s", a.words});
    }
    {
        Asm a;  // bf on cmp/eq #1
        a.movl_pc(1, 0x20);
        a.op(movl_load(0, 1));    // 02
        a.op(0x8801);             // cmp/eq #1,r0
        a.bf(0x02);
        a.op(kRts);
        a.op(kNop);
        a.at(0x20);
        a.long_(kFlag);
        loops.push_back({"bf", a.words});
    }
    {
        Asm a;  // counts its iterations: never the same twice, never skipped
        a.movl_pc(1, 0x20);
        a.op(movl_load(0, 1));    // 02
        a.add_imm(3, 1);
        a.op(tst(0, 0));
        a.bt(0x02);
        a.op(kRts);
        a.op(kNop);
        a.at(0x20);
        a.long_(kFlag);
        loops.push_back({"counting", a.words});
    }
    {
        Asm a;  // bra back over a load, left when the poll's handler moves on
        a.movl_pc(1, 0x20);
        a.op(movl_load(0, 1));    // 02
        a.bra(0x02);
        a.op(kNop);
        a.at(0x20);
        a.long_(kFlag);
        loops.push_back({"bra", a.words});
    }
    return loops;
}

Scenario waiting(const Loop& loop, u64 step, u32 wake) {
    Scenario s{loop.words, nullptr, step, nullptr, {}};
    const bool bra = std::string(loop.name) == "bra";
    s.at_poll = [wake, bra](Guest& g, u32 poll, sh4::Ctx& ctx) {
        if (poll != wake) return;
        g.mem.poke32(kFlag, 1);
        // A handler that switches to other work: the bra loop never ends
        // by itself.
        if (bra) {
            ctx.pc = Guest::kBase + 0x40;
            ctx.pr = Guest::kReturn;
        }
    };
    if (bra) {
        s.words.resize(0x22, kNop);
        s.words[0x20] = kRts;
        s.words[0x21] = kNop;
    }
    return s;
}

TEST(WaitLoop, SamePollsCyclesAndCountsAsTheSingleStepLoop) {
    for (const Loop& loop : wait_loops()) {
        for (const u64 step : {u64{1}, u64{7}, u64{5000}, u64{123457}}) {
            for (const u32 wake : {1u, 3u}) {
                SCOPED_TRACE(std::string(loop.name) + " step " + std::to_string(step) + " wake " + std::to_string(wake));
                const Scenario s = waiting(loop, step, wake);
                const Outcome plain = run_scenario(s, true);
                const Outcome blocks = run_scenario(s, false);
                EXPECT_EQ(blocks, plain);
                EXPECT_EQ(blocks.rc, 0) << blocks.error;
                EXPECT_GE(blocks.polls.size(), wake);
            }
        }
    }
}

TEST(WaitLoop, BudgetsInsideTheSkippedIterations) {
    // Budgets that end in every position of an iteration, before and after
    // the poll that wakes the loop, and one at the poll's own back edge.
    for (const Loop& loop : wait_loops()) {
        SCOPED_TRACE(loop.name);
        Scenario s = waiting(loop, 30011, 2);
        s.budgets = {5000, 5001, 5002, 5003, 9999, 15000, 15001, 15002, 20000, 40000};
        EXPECT_EQ(run_scenario(s, false), run_scenario(s, true));
    }
}

// A deadline a billion iterations away: the loop stands for all of them.
TEST(WaitLoop, ASkippedStretchCountsEveryInstructionItStoodFor) {
    const Loop loop = wait_loops()[0];  // bt: 3 instructions, 4 cycles an iteration
    constexpr u64 kDeadline = 4'000'000'003;
    Scenario s = waiting(loop, sh4::kNever, 1);
    Polls hooks;
    test::HooksScope scope(&hooks);
    Guest g;
    load(g, s.words);
    g.ctx.deadline = kDeadline;
    hooks.on_each = [&](u32, sh4::Ctx&) { g.mem.poke32(kFlag, 1); };
    ASSERT_EQ(g.run(), 0);
    // Two instructions before the loop; iterations until the first back
    // edge at or past the deadline; one more that finds the flag (its bt not
    // taken: 3 cycles); rts and its slot.
    const u64 iterations = (kDeadline - 2 + 3) / 4;
    ASSERT_EQ(hooks.seen.size(), 1u);
    EXPECT_EQ(hooks.seen[0], "8c010004 " + std::to_string(2 + 4 * iterations) + " r0=00000000 t=1");
    EXPECT_EQ(g.ctx.cycles, 2 + 4 * iterations + 3 + 2);
    EXPECT_EQ(g.stats.instructions, 2 + 3 * iterations + 3 + 2);
}

// A wait on a device register is not skipped: each read may change it.
TEST(WaitLoop, ADeviceRegisterIsReadEveryIteration) {
    struct Device : test::TestMemory {
        u32 reads = 0;
        u32 read32_slow(u32 addr) override {
            if (addr == 0xA05F0000) return ++reads >= 1000 ? 1u : 0u;
            return TestMemory::read32_slow(addr);
        }
    };
    Polls hooks;  // a deadline for the loop to be skipped to, were it skipped
    test::HooksScope scope(&hooks);
    hooks.step = 100000;
    for (const bool single : {true, false}) {
        detail::set_single_step(single);
        Device mem;
        Asm a;
        a.movl_pc(1, 0x20);
        a.op(movl_load(0, 1));    // 02
        a.op(tst(0, 0));
        a.bt(0x02);
        a.op(kRts);
        a.op(kNop);
        a.at(0x20);
        a.long_(0xA05F0000);
        for (size_t i = 0; i < a.words.size(); ++i) mem.poke16(Guest::kBase + 2 * static_cast<u32>(i), a.words[i]);
        sh4::Ctx ctx{};
        ctx.deadline = 100000;
        ctx.pc = Guest::kBase;
        ctx.pr = Guest::kReturn;
        Stats stats;
        EXPECT_EQ(run(ctx, mem, Guest::kReturn, {}, &stats), 0);
        EXPECT_EQ(mem.reads, 1000u);
        EXPECT_EQ(stats.instructions, 1 + 3 * 1000u + 2);
        EXPECT_EQ(ctx.cycles, 1 + 4 * 999u + 3 + 2);
        detail::set_single_step(false);
    }
}

// ---- budgets inside blocks ----

TEST(Budget, EndsWhereTheSingleStepLoopEndsAtEveryInstruction) {
    // Straight code, a taken and a not-taken bt, a call and a return.
    Asm a;
    a.mov_imm(0, 1);              // 00
    a.mov_imm(1, 2);
    a.op(add(0, 1));
    a.op(tst(0, 0));              // T = 0
    a.bt(0x0E);                   // 08 not taken
    a.op(0x0018);                 // 0a sett
    a.bt(0x10);                   // 0c taken
    a.op(0xFFFD);                 // 0e never
    a.op(kStsPrPush);             // 10
    a.bsr(0x20);
    a.add_imm(1, 3);              // slot
    a.op(kLdsPrPop);
    a.op(kRts);
    a.op(kNop);
    a.at(0x20);
    a.add_imm(1, 4);              // 20
    a.op(kRts);
    a.op(add(0, 1));              // slot
    for (u64 budget = 1; budget <= 18; ++budget) {
        SCOPED_TRACE("budget " + std::to_string(budget));
        Scenario s{a.words, nullptr, sh4::kNever, nullptr, {budget, budget + 1, budget + 3}};
        expect_same(s, "budgets");
    }
}

// ---- traced runs ----

// The scenarios that the traced child runs, by name.
Scenario traced_scenario(const std::string& name) {
    if (name == "rewrite") return rewrite_the_loop_head(false);
    if (name == "rewrite-slot") return rewrite_the_loop_head(true);
    return waiting(wait_loops()[0], 997, 3);
}

std::string describe(const Outcome& o) {
    std::ostringstream text;
    for (const std::string& p : o.polls) text << p << "\n";
    text << "end " << o << "\n";
    return text.str();
}

TEST(Trace, ScenarioChild) {
    const char* name = std::getenv("ORVIK_TRACE_TEST_SCENARIO");
    if (name == nullptr) GTEST_SKIP() << "run by the traced tests below";
    std::printf("%s", describe(run_scenario(traced_scenario(name), false)).c_str());
}

// The child runs the scenario with ORVIK_DEVINTERP_TRACE=trace; its standard
// output, and the number of trace lines it printed.
std::pair<std::string, u64> traced_child(const std::string& scenario, u64 trace) {
    char self[4096];
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    if (len <= 0) return {"no /proc/self/exe", 0};
    self[len] = '\0';
    const std::string lines = ::testing::TempDir() + "devinterp_trace_" + scenario + ".txt";
    const std::string cmd = "ORVIK_TRACE_TEST_SCENARIO=" + scenario + " ORVIK_DEVINTERP_TRACE=" + std::to_string(trace) +
                            " '" + self + "' --gtest_filter=Trace.ScenarioChild 2>'" + lines + "'";
    std::string out;
    if (FILE* pipe = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, got);
        EXPECT_EQ(pclose(pipe), 0);
    }
    std::ifstream in(lines);
    u64 traced = 0;
    for (std::string line; std::getline(in, line);) traced += line.rfind("  interp ", 0) == 0 ? 1 : 0;
    std::remove(lines.c_str());
    return {out, traced};
}

// With a trace budget past the run's end every instruction is traced, one at
// a time: the run skips nothing, yet polls where and when the untraced run
// with its fast-forward polls, and counts the same instructions.
TEST(Trace, WaitLoopFullTrace) {
    const Outcome here = run_scenario(traced_scenario("wait"), false);
    const auto [out, traced] = traced_child("wait", 1000000);
    EXPECT_NE(out.find(describe(here)), std::string::npos) << "child:\n" << out << "\nhere:\n" << describe(here);
    EXPECT_EQ(traced, here.stats.instructions);
}

// Traced instructions run in the single-step loop, blocks after them: code
// that a traced store changed after its block was decoded is decoded again.
TEST(Trace, StoresTracedOverDecodedCode) {
    for (const char* name : {"rewrite", "rewrite-slot"}) {
        const std::string want = describe(run_scenario(traced_scenario(name), true));
        for (const u64 trace : {6, 9, 12, 15, 18, 21, 24}) {
            const auto [out, traced] = traced_child(name, trace);
            EXPECT_NE(out.find(want), std::string::npos) << name << " traced " << trace << ":\n" << out << "\nwant:\n" << want;
            EXPECT_EQ(traced, trace);
        }
    }
}

}  // namespace
}  // namespace orvik::devinterp
