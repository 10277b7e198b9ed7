// The G2 bus DMA: its registers, transfers between main RAM and sound RAM
// with their timed completion interrupts, the setup-error interrupt, and the
// bounds of a transfer.

#include <gtest/gtest.h>

#include "tests/holly/machine.h"

namespace orvik::holly {
namespace {

constexpr u32 kG2 = 0xA05F7800;
constexpr u32 reg(u32 n, u32 word) { return kG2 + 32 * n + 4 * word; }
constexpr u32 kStag = 0, kStar = 1, kLen = 2, kDir = 3, kEn = 5, kSt = 6, kSusp = 7;

struct G2 : Machine {
    void program(u32 n, u32 star, u32 stag, u32 len, u32 dir = 0) {
        m.write32(reg(n, kStar), star);
        m.write32(reg(n, kStag), stag);
        m.write32(reg(n, kLen), len);
        m.write32(reg(n, kDir), dir);
        m.write32(reg(n, kEn), 1);
    }
    void start(u32 n) { m.write32(reg(n, kSt), 1); }
    u32 read(u32 n, u32 word) { return m.read32(reg(n, word)); }
};

TEST(G2Dma, Registers) {
    struct Case {
        const char* name;
        u32 offset;
        u32 value;
        u32 expect;
    };
    const Case cases[] = {
        {"STAG", 0x00, 0xFFFFFFFF, 0x1FFFFFE0},
        {"STAR", 0x24, 0xFFFFFFFF, 0x1FFFFFE0},
        {"LEN", 0x48, 0xFFFFFFFF, 0x9FFFFFFF},
        {"DIR", 0x6C, 0xFF, 1},
        {"TSEL", 0x10, 0xFE, 0},
        {"EN", 0x34, 0x3, 1},
        {"ST is not stored", 0x18, 0xFFFFFFFE, 0},
        {"SUSP keeps its idle bit", 0x1C, 0xFF, 0x11},
        {"SUSP bit 4 is not written", 0x3C, 0x0, 0x10},
        {"the identification word is read-only", 0x80, 0, 0x12},
        {"registers above it are stored whole", 0x90, 0xDEADBEEF, 0xDEADBEEF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        G2 t;
        t.m.write32(kG2 + c.offset, c.value);
        EXPECT_EQ(t.m.read32(kG2 + c.offset), c.expect);
    }
    G2 t;
    for (u32 n = 0; n < 4; ++n) {
        EXPECT_EQ(t.read(n, kSusp), 0x10u);
        EXPECT_EQ(t.s.events[t.g2.events[n]].name, "g2dma");
    }
    EXPECT_EQ(t.m.read32(kG2 + 0x80), 0x12u);
}

TEST(G2Dma, ShortTransferFinishesAtOnce) {
    G2 t;
    t.fill_ram(0x20000, 64, 1);
    t.program(0, 0x0C020000, 0x00800000, 64);
    t.start(0);
    for (u32 i = 0; i < 64; i += 4) EXPECT_EQ(t.aram32(i), t.ram32(0x20000 + i));
    EXPECT_TRUE(t.holly.raised(Irq::G2Dma0End));
    EXPECT_EQ(t.read(0, kStag), 0x00800040u);
    EXPECT_EQ(t.read(0, kStar), 0x0C020040u);
    EXPECT_EQ(t.read(0, kLen), 0u);
    EXPECT_EQ(t.read(0, kSt), 0u);
    EXPECT_EQ(t.read(0, kSusp), 0x10u);
    EXPECT_EQ(t.read(0, kEn), 1u);
    EXPECT_EQ(t.g2.transfers, 1u);
    EXPECT_EQ(t.g2.bytes, 64u);
    EXPECT_EQ(t.g2.sound_bytes, 64u);
    EXPECT_EQ(t.g2.refused, 0u);
}

TEST(G2Dma, LongTransferCompletesFourCyclesPerByteLater) {
    G2 t;
    for (u32 i = 0; i < 256; ++i) t.m.aram[0x1000 + i] = static_cast<u8>(i);
    t.s.advance_to(500);
    // Sound RAM to main RAM on channel 2, disabling the channel at the end.
    t.program(2, 0x0C030000, 0x00801000, 0x80000100, 1);
    t.start(2);
    EXPECT_EQ(t.ram32(0x300FC), 0xFFFEFDFCu);  // the data moves at once
    EXPECT_EQ(t.read(2, kSt), 1u);
    EXPECT_EQ(t.read(2, kSusp), 0u);
    t.start(2);  // ST is already set: ignored
    EXPECT_EQ(t.g2.transfers, 1u);
    t.s.advance_to(500 + 1023);
    EXPECT_FALSE(t.holly.raised(Irq::G2Dma2End));
    t.s.advance_to(500 + 1024);
    EXPECT_TRUE(t.holly.raised(Irq::G2Dma2End));
    EXPECT_EQ(t.read(2, kEn), 0u);
    EXPECT_EQ(t.read(2, kSt), 0u);
    EXPECT_EQ(t.read(2, kSusp), 0x10u);
    EXPECT_EQ(t.read(2, kStar), 0x0C030100u);
    EXPECT_EQ(t.g2.sound_bytes, 0u);  // the destination was main RAM
    EXPECT_EQ(t.g2.bytes, 256u);
}

TEST(G2Dma, EachChannelHasItsInterrupt) {
    const Irq irqs[] = {Irq::G2Dma0End, Irq::G2Dma1End, Irq::G2Dma2End, Irq::G2Dma3End};
    for (u32 n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        G2 t;
        t.program(n, 0x0C000000, 0x00800000, 6);  // a partial last word moves whole
        t.m.ram_buf[5] = 0xAB;
        t.start(n);
        for (u32 k = 0; k < 4; ++k) EXPECT_EQ(t.holly.raised(irqs[k]), k == n);
        EXPECT_EQ(t.m.aram[5], 0xAB);
        EXPECT_EQ(t.g2.bytes, 6u);
    }
}

TEST(G2Dma, SetupErrors) {
    struct Case {
        const char* name;
        u32 star, stag, len;
    };
    const Case cases[] = {
        {"G2 side in video memory", 0x0C000000, 0x04000000, 64},
        {"system side in area 0", 0x00800000, 0x00800000, 64},
        {"system side in area 5", 0x14000000, 0x00800000, 64},
        {"no length", 0x0C000000, 0x00800000, 0},
        {"only the disable bit", 0x0C000000, 0x00800000, 0x80000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        G2 t;
        t.program(1, c.star, c.stag, c.len);
        t.start(1);
        EXPECT_TRUE(t.holly.raised(Irq::G2DmaSetupError));
        EXPECT_FALSE(t.holly.raised(Irq::G2Dma1End));
        EXPECT_EQ(t.read(1, kEn), 0u);
        EXPECT_EQ(t.read(1, kSt), 0u);
        EXPECT_EQ(t.g2.refused, 1u);
        EXPECT_EQ(t.g2.transfers, 0u);
    }
    // A channel that is not enabled does nothing at all.
    G2 t;
    t.program(0, 0x0C000000, 0x04000000, 64);
    t.m.write32(reg(0, kEn), 0);
    t.start(0);
    EXPECT_FALSE(t.holly.raised(Irq::G2DmaSetupError));
    EXPECT_FALSE(t.holly.raised(Irq::G2Dma0End));
    EXPECT_EQ(t.g2.refused, 0u);
}

// LEN allows up to 512 MiB: a transfer stops at the end of either side's
// memory block or device range, so it neither wraps into a mirror nor holds
// the guest thread for minutes.
TEST(G2Dma, TransfersStayInsideTheirAreas) {
    struct Case {
        const char* name;
        u32 star, stag, len, dir;
        u32 moved;
    };
    const Case cases[] = {
        {"the largest length into sound RAM", 0x0C000000, 0x00800000, 0x1FFFFFE0, 0, 0x200000},
        {"from the end of main RAM", 0x0CFFFF00, 0x00800000, 0x1000, 0, 256},
        {"from the end of sound RAM", 0x0C000000, 0x009FFF00, 0x1000, 1, 256},
        {"into video memory's end", 0x047FFF00, 0x00800000, 0x1000, 1, 256},
        {"into the end of a G2 device", 0x0C000000, 0x00707F00, 0x1000, 0, 256},
        {"to nothing", 0x0C000000, 0x00600000, 0x1000, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        G2 t;
        t.fill_ram(0, 0x400000, 7);
        t.program(3, c.star, c.stag, c.len, c.dir);
        t.start(3);
        EXPECT_EQ(t.g2.bytes, c.moved);
        EXPECT_EQ(t.g2.clipped_bytes, c.len - c.moved);
        EXPECT_EQ(t.m.faults.total, 0u);
        // Done 4 cycles per byte moved later (at once up to 128 bytes).
        if (c.moved > 128) {
            t.s.advance_to(t.s.now + 4 * u64{c.moved} - 1);
            EXPECT_FALSE(t.holly.raised(Irq::G2Dma3End));
            t.s.advance_to(t.s.now + 1);
        }
        EXPECT_TRUE(t.holly.raised(Irq::G2Dma3End));
        EXPECT_EQ(t.read(3, kStag), c.stag + c.len);  // the addresses still move by LEN
    }
    G2 t;
    t.fill_ram(0, 0x400000, 8);
    t.program(0, 0x0C000000, 0x00800000, 0x1FFFFFE0);
    t.start(0);
    // Sound RAM holds main RAM's first 2 MiB, not the next 2 MiB wrapped
    // over them through its mirror.
    EXPECT_EQ(t.aram32(0), t.ram32(0));
    EXPECT_EQ(t.aram32(0x1FFFFC), t.ram32(0x1FFFFC));
    EXPECT_EQ(t.g2.sound_bytes, 0x200000u);
    EXPECT_EQ(t.sound_regs.words.back(), 0u);
}

}  // namespace
}  // namespace orvik::holly
