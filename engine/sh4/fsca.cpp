// The FSCA sine/cosine table.
//
// The hardware's FSCA results are a fixed table: every sine value is a
// multiple of 2^-30 within 1.2e-7 of the exact sine. We do not have the
// hardware's own values, so the half period is built from the exact sine
// rounded to that grid, with the values known from the hardware patched in
// (rounding alone gives a different value for some of them). Translated code
// and the interpreter share this one table.

#include <bit>
#include <cmath>
#include <memory>

#include "sh4/ctx.h"

namespace orvik::sh4::detail {
namespace {

constexpr u32 kHalf = 32768;

struct KnownValue {
    u32 index;
    u32 bits;
};

// Results read off the hardware.
constexpr KnownValue kKnown[] = {
    {0, 0x00000000},
    {8192, 0x3F3504F3},
    {16384, 0x3F800000},
    {32767, 0x38C90800},
};

float grid_sine(u32 i) {
    const double x = std::sin(static_cast<double>(i) * (2.0 * M_PI / 65536.0));
    // Below 2^-6 a float resolves finer than 2^-30; above it every float is
    // already on the grid.
    if (std::fabs(x) < 0.015625) return static_cast<float>(std::nearbyint(x * 1073741824.0) / 1073741824.0);
    return static_cast<float>(x);
}

std::unique_ptr<SinCos[]> build() {
    auto half = std::make_unique<float[]>(kHalf);
    for (u32 i = 0; i < kHalf; ++i) half[i] = grid_sine(i);
    for (const KnownValue& k : kKnown) half[k.index] = std::bit_cast<float>(k.bits);

    auto sine = [&](u32 i) {
        i &= 0xFFFF;
        if (i < kHalf) return half[i];
        // The second half is the first with the sign bit inverted, so
        // sin[0x8000] is -0.0.
        return std::bit_cast<float>(std::bit_cast<u32>(half[i - kHalf]) ^ 0x80000000u);
    };
    auto table = std::make_unique<SinCos[]>(65536);
    for (u32 i = 0; i < 65536; ++i) table[i] = {sine(i), sine(i + 0x4000)};
    return table;
}

}  // namespace

const SinCos* fsca_table() {
    static const std::unique_ptr<SinCos[]> table = build();
    return table.get();
}

}  // namespace orvik::sh4::detail
