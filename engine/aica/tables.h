#pragma once
// The voices' fixed tables: level and send curves, envelope rates by
// effective rate index, the filter's resonance factors, the pitch LFO's
// multipliers and the 4-bit ADPCM step tables. The curves that come from a
// power of two are computed once at start-up; the others are the chip's own
// figures written out.

#include <array>

#include "base/types.h"

namespace orvik::aica {

// Gain of an attenuation index in 0.375 dB steps, 32768 = unity: the largest
// integer not above 32768 * 2^(-i/16); 0 from index 241 on.
extern const std::array<u32, 256> kTlLut;

// Attenuation of a 4-bit send or direct level in 0.375 dB units: level 0
// mutes, every step above is 3 dB.
inline constexpr std::array<u32, 16> kSendLevel = {255, 112, 104, 96, 88, 80, 72, 64,
                                                   56,  48,  40,  32,  24, 16, 8,  0};

// Attack divisor by effective rate: each sample takes level * 65536 / divisor
// (plus one) off the attenuation. Rates 0 and 1 never attack; 62 and 63
// finish in one sample.
inline constexpr std::array<u32, 64> kAegAttackSps = {
    0,        0,        3623066098, 3086320419, 2683761160, 2147015482, 1789185030, 1520812190,
    1341896964, 1073524125, 894608899, 760422480, 670964867, 536778447, 447320834, 384700505,
    339971699, 268405609, 223676802, 192366638, 170002235, 134219190, 111854788, 98436146,
    85017505, 67125983, 58180223, 49234462, 42525143, 34026671, 28211929, 24633626,
    21055324, 17029736, 13898724, 12109575, 10767715, 8531283,  6742142,  5847574,
    5400291,  4237361,  3566445,  3074445,  2716630,  2135192,  1732673,  1553783,
    1374899,  1106593,  927744,   838331,   748929,   614858,   525512,   449606,
    413904,   324735,   271339,   231390,   213679,   191598,   65536,    65536};

// Decay and release step by effective rate, added to the 16.16 attenuation
// once per sample.
inline constexpr std::array<u32, 64> kAegDsrSps = {
    0,      0,      13,     15,     17,     21,     26,     30,     34,     43,     51,     60,     69,
    86,     103,    120,    137,    171,    206,    242,    277,    346,    411,    476,    543,    692,
    845,    951,    1087,   1383,   1654,   1926,   2205,   2767,   3308,   3902,   4476,   5636,   6616,
    7609,   8951,   10870,  13834,  15528,  17903,  22379,  26697,  31056,  35389,  44757,  54348,  60870,
    69170,  84541,  108696, 126812, 138340, 179029, 214330, 249466, 281804, 353894, 422706, 490885};

// Resonance factor by Q, in 1/4096 of the filter's feedback: 4 is neutral.
inline constexpr std::array<s32, 32> kQTable = {
    2048,  1536,  1024,  512,   0,     -256,  -512,  -768,  -1024, -1280, -1536, -1792, -2048, -2176, -2304, -2432,
    -2560, -2688, -2816, -2944, -3072, -3136, -3200, -3264, -3328, -3392, -3456, -3520, -3584, -3648, -3712, -3776};
inline constexpr u32 kNeutralQ = 4;

// Pitch multipliers (1024 = unchanged) by PLFOS and LFO value: row p spans
// +-231 / 2^(7-p) cents around column 128; row 0 is flat.
using PlfoRow = std::array<s32, 256>;
extern const std::array<PlfoRow, 8> kPlfoScales;

// 4-bit ADPCM: the difference is step * kAdpcmScale[magnitude] / 8, and the
// step scales by kAdpcmQs[magnitude] / 256 for the next nibble.
inline constexpr std::array<u32, 8> kAdpcmScale = {1, 3, 5, 7, 9, 11, 13, 15};
inline constexpr std::array<u32, 8> kAdpcmQs = {230, 230, 230, 230, 307, 409, 512, 614};
inline constexpr u32 kAdpcmStepMin = 127;
inline constexpr u32 kAdpcmStepMax = 0x6000;
inline constexpr u32 kAdpcmDiffMax = 0x7FFF;

}  // namespace orvik::aica
