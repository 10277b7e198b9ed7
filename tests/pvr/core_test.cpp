// The PowerVR core as the guest sees it through the memory map: its register
// image, the tile-accelerator FIFO (single writes, store-queue bursts), the
// render start and its interrupts, the list ends, the YUV converter, the
// direct texture path and the video-timing registers it forwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "holly/intc.h"
#include "mem/dc_memory.h"
#include "pvr/core.h"
#include "pvr/spg.h"
#include "sched/scheduler.h"
#include "sh4/intc.h"
#include "tests/support/ta_stream.h"

namespace orvik::pvr {
namespace {

using test::TaStream;

// Drives a PowerVR core wired to a real scheduler, interrupt controllers, timing generator and
// memory map, and checks what comes back in registers, video memory, counters and raised
// interrupts. Guest-style accesses go through the memory map, while bursts and odd-sized writes
// call the core directly. Input words gather into 32-byte units for the accelerator's stream,
// which a render start passes to a hook and a scheduled event later completes. Time moves only
// when a test advances the scheduler, so a delayed effect can be checked to the cycle. Tests build
// a fresh fixture for each independent case, because counters, stream and registers persist within
// one.
struct Fixture {
    sched::Scheduler s;
    sh4::Intc sh4;
    holly::Intc holly{sh4};
    Spg spg{s, holly};
    mem::DcMemory m;
    // Members are constructed in declaration order and destroyed in reverse, so the core stays
    // below the scheduler, interrupt controller, timing generator and memory whose references it
    // takes.
    Core core{s, holly, spg, m};
    Fixture() {
        // The register block and the input windows are two separate ranges served by the same
        // handler; the second covers the FIFO, the YUV converter and the direct texture path.
        m.map_mmio(0x005F8000, 0x005FA000, &core);
        m.map_mmio(0x10000000, 0x12000000, &core);
        m.refresh_fast_path();
    }
    // Goes to the core itself at the FIFO's base address, bypassing the memory map.
    void send(const TaStream& t) { t.send_to(core, 0x10000000); }
    // Reads video memory behind the core's back, so a test sees where data landed rather than what
    // a register claims. The memcpy avoids an aliasing or misaligned access.
    u32 vram32(u32 offset) const {
        u32 v;
        std::memcpy(&v, m.vram + offset, 4);
        return v;
    }
    // True only when all three end-of-render interrupts are up, so a render that raised just one
    // or two of them fails the test.
    bool render_end_raised() const {
        return holly.raised(holly::Irq::RenderEndIsp) && holly.raised(holly::Irq::RenderEndTsp) &&
               holly.raised(holly::Irq::RenderEndVideo);
    }
};

TEST(PvrCore, ResetValues) {
    struct Case {
        u32 addr;
        u32 value;
    };
    const Case cases[] = {
        {0x005F8000, 0x17FD11DB}, {0x005F8004, 0x11},       {0x005F8008, 7},          {0x005F807C, 0x0007DF77},
        {0x005F8080, 7},          {0x005F8098, 0x00402000}, {0x005F80A0, 0x20},       {0x005F80A4, 0x1F},
        {0x005F80A8, 0x15F28997}, {0x005F80E8, 0x108},      {0x005F80EC, 0x9D},       {0x005F80F0, 0x00150015},
        {0x005F80F4, 0x400},      {0x005F8110, 0x00090639}, {0x005F811C, 0xFF},
        // and a few of the zeros
        {0x005F8044, 0}, {0x005F8128, 0}, {0x005F8138, 0}, {0x005F9000, 0}, {0x005F9FFC, 0},
    };
    Fixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.addr);
        // Setting the top bits reaches the registers through the SH-4's uncached P2 mirror, as
        // guest code normally does.
        EXPECT_EQ(f.m.read32(c.addr | 0xA0000000), c.value);
    }
    // The table above lists fifteen nonzero values, so a total of fifteen over the whole image
    // proves that each register left out of it resets to zero.
    size_t nonzero = 0;
    for (const u32 r : f.core.regs) nonzero += r != 0 ? 1 : 0;
    EXPECT_EQ(nonzero, 15u);

    // reset() restores them and the Ta, and the first unit calls the hook again.
    int first = 0;
    f.core.first_data_hook = [&first] { ++first; };
    // One unit moves TA_ITP_CURRENT (0x005F8138) off zero and uses up the first-data hook; with
    // the two writes below it gives reset() something to undo in the registers, the palette and
    // the stream.
    f.send(TaStream().polygon({}));
    f.m.write32(0xA05F8098, 0);
    f.m.write32(0xA05F9004, 5);
    f.core.reset();
    EXPECT_EQ(f.m.read32(0xA05F8098), 0x00402000u);
    EXPECT_EQ(f.m.read32(0xA05F9004), 0u);
    EXPECT_EQ(f.m.read32(0xA05F8138), 0u);
    EXPECT_EQ(f.core.ta.size(), 0u);
    f.send(TaStream().polygon({}));
    EXPECT_EQ(first, 2);
}

// Each row makes one write on a fresh core and reads one register back, which may have a different
// address from the one written. A register that only triggers an action reads as zero afterwards,
// and the frame buffer addresses lose the bits outside their masks.
TEST(PvrCore, RegisterWrites) {
    struct Case {
        const char* name;
        u32 addr;
        u32 value;
        u32 size;
        u32 read_addr;
        u32 expect;
    };
    const Case cases[] = {
        {"ID is not stored", 0x005F8000, 0, 4, 0x005F8000, 0x17FD11DB},
        {"REVISION is not stored", 0x005F8004, 0, 4, 0x005F8004, 0x11},
        {"TA_YUV_TEX_CNT is not stored", 0x005F8150, 5, 4, 0x005F8150, 0},
        {"SOFTRESET is stored", 0x005F8008, 6, 4, 0x005F8008, 6},
        {"STARTRENDER is not stored", 0x005F8014, 1, 4, 0x005F8014, 0},
        {"FB_R_SOF1", 0x005F8050, 0xFFFFFFFF, 4, 0x005F8050, 0xFFFFFC},
        {"FB_R_SOF2", 0x005F8054, 0xFFFFFFFF, 4, 0x005F8054, 0xFFFFFC},
        {"FB_W_SOF1", 0x005F8060, 0xFFFFFFFF, 4, 0x005F8060, 0x1FFFFFC},
        {"FB_W_SOF2", 0x005F8064, 0xFFFFFFFF, 4, 0x005F8064, 0x1FFFFFC},
        {"TA_LIST_INIT is not stored", 0x005F8144, 0x80000000, 4, 0x005F8144, 0},
        {"TA_LIST_CONT is not stored", 0x005F8160, 0x80000000, 4, 0x005F8160, 0},
        {"TA_YUV_TEX_BASE", 0x005F8148, 0x00123456, 4, 0x005F8148, 0x00123456},
        {"a 16-bit write stores the whole value", 0x005F8048, 0x12345678, 2, 0x005F8048, 0x12345678},
        {"palette RAM", 0x005F9FFC, 0xDEADBEEF, 4, 0x005F9FFC, 0xDEADBEEF},
        {"a misaligned write lands in its word", 0x005F8041, 0xAB, 1, 0x005F8040, 0xAB},
        {"a misaligned read gives its word", 0x005F8040, 0xCAFE, 4, 0x005F8042, 0xCAFE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // Called directly because a 16-bit write through the memory map could not carry
        // 0x12345678. The core keeps the value whole whatever the size, and a byte write to
        // 0x005F8041 puts 0xAB in the low bits of word 0x005F8040 instead of shifting it to byte
        // 1.
        f.core.write(c.addr, c.value, c.size);
        EXPECT_EQ(f.core.read(c.read_addr, 4), c.expect);
    }
    Fixture f;
    f.core.write(0x005F8050, 0x100, 4);
    f.core.write(0x005F8050, 0x200, 4);
    f.core.write(0x005F8054, 0x200, 4);
    // Three writes count as two swaps, which fits counting the FB_R_SOF1 writes and not the
    // FB_R_SOF2 one. Only the total is checked here.
    EXPECT_EQ(f.core.frame_swaps, 2u);
}

TEST(PvrCore, InputWindowsReadZero) {
    Fixture f;
    // Data goes into the FIFO and the texture window first, so the zeros below cannot come merely
    // from nothing having been written.
    f.send(TaStream().polygon({}));
    f.m.write32(0x11000000, 0x12345678);
    for (const u32 addr : {0x10000000u, 0x1000001Cu, 0x10800000u, 0x11000000u, 0x11FFFFFCu}) {
        SCOPED_TRACE(addr);
        EXPECT_EQ(f.m.read32(addr), 0u);
    }
    // This is the first address past the register block, outside both mapped ranges, so only a
    // direct call can ask the core for it.
    EXPECT_EQ(f.core.read(0x005FA000, 4), 0u);
}

TEST(PvrCore, StartRenderHandsOverTheListAndInterruptsLater) {
    Fixture f;
    TaStream t;
    // The header is one unit of 8 words, and 124 vertices of 8 words bring the stream to exactly
    // 1000.
    t.polygon({});
    while (t.words.size() < 1000) t.vertex({});
    ASSERT_EQ(t.words.size(), 1000u);
    f.send(t);

    std::vector<const std::vector<u32>*> handed;
    f.core.display_list_hook = [&](const std::vector<u32>& words) {
        // Keeping the pointer, not a copy, lets the test compare identity later: the hook must
        // receive the accelerator's own vector. A hook that needs the words after a list init has
        // to copy them.
        handed.push_back(&words);
        EXPECT_EQ(words, t.words);
    };
    // Starting at a nonzero time shows that the delay counts from the render start and not from
    // cycle 0.
    f.s.advance_to(5000);
    f.m.write32(0xA05F8014, 1);
    ASSERT_EQ(handed.size(), 1u);  // synchronously, and by reference
    EXPECT_EQ(handed[0], &f.core.ta.words());
    EXPECT_EQ(f.core.renders_started, 1u);

    // One cycle before the deadline: 200000 + 4 * 1000 = 204000 cycles after the start, so nothing
    // may be raised yet.
    f.s.advance_to(5000 + 203999);
    EXPECT_FALSE(f.holly.raised(holly::Irq::RenderEndVideo));
    EXPECT_EQ(f.core.renders_done, 0u);
    f.s.advance_to(5000 + 204000);  // 200000 + 4 per word
    EXPECT_TRUE(f.render_end_raised());
    EXPECT_EQ(f.core.renders_done, 1u);
    EXPECT_EQ(f.s.events[f.core.render_event].name, "pvr-render");

    // The stream stays for a second render until a list init.
    f.m.write32(0xA05F8014, 1);
    EXPECT_EQ(f.core.ta.size(), 1000u);
    EXPECT_EQ(f.core.renders_started, 2u);

    // Without a hook the render still completes.
    Fixture g;
    g.m.write32(0xA05F8014, 1);
    // The stream is empty here, so the delay is the bare 200000 cycles.
    g.s.advance_to(200000);
    EXPECT_TRUE(g.render_end_raised());
}

TEST(PvrCore, ListInitContinueAndSoftReset) {
    Fixture f;
    f.m.write32(0xA05F8128, 0x1000);  // TA_ISP_BASE
    f.m.write32(0xA05F8164, 0x2000);  // TA_NEXT_OPB_INIT
    f.send(TaStream().polygon({}).vertex({}));
    // Two units from a start of 0 give 64. Writing TA_ISP_BASE alone did not move the position;
    // the list init below is what loads it.
    EXPECT_EQ(f.m.read32(0xA05F8138), 64u);  // TA_ITP_CURRENT: 32 per unit
    f.m.write32(0xA05F8144, 0x7FFFFFFF);     // bit 31 clear: nothing
    EXPECT_EQ(f.core.ta.size(), 16u);
    EXPECT_EQ(f.core.list_inits, 0u);
    f.m.write32(0xA05F8144, 0x80000000);
    EXPECT_EQ(f.core.ta.size(), 0u);
    EXPECT_EQ(f.core.list_inits, 1u);
    EXPECT_EQ(f.m.read32(0xA05F8138), 0x1000u);
    EXPECT_EQ(f.m.read32(0xA05F8134), 0x2000u);  // TA_NEXT_OPB
    f.send(TaStream().polygon({}));
    EXPECT_EQ(f.m.read32(0xA05F8138), 0x1020u);

    // Bit 31 is clear here, yet the write takes effect, unlike TA_LIST_INIT. Continuing empties
    // the stream but keeps the position at 0x1020, where an init would go back to 0x1000.
    f.m.write32(0xA05F8160, 1);  // TA_LIST_CONT
    EXPECT_EQ(f.core.ta.size(), 0u);
    EXPECT_EQ(f.m.read32(0xA05F8138), 0x1020u);
    f.send(TaStream().polygon({}));
    f.m.write32(0xA05F8008, 6);  // SOFTRESET without bit 0
    EXPECT_EQ(f.core.ta.size(), 8u);
    f.m.write32(0xA05F8008, 1);
    EXPECT_EQ(f.core.ta.size(), 0u);
    // The unit count is a running total that list inits, continues and soft resets leave alone: 2
    // + 1 + 1 = 4.
    EXPECT_EQ(f.core.ta.chunks, 4u);
}

TEST(PvrCore, ListEndInterrupts) {
    // Indexed by list number, so the order must match the accelerator's list types 0 to 4.
    const holly::Irq irqs[] = {holly::Irq::OpaqueListEnd, holly::Irq::OpaqueModifierListEnd,
                               holly::Irq::TranslucentListEnd, holly::Irq::TranslucentModifierListEnd,
                               holly::Irq::PunchThroughListEnd};
    for (u32 list = 0; list < 5; ++list) {
        SCOPED_TRACE(list);
        Fixture f;
        TaStream t;
        // Lists 1 and 3 hold modifier volumes, so they are opened with volume data and the others
        // with a polygon and a vertex.
        if (list == 1 || list == 3) {
            t.modifier_volume(list, 0).modifier_triangle({}, {}, {});
        } else {
            t.polygon({.list = list}).vertex({});
        }
        f.send(t);
        // Geometry alone raises nothing; only the end-of-list unit sent next does, and only for
        // its own list.
        for (const holly::Irq irq : irqs) EXPECT_FALSE(f.holly.raised(irq));
        f.send(TaStream().end_of_list(list));
        for (u32 l = 0; l < 5; ++l) EXPECT_EQ(f.holly.raised(irqs[l]), l == list);
        EXPECT_EQ(f.core.ta.lists[list].ends, 1u);
    }
    Fixture f;
    // List number 5 has no interrupt of its own, so ending it must leave all five down.
    f.send(TaStream().end_of_list(5));
    for (const holly::Irq irq : irqs) EXPECT_FALSE(f.holly.raised(irq));
}

TEST(PvrCore, FifoWordsAssembleUnitsByAddress) {
    Fixture f;
    for (u32 i = 0; i < 8; ++i) f.m.write32(0x10000000 + 4 * i, 0x100 + i);
    EXPECT_EQ(f.core.ta.chunks, 1u);
    EXPECT_EQ(f.core.ta.words(), (std::vector<u32>{0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107}));
    // Word 7 completes a unit at once, with the words left from before; any
    // 32-byte block of the window and any access size do.
    f.m.write16(0x1040003C, 0x77);
    // The address picks the word within its 32-byte block: 0x3C is word 7 of the second block. The
    // 16-bit value replaces the whole word, and words 0 to 6 are still those of the first unit,
    // since completing a unit does not clear the buffer.
    EXPECT_EQ(f.core.ta.chunks, 2u);
    EXPECT_EQ(std::vector<u32>(f.core.ta.words().begin() + 8, f.core.ta.words().end()),
              (std::vector<u32>{0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x77}));
    // Word 1 is only buffered, because word 7 alone completes a unit.
    f.m.write8(0x10000004, 0xEE);
    EXPECT_EQ(f.core.ta.chunks, 2u);
    EXPECT_EQ(f.core.unit[1], 0xEEu);
}

TEST(PvrCore, FirstDataHookRunsOnce) {
    Fixture f;
    int calls = 0;
    f.core.first_data_hook = [&calls] {
        ++calls;
        throw std::runtime_error("stop");  // the run driver's stop throws here
    };
    const TaStream t = TaStream().polygon({});
    EXPECT_THROW(f.send(t), std::runtime_error);
    EXPECT_EQ(f.core.ta.chunks, 0u);  // the unit that stopped the run is not taken
    // The hook must be marked as used before it is called. Otherwise its exception would leave it
    // armed, and this send would throw again.
    f.send(t);
    f.send(t);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(f.core.ta.chunks, 2u);
}

TEST(PvrCore, StoreQueueBurstsFeedTheFifo) {
    Fixture f;
    // On the SH-4, bits 2 to 4 of QACR supply address bits 26 to 28, so area 4 sends a flushed
    // queue to 0x10000000, the FIFO.
    f.m.qacr[0] = 4 << 2;  // area 4
    f.m.qacr[1] = 4 << 2;
    TaStream t;
    t.polygon({.isp = 0x1234}).vertex({.x = 1});
    // Address bit 5 selects the queue: words 0 to 7, the polygon, fill the first and words 8 to
    // 15, the vertex, the second. Nothing reaches the core until the flushes, whose order sets the
    // order of the units.
    for (u32 i = 0; i < 16; ++i) f.m.write32(0xE0000000 + 4 * i, t.words[i]);
    f.m.sq_flush(0xE0000000);
    f.m.sq_flush(0xE0000020);
    EXPECT_EQ(f.core.ta.words(), t.words);
    EXPECT_EQ(f.core.ta.lists[0].vertices, 1u);
}

TEST(PvrCore, DirectTexturePath) {
    Fixture f;
    f.m.write32(0x11000010, 0xCAFEBABE);
    f.m.write32(0x11801008, 0x01020304);  // the window's upper half is the 64-bit path's mirror
    EXPECT_EQ(f.vram32(0x10), 0xCAFEBABEu);
    EXPECT_EQ(f.vram32(0x1008), 0x01020304u);
    EXPECT_EQ(f.core.texture_words, 2u);
    // Offset 0x10 lies in page 0 and 0x1008 in page 1 of 4 KB pages, so both low bits are set.
    EXPECT_EQ(f.m.vram_dirty[0], 0b11u);  // pages 0 and 1
    EXPECT_EQ(f.m.vram_written, 1);
    // A burst into the window is eight words.
    const u32 words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    f.core.write_burst(0x11000100, words);
    // The eighth word lands at 0x100 + 7 * 4 = 0x11C, which shows that a burst advances through
    // memory.
    EXPECT_EQ(f.vram32(0x11C), 8u);
    EXPECT_EQ(f.core.texture_words, 10u);
    EXPECT_EQ(f.core.ta.chunks, 0u);
}

// One macroblock's bytes: U 8 x 8, V 8 x 8, then four 8 x 8 luma blocks
// (top-left, top-right, bottom-left, bottom-right).
std::vector<u8> macroblock(u32 seed) {
    std::vector<u8> mb(384);
    // The step of 7 is odd, so 256 consecutive bytes are all different modulo 256, and the seed
    // shifts the pattern from block to block. A misplaced or stale block therefore shows up.
    for (u32 i = 0; i < 384; ++i) mb[i] = static_cast<u8>(i * 7 + seed * 31 + 1);
    return mb;
}
// Finds a pixel's brightness byte after the 128 chroma bytes. For x = 9, y = 10 the block is 3,
// giving 128 + 192 + 2 * 8 + 1 = 337.
u32 luma(const std::vector<u8>& mb, u32 x, u32 y) {
    return mb[128 + 64 * ((y >= 8 ? 2 : 0) + (x >= 8 ? 1 : 0)) + (y & 7) * 8 + (x & 7)];
}
// Pixel pair k of row r as UYVY.
u32 uyvy(const std::vector<u8>& mb, u32 r, u32 k) {
    // Each chroma row serves two pixel rows and each chroma byte two pixels. For r = 5, k = 3, U
    // is byte 19, V is byte 83, and the two luma bytes are 174 and 175; U ends up in the lowest
    // byte.
    return mb[(r / 2) * 8 + k] | luma(mb, 2 * k, r) << 8 | u32{mb[64 + (r / 2) * 8 + k]} << 16 |
           luma(mb, 2 * k + 1, r) << 24;
}

TEST(PvrCore, YuvMacroblockPlacement) {
    struct Case {
        const char* name;
        u32 ctrl;
        u32 stride_bytes;                // 2 bytes per pixel
        std::vector<u32> origins;        // byte offsets of successive macroblocks
    };
    // The control value holds the width in blocks minus one in its low bits and the height minus
    // one from bit 8. Each last origin repeats the first, to show that the block after a full
    // picture starts over at the base.
    const Case cases[] = {
        {"2 x 1: the second block 32 bytes on, then wrap", 0x0001, 64, {0, 32, 0}},
        {"1 x 2: the second block 16 lines down", 0x0100, 32, {0, 16 * 32, 0}},
        {"3 x 1: the stride rounds up to 64 pixels", 0x0002, 128, {0, 32, 64, 0}},
    };
    constexpr u32 kBase = 0x00101000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.m.write32(0xA05F8148, kBase | 7);  // the low three bits are ignored
        f.m.write32(0xA05F814C, c.ctrl);
        for (u32 n = 0; n < c.origins.size(); ++n) {
            const std::vector<u8> mb = macroblock(n);
            // Through the converter's window, as 32-byte bursts.
            for (u32 b = 0; b < 384; b += 32) {
                u32 words[8];
                std::memcpy(words, mb.data() + b, 32);
                // All twelve bursts go to the same address; the converter's own fill count, not
                // the address, tells it where in the macroblock the data belongs.
                f.core.write_burst(0x10800000, words);
            }
            for (u32 r = 0; r < 16; ++r) {
                for (u32 k = 0; k < 8; ++k) {
                    // For the second block of the first case, row 2 and pair 3 give 32 + 64 * 2 +
                    // 12 = 172 bytes past the base.
                    const u32 at = kBase + c.origins[n] + c.stride_bytes * r + 4 * k;
                    ASSERT_EQ(f.vram32(at), uyvy(mb, r, k)) << "block " << n << " row " << r << " pair " << k;
                }
            }
            // The repeated last origin is not a block of the picture, so it is left out of the
            // modulus. With two blocks the counter reads 1, 0, 1.
            const u32 blocks = static_cast<u32>(c.origins.size()) - 1;
            EXPECT_EQ(f.m.read32(0xA05F8150), (n + 1) % blocks);  // TA_YUV_TEX_CNT
        }
        // A macroblock takes in 384 bytes, or 96 words, and writes out 16 rows of 8 words, or 128,
        // since 4:2:0 chroma is doubled vertically.
        EXPECT_EQ(f.core.texture_words, 128 * c.origins.size());
        EXPECT_EQ(f.core.yuv_words, 96 * c.origins.size());
    }
    // Writing the control register restarts a half-filled macroblock.
    Fixture f;
    f.m.write32(0xA05F814C, 0);
    for (u32 i = 0; i < 50; ++i) f.m.write32(0x10800000, 0);
    f.m.write32(0xA05F814C, 0);
    EXPECT_EQ(f.core.yuv_fill, 0u);
    // Exactly one macroblock of ones. Had the 50 zero words survived, the word count would still
    // be 128, but the first pixels would contain zeros, so the memory check below is the one that
    // tells them apart.
    for (u32 i = 0; i < 96; ++i) f.m.write32(0x10800000, 0xFFFFFFFF);
    EXPECT_EQ(f.core.texture_words, 128u);
    EXPECT_EQ(f.vram32(0), 0xFFFFFFFFu);
}

TEST(PvrCore, VideoTimingRegistersAndPixelClock) {
    Fixture f;
    f.m.write32(0xA05F80CC, 0x00200010);  // SPG_VBLANK_INT
    EXPECT_EQ(f.spg.vblank_int, 0x00200010u);
    EXPECT_EQ(f.m.read32(0xA05F80CC), 0x00200010u);
    EXPECT_EQ(f.core.reg(0x005F80CC), 0u);  // not kept in the image
    EXPECT_EQ(f.m.read32(0xA05F810C), f.spg.status());

    f.s.advance_to(100);
    // Saved to show that a FB_R_CTRL write which leaves the clock bit alone does not restart the
    // line in progress.
    const u64 deadline = f.s.deadlines[f.spg.event];
    f.m.write32(0xA05F8044, 1);  // FB_R_CTRL, bit 23 unchanged: the line goes on
    EXPECT_EQ(f.s.deadlines[f.spg.event], deadline);
    f.m.write32(0xA05F8044, 0x00800001);  // 27 MHz pixel clock
    EXPECT_EQ(f.spg.line_period, 6355u);
    // Changing the clock restarts the line from the current time, 100. Its length is 858 pixels *
    // 200 / 27, cut down to 6355 cycles.
    EXPECT_EQ(f.s.deadlines[f.spg.event], 100u + 6355);
    EXPECT_EQ(f.m.read32(0xA05F8044), 0x00800001u);
    f.m.write32(0xA05F8044, 0);
    EXPECT_EQ(f.spg.line_period, 12711u);
}

// Each test runs in a process of its own, so the variable is read here first.
TEST(PvrCore, RegisterWatchReport) {
    // Set before the fixture exists, so the core cannot look at the variable too early. The empty
    // entry between the two separators ends the list, which is why 4C is not watched and its write
    // below prints nothing.
    setenv("ORVIK_PVR_WATCH", "44,48;,4C", 1);  // reading stops at the second separator
    Fixture f;
    testing::internal::CaptureStderr();
    f.m.write32(0xA05F8044, 1);
    f.m.write16(0xA05F8048, 0xABCD);
    f.m.write32(0xA05F804C, 2);
    // Not a watched register, but it raises the render count that the next report line shows.
    f.m.write32(0xA05F8014, 1);
    f.m.write32(0xA05F8048, 0x10);
    f.core.write(0x10000000, 0, 4);  // FIFO writes are not register writes
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "pvr watch: +044 <- 00000001 (size 4, renders 0)\n"
              "pvr watch: +048 <- 0000ABCD (size 2, renders 0)\n"
              "pvr watch: +048 <- 00000010 (size 4, renders 1)\n");
    testing::internal::CaptureStderr();
    for (int i = 0; i < 2100; ++i) f.m.write32(0xA05F8048, 0);
    const std::string out = testing::internal::GetCapturedStderr();
    // The three lines already printed count towards the limit, leaving 2000 - 3 = 1997 of the 2100
    // writes. Rewriting an unchanged value is still reported.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1997);  // 2000 lines in all
}

}  // namespace
}  // namespace orvik::pvr
