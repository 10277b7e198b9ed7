// The voices' curves that come from powers of two, computed once at start-up
// in double precision.

#include "aica/tables.h"

#include <cmath>

namespace orvik::aica {

namespace {

std::array<u32, 256> make_tl_lut() {
    std::array<u32, 256> t{};
    for (u32 i = 0; i < t.size(); ++i) {
        t[i] = static_cast<u32>(std::floor(32768.0 * std::exp2(-static_cast<double>(i) / 16.0)));
    }
    return t;
}

std::array<PlfoRow, 8> make_plfo_scales() {
    std::array<PlfoRow, 8> t{};
    t[0].fill(1024);
    for (u32 p = 1; p < t.size(); ++p) {
        const double depth_cents = 231.0 / std::exp2(7.0 - p);
        for (u32 i = 0; i < 256; ++i) {
            const double x = depth_cents * (static_cast<double>(i) - 128.0) / (128.0 * 1200.0);
            t[p][i] = static_cast<s32>(std::floor(1024.0 * std::exp2(x)));
        }
    }
    // The chip's own table has 1035 here; double precision gives 1034.
    t[4][210] = 1035;
    return t;
}

}  // namespace

const std::array<u32, 256> kTlLut = make_tl_lut();
const std::array<PlfoRow, 8> kPlfoScales = make_plfo_scales();

}  // namespace orvik::aica
