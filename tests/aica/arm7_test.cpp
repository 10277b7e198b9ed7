// The sound CPU on a bus of the test's own, with hand-written programs for
// what the differential run against qemu cannot show: cycle costs and the
// slice budget, modes with their banked registers and SPSRs, the exception
// entries, the undefined encodings, the bus rules, and the places where
// qemu is not a strict ARMv4 core (held here at the values this core must
// give).

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <string>
#include <vector>

#include "tests/aica/arm_guest.h"

namespace orvik::aica {
namespace {

using testing::ArmGuest;
using testing::TestBus;

// Every program starts in supervisor mode at address 0 after reset. The
// measured instruction sits at "measure"; "next" follows it, "skip" one word
// further; "target" is a branch target and "data" a word table.
std::string cost_program(const std::string& setup, const std::string& instr) {
    return "\tb start\n"
           "\tb undef_vector\n"
           "\tb swi_vector\n"
           "undef_vector: b undef_vector\n"
           "swi_vector: b swi_vector\n"
           "start:\n\tldr r1, =data\n" +
           setup + "\nmeasure:\t" + instr +
           "\nnext: b next\n"
           "skip: b skip\n"
           "skip2: b skip2\n"
           "target: b target\n"
           "\t.ltorg\n"
           "data: .word target, target + 2, 0x8001FF7F, 0x11223344, 0, 0, 0, 0\n";
}

struct Cost {
    const char* name;
    const char* setup;
    const char* instr;
    int cycles;
    const char* lands;  // the label pc holds afterwards ("" for an exception vector)
};

TEST(Arm7Costs, EachFamilyCostsWhatTheCycleTableSays) {
    const Cost kCosts[] = {
        {"data processing, immediate", "", "mov r0, #1", 6, "next"},
        {"data processing, immediate shift", "", "add r0, r1, r2, lsl #3", 6, "next"},
        {"data processing, register shift", "mov r3, #2", "add r0, r1, r2, lsl r3", 7, "next"},
        {"failed condition", "movs r0, #0", "movne r0, #1", 6, "next"},
        {"condition 0xF never executes", "", ".word 0xF3A00001", 6, "next"},
        {"MOV pc", "ldr r0, =target", "mov pc, r0", 6, "target"},
        {"MOVS pc restores the CPSR", "ldr r0, =0xD3\n\tmsr spsr_cxsf, r0\n\tldr lr, =target", "movs pc, lr", 7,
         "target"},
        {"ADD pc, register shift", "mov r0, #0\n\tmov r2, #0", "add pc, pc, r0, lsl r2", 7, "skip2"},
        {"ADDS pc, register shift", "ldr r0, =0xD3\n\tmsr spsr_cxsf, r0\n\tmov r0, #0\n\tmov r2, #0",
         "adds pc, pc, r0, lsl r2", 8, "skip2"},
        {"legacy TEQ with Rd 15", "ldr r0, =0xD3\n\tmsr spsr_cxsf, r0", ".word 0xE130F000", 7, "skip"},
        {"legacy TST with Rd 15, register shift", "ldr r0, =0xD3\n\tmsr spsr_cxsf, r0\n\tmov r1, #0",
         ".word 0xE110F110", 8, "skip2"},
        {"MUL, Rs folded to one byte", "ldr r2, =0xFFFFFF00", "mul r0, r1, r2", 8, "next"},
        {"MUL, Rs 0", "mov r2, #0", "mul r0, r1, r2", 8, "next"},
        {"MUL, Rs two bytes", "mov r2, #0x100", "mul r0, r1, r2", 9, "next"},
        {"MUL, Rs negative, two bytes folded", "ldr r2, =0xFFFF8000", "mul r0, r1, r2", 9, "next"},
        {"MULS, Rs four bytes", "ldr r2, =0x12345678", "muls r0, r1, r2", 11, "next"},
        {"MLA, Rs one byte", "mov r2, #0xFF", "mla r0, r1, r2, r3", 9, "next"},
        {"UMULL, Rs unsigned four bytes", "ldr r3, =0xFFFFFF00", "umull r0, r4, r2, r3", 11, "next"},
        {"SMULL, Rs folded to one byte", "ldr r3, =0xFFFFFF00", "smull r0, r4, r2, r3", 8, "next"},
        {"UMLAL, Rs one byte", "mov r3, #1", "umlal r0, r4, r2, r3", 9, "next"},
        {"SMLAL, Rs folded to two bytes", "ldr r3, =0xFFFF0000", "smlal r0, r4, r2, r3", 10, "next"},
        {"SWP", "", "swp r0, r2, [r1]", 6, "next"},
        {"SWPB", "", "swpb r0, r2, [r1]", 6, "next"},
        {"MRS", "", "mrs r0, cpsr", 6, "next"},
        {"MSR", "", "msr cpsr_f, r0", 6, "next"},
        {"LDR", "", "ldr r0, [r1]", 10, "next"},
        {"LDR pc", "", "ldr pc, [r1]", 12, "target"},
        {"LDRB pc does not branch", "", ".word 0xE5D1F000", 10, "next"},  // ldrb pc, [r1]
        {"STR", "", "str r0, [r1, #16]", 9, "next"},
        {"STRB", "", "strb r0, [r1, #16]", 9, "next"},
        {"LDRSB", "", "ldrsb r0, [r1, #8]", 10, "next"},
        {"LDRSH", "", "ldrsh r0, [r1, #8]", 10, "next"},
        {"LDM of four", "", "ldmia r1, {r2-r5}", 16, "next"},
        {"LDM with pc", "sub r1, r1, #4", "ldmia r1, {r2, pc}", 13, "target"},
        {"LDM, empty list", "", ".word 0xE8910000", 8, "next"},
        {"STM of four", "", "stmia r1, {r2-r5}", 16, "next"},
        {"STM of sixteen", "", "stmdb sp, {r0-r15}", 40, "next"},
        {"B", "", "b target", 9, "target"},
        {"BL", "", "bl target", 9, "target"},
        {"SWI", "", "swi 0x123456", 9, ""},
        {"LDRH is undefined", "", ".word 0xE1D120B3", 6, ""},
        {"BX is undefined", "", ".word 0xE12FFF10", 6, ""},
        {"coprocessor transfer is undefined", "", ".word 0xEE010F10", 6, ""},
    };
    for (const Cost& k : kCosts) {
        SCOPED_TRACE(k.name);
        ArmGuest g(cost_program(k.setup, k.instr));
        const u32 measure = g.sym("measure");
        for (int i = 0; i < 20 && g.arm.pc != measure; ++i) g.step();
        ASSERT_EQ(g.arm.pc, measure);
        EXPECT_EQ(g.step(), k.cycles);
        if (*k.lands != 0) {
            EXPECT_EQ(g.arm.pc, g.sym(k.lands));
        } else {
            EXPECT_LT(g.arm.pc, 0x20u);  // an exception vector
        }
    }
}

// 512 cycles of 6-cycle instructions: 86 of them the first time (the last
// one runs 4 cycles into the next slice), then 85 and 85, and so on; over
// the three slices exactly 256 instructions, 512 * 3 / 6.
TEST(Arm7Budget, SlicesCarryTheCyclesAnInstructionRanOver) {
    ArmGuest g("\t.rept 2000\n\tmov r0, r0\n\t.endr\nhalt: b halt\n");
    const u64 kExpected[] = {86, 85, 85, 86, 85, 85};
    u64 before = g.arm.instructions;
    for (u64 expected : kExpected) {
        g.arm.run(512);
        EXPECT_EQ(g.arm.instructions - before, expected);
        before = g.arm.instructions;
    }
    EXPECT_EQ(g.arm.budget, 0);
    EXPECT_EQ(g.arm.pc, 512u * 4);
    // Cycles owed beyond a whole slice: the next slice only pays them off.
    g.arm.budget = 600;
    g.arm.run(512);
    EXPECT_EQ(g.arm.instructions, before);
    EXPECT_EQ(g.arm.budget, 88);
    g.arm.run(512);
    EXPECT_EQ(g.arm.instructions - before, 71u);  // 424 cycles: 70 full, one over
    // A held core does nothing at all.
    g.arm.set_enabled(false);
    const u32 pc = g.arm.pc;
    const s32 budget = g.arm.budget;
    g.arm.run(512);
    EXPECT_EQ(g.arm.pc, pc);
    EXPECT_EQ(g.arm.budget, budget);
}

// An expected value: a number, or an offset from a label.
enum class From { Number, Data, Measure };
struct Value {
    Value(u32 v) : value(v) {}  // NOLINT: plain numbers read best in the tables
    Value(From f, u32 v) : value(v), from(f) {}
    u32 value;
    From from = From::Number;
};
Value D(u32 offset) { return Value(From::Data, offset); }
Value M(u32 offset) { return Value(From::Measure, offset); }

// Where qemu-arm is not the ARMv4 core this one is, the values it must give.
TEST(Arm7Quirks, ValuesThatQemuDoesNotModel) {
    struct Quirk {
        const char* name;
        const char* body;  // runs from "start" to "halt" with r1 = data
        std::map<u32, Value> registers;
        std::map<u32, Value> words;  // by offset from data
    };
    const Quirk kQuirks[] = {
        {"LDR at low bits 1, 2 and 3 rotates the aligned word right by 8, 16 and 24",
         "ldr r0, [r1, #13]\n\tldr r2, [r1, #14]\n\tldr r3, [r1, #15]",
         {{0, 0x44112233}, {2, 0x33441122}, {3, 0x22334411}},
         {}},
        {"LDRSH at an odd address reads the aligned halfword", "ldrsh r0, [r1, #9]\n\tldrsh r2, [r1, #11]",
         {{0, 0xFFFFFF7F}, {2, 0xFFFF8001}},
         {}},
        {"STM stores r15 as the instruction + 12", "measure: stmia r1, {r0, pc}", {}, {{4, M(12)}}},
        {"a register-shifted operand reads r15 as the instruction + 12",
         "mov r2, #0\n\tmov r3, #0\nmeasure: add r0, pc, r2, lsl r3\n\tmov r4, pc, lsl r3",
         {{0, M(12)}, {4, M(16)}},
         {}},
        {"STR r0, [r0, #4]! stores the updated base", "add r0, r1, #16\n\tstr r0, [r0, #4]!",
         {},
         {{20, D(20)}}},
        {"STM write-back with the base not first stores the new base", "add r5, r1, #16\n\tmov r4, #7\n\tstmia r5!, {r4, r5}",
         {{5, D(24)}},
         {{16, 7}, {20, D(24)}}},
        {"STM write-back with the base first stores the old base", "add r4, r1, #16\n\tmov r5, #7\n\tstmia r4!, {r4, r5}",
         {{4, D(24)}},
         {{16, D(16)}, {20, 7}}},
        {"LDMIA r0!, {r0, r1} leaves r0 as loaded", "add r0, r1, #8\n\tldmia r0!, {r0, r1}",
         {{0, 0x8001FF7F}, {1, 0x11223344}},
         {}},
        {"a load into its own base keeps the loaded value", "add r0, r1, #8\n\tldr r0, [r0, #4]!\n\tadd r2, r1, #8\n\tldr r2, [r2], #4",
         {{0, 0x11223344}, {2, 0x8001FF7F}},
         {}},
        {"condition 0xF never executes", "mov r0, #3\n\t.word 0xF3A00005", {{0, 3}}, {}},
    };
    for (const Quirk& q : kQuirks) {
        SCOPED_TRACE(q.name);
        ArmGuest g(std::string("\tldr r1, =data\n\t") + q.body +
                   "\nhalt: b halt\n\t.ltorg\n"
                   "\t.align 4\ndata: .word target, target + 2, 0x8001FF7F, 0x11223344, 0, 0, 0, 0\ntarget: b target\n");
        ASSERT_TRUE(g.run_to("halt"));
        const u32 data = g.sym("data");
        auto resolve = [&](Value v) {
            switch (v.from) {
            case From::Data: return data + v.value;
            case From::Measure: return g.sym("measure") + v.value;
            default: return v.value;
            }
        };
        for (const auto& [reg, value] : q.registers) EXPECT_EQ(g.arm.r[reg], resolve(value)) << "r" << reg;
        for (const auto& [off, value] : q.words) EXPECT_EQ(g.word(data + off), resolve(value)) << "data+" << off;
    }
}

// pc takes a loaded word unmasked; fetches ignore its two low bits.
TEST(Arm7Quirks, LdmIntoPcKeepsTheLowBitsAndFetchesAligned) {
    ArmGuest g(
        "\tldr r1, =data\n\tldmia r1, {pc}\n"
        "halt: b halt\n\t.ltorg\n"
        "data: .word target + 2\n"
        "target: mov r0, #42\n\tmov r2, #43\nhere: b here\n");
    g.step();
    g.step();
    EXPECT_EQ(g.arm.pc, g.sym("target") + 2);
    g.step();
    EXPECT_EQ(g.arm.r[0], 42u);
    EXPECT_EQ(g.arm.pc, g.sym("target") + 6);
}

// Every encoding outside the ARMv4 ARM-state families this core runs takes
// the undefined-instruction entry: lr is the next instruction, the SPSR the
// old CPSR, IRQ masked and FIQ as it was.
TEST(Arm7Exceptions, UndefinedEncodingsTakeTheUndefinedEntry) {
    const std::pair<const char*, u32> kWords[] = {
        {"LDRH", 0xE1D120B3},
        {"STRH", 0xE1C120B3},
        {"LDRD (signed-transfer space with L clear)", 0xE1C120D3},
        {"STRD", 0xE1C120F3},
        {"LDRH, register offset", 0xE19120B3},
        {"BX", 0xE12FFF10},
        {"BLX register", 0xE12FFF30},
        {"CLZ", 0xE16F2F13},
        {"MRS with bits 7-4 set", 0xE10F2010},
        {"MSR CPSR, immediate with bit 21 clear", 0xE3000000},
        {"status-register space, S clear, bits 7-4 = 0101", 0xE1012053},
        {"multiply space, 0x18", 0xE1800090},
        {"multiply space, SWP with bit 21", 0xE1212093},
        {"SWP with bits 11-8 set", 0xE1012193},
        {"register-offset transfer with bit 4 set", 0xE7912013},
        {"coprocessor data operation", 0xEE012003},
        {"coprocessor register transfer", 0xEE110F10},
        {"coprocessor load", 0xED912000},
        {"coprocessor store", 0xECA12001},
    };
    std::string body = "\tb start\n\tb undef\nundef: movs pc, lr\nstart:\n\tmov r0, #0x40000000\n\tmsr cpsr_f, r0\n";
    for (size_t i = 0; i < std::size(kWords); ++i) {
        body += "m" + std::to_string(i) + ": .word " + std::to_string(kWords[i].second) + "\n";
    }
    body += "halt: b halt\n";
    ArmGuest g(body);
    for (size_t i = 0; i < std::size(kWords); ++i) {
        SCOPED_TRACE(kWords[i].first);
        const u32 at = g.sym("m" + std::to_string(i));
        for (int s = 0; s < 10 && g.arm.pc != at; ++s) g.step();
        ASSERT_EQ(g.arm.pc, at);
        const u64 before = g.arm.undefineds;
        EXPECT_EQ(g.step(), 6);
        EXPECT_EQ(g.arm.undefineds, before + 1);
        EXPECT_EQ(g.arm.pc, Arm7::kVectorUndefined);
        EXPECT_EQ(g.arm.mode, Arm7::kModeUndefined);
        EXPECT_EQ(g.arm.r[14], at + 4);
        EXPECT_EQ(g.arm.spsr, 0x40000053u);  // supervisor, Z, F masked
        EXPECT_EQ(g.arm.current_cpsr(), 0x400000DBu);
    }
    EXPECT_TRUE(g.run_to("halt"));
    EXPECT_EQ(g.arm.mode, Arm7::kModeSupervisor);
    EXPECT_EQ(g.arm.swis, 0u);
}

TEST(Arm7Exceptions, SwiEntersSupervisorAndMovsPcReturnsWithTheFlags) {
    ArmGuest g(
        "\tb start\n\tb start\n\tb swi_vector\n"
        "swi_vector: mov r5, lr\n\tmrs r6, spsr\n\tmovs pc, lr\n"
        "start:\n\tmov r0, #0x10\n\tmsr cpsr_c, r0\n"  // user mode, IRQ and FIQ enabled
        "\tmov r0, #0xA0000000\n\tmsr cpsr_f, r0\n"
        "call: swi 0x123456\n"
        "after: mrs r7, cpsr\nhalt: b halt\n");
    const u32 call = g.sym("call");
    while (g.arm.pc != call) g.step();
    EXPECT_EQ(g.step(), 9);
    EXPECT_EQ(g.arm.swis, 1u);
    EXPECT_EQ(g.arm.pc, Arm7::kVectorSwi);
    EXPECT_EQ(g.arm.mode, Arm7::kModeSupervisor);
    EXPECT_EQ(g.arm.r[14], g.sym("after"));
    EXPECT_EQ(g.arm.irq_enabled, 0);
    EXPECT_EQ(g.arm.fiq_enabled, 1);  // FIQ stays as it was
    // Reset leaves the core in supervisor mode with r13 = 0x03007F00, which
    // the first mode change saved over the supervisor bank's 0x03007FE0.
    EXPECT_EQ(g.arm.r[13], 0x03007F00u);
    ASSERT_TRUE(g.run_to("halt"));
    EXPECT_EQ(g.arm.r[5], g.sym("after"));
    EXPECT_EQ(g.arm.r[6], 0xA0000010u);
    EXPECT_EQ(g.arm.r[7], 0xA0000010u);
    EXPECT_EQ(g.arm.mode, Arm7::kModeUser);
    EXPECT_EQ(g.arm.r[13], 0u);  // the user stack, never set
}

// Each mode keeps its own r13, r14 and SPSR, FIQ also r8-r12; system mode
// shares user mode's registers. Values are written in each mode, then read
// back in each mode in another order (r7, which no mode banks, points at the
// output).
TEST(Arm7Modes, BankedRegistersAndSpsrsFollowTheirModes) {
    ArmGuest g(R"(
    .macro fill base
    mov r8, #\base + 8
    mov r9, #\base + 9
    mov r10, #\base + 10
    mov r11, #\base + 11
    mov r12, #\base + 12
    mov r13, #\base + 13
    mov r14, #\base + 14
    mov r0, #\base << 20
    msr spsr_fsxc, r0
    .endm
    .macro dump
    stmia r7!, {r8-r14}
    mrs r0, spsr
    str r0, [r7], #4
    .endm
    fill 0x30
    msr cpsr_c, #0xD1       @ FIQ
    fill 0x10
    msr cpsr_c, #0xD2       @ IRQ
    fill 0x20
    msr cpsr_c, #0xD7       @ abort
    fill 0x70
    msr cpsr_c, #0xDB       @ undefined
    fill 0xB0
    msr cpsr_c, #0xDF       @ system: no SPSR, the write is ignored
    fill 0xF0
    msr cpsr_c, #0xD3       @ supervisor
    ldr r7, =out
    dump
    msr cpsr_c, #0xDB
    dump
    msr cpsr_c, #0xD1
    dump
    msr cpsr_c, #0x10       @ user, through the system mode's registers
    dump
    msr cpsr_c, #0xD3       @ ignored in user mode
    mrs r0, cpsr
    str r0, [r7], #4
halt: b halt
    .ltorg
out: .space 160
)");
    ASSERT_TRUE(g.run_to("halt"));
    const u32 out = g.sym("out");
    // The supervisor's r8-r12 were overwritten by every later fill but
    // FIQ's (FIQ banks them); r13, r14 and the SPSR are each mode's own.
    const std::vector<u32> expected = {
        0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0x3D, 0x3E, 0x03000000,  // supervisor
        0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xBD, 0xBE, 0x0B000000,  // undefined
        0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x01000000,  // FIQ
        0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0x01000000,  // user keeps the SPSR of the mode it came from
        0x00000010,                                            // still user mode
    };
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(g.word(out + 4 * static_cast<u32>(i)), expected[i]) << "word " << i;
    // The banks as the core holds them, in user mode.
    EXPECT_EQ(g.arm.mode, Arm7::kModeUser);
    EXPECT_EQ(g.arm.fiq_exchange[0], 0x18u);
    EXPECT_EQ(g.arm.fiq_exchange[4], 0x1Cu);
    EXPECT_EQ(g.arm.fiq_bank.r13, 0x1Du);
    EXPECT_EQ(g.arm.fiq_bank.spsr, 0x01000000u);
    EXPECT_EQ(g.arm.irq_bank.r13, 0x2Du);
    EXPECT_EQ(g.arm.irq_bank.r14, 0x2Eu);
    EXPECT_EQ(g.arm.irq_bank.spsr, 0x02000000u);
    EXPECT_EQ(g.arm.abort_bank.r13, 0x7Du);
    EXPECT_EQ(g.arm.abort_bank.spsr, 0x07000000u);
    EXPECT_EQ(g.arm.undefined_bank.r14, 0xBEu);
    EXPECT_EQ(g.arm.supervisor_bank.r13, 0x3Du);
    EXPECT_EQ(g.arm.supervisor_bank.spsr, 0x03000000u);
    EXPECT_EQ(g.arm.r[13], 0xFDu);
}

// LDM and STM with S and without r15 reach the user-mode registers: in FIQ
// mode r8-r12 from the exchange bank and r13, r14 from the user bank; in
// supervisor mode r8-r12 are shared and only r13, r14 come from the bank.
TEST(Arm7Modes, SFormBlockTransfersReachTheUserRegisters) {
    ArmGuest g(R"(
    msr cpsr_c, #0xDF       @ system: the user registers
    mov r8, #0x18
    mov r9, #0x19
    mov r10, #0x1A
    mov r11, #0x1B
    mov r12, #0x1C
    mov r13, #0x1D
    mov r14, #0x1E
    msr cpsr_c, #0xD1       @ FIQ
    mov r8, #0xF8
    mov r9, #0xF9
    mov r10, #0xFA
    mov r11, #0xFB
    mov r12, #0xFC
    mov r13, #0xFD
    mov r14, #0xFE
    ldr r0, =out
    stmia r0!, {r8-r14}^
    ldr r1, =in
    ldmia r1, {r8-r14}^
    stmia r0!, {r8-r14}     @ FIQ's own, untouched
    msr cpsr_c, #0xD3       @ supervisor
    stmia r0!, {r8-r14}^
halt: b halt
    .ltorg
in: .word 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E
out: .space 84
)");
    ASSERT_TRUE(g.run_to("halt"));
    const u32 out = g.sym("out");
    const u32 expected[] = {
        0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E,  // user registers seen from FIQ mode
        0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE,  // FIQ's own
        0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E,  // the loaded user registers, from supervisor mode
    };
    for (u32 i = 0; i < std::size(expected); ++i) EXPECT_EQ(g.word(out + 4 * i), expected[i]) << "word " << i;
    EXPECT_EQ(g.arm.user_bank.r13, 0x2Du);
    EXPECT_EQ(g.arm.r[13], 0x03007F00u);  // the supervisor's own
}

}  // namespace
}  // namespace orvik::aica
