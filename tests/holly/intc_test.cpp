// The Holly interrupt controller: status words, the three mask sets and the
// SH-4 levels they drive, and its registers.

#include <gtest/gtest.h>

#include "holly/intc.h"
#include "sh4/intc.h"

namespace orvik::holly {
namespace {

constexpr u32 kIstnrm = 0x005F6900;
constexpr u32 kIstext = 0x005F6904;
constexpr u32 kIsterr = 0x005F6908;

struct Fixture {
    sh4::Intc sh4;
    Intc intc{sh4};
    bool level(sh4::Irq irq) const { return (sh4.pending >> static_cast<u32>(irq) & 1) != 0; }
};

TEST(HollyIntc, EachMaskSetRoutesToItsLevel) {
    struct Route {
        u32 mask_base;  // IMLxNRM; EXT and ERR follow at +4 and +8
        sh4::Irq level;
    };
    const Route routes[] = {{0x005F6930, sh4::Irq::Level6}, {0x005F6920, sh4::Irq::Level4}, {0x005F6910, sh4::Irq::Level2}};
    // One source of each status word: vblank in, the sound chip, the G2 set-up error.
    const Irq sources[3] = {Irq::VblankIn, Irq::Aica, Irq::G2DmaSetupError};
    for (const Route& r : routes) {
        for (u32 word = 0; word < 3; ++word) {
            Fixture f;
            const Irq irq = sources[word];
            const u32 bit = 1u << (static_cast<u32>(irq) & 31);
            f.intc.write(r.mask_base + 4 * word, bit, 4);
            EXPECT_EQ(f.intc.read(r.mask_base + 4 * word, 4), bit);
            f.intc.raise(irq);
            for (const Route& other : routes) {
                EXPECT_EQ(f.level(other.level), &other == &r) << std::hex << r.mask_base << " word " << word;
            }
            // The mask alone decides: taking the bit out drops the level.
            f.intc.write(r.mask_base + 4 * word, ~bit, 4);
            EXPECT_FALSE(f.level(r.level));
            f.intc.write(r.mask_base + 4 * word, bit, 4);
            EXPECT_TRUE(f.level(r.level));
            f.intc.clear(irq);
            EXPECT_FALSE(f.level(r.level));
        }
    }
}

TEST(HollyIntc, RaiseAndClearByNumber) {
    Fixture f;
    for (u32 n = 0; n < 96; ++n) {
        const Irq irq = static_cast<Irq>(n);
        f.intc.raise(irq);
        EXPECT_TRUE(f.intc.raised(irq)) << n;
        const u32 bit = 1u << (n & 31);
        const u32 words[3] = {f.intc.istnrm, f.intc.istext, f.intc.isterr};
        for (u32 w = 0; w < 3; ++w) EXPECT_EQ(words[w], w == n / 32 ? bit : 0u) << n;
        f.intc.clear(irq);
        EXPECT_FALSE(f.intc.raised(irq)) << n;
        EXPECT_EQ(f.intc.istnrm | f.intc.istext | f.intc.isterr, 0u) << n;
    }
}

TEST(HollyIntc, StatusReadsAndAcknowledges) {
    Fixture f;
    f.intc.write(0x005F6930, 1u << 3, 4);
    f.intc.raise(Irq::VblankIn);
    f.intc.raise(Irq::VblankOut);
    EXPECT_TRUE(f.level(sh4::Irq::Level6));
    EXPECT_EQ(f.intc.read(kIstnrm, 4), 0x18u);
    // Writing 1 acknowledges, and the level follows.
    f.intc.write(kIstnrm, 8, 4);
    EXPECT_EQ(f.intc.read(kIstnrm, 4), 0x10u);
    EXPECT_FALSE(f.level(sh4::Irq::Level6));
    // Bits 30 and 31 summarise the external and error words, masked or not.
    f.intc.raise(Irq::Bba);
    EXPECT_EQ(f.intc.read(kIstnrm, 4), 0x40000010u);
    f.intc.raise(Irq::G2DmaSetupError);
    EXPECT_EQ(f.intc.read(kIstnrm, 4), 0xC0000010u);
    EXPECT_EQ(f.intc.read(kIstext, 4), 1u << 3);
    EXPECT_EQ(f.intc.read(kIsterr, 4), 1u << 15);
    // External bits are levels of their devices: the guest cannot clear them.
    f.intc.write(kIstext, 0xFFFFFFFF, 4);
    EXPECT_EQ(f.intc.read(kIstext, 4), 1u << 3);
    // Clearing the summary bits of ISTNRM changes neither word.
    f.intc.write(kIstnrm, 0xC0000000, 4);
    EXPECT_EQ(f.intc.read(kIstnrm, 4), 0xC0000010u);
    f.intc.write(kIsterr, 1u << 15, 4);
    EXPECT_EQ(f.intc.read(kIsterr, 4), 0u);
    EXPECT_EQ(f.intc.read(kIstnrm, 4), 0x40000010u);
}

TEST(HollyIntc, UndecodedAddressesAndReset) {
    Fixture f;
    const u32 holes[] = {0x005F690C, 0x005F691C, 0x005F6901, 0x005F6932, 0x005F693C};
    // A stale level that only a recompute would drop shows that undecoded
    // writes do not recompute.
    f.sh4.set_pending(sh4::Irq::Level2, true);
    for (u32 a : holes) {
        f.intc.write(a, 0xFFFFFFFF, 4);
        EXPECT_EQ(f.intc.read(a, 4), 0u) << std::hex << a;
    }
    EXPECT_TRUE(f.level(sh4::Irq::Level2));
    for (u32 a = 0x005F6910; a < 0x005F693C; a += 4) {
        if ((a & 0xF) == 0xC) continue;
        f.intc.write(a, 0xFFFFFFFF, 4);
        EXPECT_EQ(f.intc.read(a, 4), 0xFFFFFFFFu) << std::hex << a;
    }
    EXPECT_FALSE(f.level(sh4::Irq::Level2));  // recomputed: nothing raised
    f.intc.raise(Irq::Hblank);
    EXPECT_TRUE(f.level(sh4::Irq::Level6) && f.level(sh4::Irq::Level4) && f.level(sh4::Irq::Level2));
    f.intc.reset();
    EXPECT_EQ(f.sh4.pending, 0u);
    for (u32 a = 0x005F6900; a < 0x005F6940; a += 4) EXPECT_EQ(f.intc.read(a, 4), 0u) << std::hex << a;
}

}  // namespace
}  // namespace orvik::holly
