// The effect DSP's 16-bit float format of its delay ring, exhaustively
// against a reference written from the format's description in other
// terms: a word is a sign, a 4-bit exponent and 11 bits of mantissa under
// a hidden bit that is the inverse of the sign, shifted down by the
// exponent (at most 11); a value's exponent is the count of bits below its
// sign that repeat it, at most 12.

#include <gtest/gtest.h>

#include <cmath>

#include "aica/dsp.h"

namespace orvik::aica {
namespace {

s32 reference_decode(u16 h) {
    const u32 s = h >> 15;
    const u32 e = (h >> 11) & 0xF;
    const u32 m = h & 0x7FF;
    const u32 bit22 = e <= 11 ? (s ^ 1) : s;
    const double v24 = (s != 0 ? -8388608.0 : 0.0) + bit22 * 4194304.0 + m * 2048.0;
    return static_cast<s32>(std::floor(v24 / std::exp2(std::min<u32>(e, 11))));
}

u32 bit(s32 x, int b) { return (static_cast<u32>(x) >> b) & 1; }

u16 reference_encode(s32 x) {
    const u32 sign = bit(x, 23);
    u32 repeats = 0;
    for (int b = 22; b >= 0 && bit(x, b) == sign; --b) ++repeats;
    const u32 e = std::min<u32>(repeats, 12);
    const int shift = static_cast<int>(std::min<u32>(e, 11));
    u32 m = 0;
    for (int k = 0; k < 11; ++k) m |= bit(x, 11 + k - shift) << k;
    return static_cast<u16>((sign << 15) | (e << 11) | m);
}

TEST(AicaDspFloat, DecodeEveryWord) {
    u32 bad = 0;
    for (u32 h = 0; h < 0x10000; ++h) {
        const s32 got = dsp::float_to_int(static_cast<u16>(h));
        const s32 want = reference_decode(static_cast<u16>(h));
        if (got != want && bad++ < 5) ADD_FAILURE() << std::hex << "word " << h << ": " << got << " != " << want;
        // The result is a 24-bit value.
        if ((got < -0x800000 || got > 0x7FFFFF) && bad++ < 5) ADD_FAILURE() << std::hex << "word " << h;
    }
    EXPECT_EQ(bad, 0u);
}

// Every 24-bit value: the word against the reference, and back: what a word
// holds is the value with the bits below its mantissa cleared (rounded
// toward minus infinity), and nothing is lost from exponent 11 up.
TEST(AicaDspFloat, EncodeEveryValueAndReadItBack) {
    u32 bad = 0;
    for (s32 x = -0x800000; x <= 0x7FFFFF; ++x) {
        const u16 got = dsp::int_to_float(x);
        const u16 want = reference_encode(x);
        if (got != want && bad++ < 5) ADD_FAILURE() << std::hex << "value " << x << ": " << got << " != " << want;
        const u32 e = std::min<u32>((want >> 11) & 0xF, 11);
        const s32 kept = static_cast<s32>(static_cast<u32>(x) & ~((1u << (11 - e)) - 1));
        if (dsp::float_to_int(got) != kept && bad++ < 5) ADD_FAILURE() << std::hex << "value " << x << " read back";
    }
    EXPECT_EQ(bad, 0u);
    // The bits above 23 take no part.
    for (s32 x : {0, 1, -1, 0x123456, -0x345678, 0x7FFFFF, -0x800000}) {
        for (u32 top : {0x01u, 0x5Au, 0xFFu}) {
            EXPECT_EQ(dsp::int_to_float(static_cast<s32>((static_cast<u32>(x) & 0xFFFFFF) | (top << 24))),
                      dsp::int_to_float(x))
                << x;
        }
    }
}

// Words of exponent 0 to 12 come back unchanged; 13 to 15 are read like 12
// and come back as 12.
TEST(AicaDspFloat, EveryWordRoundTrips) {
    u32 bad = 0;
    for (u32 h = 0; h < 0x10000; ++h) {
        const u32 e = (h >> 11) & 0xF;
        const u16 want = static_cast<u16>(e <= 12 ? h : (h & ~0x7800u) | (12u << 11));
        const u16 got = dsp::int_to_float(dsp::float_to_int(static_cast<u16>(h)));
        if (got != want && bad++ < 5) ADD_FAILURE() << std::hex << "word " << h << " came back as " << got;
    }
    EXPECT_EQ(bad, 0u);
}

TEST(AicaDspFloat, TellingValues) {
    struct Case {
        s32 value;
        u16 word;
        s32 back;
    };
    const Case cases[] = {
        {0x7FFFFF, 0x07FF, 0x7FF800}, {1, 0x6001, 1},         {0, 0x6000, 0},
        {-1, 0xE7FF, -1},             {-0x800000, 0x8000, -0x800000}, {0x400000, 0x0000, 0x400000},
        {0x100000, 0x1000, 0x100000}, {0x000800, 0x5800, 0x000800},  {-0x000801, 0xDFFF, -0x000801},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(dsp::int_to_float(k.value), k.word) << k.value;
        EXPECT_EQ(dsp::float_to_int(k.word), k.back) << k.value;
    }
    // Sound RAM left at zero is not silence: the word 0 is half of full scale.
    EXPECT_EQ(dsp::float_to_int(0x0000), 0x400000);
}

}  // namespace
}  // namespace orvik::aica
