// The system block: its registers, and channel-2 DMA from main RAM into the
// tile-accelerator FIFO, texture memory and the YUV converter, its refusals
// and the bounds of a transfer.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/holly/machine.h"
#include "tests/support/ta_stream.h"

namespace orvik::holly {
namespace {

constexpr u32 kSb = 0xA05F6800;
constexpr u32 kC2dstat = kSb + 0x00;
constexpr u32 kC2dlen = kSb + 0x04;
constexpr u32 kC2dst = kSb + 0x08;
constexpr u32 kLmmode0 = kSb + 0x84;
constexpr u32 kLmmode1 = kSb + 0x88;
constexpr u32 kDmaor = 0xFFA00040;
constexpr u32 kSar2 = 0xFFA00020;
constexpr u32 kDmatcr2 = 0xFFA00028;
constexpr u32 kChcr2 = 0xFFA0002C;

struct Ch2 : Machine {
    Ch2() {
        m.write32(kDmaor, 0x8201);
        m.write32(kChcr2, 0x12C0);  // what a guest sets up for channel 2 (not read by the transfer)
        m.write32(kDmatcr2, 0x100);
    }
    void run(u32 sar2, u32 c2dstat, u32 len) {
        m.write32(kSar2, sar2);
        m.write32(kC2dstat, c2dstat);
        m.write32(kC2dlen, len);
        m.write32(kC2dst, 1);
    }
};

TEST(SysBlock, Registers) {
    struct Case {
        const char* name;
        u32 offset;
        u32 value;
        u32 expect;
    };
    const Case cases[] = {
        {"SB_C2DSTAT", 0x00, 0xFFFFFFFF, 0x13FFFFE0},
        {"SB_C2DLEN", 0x04, 0xFFFFFFFF, 0xFFFFE0},
        {"SB_C2DST is never stored", 0x08, 0xFFFFFFFE, 0},
        {"SB_SDSTAW", 0x10, 0xFFFFFFFF, 0x0FFFFFE0},
        {"SB_SDBAAW", 0x14, 0x00000001, 0x08000000},
        {"SB_SDWLT", 0x18, 0xFF, 1},
        {"SB_SDLAS", 0x1C, 0xFE, 0},
        {"SB_SDST is never stored", 0x20, 1, 0},
        {"SB_DBREQM", 0x40, 0xFF, 1},
        {"SB_BAVLWC", 0x44, 0xFF, 0x1F},
        {"SB_C2DPRYC", 0x48, 0xFF, 0xF},
        {"SB_C2DMAXL", 0x4C, 0xFF, 3},
        {"read-only 0x60", 0x60, 0xFF, 0},
        {"SB_TFREM is read-only", 0x80, 0, 8},
        {"read-only 0x8C", 0x8C, 0xFF, 0},
        {"SB_SBREV is read-only", 0x9C, 0, 0x0B},
        {"SB_LMMODE0", 0x84, 0xFF, 1},
        {"SB_LMMODE1", 0x88, 0xFF, 1},
        {"SB_SFRES reads 0", 0x90, 0x7611, 0},
        {"SB_RBSPLT", 0xA0, 0xFFFFFFFF, 0x80000000},
        {"any other register is stored whole", 0x30, 0xDEADBEEF, 0xDEADBEEF},
        {"SB_G2APRO", 0xBC, 0x4659007F, 0x4659007F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine t;
        t.m.write32(kSb + c.offset, c.value);
        EXPECT_EQ(t.m.read32(kSb + c.offset), c.expect);
    }
    Machine t;
    EXPECT_EQ(t.m.read32(kC2dstat), 0x10000000u);
    EXPECT_EQ(t.m.read32(kSb + 0x10), 0x08000000u);
    EXPECT_EQ(t.m.read32(kSb + 0x14), 0x08000000u);
    t.m.write8(kSb + 0x31, 0x5A);  // a misaligned write is stored whole in its word
    EXPECT_EQ(t.m.read32(kSb + 0x30), 0x5Au);
    t.m.write32(kSb + 0x20, 1);
    t.m.write32(kSb + 0x20, 2);
    EXPECT_EQ(t.sb.sort_starts, 1u);
    t.m.write32(kLmmode0, 1);
    t.sb.reset();
    EXPECT_EQ(t.m.read32(kLmmode0), 0u);
    EXPECT_EQ(t.m.read32(kSb + 0x9C), 0x0Bu);
    EXPECT_EQ(t.sb.sort_starts, 1u);  // counters stay

    int resets = 0;
    t.sb.soft_reset_hook = [&resets] { ++resets; };
    t.m.write32(kSb + 0x90, 0x7610);
    t.m.write32(kSb + 0x90, 0x7611);
    EXPECT_EQ(resets, 1);
}

TEST(SysBlock, Channel2FeedsTheTileAccelerator) {
    Ch2 t;
    test::TaStream s;
    s.polygon({}).strip({{.x = 1}, {.x = 2}, {.x = 3}}).end_of_list(0);
    std::memcpy(t.m.ram_buf + 0x10000, s.words.data(), s.bytes());
    t.run(0x8C010000, 0x10000000, static_cast<u32>(s.bytes()));

    EXPECT_EQ(t.core.ta.words(), s.words);
    EXPECT_TRUE(t.holly.raised(Irq::OpaqueListEnd));
    EXPECT_TRUE(t.holly.raised(Irq::Ch2DmaEnd));
    EXPECT_FALSE(t.holly.raised(Irq::YuvEnd));
    EXPECT_EQ(t.sb.ta_bytes, s.bytes());
    EXPECT_EQ(t.sb.transfers, 1u);
    EXPECT_EQ(t.m.read32(kC2dlen), 0u);
    EXPECT_EQ(t.m.read32(kC2dstat), 0x10000000u);  // not advanced on this path
    EXPECT_EQ(t.m.read32(kChcr2) & 2, 2u);          // TE: the DMA controller saw the end
    EXPECT_EQ(t.m.read32(kDmatcr2), 0u);
    EXPECT_EQ(t.sb.refused, 0u);

    // Lengths count in 32-byte blocks: 100 bytes send three.
    Ch2 u;
    u.run(0x8C010000, 0x10000000, 100);
    EXPECT_EQ(u.core.ta.chunks, 3u);
    EXPECT_EQ(u.sb.ta_bytes, 96u);
}

TEST(SysBlock, Channel2ToTextureMemory) {
    struct Case {
        const char* name;
        u32 lmmode0, lmmode1;
        u32 c2dstat;
        bool path32;
        u32 dest;  // offset in the path
        u32 stat_after;
    };
    const Case cases[] = {
        {"64-bit path", 0, 0, 0x11000000, false, 0, 0x11000040},
        {"64-bit path at an offset", 0, 1, 0x11000100, false, 0x100, 0x11000140},
        {"32-bit path by SB_LMMODE0", 1, 0, 0x11000000, true, 0, 0x11000040},
        {"bit 25 picks SB_LMMODE1", 0, 1, 0x13000000, true, 0, 0x11000040},
        {"bit 25 with SB_LMMODE1 clear", 1, 0, 0x13000020, false, 0x20, 0x11000060},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ch2 t;
        t.m.write32(kLmmode0, c.lmmode0);
        t.m.write32(kLmmode1, c.lmmode1);
        t.fill_ram(0x10000, 64, 1);
        t.run(0x0C010000, c.c2dstat, 64);
        for (u32 i = 0; i < 64; i += 4) {
            const u32 at = c.path32 ? mem::DcMemory::vram_map32(c.dest + i) : c.dest + i;
            EXPECT_EQ(t.vram32(at), t.ram32(0x10000 + i)) << "offset " << i;
        }
        EXPECT_EQ(t.m.read32(kC2dstat), c.stat_after);
        EXPECT_EQ(t.sb.texture_bytes, 64u);
        EXPECT_EQ(t.sb.ta_bytes, 0u);
        EXPECT_EQ(t.m.vram_written, 1);
        EXPECT_TRUE(t.holly.raised(Irq::Ch2DmaEnd));
        EXPECT_EQ(t.core.ta.chunks, 0u);
    }
}

TEST(SysBlock, Channel2ToTheYuvConverter) {
    Ch2 t;
    t.fill_ram(0x20000, 384, 2);
    t.m.write32(0xA05F8148, 0x1000);  // TA_YUV_TEX_BASE
    t.m.write32(0xA05F814C, 0);       // one macroblock
    t.run(0x0C020000, 0x10800000, 384);
    EXPECT_EQ(t.core.yuv_words, 96u);
    EXPECT_EQ(t.core.texture_words, 128u);
    // Pixel pair 0 of row 0: U0, Y(0,0), V0, Y(1,0).
    const u8* mb = t.m.ram_buf + 0x20000;
    EXPECT_EQ(t.vram32(0x1000), mb[0] | u32{mb[128]} << 8 | u32{mb[64]} << 16 | u32{mb[129]} << 24);
    EXPECT_TRUE(t.holly.raised(Irq::YuvEnd));
    EXPECT_TRUE(t.holly.raised(Irq::Ch2DmaEnd));
    EXPECT_EQ(t.sb.yuv_transfers, 1u);
    EXPECT_EQ(t.sb.ta_bytes, 384u);
}

TEST(SysBlock, RefusedTransfers) {
    struct Case {
        const char* name;
        u32 dmaor;
        u32 sar2;
        bool address_error;  // AE set and the end interrupt raised
    };
    const Case cases[] = {
        {"DME clear", 0x8200, 0x0C010000, false},
        {"DDT clear", 0x0201, 0x0C010000, false},
        {"upper half set", 0x18201, 0x0C010000, false},
        {"source in video memory", 0x8201, 0x04000000, true},
        {"source in on-chip RAM", 0x8201, 0x7C000000, true},
        {"source in P4", 0x8201, 0xEC000000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ch2 t;
        t.dmac.dmaor = c.dmaor;
        t.run(c.sar2, 0x10000000, 64);
        EXPECT_EQ(t.sb.refused, 1u);
        EXPECT_EQ(t.sb.transfers, 0u);
        EXPECT_EQ(t.core.ta.chunks, 0u);
        EXPECT_EQ(t.holly.raised(Irq::Ch2DmaEnd), c.address_error);
        EXPECT_EQ((t.dmac.dmaor & 4) != 0, c.address_error);
        EXPECT_EQ(t.sb.last_refused.dmaor, c.dmaor);
        EXPECT_EQ(t.sb.last_refused.sar2, c.sar2);
        EXPECT_EQ(t.sb.last_refused.c2dstat, 0x10000000u);
        EXPECT_EQ(t.sb.last_refused.c2dlen, 64u);
        EXPECT_EQ(t.m.read32(kC2dlen), 64u);  // left as programmed
    }
    // The first refusal is kept; the last follows.
    Ch2 t;
    t.dmac.dmaor = 0;
    t.run(0x0C010000, 0x10000000, 32);
    t.run(0x0C020000, 0x10000000, 64);
    EXPECT_EQ(t.sb.refused, 2u);
    EXPECT_EQ(t.sb.first_refused.sar2, 0x0C010000u);
    EXPECT_EQ(t.sb.first_refused.c2dlen, 32u);
    EXPECT_EQ(t.sb.last_refused.sar2, 0x0C020000u);
    t.m.write32(kDmaor, 0x8201);
    t.run(0x0C010000, 0x10000000, 32);
    EXPECT_EQ(t.sb.transfers, 1u);
    EXPECT_EQ(t.sb.first_refused.c2dlen, 32u);
    EXPECT_EQ(t.sb.last_refused.c2dlen, 64u);
}

// SB_C2DLEN allows 16 MiB from any source offset: a transfer stops at the
// end of the main-RAM block it starts in (and, into texture memory, at the
// end of the destination's video-memory block) instead of wrapping into a
// mirror or running into the next area.
TEST(SysBlock, TransfersStayInsideTheirAreas) {
    {
        Ch2 t;
        t.run(0x0CFFF000, 0x10000000, 0xFFFFE0);
        EXPECT_EQ(t.core.ta.chunks, 4096u / 32);
        EXPECT_EQ(t.sb.ta_bytes, 4096u);
        EXPECT_EQ(t.sb.clipped_bytes, 0xFFFFE0u - 4096);
        EXPECT_TRUE(t.holly.raised(Irq::Ch2DmaEnd));
    }
    {
        Ch2 t;
        t.fill_ram(0, 16, 3);  // what a wrap into the mirror would copy next
        t.fill_ram(0xFFFF00, 256, 4);
        t.run(0x0CFFFF00, 0x11000000, 0x1000);
        EXPECT_EQ(t.vram32(0), t.ram32(0xFFFF00));
        EXPECT_EQ(t.vram32(252), t.ram32(0xFFFFFC));
        EXPECT_EQ(t.vram32(256), 0u);
        EXPECT_EQ(t.sb.texture_bytes, 256u);
        EXPECT_EQ(t.m.read32(kC2dstat), 0x11001000u);  // the address still moves by the programmed length
    }
    {
        Ch2 t;
        t.m.vram[0] = 0x77;  // where the 64-bit path's mirror would wrap to
        t.fill_ram(0x10000, 0x1000, 5);
        t.run(0x0C010000, 0x117FFF00, 0x1000);
        EXPECT_EQ(t.vram32(0x7FFF00), t.ram32(0x10000));
        EXPECT_EQ(t.vram32(0x7FFFFC), t.ram32(0x100FC));
        EXPECT_EQ(t.m.vram[0], 0x77);
        EXPECT_EQ(t.sb.texture_bytes, 256u);
        EXPECT_EQ(t.m.faults.total, 0u);
    }
}

}  // namespace
}  // namespace orvik::holly
