// The DMA controller: auto-request transfers through the guest-memory
// interface, their start conditions, completion, and the bounds of a transfer.

#include <gtest/gtest.h>

#include <vector>

#include "sh4/dmac.h"
#include "tests/support/test_memory.h"

namespace orvik::sh4 {
namespace {

constexpr u32 sar(u32 n) { return 0xFFA00000 + 16 * n; }
constexpr u32 dar(u32 n) { return 0xFFA00004 + 16 * n; }
constexpr u32 dmatcr(u32 n) { return 0xFFA00008 + 16 * n; }
constexpr u32 chcr(u32 n) { return 0xFFA0000C + 16 * n; }
constexpr u32 kDmaor = 0xFFA00040;
constexpr u32 kTe = 2;
constexpr u32 kIe = 4;
constexpr u32 kAuto = 0x400;  // RS 4
// CHCR with the given destination and source modes and transfer size, DE set.
constexpr u32 mode(u32 dm, u32 sm, u32 ts) { return (dm << 14) | (sm << 12) | kAuto | (ts << 4) | 1; }

// Main RAM behind the fast path; every other address counted and dropped, so
// that a test sees how many accesses left the RAM without storing them.
class CountingMemory : public test::TestMemory {
public:
    u64 other_reads = 0;
    u64 other_writes = 0;
    u32 last_write = 0;
    u32 read32_slow(u32 addr) override {
        if (in_ram_area(addr)) return TestMemory::read32_slow(addr);
        ++other_reads;
        return 0;
    }
    void write32_slow(u32 addr, u32 v) override {
        if (in_ram_area(addr)) return TestMemory::write32_slow(addr, v);
        ++other_writes;
        last_write = addr;
    }
};

struct Fixture {
    CountingMemory mem;
    Dmac dmac{mem};
    std::vector<u32> ends;
    Fixture() {
        dmac.end_hook = [this](u32 n) { ends.push_back(n); };
        dmac.write(kDmaor, 0x8201, 4);
        for (u32 i = 0; i < 0x400; ++i) mem.bytes()[0x10000 + i] = static_cast<u8>(i * 7 + 1);
    }
    void program(u32 n, u32 from, u32 to, u32 count) {
        dmac.write(sar(n), from, 4);
        dmac.write(dar(n), to, 4);
        dmac.write(dmatcr(n), count, 4);
    }
    u8 byte(u32 addr) { return mem.bytes()[addr & 0xFFFFFF]; }
};

TEST(Dmac, AutoRequestCopiesAtOnce) {
    Fixture f;
    f.program(0, 0x8C010000, 0x8C020000, 2);
    f.dmac.write(chcr(0), 0x5441, 4);  // DM 1, SM 1, RS 4, TS 4 (32 bytes), DE
    EXPECT_EQ(std::memcmp(f.mem.bytes() + 0x20000, f.mem.bytes() + 0x10000, 64), 0);
    EXPECT_EQ(f.byte(0x20040), 0);
    EXPECT_EQ(f.dmac.read(sar(0), 4), 0x8C010040u);
    EXPECT_EQ(f.dmac.read(dar(0), 4), 0x8C020040u);
    EXPECT_EQ(f.dmac.read(dmatcr(0), 4), 0u);
    EXPECT_EQ(f.dmac.read(chcr(0), 4), 0x5441u | kTe);
    EXPECT_EQ(f.dmac.transfers, 1u);
    EXPECT_TRUE(f.ends.empty());  // IE clear
}

TEST(Dmac, UnitSizesAndAddressModes) {
    // 3 units each; mode 1 steps up, 2 steps down, 0 stays put.
    struct Case {
        u32 ts;
        u32 sm;
        u32 dm;
    };
    const u32 unit[5] = {8, 1, 2, 4, 32};
    std::vector<Case> cases;
    for (u32 ts = 0; ts < 5; ++ts)
        for (u32 sm = 0; sm < 3; ++sm)
            for (u32 dm = 0; dm < 3; ++dm) cases.push_back({ts, sm, dm});
    for (const Case& c : cases) {
        Fixture f;
        const u32 src = 0x8C010100, dst = 0x8C020100, u = unit[c.ts];
        f.program(1, src, dst, 3);
        f.dmac.write(chcr(1), mode(c.dm, c.sm, c.ts), 4);
        const s32 ss = c.sm == 1 ? s32(u) : c.sm == 2 ? -s32(u) : 0;
        const s32 ds = c.dm == 1 ? s32(u) : c.dm == 2 ? -s32(u) : 0;
        const std::string what = "ts " + std::to_string(c.ts) + " sm " + std::to_string(c.sm) + " dm " + std::to_string(c.dm);
        EXPECT_EQ(f.dmac.read(sar(1), 4), src + 3 * ss) << what;
        EXPECT_EQ(f.dmac.read(dar(1), 4), dst + 3 * ds) << what;
        // The expected destination: three units written in order, later ones
        // over earlier ones where the destination stays put.
        std::vector<u8> want(0x400);
        for (u32 i = 0; i < want.size(); ++i) want[i] = f.byte(0x20000 + i);
        std::vector<u8> fresh(0x400, 0);
        for (s32 k = 0; k < 3; ++k)
            for (u32 b = 0; b < u; ++b)
                fresh[0x100 + k * ds + b] = f.mem.bytes()[0x10100 + k * ss + b];
        EXPECT_EQ(want, fresh) << what;
        EXPECT_EQ(f.dmac.read(chcr(1), 4) & kTe, kTe) << what;
    }
}

TEST(Dmac, StartConditions) {
    struct Case {
        const char* what;
        u32 dmaor;
        u32 chcr;
        bool runs;
    };
    const Case cases[] = {
        {"auto request", 0x0001, mode(1, 1, 3), true},
        {"DME clear", 0x8200, mode(1, 1, 3), false},
        {"RS not auto", 0x0001, (mode(1, 1, 3) & ~0xF00u) | 0x200, false},
        {"DE clear", 0x0001, mode(1, 1, 3) & ~1u, false},
        {"TS 5", 0x0001, mode(1, 1, 5), false},
        {"TS 7", 0x0001, mode(1, 1, 7), false},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.dmac.write(kDmaor, c.dmaor, 4);
        f.program(3, 0x0C010000, 0x0C020000, 1);
        f.dmac.write(chcr(3), c.chcr, 4);
        EXPECT_EQ(f.byte(0x20000) != 0, c.runs) << c.what;
        EXPECT_EQ(f.dmac.read(dmatcr(3), 4), c.runs ? 0u : 1u) << c.what;
        EXPECT_EQ(f.dmac.read(chcr(3), 4) & kTe, c.runs ? kTe : 0u) << c.what;
        EXPECT_EQ(f.dmac.transfers, c.runs ? 1u : 0u) << c.what;
    }
    // TE written 1 over 1 stays set and starts nothing; 0 over 1 clears it
    // and the same write may start the next transfer.
    Fixture f;
    f.program(0, 0x0C010000, 0x0C020000, 1);
    f.dmac.write(chcr(0), mode(1, 1, 3), 4);
    f.program(0, 0x0C010000, 0x0C030000, 1);
    f.dmac.write(chcr(0), mode(1, 1, 3) | kTe, 4);
    EXPECT_EQ(f.byte(0x30000), 0);
    EXPECT_EQ(f.dmac.transfers, 1u);
    f.dmac.write(chcr(0), mode(1, 1, 3), 4);
    EXPECT_NE(f.byte(0x30000), 0);
    EXPECT_EQ(f.dmac.transfers, 2u);
    // The guest cannot set TE.
    Fixture g;
    g.dmac.write(chcr(2), kTe | 0x10, 4);
    EXPECT_EQ(g.dmac.read(chcr(2), 4), 0x10u);
}

TEST(Dmac, CompletionAndEndHook) {
    Fixture f;
    f.program(1, 0x0C010000, 0x0C020000, 1);
    f.dmac.write(chcr(1), mode(1, 1, 3) | kIe, 4);
    EXPECT_EQ(f.ends, std::vector<u32>{1});
    // The system block's channel 2 ends through complete().
    f.dmac.write(dmatcr(2), 0x20, 4);
    f.dmac.write(chcr(2), 0x12C0, 4);  // SM 1, RS 2, TS 4: driven from outside
    f.dmac.complete(2);
    EXPECT_EQ(f.dmac.read(dmatcr(2), 4), 0u);
    EXPECT_EQ(f.dmac.read(chcr(2), 4), 0x12C0u | kTe);
    EXPECT_EQ(f.ends, std::vector<u32>{1});  // IE clear on channel 2
    f.dmac.write(chcr(2), 0x12C0 | kIe, 4);
    f.dmac.complete(2);
    EXPECT_EQ(f.ends, (std::vector<u32>{1, 2}));
    EXPECT_EQ(f.dmac.transfers, 1u);  // complete() is not an auto-request transfer
    // Without a hook nothing is called.
    f.dmac.end_hook = nullptr;
    f.dmac.complete(2);
}

TEST(Dmac, Registers) {
    Fixture f;
    struct Case {
        u32 addr;
        u32 written;
        u32 read;
    };
    const Case cases[] = {
        {sar(3), 0xFFFFFFFF, 0xFFFFFFFF},
        {dar(0), 0x12345678, 0x12345678},
        {dmatcr(1), 0xFFFFFFFF, 0x00FFFFFF},
        {chcr(0), 0xFFFFFFFE, 0xFF0FFFF4},  // DE clear so nothing starts; TE not settable
        {chcr(2), 0xFFFFFFFE, 0xFF0AFFF4},
        {chcr(1) + 2, 0x30, 0x30},          // any other offset in the channel is CHCR
        {kDmaor, 0xFFFFFFFF, 0xFFFF8201},   // NMIF and AE cannot be set
        {0xFFA00044, 0xFFFF, 0},
    };
    for (const Case& c : cases) {
        f.dmac.write(c.addr, c.written, 4);
        EXPECT_EQ(f.dmac.read(c.addr, 4), c.read) << std::hex << c.addr;
    }
    f.dmac.dmaor = 0x8207;
    f.dmac.write(kDmaor, 0x8205, 4);  // 0 over NMIF clears it, 1 over AE keeps it
    EXPECT_EQ(f.dmac.dmaor, 0x8205u);
    f.dmac.reset();
    for (u32 n = 0; n < 4; ++n) EXPECT_EQ(f.dmac.read(chcr(n), 4) | f.dmac.read(sar(n), 4), 0u);
    EXPECT_EQ(f.dmac.dmaor, 0u);
}

TEST(Dmac, AreasOfTheGuestMap) {
    struct Case {
        u32 addr;
        bool found;
        u32 lo;
        u32 hi;
    };
    const Case cases[] = {
        {0x8C123456, true, 0x0C000000, 0x0D000000},  // main RAM, any segment
        {0x0FFFFFFC, true, 0x0F000000, 0x10000000},  // its last mirror
        {0xA5400000, true, 0x05000000, 0x05800000},  // video memory, 32-bit path
        {0x04900000, true, 0x04800000, 0x05000000},  // 64-bit path mirror
        {0x00801000, true, 0x00800000, 0x00A00000},  // sound RAM
        {0x00E00000, true, 0x00E00000, 0x01000000},  // its last mirror
        {0x00000010, true, 0x00000000, 0x00200000},  // boot ROM
        {0x00230000, true, 0x00220000, 0x00240000},  // flash mirror
        {0x10000020, true, 0x10000000, 0x10800000},  // TA FIFO
        {0x11100000, true, 0x11000000, 0x12000000},  // direct texture path
        {0x7C001004, true, 0x1C001000, 0x1C002000},  // on-chip RAM half
        {0x005F8000, false, 0, 0},                   // device registers
        {0x00700000, false, 0, 0},
        {0x08000000, false, 0, 0},                   // area 2: nothing there
        {0x12000000, false, 0, 0},
        {0x1C000000, false, 0, 0},                   // area 7 without the on-chip RAM segment
        {0xE0000000, false, 0, 0},                   // P4
        {0xFF000000, false, 0, 0},
    };
    for (const Case& c : cases) {
        const auto a = dma_area(c.addr);
        ASSERT_EQ(a.has_value(), c.found) << std::hex << c.addr;
        if (a) {
            EXPECT_EQ(a->lo, c.lo) << std::hex << c.addr;
            EXPECT_EQ(a->hi, c.hi) << std::hex << c.addr;
        }
    }
}

TEST(Dmac, TransferStaysInsideItsAreas) {
    // DMATCR 0 asks for 2^24 units; each transfer ends where its first
    // address would leave its area, and a side that stays put passes no more
    // than its area holds.
    struct Case {
        const char* what;
        u32 from;
        u32 to;
        u32 chcr;
        u32 units;  // expected units moved
        u32 count;  // DMATCR
    };
    const Case cases[] = {
        {"source runs into the RAM mirror", 0x8CFFFFC0, 0x8C100000, mode(1, 1, 4), 2, 0},
        {"destination at the end of RAM", 0x8C010000, 0x8CFFFFE0, mode(1, 1, 4), 1, 0},
        {"source stepping down to RAM's start", 0x8C000040, 0x8C100000, mode(1, 2, 4), 3, 0},
        {"a unit that straddles the end", 0x8CFFFFF0, 0x8C100000, mode(1, 1, 4), 0, 0},
        {"bytes up to the end of RAM", 0x8C010000, 0x8CFFFFFD, mode(1, 1, 1), 3, 0},
        {"an ordinary count is unaffected", 0x8C010000, 0x8C100000, mode(1, 1, 4), 5, 5},
        {"a count beyond the area", 0x8CFFFF00, 0x8C100000, mode(1, 1, 3), 64, 1000},
    };
    for (const Case& c : cases) {
        Fixture f;
        for (u32 i = 0; i < 0x100; ++i) f.mem.bytes()[0xFFFF00 + i] = static_cast<u8>(0x80 + i);
        std::vector<u8> before(f.mem.bytes(), f.mem.bytes() + test::TestMemory::kSize);
        f.program(0, c.from, c.to, c.count);
        f.dmac.write(chcr(0), c.chcr, 4);
        const u32 unit = Dmac::kSizes[(c.chcr >> 4) & 7];
        const u32 bytes = c.units * unit;
        const s32 step = ((c.chcr >> 12) & 3) == 2 ? -s32(unit) : s32(unit);
        EXPECT_EQ(f.dmac.read(sar(0), 4), c.from + c.units * step) << c.what;
        EXPECT_EQ(f.dmac.read(dar(0), 4), c.to + bytes) << c.what;
        EXPECT_EQ(f.dmac.read(dmatcr(0), 4), 0u) << c.what;
        EXPECT_EQ(f.dmac.read(chcr(0), 4) & kTe, kTe) << c.what;
        // Nothing outside the destination range changed; nothing left the RAM.
        const u32 lo = c.to & 0xFFFFFF;
        for (u32 i = 0; i < test::TestMemory::kSize; ++i) {
            if (i >= lo && i < lo + bytes) continue;
            if (f.mem.bytes()[i] != before[i]) {
                ADD_FAILURE() << c.what << ": byte 0x" << std::hex << i << " changed";
                break;
            }
        }
        EXPECT_EQ(f.mem.other_reads + f.mem.other_writes, 0u) << c.what;
    }
}

TEST(Dmac, FixedDestinationPassesOneAreaAtMost) {
    // A fixed destination in the TA FIFO fed from RAM with DMATCR 0: bounded
    // by the FIFO window (8 MiB of 32-byte units), not 2^24 units.
    Fixture f;
    f.program(0, 0x0C000000, 0x10000000, 0);
    f.dmac.write(chcr(0), mode(0, 1, 4), 4);
    EXPECT_EQ(f.mem.other_writes, (0x800000u / 32) * 8);
    EXPECT_EQ(f.mem.last_write, 0x1000001Cu);
    EXPECT_EQ(f.dmac.read(sar(0), 4), 0x0C800000u);
    // Both sides fixed: bounded by the smaller area.
    Fixture g;
    g.program(0, 0x10000000, 0x00800000, 0);
    g.dmac.write(chcr(0), mode(0, 0, 4), 4);
    EXPECT_EQ(g.mem.other_writes, (0x200000u / 32) * 8);  // sound RAM's 2 MiB
}

TEST(Dmac, AddressOutsideEveryAreaIsAnAddressError) {
    struct Case {
        u32 from;
        u32 to;
    };
    const Case cases[] = {{0x005F8000, 0x0C000000}, {0x0C000000, 0x00700000}, {0x0C000000, 0xE0000000}, {0x08000000, 0x0C000000}};
    for (const Case& c : cases) {
        Fixture f;
        f.program(0, c.from, c.to, 4);
        f.dmac.write(chcr(0), mode(1, 1, 4) | kIe, 4);
        EXPECT_EQ(f.dmac.dmaor & 4, 4u) << std::hex << c.from << " " << c.to;
        EXPECT_EQ(f.dmac.read(chcr(0), 4) & kTe, 0u);
        EXPECT_EQ(f.dmac.read(dmatcr(0), 4), 4u);
        EXPECT_EQ(f.dmac.read(sar(0), 4), c.from);
        EXPECT_EQ(f.mem.other_reads + f.mem.other_writes, 0u);
        EXPECT_EQ(f.dmac.transfers, 0u);
        EXPECT_TRUE(f.ends.empty());
    }
}

}  // namespace
}  // namespace orvik::sh4
