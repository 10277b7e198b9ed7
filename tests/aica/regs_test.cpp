// The sound chip's register map from both sides: access widths, the rule that
// side effects belong to a slot's first byte, the interrupt controllers and
// their levels, Holly interrupt 33, the ARM reset register, the ARM-only
// registers, the DSP area and the status refresh.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/aica/chip.h"

namespace orvik::aica {
namespace {

using testing::Chip;

TEST(AicaRegs, PowerOnState) {
    Chip c;
    EXPECT_EQ(c.r(kArmReset), 1u);  // ARMRST set: the core is held
    EXPECT_EQ(c.aica->arm.enabled, 0);
    for (u32 off = 0; off < kRegsSize; off += 2) {
        if (off != kArmReset) ASSERT_EQ(c.image(off), 0u) << std::hex << off;
    }
    EXPECT_EQ(c.aica->aram(), c.mem.aram);
    EXPECT_EQ(c.aica->mixer.aram, c.mem.aram);
    for (u32 t = 0; t < kTimers; ++t) {
        EXPECT_EQ(c.aica->timer_period[t], 1u);
        EXPECT_EQ(c.aica->timer_countdown[t], 1u);
    }
    ASSERT_GE(c.aica->sample_event, 0);
    EXPECT_EQ(c.sched.events[static_cast<size_t>(c.aica->sample_event)].name, "aica.sample");
    EXPECT_EQ(c.sched.next_deadline(), kSampleCycles);
    EXPECT_FALSE(c.holly.raised(holly::Irq::Aica));
}

TEST(AicaRegs, ResetRestoresRegistersAndKeepsCountersAndOutput) {
    Chip c;
    int calls = 0;
    c.aica->sample_out = [&](s16, s16) { ++calls; };
    c.w(kArmReset, 0);
    c.w(kTimerA, 0x0300);
    c.w(0x0100, 0x1234);
    c.samples(3);
    c.aica->reset();
    EXPECT_EQ(c.r(kArmReset), 1u);
    EXPECT_EQ(c.aica->arm.enabled, 0);
    EXPECT_EQ(c.image(0x0100), 0u);
    EXPECT_EQ(c.image(kScipd), 0u);
    EXPECT_EQ(c.aica->timer_period[0], 1u);
    EXPECT_EQ(c.aica->sample_ticks, 3u);
    EXPECT_EQ(c.aica->channel_writes, 1u);
    c.samples(1);
    EXPECT_EQ(calls, 4);
}

TEST(AicaRegs, AccessWidths) {
    Chip c;
    // A 32-bit write stores only its low 16 bits; the slot's upper halfword stays.
    c.w(0x2000, 0x12345678, 4);
    EXPECT_EQ(c.image(0x2000), 0x5678u);
    EXPECT_EQ(c.image(0x2002), 0u);
    // Bytes reach their own bytes.
    c.w(0x2002, 0xCD, 1);
    c.w(0x2003, 0xAB, 1);
    EXPECT_EQ(c.image(0x2002), 0xABCDu);
    EXPECT_EQ(c.r(0x2003, 1), 0xABu);
    EXPECT_EQ(c.r(0x2002, 1), 0xCDu);
    // A 32-bit read returns one register, zero-extended.
    EXPECT_EQ(c.r(0x2000, 4), 0x5678u);
    // A halfword at an odd offset is the register that holds it.
    c.w(0x2005, 0xBEEF, 2);
    EXPECT_EQ(c.image(0x2004), 0xBEEFu);
    EXPECT_EQ(c.r(0x2005, 2), 0xBEEFu);
    // Whatever address reaches the chip, the offset stays inside the 32 KiB block.
    c.aica->write(kAicaBase + kRegsSize + 0x2008, 0x1111, 2);
    EXPECT_EQ(c.image(0x2008), 0x1111u);
    EXPECT_EQ(c.aica->read(kAicaBase + 3 * kRegsSize + 0x2008, 2), 0x1111u);
    EXPECT_EQ(c.aica->sh4_reg_writes, 5u);
    EXPECT_EQ(c.aica->arm_reg_writes, 0u);
}

TEST(AicaRegs, SideEffectsOnlyAtASlotsFirstByte) {
    struct Case {
        const char* what;
        u32 offset, size, value;
        u16 slot_value;  // the register at the slot after the write
        u16 half_value;  // the register holding offset
        u64 dma, sh4_to_arm, arm_to_sh4;
        u32 timer_a_period;
    };
    const std::vector<Case> cases = {
        {"DMA request", kDmaControl, 1, 0x01, 0x0001, 0x0001, 1, 0, 0, 1},
        {"DMA byte 1", kDmaControl + 1, 1, 0x01, 0x0100, 0x0100, 0, 0, 0, 1},
        {"DMA 32-bit", kDmaControl, 4, 0x10001, 0x0001, 0x0001, 1, 0, 0, 1},
        {"DMA bit 0 clear", kDmaControl, 2, 0x0002, 0x0002, 0x0002, 0, 0, 0, 1},
        {"timer prescaler", kTimerA, 2, 0x0705, 0x0705, 0x0705, 0, 0, 0, 128},
        {"timer prescaler byte", kTimerA + 1, 1, 0x07, 0x0700, 0x0700, 0, 0, 0, 1},
        {"timer upper halfword", kTimerA + 2, 2, 0x0700, 0x0000, 0x0700, 0, 0, 0, 1},
        {"SCIPD request", kScipd, 2, 0x0020, 0x0020, 0x0020, 0, 1, 0, 1},
        {"SCIPD without bit 5", kScipd, 2, 0xFFDF, 0x0000, 0x0000, 0, 0, 0, 1},
        {"SCIPD byte 1", kScipd + 1, 1, 0x20, 0x2000, 0x2000, 0, 0, 0, 1},
        {"SCIPD upper halfword", kScipd + 2, 2, 0x0020, 0x0000, 0x0020, 0, 0, 0, 1},
        {"MCIPD request byte", kMcipd, 1, 0x20, 0x0020, 0x0020, 0, 0, 1, 1},
        {"MCIPD upper halfword", kMcipd + 2, 2, 0x0020, 0x0000, 0x0020, 0, 0, 0, 1},
        {"SCIEB byte 1", kScieb + 1, 1, 0xFF, 0xFF00, 0xFF00, 0, 0, 0, 1},
        {"SCIRE byte 1", kScire + 1, 1, 0xFF, 0xFF00, 0xFF00, 0, 0, 0, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Chip c;
        c.w(k.offset, k.value, k.size);
        EXPECT_EQ(c.image(k.offset & kSlotMask), k.slot_value);
        EXPECT_EQ(c.image(k.offset), k.half_value);
        EXPECT_EQ(c.aica->dma_requests, k.dma);
        EXPECT_EQ(c.aica->scpu_sh4_to_arm, k.sh4_to_arm);
        EXPECT_EQ(c.aica->scpu_arm_to_sh4, k.arm_to_sh4);
        EXPECT_EQ(c.aica->timer_period[0], k.timer_a_period);
    }
}

// A pending bit stored raw into the enable's high byte does not reach the
// controllers until the next update.
TEST(AicaRegs, RawStoresDoNotUpdateTheInterruptLines) {
    Chip c;
    c.w(kMcipd, kIntSoftware);
    c.w(kMcieb + 1, 0xFF, 1);  // store only: no update, bit 5 not enabled anyway
    EXPECT_FALSE(c.holly.raised(holly::Irq::Aica));
    c.w(kMcieb, kIntSoftware, 1);  // the first byte: enable bit 5, bits 8-10 cleared
    EXPECT_TRUE(c.holly.raised(holly::Irq::Aica));
    EXPECT_EQ(c.image(kMcieb), kIntSoftware);
}

TEST(AicaRegs, EnableRegistersKeepBits0To10) {
    for (u32 slot : {kScieb, kMcieb}) {
        SCOPED_TRACE(slot);
        Chip c;
        c.w(slot, 0xFFFF);
        EXPECT_EQ(c.image(slot), 0x07FFu);
        c.w(slot, 0xFF, 1);  // a byte write clears bits 8-10
        EXPECT_EQ(c.image(slot), 0x00FFu);
        c.w(slot, 0x12345, 4);
        EXPECT_EQ(c.image(slot), 0x0345u);
    }
}

TEST(AicaRegs, ResetRegistersClearPendingBits0To10Only) {
    struct Controller {
        u32 pending, reset;
    };
    for (const Controller& k : {Controller{kScipd, kScire}, Controller{kMcipd, kMcire}}) {
        SCOPED_TRACE(k.pending);
        Chip c;
        c.w(k.pending, kIntSoftware);
        c.samples(1);                   // bit 10
        c.w(k.pending + 1, 0xFD, 1);    // raw store: bits 8, 10 and 11-15
        ASSERT_EQ(c.image(k.pending), 0xFD20u);
        c.w(k.reset, 0x0100);           // clears bit 8 only
        EXPECT_EQ(c.image(k.pending), 0xFC20u);
        c.w(k.reset, 0xFFFF);
        EXPECT_EQ(c.image(k.pending), 0xF800u);
        EXPECT_EQ(c.image(k.reset), 0u);  // the reset register itself is not stored
        c.w(k.pending, 0xFFDF);           // bit 5 clear: nothing at all
        EXPECT_EQ(c.image(k.pending), 0xF800u);
    }
}

// Level planes chosen so that bit b of SCILV0-2 spells the number b for
// b = 0..7, and bits 8-10 are 0: a source read from its own bit above 7
// would give level 0.
void set_level_planes(Chip& c) {
    c.w(kScilv0, 0x00AA);
    c.w(kScilv1, 0x00CC);
    c.w(kScilv2, 0x00F0);
}

TEST(AicaRegs, ArmInterruptLevelOfEachSource) {
    struct Case {
        const char* what;
        u16 enable;
        u32 expected_level;
        void (*make_pending)(Chip&);
    };
    const std::vector<Case> cases = {
        {"software request", kIntSoftware, 5, [](Chip& c) { c.w(kScipd, kIntSoftware); }},
        {"timer A", 1u << 6, 6, [](Chip& c) { c.samples(256); }},
        {"timer B", 1u << 7, 7, [](Chip& c) { c.samples(256); }},
        {"timer C uses bit 7", 1u << 8, 7, [](Chip& c) { c.samples(256); }},
        {"source 9 uses bit 7", 1u << 9, 7,
         [](Chip& c) {
             c.w(kScipd + 1, 0x02, 1);      // raw store of bit 9
             c.w(kScieb, 1u << 9);          // the update comes with the enable write
         }},
        {"sample uses bit 7", kIntSample, 7, [](Chip& c) { c.samples(1); }},
        // Both pending when the enable comes (else the sample would latch first).
        {"lowest of 6 and 10 wins", 0, 6,
         [](Chip& c) {
             c.samples(256);
             c.w(kScieb, (1u << 6) | kIntSample);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Chip c;
        set_level_planes(c);
        c.w(kScieb, k.enable);
        EXPECT_EQ(c.aica->arm.irq_line, 0);
        k.make_pending(c);
        EXPECT_EQ(c.aica->arm.irq_line, 1);
        EXPECT_EQ(c.aica->arm.irq_latched, 1);
        EXPECT_EQ(c.aica->arm_reg_read(kArmIntLevel, 4), k.expected_level);
        EXPECT_EQ(c.aica->level_of(static_cast<u32>(__builtin_ctz(c.image(kScieb) & c.image(kScipd)))),
                  k.expected_level);
    }
}

TEST(AicaRegs, LatchedLevelHoldsUntilTheArmAcknowledges) {
    Chip c;
    set_level_planes(c);
    c.w(kScieb, (1u << 6) | kIntSoftware);
    c.w(kScipd, kIntSoftware);                 // level 5 latched
    c.w(kScire, kIntSoftware);
    EXPECT_EQ(c.aica->arm.irq_line, 0);
    EXPECT_EQ(c.aica->arm_reg_read(kArmIntLevel, 2), 5u);  // still latched
    c.samples(256);                            // timer A: pending, not latched
    EXPECT_EQ(c.aica->arm.irq_line, 1);
    EXPECT_EQ(c.aica->arm.pending_level, 6u);
    EXPECT_EQ(c.aica->arm_reg_read(kArmIntLevel, 2), 5u);
    c.aica->arm_reg_write(kArmIntAck, 0, 4);   // bit 0 clear: ignored
    EXPECT_EQ(c.aica->arm_reg_read(kArmIntLevel, 2), 5u);
    c.aica->arm_reg_write(kArmIntAck, 1, 4);   // the pending source latches
    EXPECT_EQ(c.aica->arm_reg_read(kArmIntLevel, 2), 6u);
    EXPECT_EQ(c.aica->arm.irq_latched, 1);
    c.aica->arm_reg_write(kScire, 1u << 6, 2);
    c.aica->arm_reg_write(kArmIntAck, 1, 1);
    EXPECT_EQ(c.aica->arm.irq_latched, 0);
    EXPECT_EQ(c.aica->arm.fiq_take, 0u);
}

TEST(AicaRegs, ArmOnlyRegisters) {
    Chip c;
    set_level_planes(c);
    c.w(kScieb, kIntSoftware);
    c.w(kScipd, kIntSoftware);
    const u64 before = c.aica->arm_reg_writes;
    // 0x2D00 reads the latched level in every width; writes do nothing and are not counted.
    EXPECT_EQ(c.aica->arm_reg_read(kArmIntLevel, 1), 5u);
    EXPECT_EQ(c.aica->arm_reg_read(kArmIntLevel + 2, 2), 5u);
    c.aica->arm_reg_write(kArmIntLevel, 0xFFFF, 2);
    c.aica->arm_reg_write(kArmIntAck + 1, 0, 1);
    EXPECT_EQ(c.aica->arm_reg_writes, before);
    EXPECT_EQ(c.aica->arm_reg_read(kArmIntAck, 4), 0u);
    EXPECT_EQ(c.image(kArmIntLevel), 0u);
    // On the SH-4 side both are ordinary image locations.
    c.w(kArmIntLevel, 0x1234);
    c.w(kArmIntAck, 0x0001);
    EXPECT_EQ(c.r(kArmIntLevel), 0x1234u);
    EXPECT_EQ(c.r(kArmIntAck), 0x0001u);
    EXPECT_EQ(c.aica->arm.irq_latched, 1);  // the SH-4 write did not acknowledge
    // Every other ARM write reaches the map and is counted; reads see the image.
    c.aica->arm_reg_write(0x2000, 0x4321, 2);
    c.aica->arm_reg_write(kMcipd, kIntSoftware, 2);
    EXPECT_EQ(c.aica->arm_reg_writes, before + 2);
    EXPECT_EQ(c.aica->scpu_arm_to_sh4, 1u);
    EXPECT_EQ(c.aica->arm_reg_read(0x2000, 2), 0x4321u);
    EXPECT_EQ(c.aica->arm_reg_read(0x8000 + 0x2000, 2), 0x4321u);  // offsets wrap at 32 KiB
}

TEST(AicaRegs, HollyInterruptFollowsEnableAndPending) {
    Chip c;
    c.holly.iml6ext = 1u << (static_cast<u32>(holly::Irq::Aica) & 31);
    c.holly.recompute();
    // Pending without the enable stays down.
    c.aica->arm_reg_write(kMcipd, kIntSoftware, 2);
    EXPECT_FALSE(c.holly.raised(holly::Irq::Aica));
    // The enable raises it at once.
    c.w(kMcieb, kIntSoftware);
    EXPECT_TRUE(c.holly.raised(holly::Irq::Aica));
    EXPECT_NE(c.sh4.pending & (1u << static_cast<u32>(sh4::Irq::Level6)), 0u);
    EXPECT_EQ(c.aica->sh4_irq_raises, 1u);
    // Clearing the pending bit drops it at once.
    c.w(kMcire, kIntSoftware);
    EXPECT_FALSE(c.holly.raised(holly::Irq::Aica));
    EXPECT_EQ(c.sh4.pending & (1u << static_cast<u32>(sh4::Irq::Level6)), 0u);
    // So does clearing the enable.
    c.aica->arm_reg_write(kMcipd, kIntSoftware, 2);
    EXPECT_TRUE(c.holly.raised(holly::Irq::Aica));
    c.w(kMcieb, 0);
    EXPECT_FALSE(c.holly.raised(holly::Irq::Aica));
    EXPECT_EQ(c.aica->sh4_irq_raises, 2u);
    // The sample source: raised on the first tick, counted once while it stays pending.
    c.w(kMcieb, kIntSample);
    c.samples(10);
    EXPECT_TRUE(c.holly.raised(holly::Irq::Aica));
    EXPECT_EQ(c.aica->sh4_irq_raises, 3u);
    c.w(kMcire, kIntSample);
    EXPECT_FALSE(c.holly.raised(holly::Irq::Aica));
    c.samples(1);
    EXPECT_TRUE(c.holly.raised(holly::Irq::Aica));
    EXPECT_EQ(c.aica->sh4_irq_raises, 4u);
    // The ARM-side controller does not touch the Holly line.
    c.w(kMcieb, 0);
    c.w(kScieb, 0x07FF);
    c.w(kScipd, kIntSoftware);
    EXPECT_FALSE(c.holly.raised(holly::Irq::Aica));
}

TEST(AicaRegs, ArmResetRegister) {
    struct Case {
        const char* what;
        bool start_running;
        u32 offset, size, value;
        u8 byte0, byte1;
        bool running;
    };
    const std::vector<Case> cases = {
        {"release", false, kArmReset, 1, 0x00, 0x00, 0x00, true},
        {"byte 0x80 keeps only bit 0", false, kArmReset, 1, 0x80, 0x00, 0x00, true},
        {"hold", true, kArmReset, 1, 0x01, 0x01, 0x00, false},
        {"byte 1 keeps a hold", false, kArmReset + 1, 1, 0xAB, 0x01, 0xAB, false},
        {"byte 1 keeps a release", true, kArmReset + 1, 1, 0xAB, 0x00, 0xAB, true},
        {"halfword", false, kArmReset, 2, 0xAB02, 0x00, 0xAB, true},
        {"word", true, kArmReset, 4, 0x12340001, 0x01, 0x00, false},
        {"halfword at +2 lands at 0x2C00", true, kArmReset + 2, 2, 0x5501, 0x01, 0x55, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Chip c;
        if (k.start_running) c.w(kArmReset, 0);
        ASSERT_EQ(c.aica->arm.enabled, k.start_running ? 1 : 0);
        c.w(k.offset, k.value, k.size);
        EXPECT_EQ(c.r(kArmReset, 1), k.byte0);
        EXPECT_EQ(c.r(kArmReset + 1, 1), k.byte1);
        EXPECT_EQ(c.aica->arm.enabled, k.running ? 1 : 0);
    }
    // Bytes 2 and 3 are stored at their own offsets.
    Chip c;
    c.w(kArmReset + 3, 0x5A, 1);
    EXPECT_EQ(c.r(kArmReset + 3, 1), 0x5Au);
    EXPECT_EQ(c.r(kArmReset, 1), 1u);
    EXPECT_EQ(c.aica->arm.enabled, 0);
}

TEST(AicaRegs, ReleasingTheCoreResetsItAndHoldingKeepsItsState) {
    Chip c;
    Arm7& arm = c.aica->arm;
    arm.pc = 0x1234;
    arm.r[0] = 5;
    c.w(kArmReset, 0);  // release: the reset state
    EXPECT_EQ(arm.enabled, 1);
    EXPECT_EQ(arm.pc, 0u);
    EXPECT_EQ(arm.r[0], 0u);
    EXPECT_EQ(arm.r[13], 0x03007F00u);
    EXPECT_EQ(arm.r[15], 4u);
    EXPECT_EQ(arm.mode, Arm7::kModeSupervisor);
    EXPECT_EQ(arm.cpsr, 0x53u);
    EXPECT_EQ(arm.irq_bank.r13, 0x03007FA0u);
    EXPECT_EQ(arm.supervisor_bank.r13, 0x03007FE0u);
    EXPECT_EQ(arm.fiq_enabled, 0);
    arm.pc = 0x40;
    c.w(kArmReset, 0);  // released again while running: no reset
    EXPECT_EQ(arm.pc, 0x40u);
    c.w(kArmReset, 1);  // hold: state kept
    EXPECT_EQ(arm.enabled, 0);
    EXPECT_EQ(arm.pc, 0x40u);
}

TEST(AicaRegs, ChannelRegistersAndStatusRefresh) {
    Chip c;
    c.w(0x0085, 0x7F, 1);           // channel 1, byte 5
    c.aica->arm_reg_write(0x1FFE, 0xBEEF, 2);  // channel 63's last register
    EXPECT_EQ(c.r(0x0085, 1), 0x7Fu);
    EXPECT_EQ(c.r(0x1FFE), 0xBEEFu);
    EXPECT_EQ(c.aica->channel_writes, 2u);
    // MIDI status: both queues read empty, the other bits stay.
    c.w(kMidiStatus, 0xFFFF);
    EXPECT_EQ(c.r(kMidiStatus), 0xE9FFu);
    // A silent channel: LP 0, release state, full attenuation.
    c.w(kMonitorSelect, 63u << 8);
    EXPECT_EQ(c.r(kEnvelopeStatus), 0x7FFFu);
    EXPECT_EQ(c.r(kPlayPosition), 0u);
    // Status offsets outside the refreshed registers read the image.
    c.w(kEnvelopeStatus + 2, 0x1111);
    EXPECT_EQ(c.r(kEnvelopeStatus + 2), 0x1111u);
}

TEST(AicaRegs, StatusRefreshClearsLoopFlagExceptOnALowByteRead) {
    Chip c;
    c.w(kMonitorSelect, 5u << 8);
    Mixer::Channel& ch = c.aica->mixer.channels[5];
    ch.lp = 1;
    EXPECT_EQ(c.r(kEnvelopeStatus, 1), 0xFFu);  // the low byte: LP not seen, kept
    EXPECT_EQ(ch.lp, 1);
    EXPECT_EQ(c.r(kEnvelopeStatus + 1, 1), 0xFFu);  // bit 15 seen, then cleared
    EXPECT_EQ(ch.lp, 0);
    ch.lp = 1;
    EXPECT_EQ(c.r(kEnvelopeStatus, 2), 0xFFFFu);
    EXPECT_EQ(ch.lp, 0);
    // The position stops three short of a loop end that lies past the start.
    ch.lsa = 0;
    ch.lea = 1000;
    ch.ca = 999;
    EXPECT_EQ(c.r(kPlayPosition), 997u);
    ch.ca = 10;
    EXPECT_EQ(c.r(kPlayPosition), 10u);
    ch.aeg_level = 0x3BF0000;
    ch.aeg_state = 1;
    EXPECT_EQ(c.r(kEnvelopeStatus), 0x23BFu);
    ch.aeg_level = 0x3C00000;
    EXPECT_EQ(c.r(kEnvelopeStatus), 0x3FFFu);
}

TEST(AicaRegs, RingBufferWrites) {
    Chip c;
    EXPECT_EQ(c.aica->mixer.ring_mask, 0x7FFFu);  // before any write: the longest ring
    c.w(kRingBuffer, (1u << 13) | 3);
    EXPECT_EQ(c.aica->mixer.ring_base, 3u * 2048);
    EXPECT_EQ(c.aica->mixer.ring_mask, 0x3FFFu);
    // A halfword at +2 lands in the upper halfword and still notifies.
    c.w(kRingBuffer + 2, 0x1234);
    EXPECT_EQ(c.image(kRingBuffer + 2), 0x1234u);
    c.w(kRingBuffer + 1, 0x00, 1);  // RBL 0, RBP's high bits 0
    EXPECT_EQ(c.aica->mixer.ring_mask, 0x1FFFu);
    EXPECT_EQ(c.aica->mixer.ring_base, 3u * 2048);
}

TEST(AicaRegs, DspArea) {
    Chip c;
    Mixer& m = c.aica->mixer;
    // Upper halfwords of the DSP slots do not exist: writes vanish, uncounted.
    c.w(kDspCoef + 2, 0xFFFF);
    c.w(kDspCoef + 3, 0xFF, 1);
    EXPECT_EQ(c.image(kDspCoef + 2), 0u);
    EXPECT_EQ(c.aica->dsp_writes, 0u);
    // Coefficients, addresses, effect outputs and external inputs: stored and counted.
    c.w(kDspCoef, 0x1234);
    c.w(kDspMadrs + 4, 0x00AB, 4);
    c.w(kDspEfreg, 0x7777);
    c.w(kDspExts1 + 1, 0x12, 1);
    EXPECT_EQ(c.r(kDspCoef), 0x1234u);
    EXPECT_EQ(c.r(kDspMadrs + 4), 0x00ABu);
    EXPECT_EQ(c.r(kDspEfreg), 0x7777u);
    EXPECT_EQ(c.r(kDspExts1), 0x1200u);
    EXPECT_EQ(c.aica->dsp_writes, 4u);
    EXPECT_EQ(m.program_dirty, 1);  // from reset
    m.program_dirty = 0;
    c.w(kDspCoef, 0);
    EXPECT_EQ(m.program_dirty, 0);
    // A program write marks the program for decoding.
    c.w(kDspMpro + 0x7F0, 0x8001);
    EXPECT_EQ(m.program_dirty, 1);
    EXPECT_EQ(c.r(kDspMpro + 0x7F0), 0x8001u);
    EXPECT_EQ(c.aica->dsp_writes, 6u);
    // The work registers go to the mixer and are counted there, not here.
    c.w(kDspTemp + 8 * 3 + 4, 0x1234);
    EXPECT_EQ(m.temp[3], 0x123400);
    EXPECT_EQ(c.aica->dsp_writes, 6u);
    EXPECT_EQ(m.dsp_state_writes, 1u);
    // Their upper halfwords are dropped and read 0 without reaching the mixer.
    c.w(kDspTemp + 8 * 3 + 6, 0xFFFF);
    EXPECT_EQ(m.dsp_state_writes, 1u);
    EXPECT_EQ(c.r(kDspTemp + 8 * 3 + 6), 0u);
    EXPECT_EQ(c.r(kDspTemp + 8 * 3 + 4), 0x1234u);
    // The sample clears the external inputs before the DSP could see them.
    c.samples(1);
    EXPECT_EQ(c.r(kDspExts1), 0u);
}

TEST(AicaRegs, DspWorkRegisterHalves) {
    struct Case {
        const char* what;
        u32 offset, size, value;
        s32 before, after;
        u32 read_low, read_high;  // 16-bit reads of the entry's two halves afterwards
    };
    const u32 t = kDspTemp + 8 * 7;    // TEMP 7
    const u32 ms = kDspMems + 8 * 31;  // MEMS 31
    const u32 mx = kDspMixs + 8 * 15;  // MIXS 15
    const std::vector<Case> cases = {
        {"TEMP low", t, 2, 0x1FF, 0x123456, 0x1234FF, 0xFF, 0x1234},
        {"TEMP low, odd byte", t + 1, 1, 0xAA, 0x123456, 0x123456, 0x56, 0x1234},
        {"TEMP low, even byte", t, 1, 0xAA, 0x123456, 0x1234AA, 0xAA, 0x1234},
        {"TEMP high 0x8000", t + 4, 2, 0x8000, 0x000012, -0x800000 + 0x12, 0x12, 0x8000},
        {"TEMP high, even byte", t + 4, 1, 0xCD, 0x123456, 0x12CD56, 0x56, 0x12CD},
        {"TEMP high, odd byte signs", t + 5, 1, 0x80, 0x123456, -0x800000 + 0x3456, 0x56, 0x8034},
        {"MEMS high", ms + 4, 4, 0x17FFF, 0x000001, 0x7FFF01, 0x01, 0x7FFF},
        {"MIXS low keeps 4 bits", mx, 2, 0xFF, 0x12345, 0x1234F, 0xF, 0x1234},
        {"MIXS high", mx + 4, 2, 0xFFFF, 0x00005, -16 + 5, 0x5, 0xFFFF},
        {"MIXS high, even byte", mx + 4, 1, 0xAB, 0x12345, 0x12AB5, 0x5, 0x12AB},
        {"MIXS high, odd byte signs", mx + 5, 1, 0xFF, 0x12345, -0x1000 + 0x345, 0x5, 0xFF34},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Chip c;
        Mixer& m = c.aica->mixer;
        const u32 entry = k.offset & ~7u;
        s32& v = entry < kDspMems ? m.temp[(entry - kDspTemp) / 8]
                 : entry < kDspMixs ? m.mems[(entry - kDspMems) / 8]
                                    : m.mixs[(entry - kDspMixs) / 8];
        v = k.before;
        c.w(k.offset, k.value, k.size);
        EXPECT_EQ(v, k.after);
        EXPECT_EQ(m.dsp_state_writes, 1u);  // counted even when nothing changes
        EXPECT_EQ(c.r(entry), k.read_low);
        EXPECT_EQ(c.r(entry + 4), k.read_high);
        EXPECT_EQ(c.r(entry + 4, 1), k.read_high & 0xFF);
        EXPECT_EQ(c.r(entry + 5, 1), k.read_high >> 8);
    }
}

TEST(AicaRegs, ThroughTheMemoryMap) {
    Chip c;
    c.mem.map_mmio(kAicaBase, kAicaEnd, c.aica.get());
    c.mem.write16(0xA0700000 + kTimerB, 0x0203);  // P2 mirror, 29-bit address to the chip
    EXPECT_EQ(c.aica->timer_period[1], 4u);
    EXPECT_EQ(c.mem.read16(0x80700000 + kTimerB), 0x0203u);
    c.mem.write32(0xA0700000 + kScieb, 0xFFFFFFFF);
    EXPECT_EQ(c.mem.read32(0xA0700000 + kScieb), 0x07FFu);
    c.mem.write8(0xA0700000 + kArmReset, 0);
    EXPECT_EQ(c.aica->arm.enabled, 1);
    EXPECT_EQ(c.aica->sh4_reg_writes, 3u);
    // Sound RAM is the map's: what the SH-4 writes there the chip sees.
    c.mem.write32(0xA0800000 + 0x100, 0xEA000010);
    EXPECT_EQ(c.aica->aram()[0x100], 0x10);
    EXPECT_EQ(c.aica->aram()[0x103], 0xEA);
}

}  // namespace
}  // namespace orvik::aica
