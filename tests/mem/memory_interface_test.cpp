// The inline accessors of the guest-memory interface: which accesses go
// straight to main RAM and which reach the slow slots.

#include <gtest/gtest.h>

#include "mem/memory.h"
#include "tests/support/test_memory.h"

namespace orvik {
namespace {

TEST(MemoryInterface, FastOrSlowByAddressAndSize) {
    struct Case {
        u32 addr;
        u32 size;
        bool fast;
    };
    const Case cases[] = {
        {0x0C000000, 4, true},  {0x8C000000, 4, true},  {0xAC000000, 4, true},  {0xCC000000, 4, true},
        {0x0D000000, 4, true},  // bits 26-28 still 3 (the 16 MiB block is mirrored)
        {0x0CFFFFFC, 4, true},  {0x0CFFFFFD, 4, false}, {0x0CFFFFFE, 2, true},  {0x0CFFFFFF, 2, false},
        {0x0CFFFFFF, 1, true},  {0xEC000000, 4, false}, {0xEC000000, 1, false}, {0x10000000, 4, false},
        {0x08000000, 4, false}, {0x0C000001, 4, true},  // misaligned inside RAM: carried out
    };
    for (const Case& c : cases) {
        for (bool write : {false, true}) {
            test::TestMemory m;
            switch (c.size) {
            case 1: write ? m.write8(c.addr, 1) : (void)m.read8(c.addr); break;
            case 2: write ? m.write16(c.addr, 1) : (void)m.read16(c.addr); break;
            default: write ? m.write32(c.addr, 1) : (void)m.read32(c.addr); break;
            }
            EXPECT_EQ(m.slow.empty(), c.fast) << std::hex << c.addr << " size " << c.size << " write " << write;
        }
    }
}

TEST(MemoryInterface, MirrorsReachTheSameByte) {
    test::TestMemory m;
    m.write32(0x8C001000, 0xDEADBEEF);
    EXPECT_EQ(m.read32(0xAC001000), 0xDEADBEEFu);
    EXPECT_EQ(m.read32(0x0C001000), 0xDEADBEEFu);
    EXPECT_EQ(m.read16(0x0C001001), 0xADBEu);  // little-endian at any byte offset
    EXPECT_TRUE(m.slow.empty());
}

TEST(MemoryInterface, SwitchesTurnPathsOff) {
    test::TestMemory m;
    m.ram = nullptr;  // every read slow, stores still direct
    (void)m.read8(0x0C000000);
    (void)m.read32(0x0C000000);
    EXPECT_EQ(m.slow.size(), 2u);
    m.ram = m.bytes();
    m.direct_writes = 0;
    m.slow.clear();
    m.write8(0x0C000000, 1);
    m.write32(0x0C000000, 1);
    EXPECT_EQ(m.slow.size(), 2u);
    EXPECT_EQ(m.read8(0x0C000000), 1u);
}

TEST(MemoryInterface, StoreQueueWordsTakeStoresDirectly) {
    test::TestMemory m;
    m.write32(0xE0000010, 5);
    ASSERT_EQ(m.slow.size(), 1u);  // no store queue yet
    u32 sq[16] = {};
    m.sq = sq;
    m.slow.clear();
    m.write32(0xE0000010, 7);
    m.write32(0xE3FFFFFC, 9);  // the whole 64 MiB area aliases the 16 words
    EXPECT_EQ(sq[4], 7u);
    EXPECT_EQ(sq[15], 9u);
    EXPECT_TRUE(m.slow.empty());
    m.write16(0xE0000010, 1);  // only 32-bit stores
    m.write32(0xE4000000, 1);
    EXPECT_EQ(m.slow.size(), 2u);
}

}  // namespace
}  // namespace orvik
