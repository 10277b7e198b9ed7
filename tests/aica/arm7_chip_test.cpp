// The sound CPU inside the sound chip, driven by guest time: FIQ from the
// chip's interrupt controller with its latch and the acknowledge at 0x2D04,
// a timer handler, the exception return of an LDM with S, the register
// block as the core sees it, ARMRST, and the register trace point.

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/aica/arm_guest.h"
#include "tests/aica/chip.h"

namespace orvik::aica {
namespace {

using testing::Chip;
using testing::TestBus;

// Vectors, then the program. The FIQ handler sits at 0x1C itself.
std::string with_vectors(const std::string& fiq, const std::string& start) {
    return "\tb start\n\tb .\n\tb .\n\tb .\n\tb .\n\tb .\n\tb .\n"
           "fiq:\n" +
           fiq + "\nstart:\n" + start + "\n";
}

u32 aram_word(const Chip& c, u32 address) {
    u32 w;
    std::memcpy(&w, c.mem.aram + address, 4);
    return w;
}

void set_aram_word(Chip& c, u32 address, u32 value) { std::memcpy(c.mem.aram + address, &value, 4); }

// The handler records the latched level, clears the source of that level
// through SCIRE (from a table by level) and acknowledges at 0x2D04.
constexpr const char* kRecordingHandler = R"(
    ldr r8, =0x00802000
    ldr r9, [r8, #0xD00]    @ the latched level
    str r9, [r11], #4
    ldr r10, =sources
    ldr r9, [r10, r9, lsl #2]
    str r9, [r8, #0x8A4]    @ SCIRE
    mov r9, #1
    str r9, [r8, #0xD04]    @ acknowledge
    subs pc, lr, #4
    .ltorg
sources: .word 0, 0, 0, 0x40, 0, 0x20, 0, 0
)";

// F stays set after reset until the guest clears it: an FIQ that arrives
// meanwhile stays latched with its level, a second source does not replace
// that level (even one of higher priority), and the acknowledge latches the
// next pending one.
TEST(Arm7Fiq, LatchedWhileMaskedTakenWhenUnmaskedAcknowledgedAt2D04) {
    Chip c;
    const test::GuestElf elf = testing::assemble_at_zero(with_vectors(kRecordingHandler, R"(
    msr cpsr_c, #0xD1
    ldr r11, =records       @ FIQ's own r11
    msr cpsr_c, #0xD3
    ldr r1, =gate
wait:
    ldr r2, [r1]
    cmp r2, #0
    beq wait
    msr cpsr_c, #0x13       @ FIQ unmasked
spin:
    add r0, r0, #1
    b spin
    .ltorg
gate: .word 0
records: .space 64
)"),
                                                          c.mem.aram);
    // Timer A (source 6) at level 3, the software request (source 5) at level 5.
    c.w(kScilv0, 0x60);
    c.w(kScilv1, 0x40);
    c.w(kScilv2, 0x20);
    c.w(kScieb, 0x60);
    c.w(kArmReset, 0);
    c.samples(2);
    EXPECT_EQ(c.aica->arm.fiqs, 0u);

    c.w(kTimerA, 0xFF);  // overflows at the next sample
    c.samples(1);
    Arm7& arm = c.aica->arm;
    EXPECT_EQ(arm.irq_latched, 1);
    EXPECT_EQ(arm.latched_level, 3u);
    EXPECT_EQ(arm.fiq_take, 0u);  // masked
    c.w(kScipd, kIntSoftware);
    EXPECT_EQ(arm.pending_level, 5u);  // source 5 is now the lowest
    EXPECT_EQ(arm.latched_level, 3u);
    c.samples(3);
    EXPECT_EQ(arm.fiqs, 0u);
    EXPECT_EQ(arm.latched_level, 3u);

    set_aram_word(c, elf.symbol("gate"), 1);
    c.samples(2);
    EXPECT_EQ(arm.fiqs, 2u);
    EXPECT_EQ(arm.fiqs_by_level[3], 1u);
    EXPECT_EQ(arm.fiqs_by_level[5], 1u);
    const u32 records = elf.symbol("records");
    EXPECT_EQ(aram_word(c, records), 3u);
    EXPECT_EQ(aram_word(c, records + 4), 5u);
    EXPECT_EQ(aram_word(c, records + 8), 0u);
    EXPECT_EQ(c.image(kScipd) & 0x60, 0u);
    EXPECT_EQ(arm.irq_latched, 0);
    EXPECT_EQ(arm.fiq_take, 0u);
    EXPECT_EQ(arm.mode, Arm7::kModeSupervisor);
    EXPECT_GT(arm.r[0], 0u);  // back in the loop
    // The two SCIRE writes; acknowledges at 0x2D04 are not register writes.
    EXPECT_EQ(c.aica->arm_reg_writes, 2u);
}

// Timer A at prescaler 0 counts once per sample and overflows every 256:
// after the program's first sample, each further 256 samples bring exactly
// one FIQ, which the handler counts.
TEST(Arm7Fiq, TimerAHandlerCountsOneInterruptPer256Samples) {
    Chip c;
    const test::GuestElf elf = testing::assemble_at_zero(with_vectors(R"(
    ldr r8, =0x00802000
    mov r9, #0x40
    str r9, [r8, #0x8A4]    @ SCIRE: timer A
    mov r9, #1
    str r9, [r8, #0xD04]    @ acknowledge
    ldr r9, =count
    ldr r10, [r9]
    add r10, r10, #1
    str r10, [r9]
    subs pc, lr, #4
    .ltorg
)",
                                                                      R"(
    ldr r0, =0x00802000
    mov r1, #0x40
    str r1, [r0, #0x89C]    @ SCIEB: timer A
    mov r1, #0
    str r1, [r0, #0x890]    @ TIMA: count 0, prescaler 0
    msr cpsr_c, #0x13
loop:
    add r2, r2, #1
    b loop
    .ltorg
count: .word 0
)"),
                                                          c.mem.aram);
    c.w(kArmReset, 0);
    c.samples(1);
    const u32 count = elf.symbol("count");
    EXPECT_EQ(aram_word(c, count), 0u);
    for (u32 k = 1; k <= 8; ++k) {
        c.samples(256);
        EXPECT_EQ(aram_word(c, count), k);
        EXPECT_EQ(c.aica->arm.fiqs, k);
        EXPECT_EQ(c.aica->timer_overflows, 3 * k);  // timers B and C count at prescaler 0 too
    }
    EXPECT_EQ(c.aica->arm.fiqs_by_level[0], 8u);
}

// The exception return LDMFD sp!, {..., pc}^ resumes at the interrupted
// instruction itself. The interrupted code is a straight run of adds, one
// per instruction: with an FIQ on every sample (source 10), every add must
// still run exactly once.
TEST(Arm7Fiq, LdmWithSReturnsToTheInterruptedInstruction) {
    Chip c;
    const test::GuestElf elf = testing::assemble_at_zero(with_vectors(R"(
    sub lr, lr, #4
    stmfd sp!, {r0, r1, lr}
    ldr r0, =0x00802000
    mov r1, #0x400
    str r1, [r0, #0x8A4]    @ SCIRE: the sample source
    mov r1, #1
    str r1, [r0, #0xD04]
    mov r0, #0
    mov r1, #0
    ldmfd sp!, {r0, r1, pc}^
    .ltorg
)",
                                                                      R"(
    msr cpsr_c, #0xD1
    ldr sp, =fiq_stack
    msr cpsr_c, #0xD3
    ldr r0, =0x00802000
    mov r1, #0x400
    str r1, [r0, #0x89C]    @ SCIEB: one interrupt per sample
    mov r0, #0x5A
    mov r1, #0xA5
    b go
    .ltorg
go:
    msr cpsr_c, #0x13
    .rept 3000
    add r4, r4, #1
    .endr
halt: b halt
    .space 64
fiq_stack:
)"),
                                                          c.mem.aram);
    c.w(kArmReset, 0);
    const u32 halt = elf.symbol("halt");
    for (int i = 0; i < 100 && c.aica->arm.pc != halt; ++i) c.samples(1);
    const Arm7& arm = c.aica->arm;
    ASSERT_EQ(arm.pc, halt);
    EXPECT_GE(arm.fiqs, 30u);
    EXPECT_EQ(arm.r[4], 3000u);
    EXPECT_EQ(arm.r[0], 0x5Au);
    EXPECT_EQ(arm.r[1], 0xA5u);
    EXPECT_EQ(arm.mode, Arm7::kModeSupervisor);
    EXPECT_EQ(arm.fiq_enabled, 1);
}

// The register block as the core reaches it: bit 23 of any address, the
// offset its low 15 bits, reads cut to the access width, unaligned word
// reads rotated as from RAM; below bit 23, sound RAM repeats every 2 MiB.
TEST(Arm7Bus, Bit23SelectsTheRegistersAndReadsAreCutToTheirWidth) {
    testing::ArmGuest g(R"(
    ldr r1, =0x00802890
    ldr r2, [r1]
    ldrb r3, [r1, #1]
    ldrsb r4, [r1]
    ldrsh r5, [r1]
    ldr r6, [r1, #1]
    ldr r7, =0xFFFFA891     @ bit 23 set among many others: offset 0x2891
    strb r7, [r7]
    str r7, [r1]
    ldr r8, =0x00600010     @ RAM at 0x10 through a mirror
    ldr r8, [r8]
    ldr r9, =0x00200014
    mov r10, #0x77
    str r10, [r9]           @ lands at 0x14
halt: b halt
    .ltorg
)");
    ASSERT_TRUE(g.run_to("halt"));
    const u32 value = g.bus.register_value;  // 0xA5C3F00F
    EXPECT_EQ(g.arm.r[2], value);
    EXPECT_EQ(g.arm.r[3], value & 0xFF);
    EXPECT_EQ(g.arm.r[4], 0x0000000Fu);
    EXPECT_EQ(g.arm.r[5], 0xFFFFF00Fu);
    EXPECT_EQ(g.arm.r[6], std::rotr(value, 8));
    EXPECT_EQ(g.arm.r[8], g.word(0x10));
    EXPECT_EQ(g.word(0x14), 0x77u);
    const std::vector<TestBus::Access> expected = {
        {false, 0x2890, 0, 4}, {false, 0x2891, 0, 1}, {false, 0x2890, 0, 1}, {false, 0x2890, 0, 2},
        {false, 0x2891, 0, 4}, {true, 0x2891, 0x91, 1},  {true, 0x2890, 0xFFFFA891, 4},
    };
    EXPECT_EQ(g.bus.log, expected);
}

// Through the chip: an ARM write reaches the register image and counts, and
// a byte read of a register returns its own byte.
TEST(Arm7Bus, ArmWritesReachTheChipsRegisters) {
    Chip c;
    const test::GuestElf elf = testing::assemble_at_zero(R"(
    ldr r0, =0x00802000
    ldr r1, =0x0312
    str r1, [r0, #0x890]    @ TIMA: count 0x12, prescaler 3
    ldrb r2, [r0, #0x891]
    ldr r3, [r0, #0x890]
halt: b halt
    .ltorg
)",
                                                          c.mem.aram);
    c.w(kArmReset, 0);
    c.samples(1);
    ASSERT_EQ(c.aica->arm.pc, elf.symbol("halt"));
    EXPECT_EQ(c.aica->arm_reg_writes, 1u);
    EXPECT_EQ(c.aica->timer_period[0], 8u);
    EXPECT_EQ(c.aica->arm.r[2], 3u);
    EXPECT_EQ(c.aica->arm.r[3], 0x0312u);
}

// A switch into a mode that does not exist stops the core; only ARMRST
// brings it back, from reset.
TEST(Arm7Modes, AnUndefinedModeStopsTheCoreUntilArmrstReleasesIt) {
    Chip c;
    const test::GuestElf elf = testing::assemble_at_zero(R"(
    ldr r0, =stage
    ldr r1, [r0]
    add r1, r1, #1
    str r1, [r0]
    msr cpsr_c, #0xD5       @ mode 0x15: none
    mov r2, #1
halt: b halt
    .ltorg
stage: .word 0
)",
                                                          c.mem.aram);
    c.w(kArmReset, 0);
    c.samples(2);
    const Arm7& arm = c.aica->arm;
    EXPECT_EQ(arm.enabled, 0);
    EXPECT_EQ(arm.r[2], 0u);
    EXPECT_EQ(aram_word(c, elf.symbol("stage")), 1u);
    const u64 ran = arm.instructions;
    c.samples(2);
    EXPECT_EQ(arm.instructions, ran);
    c.w(kArmReset, 1);
    c.w(kArmReset, 0);
    EXPECT_EQ(arm.pc, 0u);
    EXPECT_EQ(arm.mode, Arm7::kModeSupervisor);
    c.samples(1);
    EXPECT_EQ(aram_word(c, elf.symbol("stage")), 2u);
}

// ORVIK_ARM7_WATCH is read once per process, at the first slice: each case
// runs in a fresh child process. Every hit prints pc, r0-r14 and the mode.
class Arm7Watch : public ::testing::TestWithParam<std::pair<const char*, int>> {};

constexpr const char* kWatchLine = "arm7 @0000001c:( r[0-9]+=[0-9a-f]{8}){15} mode=11\n";

TEST_P(Arm7Watch, PrintsTheRegistersAtTheTracePoint) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto [value, lines] = GetParam();
    std::string pattern = "begin\n";
    for (int i = 0; i < lines; ++i) pattern += kWatchLine;
    pattern += "end";
    EXPECT_EXIT(
        {
            setenv("ORVIK_ARM7_WATCH", value, 1);
            Chip c;
            testing::assemble_at_zero(with_vectors(R"(
    ldr r8, =0x00802000
    mov r9, #0x400
    str r9, [r8, #0x8A4]
    mov r9, #1
    str r9, [r8, #0xD04]
    subs pc, lr, #4
    .ltorg
)",
                                                   R"(
    ldr r0, =0x00802000
    mov r1, #0x400
    str r1, [r0, #0x89C]
    msr cpsr_c, #0x13
loop: b loop
    .ltorg
)"),
                                      c.mem.aram);
            std::fprintf(stderr, "begin\n");
            c.w(kArmReset, 0);
            c.samples(20);  // an FIQ on every sample
            std::fprintf(stderr, "end\n");
            std::exit(c.aica->arm.fiqs >= 18 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), pattern);
}

INSTANTIATE_TEST_SUITE_P(Values, Arm7Watch,
                         ::testing::Values(std::make_pair("0x1c,2", 2),  // hexadecimal with a count
                                           std::make_pair("28,3", 3),    // decimal
                                           std::make_pair("034,1", 1),   // octal
                                           std::make_pair("0x1C", 8),    // no count: 8
                                           std::make_pair("0x1c,0", 0),  // count 0: never
                                           std::make_pair("0x100000,5", 0)  // an address never reached
                                           ));

}  // namespace
}  // namespace orvik::aica
