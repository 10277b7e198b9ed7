// The replay checker: translated functions in the translator's form, each
// with its replay scope, over guest code in main RAM; calls recorded,
// re-run in the interpreter (or translated again) and compared; the skips;
// the state after a check equal to the translated run's; and a second run
// that can neither throw out of the scope nor act on the machine.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "devinterp/devinterp.h"
#include "devinterp/replay.h"
#include "mem/dc_memory.h"
#include "mem/stubs.h"
#include "sh4/abi_bare.h"
#include "tests/support/recording_hooks.h"

namespace orvik::gen {
namespace {

using sh4::Ctx;

// Switches the tests turn to make a translation wrong, or to run something
// inside one.
struct Plant {
    int wrong_value = 0;         // store_set: stores 5 + this, sets r0 to 6 + this
    bool extra_store = false;    // store_set: one more store
    bool skip_store = false;     // store_set: its store left out
    std::function<void()> body;  // hook: runs inside the call
};
Plant g_plant;

// The guest code of the functions below, at 0x0c020000 (main RAM, 29-bit).
constexpr u32 kStoreSet = 0x0c020000;  // mov #5,r0; mov.l r0,@r4; rts; add #1,r0
constexpr u32 kOuter = 0x0c020040;     // sts.l pr,@-r15; bsr store_set; nop; lds.l @r15+,pr; rts; add #1,r0
constexpr u32 kHook = 0x0c020080;      // rts; nop
constexpr u32 kDevice = 0x0c0200c0;    // mov.l @r4,r0; rts; nop
constexpr u32 kLeaves = 0x0c020100;    // rts; nop (the translation changes pr)
constexpr u32 kBadWord = 0x0c020140;   // .word 0xfffd; rts; nop (the translation skips the word)
constexpr u32 kSrLoop = 0x0c020180;    // ldc r4,sr; mov #2,r1; dt r1; bf -3; rts; nop
constexpr u32 kLong = 0x0c0201c0;      // rts; nop (the translation stores 20001 words, then calls store_set)
constexpr u32 kMode = 0x0c020200;      // rts; nop (compiled for PR = 1)
constexpr u32 kNoRow = 0x0c020240;     // rts; nop: a scope whose function has no row
constexpr u32 kReads = 0x0c020280;     // mov.l @r4,r0; rts; nop (the translation reads nothing)
constexpr u32 kReturn = 0x0c00fff0;    // the caller's return address
constexpr u32 kStack = 0x8cff0000;
constexpr u32 kData = 0x8c030000;      // where store_set stores
constexpr u32 kDeviceReg = 0xa05f7c00;
constexpr u32 kUnmapped = 0xb8000000;

struct GuestCode {
    u32 at;
    std::initializer_list<u16> words;
};
const GuestCode kCode[] = {
    {kStoreSet, {0xe005, 0x2402, 0x000b, 0x7001}},
    {kOuter, {0x4f22, 0xbfdd, 0x0009, 0x4f26, 0x000b, 0x7001}},
    {kHook, {0x000b, 0x0009}},
    {kDevice, {0x6042, 0x000b, 0x0009}},
    {kLeaves, {0x000b, 0x0009}},
    {kBadWord, {0xfffd, 0x000b, 0x0009}},
    {kSrLoop, {0x440e, 0xe102, 0x4110, 0x8bfd, 0x000b, 0x0009}},
    {kLong, {0x000b, 0x0009}},
    {kMode, {0x000b, 0x0009}},
    {kNoRow, {0x000b, 0x0009}},
    {kReads, {0x6042, 0x000b, 0x0009}},
};

void store_set_body(Ctx& ctx, Memory& memory) {
    ctx.r[0] = 5 + static_cast<u32>(g_plant.wrong_value);
    if (!g_plant.skip_store) memory.write32(ctx.r[4], ctx.r[0]);
    if (g_plant.extra_store) memory.write32(ctx.r[4] + 4, 1);
    ctx.r[0] += 1;
    ctx.cycles += 4;
}

void fn_0c020000(Ctx& ctx, Memory& memory) {
    sh4::ReplayScope scope(0x0c020000u, 0);
    store_set_body(ctx, memory);
}

void fn_0c020040(Ctx& ctx, Memory& memory) {
    sh4::ReplayScope scope(0x0c020040u, 0);
    ctx.r[15] -= 4;
    memory.write32(ctx.r[15], ctx.pr);
    ctx.pr = 0x0c020046u;
    ctx.cycles += 3;
    fn_0c020000(ctx, memory);
    ctx.pr = memory.read32(ctx.r[15]);
    ctx.r[15] += 4;
    ctx.r[0] += 1;
    ctx.cycles += 3;
}

void fn_0c020080(Ctx& ctx, Memory&) {
    sh4::ReplayScope scope(0x0c020080u, 0);
    if (g_plant.body) g_plant.body();
    ctx.cycles += 2;
}

void fn_0c0200c0(Ctx& ctx, Memory& memory) {
    sh4::ReplayScope scope(0x0c0200c0u, 0);
    ctx.r[0] = memory.read32(ctx.r[4]);
    ctx.cycles += 3;
}

void fn_0c020100(Ctx& ctx, Memory&) {
    sh4::ReplayScope scope(0x0c020100u, 0);
    ctx.pr = 0x0c020104u;  // as a non-local exit leaves it
    ctx.cycles += 2;
}

void fn_0c020140(Ctx& ctx, Memory& memory) {
    sh4::ReplayScope scope(0x0c020140u, 0);
    memory.write32(kData, 0x600d);  // the interpreter stops at the word before storing
    ctx.cycles += 3;
}

void fn_0c020180(Ctx& ctx, Memory&) {
    sh4::ReplayScope scope(0x0c020180u, 0);
    sh4::write_sr(ctx, ctx.r[4]);
    ctx.r[1] = 0;
    ctx.t = 1;
    ctx.cycles += 9;
}

void fn_0c0201c0(Ctx& ctx, Memory& memory) {
    sh4::ReplayScope scope(0x0c0201c0u, 0);
    for (u32 i = 0; i <= devinterp::Replay::kJournalLimit; ++i) memory.write32(kData + 4 * (i % 64), i);
    const u32 saved_pr = ctx.pr;
    ctx.r[4] = kData;
    ctx.pr = 0x0c0201c2u;
    fn_0c020000(ctx, memory);
    ctx.pr = saved_pr;
    ctx.cycles += 2;
}

void fn_0c020200(Ctx& ctx, Memory&) {
    sh4::ReplayScope scope(0x0c020200u, sh4::ReplayScope::kFixedPr | sh4::ReplayScope::kPrSet);
    ctx.cycles += 2;
}

void fn_0c020240(Ctx& ctx, Memory&) {
    sh4::ReplayScope scope(0x0c020240u, 0);
    ctx.cycles += 2;
}

void fn_0c020280(Ctx& ctx, Memory&) {
    sh4::ReplayScope scope(0x0c020280u, 0);
    ctx.r[0] = 0;
    ctx.cycles += 3;
}

const sh4::FunctionEntry kTable[] = {
    {kStoreSet, fn_0c020000, nullptr, 0, kStoreSet + 8, nullptr},
    {kOuter, fn_0c020040, nullptr, 0, kOuter + 12, nullptr},
    {kHook, fn_0c020080, nullptr, 0, kHook + 4, nullptr},
    {kDevice, fn_0c0200c0, nullptr, 0, kDevice + 6, nullptr},
    {kLeaves, fn_0c020100, nullptr, 0, kLeaves + 4, nullptr},
    {kBadWord, fn_0c020140, nullptr, 0, kBadWord + 6, nullptr},
    {kSrLoop, fn_0c020180, nullptr, 0, kSrLoop + 12, nullptr},
    {kLong, fn_0c0201c0, nullptr, 0, kLong + 4, nullptr},
    {kMode, fn_0c020200, nullptr, 0, kMode + 4, nullptr},
    {kReads, fn_0c020280, nullptr, 0, kReads + 6, nullptr},
};
[[maybe_unused]] const bool kRegistered = (sh4::register_functions(kTable, std::size(kTable)), true);

}  // namespace
}  // namespace orvik::gen

namespace orvik::devinterp {
namespace {

using gen::g_plant;
using gen::Plant;
using Record = mem::DcMemory::WriteRecord;

// A console's memory map with the code loaded, one device register, and a
// context as a translated caller leaves it at a call.
struct Machine {
    mem::DcMemory memory;
    sh4::Ctx ctx{};
    u64 interrupts = 0;
    mem::RegisterFile device{0x005F7C00, 4};

    Machine() {
        for (const gen::GuestCode& c : gen::kCode) {
            u32 at = c.at;
            for (const u16 w : c.words) {
                std::memcpy(memory.ram_buf + (at & Memory::kRamMask), &w, 2);
                at += 2;
            }
        }
        memory.map_mmio(0x005F7C00, 0x005F7C10, &device);
        memory.refresh_fast_path();
        ctx.sr = 0x700000F0;
        ctx.fpscr = 0x00040001;
        ctx.deadline = sh4::kNever;
        ctx.r[15] = gen::kStack;
        ctx.r[4] = gen::kData;
        ctx.pr = gen::kReturn;
    }

    void call(u32 function) {
        sh4::EntryFn entry = sh4::find_function(function, &memory);
        ASSERT_NE(entry, nullptr);
        entry(ctx, memory);
    }
    u32 word(u32 address) {
        u32 v;
        std::memcpy(&v, memory.ram_buf + (address & Memory::kRamMask), 4);
        return v;
    }
};

// A Machine with an installed checker over it.
struct Checked : Machine {
    Replay replay;
    Checked() {
        replay.ctx = &ctx;
        replay.memory = &memory;
        replay.interrupt_counter = &interrupts;
        set_replay(&replay);
    }
    ~Checked() { set_replay(nullptr); }

    // The checker is idle again and the memory map as it was before.
    void expect_idle() {
        EXPECT_EQ(replay.recording, 0u);
        EXPECT_EQ(replay.busy, 0);
        EXPECT_FALSE(memory.journal_on);
        EXPECT_TRUE(memory.journal.empty());
    }
};

class ReplayTest : public ::testing::Test {
protected:
    void SetUp() override { g_plant = {}; }
    void TearDown() override { g_plant = {}; }
};

// Registers, the fields that are compared and those that are not, and every
// byte of main RAM: what a check must leave as the translated run left it.
void expect_same_state(Machine& a, Machine& b) {
    EXPECT_EQ(std::memcmp(a.ctx.r, b.ctx.r, sizeof a.ctx.r), 0);
    EXPECT_EQ(std::memcmp(a.ctx.fr, b.ctx.fr, sizeof a.ctx.fr), 0);
    EXPECT_EQ(a.ctx.pr, b.ctx.pr);
    EXPECT_EQ(a.ctx.pc, b.ctx.pc);
    EXPECT_EQ(a.ctx.sr, b.ctx.sr);
    EXPECT_EQ(a.ctx.t, b.ctx.t);
    EXPECT_EQ(a.ctx.macl, b.ctx.macl);
    EXPECT_EQ(a.ctx.fpscr, b.ctx.fpscr);
    EXPECT_EQ(a.ctx.cycles, b.ctx.cycles);
    EXPECT_EQ(a.ctx.deadline, b.ctx.deadline);
    EXPECT_EQ(std::memcmp(a.memory.ram_buf, b.memory.ram_buf, mem::kRamSize), 0);
}

TEST_F(ReplayTest, ACorrectTranslationAgreesWithTheInterpreter) {
    Checked m;
    m.call(gen::kStoreSet);
    EXPECT_EQ(m.replay.compared, 1u);
    EXPECT_EQ(m.replay.skipped(), 0u);
    EXPECT_TRUE(m.replay.disagreements.empty());
    EXPECT_EQ(m.ctx.r[0], 6u);
    EXPECT_EQ(m.word(gen::kData), 5u);
    m.expect_idle();
    // The self-check runs the translation twice: it agrees with itself.
    m.replay.self_check = 1;
    m.call(gen::kStoreSet);
    EXPECT_EQ(m.replay.compared, 2u);
    EXPECT_TRUE(m.replay.disagreements.empty());
}

// Each kind of difference, its text, and the state after the check: that of
// the translated run, not of the interpreted one.
TEST_F(ReplayTest, DifferencesAreReportedAndTheTranslatedOutcomeKept) {
    struct Case {
        const char* what;
        Plant plant;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"register and store value",
         {.wrong_value = 2},
         {"r0: translated 0000000000000008, interpreted 0000000000000006",
          "store 0: translated 4 bytes of 0000000000000007 to 8c030000, interpreted 4 bytes of "
          "0000000000000005 to 8c030000"}},
        {"one store too many", {.extra_store = true}, {"store count: translated 2, interpreted 1"}},
        {"a store missing", {.skip_store = true}, {"store count: translated 0, interpreted 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_plant = c.plant;
        Machine plain;
        plain.call(gen::kStoreSet);
        Checked m;
        m.replay.verbose = 1;
        ::testing::internal::CaptureStderr();
        m.call(gen::kStoreSet);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(m.replay.compared, 1u);
        std::vector<std::string> texts;
        for (const Replay::Disagreement& d : m.replay.disagreements) {
            EXPECT_EQ(d.function, gen::kStoreSet);
            texts.push_back(d.text);
        }
        EXPECT_EQ(texts, c.texts);
        std::string want = "replay: fn_0c020000 disagrees with the interpreter (entry fpscr 00040001, pr=0 sz=0)\n";
        for (const std::string& t : c.texts) want += "  " + t + "\n";
        EXPECT_EQ(err, want);
        expect_same_state(m, plain);
        m.expect_idle();
    }
}

// Only the outer call is compared; the nested one rides along, and a wanted
// function is recorded also when an ignored one calls it.
TEST_F(ReplayTest, NestedCallsAndTheWantedList) {
    {
        Checked m;
        m.call(gen::kOuter);
        EXPECT_EQ(m.replay.compared, 1u);
        EXPECT_TRUE(m.replay.disagreements.empty());
        EXPECT_EQ(m.ctx.r[0], 7u);
        EXPECT_EQ(m.ctx.pr, gen::kReturn);
    }
    {
        // A wrong inner translation is not seen from the outer call: the
        // interpreted outer call runs the inner one translated too.
        g_plant.wrong_value = 1;
        Checked m;
        m.call(gen::kOuter);
        EXPECT_EQ(m.replay.compared, 1u);
        EXPECT_TRUE(m.replay.disagreements.empty());
        // Named, it is.
        Checked named;
        named.replay.wanted_functions = {gen::kStoreSet};
        named.call(gen::kOuter);
        EXPECT_EQ(named.replay.compared, 1u);
        ASSERT_FALSE(named.replay.disagreements.empty());
        EXPECT_EQ(named.replay.disagreements[0].function, gen::kStoreSet);
    }
    {
        Checked m;
        m.replay.wanted_functions = {gen::kOuter | 0x80000000u};  // an exact 32-bit match only
        m.call(gen::kOuter);
        EXPECT_EQ(m.replay.compared, 0u);
        EXPECT_FALSE(m.replay.wanted(gen::kOuter));
        EXPECT_TRUE(m.replay.wanted(gen::kOuter | 0x80000000u));
    }
}

// Calls that cannot be compared are counted under their reason, never
// reported, and leave the checker idle.
TEST_F(ReplayTest, CallsThatCannotBeComparedAreCounted) {
    struct Case {
        const char* what;
        u32 function;
        std::function<void(Checked&)> setup;
        u64 Replay::*counter;
    };
    const Case cases[] = {
        {"an interrupt during the call", gen::kHook,
         [](Checked& m) { g_plant.body = [&m] { m.interrupts += 1; }; }, &Replay::skipped_interrupt},
        {"a device register read", gen::kDevice, [](Checked& m) { m.ctx.r[4] = gen::kDeviceReg; },
         &Replay::skipped_device},
        {"left by another way than returning", gen::kLeaves, [](Checked&) {}, &Replay::skipped_nonlocal},
        {"self-check without a row", gen::kNoRow, [](Checked& m) { m.replay.self_check = 1; },
         &Replay::skipped_nonlocal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_plant = {};
        Checked m;
        c.setup(m);
        if (c.function == gen::kNoRow) {
            gen::fn_0c020240(m.ctx, m.memory);  // reached directly: no row finds it
        } else {
            m.call(c.function);
        }
        EXPECT_EQ(m.replay.*c.counter, 1u);
        EXPECT_EQ(m.replay.skipped(), 1u);
        EXPECT_EQ(m.replay.compared, 0u);
        EXPECT_TRUE(m.replay.disagreements.empty());
        m.expect_idle();
    }
}

TEST_F(ReplayTest, ACallOverTheJournalLimitIsGivenUpForGood) {
    Checked m;
    m.call(gen::kLong);
    // Given up at the nested entry, which is then recorded on its own.
    EXPECT_EQ(m.replay.skipped_too_long, 1u);
    EXPECT_TRUE(m.replay.too_long.contains(gen::kLong));
    EXPECT_EQ(m.replay.compared, 1u);
    m.expect_idle();
    m.call(gen::kLong);
    EXPECT_EQ(m.replay.skipped_too_long, 1u);
    EXPECT_EQ(m.replay.compared, 2u);  // the nested call only
}

// A scope that ends by unwinding makes no exit, and the recording of its
// call ends with it: what runs next is not journalled as part of it.
TEST_F(ReplayTest, AScopeLeftByAnExceptionEndsItsRecordingWithoutAComparison) {
    struct Thrown {};
    Checked m;
    g_plant.body = [] { throw Thrown{}; };
    EXPECT_THROW(m.call(gen::kHook), Thrown);
    EXPECT_EQ(m.replay.compared, 0u);
    EXPECT_EQ(m.replay.skipped_nonlocal, 1u);
    m.expect_idle();
    g_plant = {};
    m.call(gen::kStoreSet);
    EXPECT_EQ(m.replay.compared, 1u);
}

TEST_F(ReplayTest, AWrongFloatingPointModeIsCountedEachTimeAndNamedOnce) {
    Checked m;  // FPSCR.PR is 0; the function was compiled for PR = 1
    ::testing::internal::CaptureStderr();
    m.call(gen::kMode);
    m.call(gen::kMode);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(m.replay.wrong_mode_calls, 2u);
    EXPECT_EQ(m.replay.wrong_mode_functions, std::vector<u32>{gen::kMode});
    EXPECT_EQ(err, "replay: fn_0c020200 compiled for pr=1 sz=0, entered with pr=0 sz=0\n");
    EXPECT_EQ(m.replay.compared, 2u);  // and checked as any other call
    m.ctx.fpscr |= sh4::kFpscrPr;
    m.call(gen::kMode);
    EXPECT_EQ(m.replay.wrong_mode_calls, 2u);
}

// The second run's instruction is one the interpreter does not have: the
// error stays inside the check, the call counts as not compared, and the
// state is the translated run's.
TEST_F(ReplayTest, ASecondRunThatThrowsIsASkippedComparison) {
    Machine plain;
    plain.call(gen::kBadWord);
    Checked m;
    m.replay.verbose = 1;
    // The machine's bookkeeping is put back however the second run ends.
    std::string order;
    m.replay.save_machine = [&] { order += "save "; };
    m.replay.restore_machine = [&] { order += m.replay.busy != 0 ? "restore" : "restore too late"; };
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(m.call(gen::kBadWord));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(order, "save restore");
    EXPECT_EQ(m.replay.skipped_nonlocal, 1u);
    EXPECT_EQ(m.replay.compared, 0u);
    EXPECT_NE(err.find("replay: fn_0c020140 not compared: unimplemented instruction 0xfffd"), std::string::npos)
        << err;
    EXPECT_EQ(m.word(gen::kData), 0x600du);
    expect_same_state(m, plain);
    m.expect_idle();
}

// Polls in the second run fire nothing: a poll would reach the machine's
// hooks (which here stop the run, as a stop reason at a poll does).
TEST_F(ReplayTest, TheSecondRunPollsNothing) {
    struct Stop {};
    class StoppingHooks : public test::RecordingHooks {
    public:
        void on_poll(sh4::Ctx& ctx, Memory& memory) override {
            RecordingHooks::on_poll(ctx, memory);
            throw Stop{};
        }
    };
    StoppingHooks hooks;
    test::HooksScope installed(&hooks);

    // Interpreted on its own, the loop after the SR write does poll.
    {
        Machine direct;
        direct.ctx.r[4] = 0x40000000;
        direct.ctx.pc = gen::kSrLoop;
        Options options;
        EXPECT_THROW(run(direct.ctx, direct.memory, gen::kReturn, options, nullptr), Stop);
        EXPECT_EQ(hooks.polls.size(), 1u);
        hooks.polls.clear();
    }
    Machine plain;
    plain.ctx.r[4] = 0x40000000;
    plain.call(gen::kSrLoop);
    Checked m;
    m.ctx.r[4] = 0x40000000;
    m.call(gen::kSrLoop);
    EXPECT_TRUE(hooks.polls.empty());
    EXPECT_EQ(m.replay.compared, 1u);
    EXPECT_TRUE(m.replay.disagreements.empty());
    EXPECT_EQ(sh4::hooks(), &hooks);
    expect_same_state(m, plain);  // the deadline included
}

// The write hash, the write log, watched writes, the device catch-up and the
// unmapped-access hook see the translated run only.
TEST_F(ReplayTest, TheSecondRunIsNotHashedTracedOrWatched) {
    struct Notes {
        int traced = 0;
        int watched = 0;
        int catch_ups = 0;
        int unmapped = 0;
    };
    auto watch = [](Machine& m, Notes& n) {
        m.memory.write_hash_on = true;
        m.memory.trace_from = 0;
        m.memory.trace_to = ~u64{0};
        m.memory.on_traced_write = [&n](u64, u32, u64, u32) { n.traced += 1; };
        m.memory.watch_lo = gen::kData & mem::kPhysMask;
        m.memory.watch_hi = m.memory.watch_lo + 16;
        m.memory.on_watched_write = [&n](u32, u32, u32) { n.watched += 1; };
        m.memory.pre_device_access = [&n] { n.catch_ups += 1; };
        m.memory.on_unmapped = [&n](u32, u32, bool) { n.unmapped += 1; };
        m.memory.refresh_fast_path();
    };
    Notes plain_notes;
    Machine plain;
    watch(plain, plain_notes);
    plain.call(gen::kStoreSet);
    Notes notes;
    Checked m;
    watch(m, notes);
    m.call(gen::kStoreSet);
    EXPECT_EQ(m.replay.compared, 1u);
    EXPECT_EQ(m.memory.write_hash, plain.memory.write_hash);
    EXPECT_EQ(m.memory.write_count, plain.memory.write_count);
    EXPECT_EQ(notes.traced, 1);
    EXPECT_EQ(notes.watched, 1);
    EXPECT_TRUE(m.memory.write_hash_on);
    EXPECT_EQ(m.memory.watch_hi, plain.memory.watch_hi);

    // Guest code that reads a device register or an unmapped address where
    // its translation reads nothing: in the second run neither the catch-up
    // nor the unmapped hook is called.
    m.ctx.r[4] = gen::kData + 0x100;  // plain RAM, zero as the translation has it
    m.call(gen::kReads);
    EXPECT_EQ(m.replay.compared, 2u);
    m.ctx.r[4] = gen::kDeviceReg;
    m.call(gen::kReads);
    EXPECT_EQ(m.replay.skipped_nonlocal, 1u) << "a device touched by the second run only";
    m.ctx.r[4] = gen::kUnmapped;
    m.call(gen::kReads);
    EXPECT_EQ(m.replay.compared, 3u) << "an unmapped read gives 0, as the translation has it";
    EXPECT_TRUE(m.replay.disagreements.empty());
    EXPECT_EQ(notes.catch_ups, 0);
    EXPECT_EQ(notes.unmapped, 0);
    m.expect_idle();
}

}  // namespace
}  // namespace orvik::devinterp
