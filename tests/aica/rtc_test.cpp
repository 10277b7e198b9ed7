// The battery clock: its starting count, its registers, the write-enable
// sequence, and counting seconds of guest time through a scheduler event.

#include <gtest/gtest.h>

#include <vector>

#include "aica/rtc.h"
#include "sched/scheduler.h"

namespace orvik::aica {
namespace {

// Checks the clock from its pure conversion function up to a count driven by the scheduler. The
// tests that need an Rtc build their own and set its public `seconds` field directly, so a count
// can be prepared without the enable sequence and nothing carries over between tests. Results come
// back through that field or through `read`, with register offsets added to kAt. In the last test
// the callback calls `tick` and arms the next second itself.
constexpr u32 kAt = Rtc::kBase;

TEST(Rtc, StartingCount) {
    struct Case {
        u64 seed, host;
        u32 seconds;
    };
    // The third sum is 4631152000, which leaves 336184704 once 2^32 is taken off.
    const std::vector<Case> cases = {
        {1, 1700000000, 631152001},                                    // the seed wins
        {0, 1700000000, 1700000000u + 631152000u},                     // 0: the host clock
        {4000000000, 0, static_cast<u32>(4000000000ull + 631152000)},  // cut to 32 bits
    };
    for (const Case& k : cases) EXPECT_EQ(Rtc::start_seconds(k.seed, k.host), k.seconds) << k.seed;
}

TEST(Rtc, Registers) {
    Rtc rtc;
    EXPECT_EQ(rtc.seconds, 0u);
    EXPECT_EQ(rtc.write_enable, 0u);
    rtc.seconds = Rtc::start_seconds(1, 0);
    // 631152001 is 0x259E9D81, seen as two 16-bit halves. The access size does not narrow the
    // result: a one-byte read still returns all of 0x259E.
    for (u32 size : {1u, 2u, 4u}) {
        EXPECT_EQ(rtc.read(kAt + Rtc::kHigh, size), 0x259Eu);
        EXPECT_EQ(rtc.read(kAt + Rtc::kLow, size), 0x9D81u);
        EXPECT_EQ(rtc.read(kAt + Rtc::kWriteEnable, size), 0u);
    }
    for (u32 off : {0x01u, 0x0Cu, 0x10u, 0xFCu}) EXPECT_EQ(rtc.read(kAt + off, 4), 0u) << off;
    // Writes elsewhere change nothing.
    rtc.write(kAt + 0x0C, 1, 4);
    rtc.write(kAt + 0x10, 1, 4);
    EXPECT_EQ(rtc.seconds, 631152001u);
    EXPECT_EQ(rtc.write_enable, 0u);
}

TEST(Rtc, WriteEnableSequence) {
    struct Write {
        u32 offset, value;
    };
    struct Case {
        const char* what;
        std::vector<Write> writes;
        u32 seconds, write_enable;
    };
    // The two halves differ from each other and from the values written, so the final count shows
    // which half was replaced.
    const u32 start = 0x11112222;
    // A write to the high half takes effect and then clears the enable, so the low half has to go
    // first. In the reverse order 0x3333 is dropped and the count stays at 0x44442222.
    const std::vector<Case> cases = {
        {"locked", {{Rtc::kLow, 0x3333}, {Rtc::kHigh, 0x4444}}, start, 0},
        {"enable, low, high", {{Rtc::kWriteEnable, 1}, {Rtc::kLow, 0x3333}, {Rtc::kHigh, 0x4444}}, 0x44443333, 0},
        {"high first locks again",
         {{Rtc::kWriteEnable, 1}, {Rtc::kHigh, 0x4444}, {Rtc::kLow, 0x3333}},
         0x44442222,
         0},
        {"enable survives the low half", {{Rtc::kWriteEnable, 1}, {Rtc::kLow, 0x3333}}, 0x11113333, 1},
        {"only bit 0 enables", {{Rtc::kWriteEnable, 2}, {Rtc::kLow, 0x3333}}, start, 0},
        {"bit 0 of a larger value", {{Rtc::kWriteEnable, 0xFFFFFFFF}}, start, 1},
        {"enable withdrawn", {{Rtc::kWriteEnable, 1}, {Rtc::kWriteEnable, 0}, {Rtc::kLow, 0x3333}}, start, 0},
        {"halves take 16 bits",
         {{Rtc::kWriteEnable, 1}, {Rtc::kLow, 0xFFFF3333}, {Rtc::kHigh, 0xFFFF4444}},
         0x44443333,
         0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Rtc rtc;
        rtc.seconds = start;
        for (const Write& w : k.writes) rtc.write(kAt + w.offset, w.value, 4);
        EXPECT_EQ(rtc.seconds, k.seconds);
        EXPECT_EQ(rtc.write_enable, k.write_enable);
        EXPECT_EQ(rtc.read(kAt + Rtc::kWriteEnable, 4), k.write_enable);
    }
}

// The clock counts seconds of guest time: one per 200000000 cycles, from an
// event armed that far ahead that re-arms itself, however late it fires.
TEST(Rtc, CountsSecondsThroughTheEvent) {
    sched::Scheduler s;
    Rtc rtc;
    rtc.seconds = 0xFFFFFFFE;
    // Declared before the lambda and captured by reference, because `add` returns the id only
    // after the callback has been built.
    int id = -1;
    id = s.add("rtc", [&](u64, u64) {
        rtc.tick();
        s.request(id, Rtc::kSecondCycles);
    });
    s.request(id, Rtc::kSecondCycles);
    s.advance_to(Rtc::kSecondCycles - 1);
    EXPECT_EQ(rtc.seconds, 0xFFFFFFFEu);
    s.advance_to(Rtc::kSecondCycles);
    EXPECT_EQ(rtc.seconds, 0xFFFFFFFFu);
    s.advance_to(4 * Rtc::kSecondCycles + 5);  // wraps modulo 2^32
    EXPECT_EQ(rtc.seconds, 2u);
    EXPECT_EQ(rtc.read(kAt + Rtc::kLow, 4), 2u);
    // The jump ran the deadlines at 2, 3 and 4 seconds, and its 5 extra cycles do not push the
    // next one back.
    EXPECT_EQ(s.next_deadline(), 5 * Rtc::kSecondCycles);
}

}  // namespace
}  // namespace orvik::aica
