// The host floating-point mode, checked on arithmetic results.

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>

#include "fenv/fenv.h"

namespace orvik::fenv {
namespace {

// volatile keeps the compiler from folding the operations at build time.
float divide(float a, float b) {
    volatile float x = a, y = b;
    return x / y;
}
float multiply(float a, float b) {
    volatile float x = a, y = b;
    return x * y;
}
float add(float a, float b) {
    volatile float x = a, y = b;
    return x + y;
}

class FenvTest : public ::testing::Test {
protected:
    void TearDown() override { reset_host(); }
};

TEST_F(FenvTest, ModeFromFpscr) {
    struct Case {
        u32 fpscr;
        Mode mode;
    };
    const Case cases[] = {
        {0x00000000, 0}, {0x00000001, kTowardZero}, {0x00000002, kTowardZero}, {0x00000003, kTowardZero},
        {0x00040000, kFlush}, {0x00040001, kTowardZero | kFlush}, {0x003BFFFC, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(mode_of(c.fpscr), c.mode) << std::hex << c.fpscr;
}

TEST_F(FenvTest, RoundingOnRealResults) {
    apply(0);
    EXPECT_EQ(std::bit_cast<u32>(divide(1.0f, 3.0f)), 0x3EAAAAABu);  // to nearest rounds up here
    EXPECT_EQ(divide(2.0f, 3.0f), 0.6666667f);
    apply(kTowardZero);
    EXPECT_EQ(current(), kTowardZero);
    EXPECT_EQ(std::bit_cast<u32>(divide(1.0f, 3.0f)), 0x3EAAAAAAu);
    EXPECT_EQ(std::bit_cast<u32>(divide(-1.0f, 3.0f)), 0xBEAAAAAAu);  // toward zero, not down
    apply(0);
    EXPECT_EQ(std::bit_cast<u32>(divide(1.0f, 3.0f)), 0x3EAAAAABu);
}

TEST_F(FenvTest, FlushCoversResultsAndInputs) {
    const float denormal = std::bit_cast<float>(0x00000100u);
    apply(0);
    EXPECT_NE(multiply(FLT_MIN, 0.25f), 0.0f);           // a denormal result
    EXPECT_NE(multiply(denormal, 1048576.0f), 0.0f);     // a denormal input scaled up
    apply(kFlush);
    EXPECT_EQ(current(), kFlush);
    EXPECT_EQ(multiply(FLT_MIN, 0.25f), 0.0f);           // result flushed
    EXPECT_EQ(multiply(denormal, 1048576.0f), 0.0f);     // input treated as zero
    EXPECT_EQ(add(denormal, 0.0f), 0.0f);
    reset_host();
    EXPECT_EQ(current(), 0u);
    EXPECT_NE(multiply(FLT_MIN, 0.25f), 0.0f);
}

TEST_F(FenvTest, HostScopeRunsHostCodeInTheDefaultMode) {
    apply(kTowardZero | kFlush);
    {
        HostScope host;
        EXPECT_EQ(current(), 0u);
        EXPECT_EQ(std::bit_cast<u32>(divide(1.0f, 3.0f)), 0x3EAAAAABu);
    }
    EXPECT_EQ(current(), kTowardZero | kFlush);
}

}  // namespace
}  // namespace orvik::fenv
