// The SH-4 interrupt controller: which pending source is taken under SR, and
// its registers.

#include <gtest/gtest.h>

#include "sh4/intc.h"

namespace orvik::sh4 {
namespace {

// Checks interrupt selection by setting priority registers and pending bits directly, then asking
// select() what would be taken for a given SR value. A source is taken only when BL is clear and
// its priority is strictly above the mask in SR bits 7-4; ties go to the lowest source number.
// Selection only reports a result, so a source stays pending until set_pending() lowers it.
constexpr u32 kBl = 1u << 28;
constexpr u32 imask(u32 level) { return level << 4; }

TEST(Sh4Intc, SelectionUnderSr) {
    Intc intc;
    intc.ipra = 0x5000;  // TMU0 at priority 5
    intc.set_pending(Irq::Tmu0, true);
    intc.set_pending(Irq::Level4, true);
    struct Case {
        u32 sr;
        bool taken;
        Irq irq;
    };
    // The boundary lies between masks 4 and 5: priority 5 passes mask 4 but not mask 5. With BL
    // set, even mask 0 lets nothing through.
    const Case cases[] = {
        {imask(0), true, Irq::Tmu0},   {imask(3), true, Irq::Tmu0}, {imask(4), true, Irq::Tmu0},
        {imask(5), false, Irq::Tmu0},  {imask(15), false, Irq::Tmu0},
        {imask(0) | kBl, false, Irq::Tmu0}, {imask(3) | kBl | 0x40000001, false, Irq::Tmu0},
    };
    for (const Case& c : cases) {
        const auto s = intc.select(c.sr);
        ASSERT_EQ(s.has_value(), c.taken) << std::hex << c.sr;
        if (s) {
            EXPECT_EQ(s->irq, c.irq);
            EXPECT_EQ(s->intevt, 0x400u);
            EXPECT_EQ(s->priority, 5u);
        }
    }
    // Below TMU0's priority the level-4 source is next.
    intc.ipra = 0x3000;
    // TMU0 now has priority 3 and the level-4 source a fixed 4, so both pass mask 2 and the higher
    // one wins.
    const auto s = intc.select(imask(2));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->irq, Irq::Level4);
    EXPECT_EQ(s->intevt, 0x360u);
    // select clears nothing.
    EXPECT_NE(intc.pending, 0u);
}

TEST(Sh4Intc, EqualPrioritiesGoToTheLowestNumberAndZeroNeverFires) {
    Intc intc;
    intc.ipra = 0x0660;  // TMU1 and TMU2 at 6
    // TMU2 is raised before TMU1, so the result shows that source number decides a tie, not order
    // of arrival.
    intc.set_pending(Irq::Tmu2, true);
    intc.set_pending(Irq::Tmu1, true);
    intc.set_pending(Irq::Level6, true);  // also 6, and first
    EXPECT_EQ(intc.select(0)->irq, Irq::Level6);
    intc.set_pending(Irq::Level6, false);
    EXPECT_EQ(intc.select(0)->irq, Irq::Tmu1);
    intc.iprc = 0x0A00;  // DMA sources at 10 outrank them
    intc.set_pending(Irq::DmacAddressError, true);
    intc.set_pending(Irq::Dmac3, true);
    EXPECT_EQ(intc.select(0)->irq, Irq::Dmac3);
    EXPECT_EQ(intc.select(0)->intevt, 0x6A0u);
    // A source whose priority field is 0 is never taken.
    Intc quiet;
    quiet.set_pending(Irq::Tmu0, true);
    quiet.set_pending(Irq::SciTxi, true);
    // Both IPR fields are still 0, and 0 is not above even the lowest mask.
    EXPECT_FALSE(quiet.select(0));
    quiet.set_pending(Irq::Tmu0, false);
    quiet.set_pending(Irq::SciTxi, false);
    EXPECT_EQ(quiet.pending, 0u);
}

TEST(Sh4Intc, CodesAndPrioritiesFromTheIprFields) {
    Intc intc;
    intc.ipra = 0xABC0;
    intc.iprc = 0x0DE0;
    struct Case {
        u32 irq;
        u32 intevt;
        u32 priority;
    };
    // Sources 0-2 have fixed priorities; the rest take a 4-bit IPR field, so 0xABC0 gives sources
    // 3, 4 and 5 priorities 10, 11 and 12. Numbers from 15 up name no source and must yield 0,
    // even 200, which exceeds the width of the pending mask.
    const Case cases[] = {
        {0, 0x320, 6},   {1, 0x360, 4},   {2, 0x3A0, 2},   {3, 0x400, 10},  {4, 0x420, 11},
        {5, 0x440, 12},  {6, 0x640, 13},  {7, 0x660, 13},  {8, 0x680, 13},  {9, 0x6A0, 13},
        {10, 0x6C0, 13}, {11, 0x700, 14}, {12, 0x720, 14}, {13, 0x740, 14}, {14, 0x760, 14},
        {15, 0, 0},      {31, 0, 0},      {200, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Intc::intevt(static_cast<Irq>(c.irq)), c.intevt) << c.irq;
        EXPECT_EQ(intc.priority(static_cast<Irq>(c.irq)), c.priority) << c.irq;
    }
}

TEST(Sh4Intc, Registers) {
    Intc intc;
    struct Case {
        u32 addr;
        u32 written;
        u32 read;
    };
    const Case cases[] = {
        {0xFFD00000, 0xFFFF, 0xC380},  // ICR
        {0xFFD00004, 0xFFFF, 0xFFFF},  // IPRA
        {0xFFD00008, 0xFFFF, 0xFFF0},  // IPRB
        {0xFFD0000C, 0x1234, 0x1234},  // IPRC
        {0xFFD00002, 0xFFFF, 0},       // misaligned: not decoded
        {0xFFD0000E, 0xFFFF, 0},
    };
    for (const Case& c : cases) {
        intc.write(c.addr, c.written, 2);
        EXPECT_EQ(intc.read(c.addr, 4), c.read) << std::hex << c.addr;
    }
    // The cases share one controller, so these values also show that the misaligned writes did not
    // spill into a neighbouring register: IPRC still holds 0x1234 after 0xFFFF went to 0xFFD0000E.
    EXPECT_EQ(intc.icr, 0xC380);
    EXPECT_EQ(intc.ipra, 0xFFFF);
    EXPECT_EQ(intc.iprb, 0xFFF0);
    EXPECT_EQ(intc.iprc, 0x1234);
}

}  // namespace
}  // namespace orvik::sh4
