// Accesses that run past the end of a region's backing memory count as
// unmapped and touch nothing beyond it. One case per region end; under
// AddressSanitizer a byte read or written past a buffer fails the case.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "mem/dc_memory.h"

namespace orvik::mem {
namespace {

struct End {
    const char* name;
    u32 last;        // guest address of the last byte of the stretch
    u32 max_size;    // widest access that can end exactly there
    bool word_lanes; // 4- and 8-byte accesses land in their whole word (the store queues)
    bool flushable;  // a store-queue flush can target its last 32 bytes
};

void PrintTo(const End& e, std::ostream* os) { *os << e.name; }

const End kEnds[] = {
    {"MainRam", 0x8CFFFFFF, 8, false, true},
    {"VideoMemory64", 0x047FFFFF, 8, false, true},
    {"VideoMemory32", 0x057FFFFF, 4, false, true},
    {"VideoMemory32Word", 0x05000007, 4, false, false},
    {"SoundRam", 0x009FFFFF, 8, false, true},
    {"BootRom", 0x001FFFFF, 8, false, true},
    {"Flash", 0x0021FFFF, 8, false, true},
    {"OnChipRamFirstHalf", 0x7C000FFF, 8, false, false},
    {"OnChipRam", 0x7C002FFF, 8, false, false},
    {"StoreQueues", 0xE000003F, 8, true, false},
};

u64 read_n(DcMemory& m, u32 addr, u32 n) {
    switch (n) {
    case 2: return m.read16_slow(addr);
    case 4: return m.read32_slow(addr);
    default: return m.read64_slow(addr);
    }
}

void write_n(DcMemory& m, u32 addr, u32 n, u64 v) {
    switch (n) {
    case 2: m.write16_slow(addr, static_cast<u16>(v)); break;
    case 4: m.write32_slow(addr, static_cast<u32>(v)); break;
    default: m.write64_slow(addr, v); break;
    }
}

// (start, size) of every access that begins in the stretch and runs past its end.
std::vector<std::pair<u32, u32>> straddles(const End& e) {
    std::vector<std::pair<u32, u32>> out;
    for (u32 n : {2u, 4u, 8u}) {
        if (n > e.max_size) continue;
        for (u32 s = e.last - n + 2; s - 1 != e.last; ++s) {
            // In whole-word lanes a 4-byte access never leaves its word, and an
            // 8-byte one straddles only from the last word.
            const u32 first = (e.word_lanes && n >= 4) ? (s & ~3u) : s;
            if (first + n - 1 > e.last) out.emplace_back(s, n);
        }
    }
    return out;
}

class StraddleTest : public testing::TestWithParam<End> {};

TEST_P(StraddleTest, RunsPastTheEndCountAsUnmapped) {
    const End& e = GetParam();
    DcMemory m;
    std::vector<std::pair<u32, u32>> reported;
    m.on_unmapped = [&](u32 addr, u32 size, bool) { reported.emplace_back(addr, size); };

    // Known bytes on both sides of the end: the stretch's last eight and the
    // eight addresses after it (a mirror or the next region).
    for (u32 i = 0; i < 8; ++i) {
        m.write8_slow(e.last - 7 + i, static_cast<u8>(0xE0 + i));
        m.write8_slow(e.last + 1 + i, static_cast<u8>(0xF0 + i));
    }
    ASSERT_EQ(m.faults.total, 0u);

    const auto cases = straddles(e);
    ASSERT_FALSE(cases.empty());
    u64 expected = 0;
    for (const auto& [s, n] : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "0x" << s << " size " << n);
        EXPECT_EQ(read_n(m, s, n), 0u);
        write_n(m, s, n, ~u64{0});
        expected += 2;
        if (n <= 4) {  // the inline accessors fall back to the same rule
            EXPECT_EQ(n == 2 ? m.read16(s) : m.read32(s), 0u);
            n == 2 ? m.write16(s, 0xFFFF) : m.write32(s, 0xFFFFFFFF);
            expected += 2;
        }
    }
    EXPECT_EQ(m.faults.total, expected);
    EXPECT_EQ(reported.size(), expected);
    for (const auto& [addr, size] : reported) {
        bool listed = false;
        for (const auto& c : cases) listed |= c.first == addr && c.second == size;
        EXPECT_TRUE(listed) << std::hex << addr << " size " << size;  // with its full size
    }
    for (u32 i = 0; i < 8; ++i) {
        EXPECT_EQ(m.read8_slow(e.last - 7 + i), 0xE0 + i);
        EXPECT_EQ(m.read8_slow(e.last + 1 + i), 0xF0 + i);
    }

    // Accesses that end exactly at the end are served.
    for (u32 n : {2u, 4u, 8u}) {
        if (n > e.max_size) continue;
        u64 want = 0;
        for (u32 i = 0; i < n; ++i) want |= static_cast<u64>(0xE0 + 8 - n + i) << (8 * i);
        EXPECT_EQ(read_n(m, e.last - n + 1, n), want) << "size " << n;
    }
    EXPECT_EQ(m.faults.total, expected);

    // A dropped store leaves no journal record.
    m.journal_on = true;
    m.refresh_fast_path();
    write_n(m, cases.front().first, cases.front().second, 0);
    EXPECT_TRUE(m.journal.empty());

    if (e.flushable) {
        // A flush of the last 32 bytes stays inside.
        const u32 t = (e.last & kPhysMask) - 31;
        const u32 q = (t >> 5) & 1;
        m.qacr[q] = (t >> 24) & kQacrMask;
        for (u32 i = 0; i < 8; ++i) m.sq_words[8 * q + i] = 0x01010101u * (i + 1);
        m.sq_flush(0xE0000000 | (t & kSqTargetMask));
        EXPECT_EQ(m.read32_slow(e.last - 3), 0x08080808u);
        EXPECT_EQ(m.read8_slow(e.last + 1), 0xF0u);
    }
    if (e.word_lanes) {
        EXPECT_EQ(m.qacr[0], 0u);  // the members after the queue words
        EXPECT_EQ(m.qacr[1], 0u);
        EXPECT_EQ(m.ccn[0], 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(RegionEnds, StraddleTest, testing::ValuesIn(kEnds),
                         [](const testing::TestParamInfo<End>& info) { return std::string(info.param.name); });

TEST(Straddle, SixtyFourBitOnTheThirtyTwoBitPathIsTwoWords) {
    DcMemory m;
    for (u32 i = 0; i < 8; ++i) m.write8_slow(0x057FFFF8 + i, static_cast<u8>(0xE0 + i));
    for (u32 i = 0; i < 4; ++i) m.write8_slow(0x05800000 + i, static_cast<u8>(0xF0 + i));
    // Word-aligned: the last word and the word after it (the path's mirror).
    EXPECT_EQ(m.read64_slow(0x057FFFFC), 0xF3F2F1F0E7E6E5E4u);
    // Misaligned: each half runs past its word, so both are unmapped.
    EXPECT_EQ(m.read64_slow(0x057FFFFE), 0u);
    m.write64_slow(0x057FFFFE, ~u64{0});
    EXPECT_EQ(m.faults.format(), "0x057ffffe r4 x1\n0x057ffffe w4 x1\n0x05800002 r4 x1\n0x05800002 w4 x1\n");
    EXPECT_EQ(m.read64_slow(0x057FFFF8), 0xE7E6E5E4E3E2E1E0u);
    EXPECT_EQ(m.read32_slow(0x05800000), 0xF3F2F1F0u);
}

}  // namespace
}  // namespace orvik::mem
