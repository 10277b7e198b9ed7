// The console's address decoding: every region and its mirrors, device
// dispatch, the CCN registers, unmapped accesses and the fast-path switch.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "mem/dc_memory.h"
#include "mem/stubs.h"
#include "tests/mem/recording_device.h"

namespace orvik::mem {
namespace {

using Kind = DcMemory::Resolved::Kind;
using test::RecordingDevice;

// What an address is expected to reach. The values from Ram to Sq name a buffer, the Dev values a
// handler, and Miss neither, so Map::buffer and Map::device both return null for it.
enum class Where { Ram, Vram, Aram, Bios, Flash, Ocram, Sq, DevA, DevB, DevTa, DevMasked, DevP4, Miss };

// A DcMemory with five devices registered, two of them chosen so that masked and unmasked lookups
// of similar addresses can be told apart.
struct Map {
    std::unique_ptr<DcMemory> m = std::make_unique<DcMemory>();
    // The tags differ because value_at takes the tag as well as the address: the expected value of
    // a read belongs to one particular device.
    RecordingDevice a{0xA0000000}, b{0xB0000000}, ta{0x7A000000}, masked{0x3A000000}, p4{0xF4000000};

    Map() {
        m->map_mmio(0x005F6800, 0x005F6900, &a);
        m->map_mmio(0x1C000000, 0x1C000100, &b);
        m->map_mmio(0x10000000, 0x12000000, &ta);
        // Clearing the top three bits of 0xFF000000 gives 0x1F000000. With a device at each, the
        // 0xFF000000 case shows that P4 addresses are looked up whole, and 0x9F000000 shows that
        // lower segments are looked up masked.
        m->map_mmio(0x1F000000, 0x1F000100, &masked);  // the 29-bit form of 0xFF000000
        m->map_p4(0xFF000000, 0xFF000100, &p4);
    }
    // Gives the host buffer behind a memory region, or null for devices and misses, which the case
    // loop uses to choose its branch.
    u8* buffer(Where w) {
        switch (w) {
        case Where::Ram: return m->ram_buf;
        case Where::Vram: return m->vram;
        case Where::Aram: return m->aram;
        case Where::Bios: return m->bios;
        case Where::Flash: return m->flash;
        case Where::Ocram: return m->ocram;
        case Where::Sq: return reinterpret_cast<u8*>(m->sq_words);
        default: return nullptr;
        }
    }
    RecordingDevice* device(Where w) {
        switch (w) {
        case Where::DevA: return &a;
        case Where::DevB: return &b;
        case Where::DevTa: return &ta;
        case Where::DevMasked: return &masked;
        case Where::DevP4: return &p4;
        default: return nullptr;
        }
    }
};

TEST(MemoryMap, EveryRegionAndItsMirrors) {
    struct Case {
        u32 addr;
        Where where;
        u32 offset;  // buffer offset, or the device address the handler receives
    };
    // Two cases traced: 0x8C123456 loses its top three bits, giving 0x0C123456 in area 3, and
    // keeps its low 24 bits as the RAM offset 0x123456. 0x7C002001 has bit 13 set, which selects
    // the half at 0x1000, and its low 12 bits add 1, giving 0x1001.
    const Case cases[] = {
        // Main RAM: area 3 in every segment below P4, 16 MiB repeated over the area.
        {0x0C000000, Where::Ram, 0},
        {0x8C123456, Where::Ram, 0x123456},
        {0xAC000010, Where::Ram, 0x10},
        {0xCC000010, Where::Ram, 0x10},
        {0x6C000010, Where::Ram, 0x10},
        {0x0D000010, Where::Ram, 0x10},
        {0x0FFFFFFC, Where::Ram, 0xFFFFFC},
        // Video memory, 64-bit path (bit 24 clear), 8 MiB repeated.
        {0x04000000, Where::Vram, 0},
        {0xA4000008, Where::Vram, 8},
        {0x06000010, Where::Vram, 0x10},
        {0x04800010, Where::Vram, 0x10},
        // Video memory, 32-bit path: 32-bit words alternate between the halves of 8-byte pairs.
        {0x05000004, Where::Vram, 8},
        {0x05400000, Where::Vram, 4},
        {0xA5000001, Where::Vram, 1},
        {0x07000004, Where::Vram, 8},
        {0x05800004, Where::Vram, 8},
        {0x057FFFFC, Where::Vram, 0x7FFFFC},
        // Area 0: boot ROM area, flash (128 KiB repeated), sound RAM (2 MiB repeated).
        {0x00000000, Where::Bios, 0},
        {0x80001000, Where::Bios, 0x1000},
        {0xA01FFFF0, Where::Bios, 0x1FFFF0},
        {0x00200000, Where::Flash, 0},
        {0x0021FFF0, Where::Flash, 0x1FFF0},
        {0x00220010, Where::Flash, 0x10},
        {0xA03FFFF0, Where::Flash, 0x1FFF0},
        {0x00800000, Where::Aram, 0},
        {0xA0800010, Where::Aram, 0x10},
        {0x00A00010, Where::Aram, 0x10},
        {0x00FFFFF0, Where::Aram, 0x1FFFF0},
        {0x00400000, Where::Miss, 0},
        {0x01800000, Where::Miss, 0},
        {0x02800000, Where::Miss, 0},
        {0x005F6800, Where::DevA, 0x005F6800},
        {0xA05F6804, Where::DevA, 0x005F6804},
        {0xC05F68FC, Where::DevA, 0x005F68FC},
        {0x005F6900, Where::Miss, 0},
        // Other areas go to the device list with the top three bits cleared.
        {0x08000000, Where::Miss, 0},
        {0x10000000, Where::DevTa, 0x10000000},
        {0xB1FFFFFC, Where::DevTa, 0x11FFFFFC},
        {0x14000000, Where::Miss, 0},
        {0x18000000, Where::Miss, 0},
        {0x1C000010, Where::DevB, 0x1C000010},
        {0x9C000010, Where::DevB, 0x1C000010},
        {0x9F000000, Where::DevMasked, 0x1F000000},
        // On-chip RAM: only at 0x7C000000-0x7FFFFFFF; bit 13 picks the half, bit 12 is ignored.
        {0x7C000000, Where::Ocram, 0},
        {0x7C001001, Where::Ocram, 1},
        {0x7C002001, Where::Ocram, 0x1001},
        {0x7FFFE000, Where::Ocram, 0x1000},
        {0x7BFFFFFC, Where::Miss, 0},
        // Store queues: the 64 bytes repeated over 0xE0000000-0xE3FFFFFF.
        {0xE0000000, Where::Sq, 0},
        {0xE0000024, Where::Sq, 0x24},
        {0xE2000044, Where::Sq, 4},
        {0xE3FFFFFC, Where::Sq, 0x3C},
        // P4 devices with the full address.
        {0xE4000000, Where::Miss, 0},
        {0xFF000000, Where::DevP4, 0xFF000000},
        {0xFF0000FC, Where::DevP4, 0xFF0000FC},
        {0xFF000100, Where::Miss, 0},
        {0xFFFFFFFC, Where::Miss, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "addr 0x" << c.addr);
        // A new map for each case keeps the fault count and the poked byte from reaching the next
        // one.
        Map map;
        const auto r = map.m->resolve(c.addr, 1, false);
        if (u8* buf = map.buffer(c.where)) {
            ASSERT_EQ(r.kind, Kind::Memory);
            EXPECT_EQ(r.ptr, buf + c.offset);
            // The pointer comparison covers resolve only. Poking the host buffer and reading the
            // guest address shows that the slow read ends at the same byte.
            buf[c.offset] = 0x5A;
            EXPECT_EQ(map.m->read8_slow(c.addr), 0x5A);
        } else if (RecordingDevice* dev = map.device(c.where)) {
            ASSERT_EQ(r.kind, Kind::Device);
            EXPECT_EQ(r.handler, dev);
            EXPECT_EQ(r.device_addr, c.offset);
            // The expected value is cut to its low 16 bits, as a halfword read returns no more
            // than that of a device's 32-bit value.
            EXPECT_EQ(map.m->read16_slow(c.addr), static_cast<u16>(RecordingDevice::value_at(dev->tag, c.offset)));
        } else {
            EXPECT_EQ(r.kind, Kind::Nothing);
            // No read is made in this branch, so the one fault counted comes from resolve itself.
            EXPECT_EQ(map.m->faults.total, 1u);
        }
    }
}

// Checks the word interleaving of the 32-bit video path first as a pure offset function, then
// through real accesses, using the linear 64-bit path to see where the bytes went.
TEST(MemoryMap, ThirtyTwoBitVideoPathMapping) {
    struct Case {
        u32 offset, mapped;
    };
    // Each word offset within a 4 MiB half is doubled, the upper half adds 4, and the low two bits
    // stay. So 0x400004 becomes 8 + 4 = 0x00000C, and 0x7FFFFF becomes 0x7FFFF8 + 4 + 3, which is
    // 0x7FFFFF again.
    const Case cases[] = {
        {0x000000, 0x000000}, {0x000003, 0x000003}, {0x000004, 0x000008}, {0x000008, 0x000010},
        {0x400000, 0x000004}, {0x400004, 0x00000C}, {0x3FFFFC, 0x7FFFF8}, {0x7FFFFF, 0x7FFFFF},
    };
    for (const Case& c : cases) EXPECT_EQ(DcMemory::vram_map32(c.offset), c.mapped) << std::hex << c.offset;

    DcMemory m;
    // Each byte holds its own offset, so a value read back spells out where it came from:
    // 0x0B0A0908 is bytes 8 to 11.
    for (u32 i = 0; i < 16; ++i) m.vram[i] = static_cast<u8>(i);
    EXPECT_EQ(m.read32_slow(0x05000004), 0x0B0A0908u);
    EXPECT_EQ(m.read32_slow(0x05400000), 0x07060504u);
    // A 64-bit access there is one word from each mapping, not 8 adjacent bytes.
    EXPECT_EQ(m.read64_slow(0x05000000), 0x0B0A090803020100u);
    // The low word goes to mapped offset 4 and the high word, at path offset 0x400004, to 0xC. The
    // word at 8 between them must keep its old bytes, which the last of the three reads checks.
    m.write64_slow(0x05400000, 0x1111111122222222u);
    EXPECT_EQ(m.read32_slow(0x04000004), 0x22222222u);
    EXPECT_EQ(m.read32_slow(0x0400000C), 0x11111111u);
    EXPECT_EQ(m.read32_slow(0x04000008), 0x0B0A0908u);
    EXPECT_EQ(m.faults.total, 0u);
}

TEST(MemoryMap, SlowAccessesKeepGuestByteOrderAndWidth) {
    DcMemory m;
    // Stored low byte first as 44 33 22 11, so the halfword at +2 is 0x1122 and the one at +1 is
    // 0x2233.
    m.write32_slow(0x8C000100, 0x11223344);
    EXPECT_EQ(m.read8_slow(0x8C000100), 0x44);
    EXPECT_EQ(m.read16_slow(0x8C000102), 0x1122);
    EXPECT_EQ(m.read16_slow(0x8C000101), 0x2233);  // misaligned inside RAM: at the byte offset
    // Written through one mirror and read through two others; the word at +4 is the upper half of
    // the 64-bit value.
    m.write64_slow(0x8C000108, 0x8877665544332211u);
    EXPECT_EQ(m.read64_slow(0xAC000108), 0x8877665544332211u);
    EXPECT_EQ(m.read32_slow(0x0C00010C), 0x88776655u);
    m.write16_slow(0x00800002, 0xBEEF);
    EXPECT_EQ(m.aram[2], 0xEF);
    EXPECT_EQ(m.aram[3], 0xBE);
    m.write8_slow(0x00200005, 0x77);  // flash is plain memory here
    EXPECT_EQ(m.flash[5], 0x77);
    m.write32_slow(0x00000010, 0xCAFEF00D);  // so is the boot ROM area
    EXPECT_EQ(m.read32_slow(0x80000010), 0xCAFEF00Du);
}

// Covers how a range is chosen, how 64-bit accesses are split, and which accesses call
// pre_device_access. The order of the map_mmio calls matters, since the earliest matching range
// wins.
TEST(MemoryMap, DeviceDispatch) {
    DcMemory m;
    RecordingDevice first{0x1000}, later{0x2000}, p4dev{0x3000};
    NullRegion hole;
    m.map_mmio(0x005F8100, 0x005F8110, &first);
    m.map_mmio(0x005F8000, 0x005FA000, &later);  // around the first: the first still wins inside it
    m.map_mmio(0x00600000, 0x00600100, nullptr);  // a null handler is a miss ...
    m.map_mmio(0x00600000, 0x00700000, &later);   // ... even with a later range behind it
    m.map_mmio(0x00710000, 0x00720000, &hole);
    m.map_p4(0xFFD00000, 0xFFD00010, &p4dev);
    int catch_ups = 0;
    m.pre_device_access = [&] { ++catch_ups; };

    EXPECT_EQ(m.read32_slow(0xA05F8104), RecordingDevice::value_at(0x1000, 0x005F8104));
    // 0x005F8110 is the end given for the first range. Ends are exclusive, so this address already
    // belongs to the wider range.
    EXPECT_EQ(m.read8_slow(0x805F8110), static_cast<u8>(RecordingDevice::value_at(0x2000, 0x005F8110)));
    m.write16_slow(0x005F8000, 0xABCD);
    m.write8_slow(0xFFD00004, 0x12);
    // A device sees a 64-bit access as two 32-bit ones, the low word at the lower address first:
    // here 1 at 0x005F8200, then 2 at 0x005F8204.
    m.write64_slow(0x005F8200, 0x0000000200000001u);
    EXPECT_EQ(m.read64_slow(0xFFD00008),
              RecordingDevice::value_at(0x3000, 0xFFD00008) |
                  (static_cast<u64>(RecordingDevice::value_at(0x3000, 0xFFD0000C)) << 32));
    // A NullRegion reads as zero like a miss, but it is a mapped device: both accesses count
    // towards the catch-ups and neither is logged as a fault.
    EXPECT_EQ(m.read32_slow(0x00710000), 0u);
    m.write32_slow(0x00710000, 5);

    using A = RecordingDevice::Access;
    EXPECT_EQ(first.accesses, (std::vector<A>{{0x005F8104, 0, 4, false}}));
    EXPECT_EQ(later.accesses, (std::vector<A>{{0x005F8110, 0, 1, false},
                                              {0x005F8000, 0xABCD, 2, true},
                                              {0x005F8200, 1, 4, true},
                                              {0x005F8204, 2, 4, true}}));
    EXPECT_EQ(p4dev.accesses, (std::vector<A>{{0xFFD00004, 0x12, 1, true},
                                              {0xFFD00008, 0, 4, false},
                                              {0xFFD0000C, 0, 4, false}}));
    EXPECT_EQ(catch_ups, 8);  // once per device access, 64-bit ones included

    // Memory, the CCN block and misses do not catch up.
    m.write32_slow(0x0C000000, 1);
    (void)m.read32_slow(0xFF000020);
    // The null range swallows the read: the result is zero with one fault, and the wider range
    // registered behind it is not asked, so its access count stays at 4.
    EXPECT_EQ(m.read32_slow(0x00600010), 0u);
    EXPECT_EQ(catch_ups, 8);
    EXPECT_EQ(m.faults.total, 1u);
    EXPECT_EQ(later.accesses.size(), 4u);
}

// A randomized comparison of resolve with DcMemory::find. Lookups alternate with registrations, so
// any lookup state that outlived a map_mmio call would show up as a mismatch.
TEST(MemoryMap, RepeatedLookupsAgreeWithTheFirstRegisteredRange) {
    // Nested, overlapping, empty and null ranges, appended while the map is in
    // use, against a plain first-match scan of the list.
    DcMemory m;
    // Each device has its own allocation, so the raw pointers given to the map stay valid while
    // this vector grows.
    std::vector<std::unique_ptr<RecordingDevice>> devs;
    // The fixed seed makes every run use the same ranges and probes, so a failure can be repeated.
    u32 seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The low bits of a power-of-two generator like this repeat after short periods, and the
        // remainders taken below would expose them, so they are dropped.
        return seed >> 8;
    };
    std::vector<u32> probes;
    for (int round = 0; round < 40; ++round) {
        // Starts reach at most 0x00600FFC and lengths 0x3FC, so the highest possible end is
        // 0x006013F8. The random addresses below run to 0x006013FC, one word beyond it.
        const u32 lo = 0x00600000 + (next() % 0x400) * 4;
        const u32 hi = lo + (next() % 0x100) * 4;  // sometimes empty
        MmioHandler* h = nullptr;
        // About one range in five keeps a null handler and so becomes a hole that can hide later
        // ranges.
        if (next() % 5 != 0) {
            devs.push_back(std::make_unique<RecordingDevice>());
            h = devs.back().get();
        }
        m.map_mmio(lo, hi, h);
        for (u32 d : {0u, 4u}) {
            // Keeps the words on both sides of each boundary: lo and hi - 4 are the first and last
            // inside a non-empty range, lo - 4 and hi the nearest outside.
            probes.push_back(lo - d);
            probes.push_back(hi - d);
        }
        for (int i = 0; i < 200; ++i) {
            // About a third of the lookups revisit boundaries from this or earlier rounds; the
            // rest are spread over the whole window.
            const u32 addr = (next() % 3 == 0) ? probes[next() % probes.size()] : 0x00600000 + (next() % 0x500) * 4;
            const DcMemory::Range* want = DcMemory::find(m.mmio, addr);
            // find gets the masked address, as the ranges are registered, while resolve gets its
            // 0xA0000000 mirror and has to strip the top bits itself.
            const auto got = m.resolve(0xA0000000 | addr, 4, false);
            // Finding no range and finding one with a null handler must look the same to the
            // caller.
            if (want == nullptr || want->handler == nullptr) {
                ASSERT_EQ(got.kind, Kind::Nothing) << std::hex << addr;
            } else {
                ASSERT_EQ(got.kind, Kind::Device) << std::hex << addr;
                ASSERT_EQ(got.handler, want->handler) << std::hex << addr;
            }
        }
    }
}

TEST(MemoryMap, DeviceAccessSeesTheCatchUpFirst) {
    // The hook runs before the handler, so a device sees every event that was due.
    DcMemory m;
    // A device whose answers depend on a clock it does not advance: reads return the current time,
    // and writes keep the time plus the value written.
    struct Clocked : MmioHandler {
        u64* now;
        explicit Clocked(u64* n) : now(n) {}
        u32 read(u32, u32) override { return static_cast<u32>(*now); }
        void write(u32, u32 v, u32) override { seen = *now + v; }
        u64 seen = 0;
    };
    u64 now = 0, cycles = 500;
    Clocked dev(&now);
    m.map_mmio(0x005F6900, 0x005F6940, &dev);
    // Only this hook moves now forward. Were it called after the handler, the first read would
    // return 0 instead of 500 and the write would store 501 instead of 701.
    m.pre_device_access = [&] { now = cycles; };
    EXPECT_EQ(m.read32(0xA05F6900), 500u);  // through the inline accessor
    cycles = 700;
    m.write32(0xA05F6900, 1);
    EXPECT_EQ(dev.seen, 701u);
}

TEST(MemoryMap, CcnRegisters) {
    DcMemory m;
    RecordingDevice p4dev;
    // This device spans the whole CCN block, so its empty access list later proves that 32-bit
    // accesses are taken by the registers before the P4 list is consulted.
    m.map_p4(0xFF000000, 0xFF000040, &p4dev);
    struct Case {
        u32 addr, written, read;
    };
    // TRA keeps bits 2 to 9, EXPEVT and INTEVT the low 12 bits, and QACR0 and QACR1 bits 2 to 4.
    // For example, 0x12345678 written to INTEVT leaves 0x678.
    const Case cases[] = {
        {0xFF000020, 0xFFFFFFFF, 0x3FC},       // TRA
        {0xFF000024, 0xFFFFFFFF, 0xFFF},       // EXPEVT
        {0xFF000028, 0x12345678, 0x678},       // INTEVT
        {0xFF000038, 0xFFFFFFFF, 0x1C},        // QACR0
        {0xFF00003C, 0x0000000C, 0x0C},        // QACR1
        {0xFF000000, 0xDEADBEEF, 0xDEADBEEF},  // every other word is kept whole
        {0xFF000010, 0x00000042, 0x42},
    };
    for (const Case& c : cases) {
        m.write32_slow(c.addr, c.written);
        EXPECT_EQ(m.read32_slow(c.addr), c.read) << std::hex << c.addr;
    }
    // The fields themselves hold the masked values, so code that uses them directly needs no
    // masking of its own.
    EXPECT_EQ(m.tra, 0x3FCu);
    EXPECT_EQ(m.expevt, 0xFFFu);
    EXPECT_EQ(m.intevt, 0x678u);
    EXPECT_EQ(m.qacr[0], 0x1Cu);
    EXPECT_EQ(m.qacr[1], 0x0Cu);
    EXPECT_EQ(m.ccn[0], 0xDEADBEEFu);
    EXPECT_TRUE(p4dev.accesses.empty());
    m.intevt = 0x320;  // the exception entry writes the fields directly
    EXPECT_EQ(m.read32_slow(0xFF000028), 0x320u);

    // Byte and halfword accesses to the block are ordinary P4 accesses.
    (void)m.read8_slow(0xFF000020);
    // A halfword write reaches the P4 device and leaves QACR0 at 0x1C; only 32-bit accesses touch
    // the registers.
    m.write16_slow(0xFF000038, 0xFFFF);
    EXPECT_EQ(p4dev.accesses.size(), 2u);
    EXPECT_EQ(m.qacr[0], 0x1Cu);
    // With no P4 device registered, the same byte read is an ordinary miss.
    DcMemory bare;
    EXPECT_EQ(bare.read8_slow(0xFF000020), 0u);
    EXPECT_EQ(bare.faults.total, 1u);
}

TEST(MemoryMap, UnmappedAccessesReadZeroDropWritesAndAreReported) {
    struct Seen {
        u32 addr, size;
        bool write;
        bool operator==(const Seen&) const = default;
    };
    DcMemory m;
    RecordingDevice dev;
    // Registered ahead of the real device, so the write to 0x80700010 must be reported as unmapped
    // although a handler covers that address too.
    m.map_mmio(0x00700000, 0x00700100, nullptr);
    m.map_mmio(0x00700000, 0x00800000, &dev);
    std::vector<Seen> seen;
    // The hook receives the address as the guest issued it, segment bits included, and is called
    // once even for a 64-bit access, with size 8.
    m.on_unmapped = [&](u32 addr, u32 size, bool write) { seen.push_back({addr, size, write}); };

    EXPECT_EQ(m.read8_slow(0xA0400000), 0u);
    EXPECT_EQ(m.read16(0x08000002), 0u);  // inline accessors reach the same path
    EXPECT_EQ(m.read32(0x14000000), 0u);
    EXPECT_EQ(m.read64_slow(0xE4000000), 0u);
    m.write8_slow(0x80700010, 1);  // null-handler range
    m.write16(0x18000000, 2);
    m.write32(0xFFFF0000, 3);
    m.write64_slow(0x01000000, 4);
    // Bits 2 to 4 of 0x08 hold 2, which selects area 2 at 0x08000000. The flush address adds 0x40,
    // and its clear bit 5 selects queue 0 and thus qacr[0], giving the reported 0x08000040. The
    // whole flush makes a single report of size 4.
    m.qacr[0] = 0x08;  // a store-queue flush into area 2: nothing there
    m.sq_flush(0xE0000040);
    EXPECT_EQ(m.read32(0xA0400000), 0u);

    // The hook sees accesses in the order they happened, while the log text further down is sorted
    // by address.
    EXPECT_EQ(seen, (std::vector<Seen>{{0xA0400000, 1, false},
                                       {0x08000002, 2, false},
                                       {0x14000000, 4, false},
                                       {0xE4000000, 8, false},
                                       {0x80700010, 1, true},
                                       {0x18000000, 2, true},
                                       {0xFFFF0000, 4, true},
                                       {0x01000000, 8, true},
                                       {0x08000040, 4, true},
                                       {0xA0400000, 4, false}}));
    EXPECT_TRUE(dev.accesses.empty());
    EXPECT_EQ(m.faults.total, 10u);
    // The byte read and the word read of 0xA0400000 stay separate lines, since size is part of a
    // record's identity.
    EXPECT_EQ(m.faults.format(),
              "0x01000000 w8 x1\n"
              "0x08000002 r2 x1\n"
              "0x08000040 w4 x1\n"
              "0x14000000 r4 x1\n"
              "0x18000000 w2 x1\n"
              "0x80700010 w1 x1\n"
              "0xa0400000 r1 x1\n"
              "0xa0400000 r4 x1\n"
              "0xe4000000 r8 x1\n"
              "0xffff0000 w4 x1\n");
}

TEST(MemoryMap, UnmappedHookMayThrowAfterTheAccessIsCounted) {
    DcMemory m;
    // The exception leaves the access from inside the hook, so the two log lines expected below
    // can exist only if recording comes first.
    m.on_unmapped = [](u32, u32, bool) { throw std::runtime_error("stop"); };
    EXPECT_THROW((void)m.read32(0x14000000), std::runtime_error);
    EXPECT_THROW(m.write32(0x14000000, 1), std::runtime_error);
    // The report after such a stop still shows the access that ended it.
    EXPECT_EQ(m.faults.format(), "0x14000000 r4 x1\n0x14000000 w4 x1\n");
}

TEST(MemoryMap, FaultLogCapInTheMap) {
    DcMemory m;
    for (u32 i = 0; i < FaultLog::kMaxRecords + 1; ++i) (void)m.read32_slow(0x14000000 + 4 * i);
    (void)m.read32_slow(0x14000000 + 4 * FaultLog::kMaxRecords);  // the one without a record, again
    (void)m.read32_slow(0x14000000);                               // a recorded one, again
    // The loop makes one access more than the cap and two repeats follow, hence the 3. The drops
    // are the loop's last address and its repeat; the repeat of 0x14000000 raises an existing
    // count instead.
    EXPECT_EQ(m.faults.total, FaultLog::kMaxRecords + 3);
    EXPECT_EQ(m.faults.dropped, 2u);
    EXPECT_EQ(m.faults.records().size(), FaultLog::kMaxRecords);
    EXPECT_EQ(m.faults.records().front().count, 2u);
}

TEST(MemoryMap, StubHandlers) {
    // Eight words from 0x005F6940, so the last one is at 0x005F695C and 0x005F6960 is the first
    // address outside.
    RegisterFile rf(0x005F6940, 8);
    rf.write(0x005F6944, 0x11223344, 4);
    // Narrow writes merge into the word at their byte lane: 0xAB in lane 1 turns 0x11223344 into
    // 0x1122AB44.
    rf.write(0x005F6945, 0xAB, 1);
    EXPECT_EQ(rf.read(0x005F6944, 4), 0x1122AB44u);
    rf.write(0x005F6946, 0xCDEF, 2);
    EXPECT_EQ(rf.words[1], 0xCDEFAB44u);
    // Shifted to lane 3, 0x9988 leaves only its low byte 0x88 inside the word; the upper byte must
    // not spill into the next register.
    rf.write(0x005F6947, 0x9988, 2);  // a halfword at the top lane keeps what fits
    EXPECT_EQ(rf.words[1], 0x88EFAB44u);
    EXPECT_EQ(rf.read(0x005F6945, 1), 0x88EFAB44u);  // the whole word; the map keeps the low byte
    rf.write(0x005F6960, 1, 4);  // past the words
    rf.write(0x005F693C, 1, 4);  // below the base
    EXPECT_EQ(rf.read(0x005F6960, 4), 0u);
    EXPECT_EQ(rf.read(0x005F693C, 4), 0u);
    // The last valid word is still zero, so the write just past the end was dropped and not
    // clamped onto it.
    EXPECT_EQ(rf.read(0x005F695C, 4), 0u);

    DcMemory m;
    NullRegion null;
    m.map_mmio(0x005F6940, 0x005F6960, &rf);
    m.map_p4(0xF0000000, 0xF8000000, &null);
    // The map takes the low byte of whatever word the handler returns, so 0x88EFAB44 gives 0x44.
    EXPECT_EQ(m.read8_slow(0xA05F6945), 0x44u);
    m.write32_slow(0xF0001000, 7);
    // Unlike a miss, a NullRegion takes writes and reads as zero without adding to the fault log.
    EXPECT_EQ(m.read32_slow(0xF0001000), 0u);
    EXPECT_EQ(m.faults.total, 0u);
}

TEST(MemoryMap, FastPathFollowsTheSwitches) {
    struct Case {
        const char* name;
        bool journal, hash, watch_hook;
        u32 watch_lo, watch_hi;
        bool direct;
    };
    // Journal, hash or an active watch each turn direct writes off. A watch is active only with
    // both a hook and a non-empty range, so the pair 1, 0 and two equal bounds both mean none.
    const Case cases[] = {
        {"plain", false, false, false, 1, 0, true},
        {"journal", true, false, false, 1, 0, false},
        {"hash", false, true, false, 1, 0, false},
        {"watch", false, false, true, 0x0C000000, 0x0C001000, false},
        {"watch hook, empty range", false, false, true, 0x0C001000, 0x0C001000, true},
        {"range without hook", false, false, false, 0x0C000000, 0x0C001000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DcMemory m;
        m.journal_on = c.journal;
        m.write_hash_on = c.hash;
        if (c.watch_hook) m.on_watched_write = [](u32, u32, u32) {};
        m.watch_lo = c.watch_lo;
        m.watch_hi = c.watch_hi;
        // The switches are plain fields, so the pointers and the flag checked below are recomputed
        // by this call.
        m.refresh_fast_path();
        EXPECT_EQ(m.ram, m.ram_buf);  // reads stay direct
        EXPECT_EQ(m.direct_writes, c.direct ? 1 : 0);
        // Store queue writes follow the same rule as direct RAM writes: a null pointer takes away
        // their direct route.
        EXPECT_EQ(m.sq, c.direct ? m.sq_words : nullptr);
    }
}

TEST(MemoryMap, NoFastPathSwitch) {
    // The variable is read once per process, so each reading runs in a fresh one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in the child: sets the variable before this process builds its map, then reports the
    // outcome through the exit code, the only result the parent checks.
    const auto fast_in_child = [](const char* value) {
        if (value == nullptr) {
            ::unsetenv("ORVIK_NO_FASTPATH");
        } else {
            ::setenv("ORVIK_NO_FASTPATH", value, 1);
        }
        DcMemory m;
        const bool off = m.ram == nullptr && m.direct_writes == 0 && m.sq == nullptr;
        const bool on = m.ram == m.ram_buf && m.direct_writes == 1 && m.sq == m.sq_words;
        // Code 3 stands for a mixed state, with some of the three fast paths on and others off; no
        // case expects it.
        std::exit(off ? 1 : on ? 2 : 3);
    };
    struct Case {
        const char* value;
        int code;  // 1 off, 2 on
    };
    // 0 and 0x both leave the fast path on, while 1 and yes turn it off, so the value need not be
    // a number.
    const Case cases[] = {{nullptr, 2}, {"", 2}, {"0", 2}, {"0x", 2}, {"1", 1}, {"yes", 1}};
    for (const Case& c : cases) {
        EXPECT_EXIT(fast_in_child(c.value), testing::ExitedWithCode(c.code), "") << (c.value ? c.value : "(unset)");
    }
}

}  // namespace
}  // namespace orvik::mem
