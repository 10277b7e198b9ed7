#include "chd/ecc.h"

#include <array>
#include <cstring>

namespace orvik::chd {
namespace {

// GF(2^8) with x^8 + x^4 + x^3 + x^2 + 1, the field of the CD's P/Q
// Reed-Solomon code. kMul2[x] = x * alpha; kDiv3[y] = y / (alpha + 1).
constexpr std::array<u8, 256> make_mul2() {
    std::array<u8, 256> t{};
    for (u32 x = 0; x < 256; ++x) t[x] = static_cast<u8>((x << 1) ^ ((x & 0x80) ? 0x11D : 0));
    return t;
}
constexpr std::array<u8, 256> kMul2 = make_mul2();

constexpr std::array<u8, 256> make_div3() {
    std::array<u8, 256> t{};
    for (u32 x = 0; x < 256; ++x) t[x ^ kMul2[x]] = static_cast<u8>(x);
    return t;
}
constexpr std::array<u8, 256> kDiv3 = make_div3();

// The parity area covers sector bytes 12..2247 (header, data, EDC, zero
// area, and for Q the P bytes): 2236 bytes.
constexpr u32 kCovered = 2236;

// Byte k of the Q code word i, as an offset into the covered area.
constexpr std::array<u16, 52 * 43> make_q_offsets() {
    std::array<u16, 52 * 43> t{};
    for (u32 i = 0; i < 52; ++i)
        for (u32 j = 0; j < 43; ++j) t[i * 43 + j] = static_cast<u16>(((i / 2) * 86 + (i % 2) + 88 * j) % kCovered);
    return t;
}
constexpr std::array<u16, 52 * 43> kQOffsets = make_q_offsets();

inline void parity_pair(u8 a, u8 b, u8* p, u8* q) {
    const u8 pv = kDiv3[kMul2[a] ^ b];
    *p = pv;
    *q = pv ^ b;
}

}  // namespace

void rebuild_sector_ecc(u8* sector) {
    static constexpr u8 kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::memcpy(sector, kSync, sizeof kSync);

    u8* d = sector + 12;
    // Mode 2 sectors compute their parity with the 4 header bytes taken as 0.
    u8 saved_header[4];
    const bool mode2 = sector[15] == 2;
    if (mode2) {
        std::memcpy(saved_header, d, 4);
        std::memset(d, 0, 4);
    }

    // P: 86 columns of 24 bytes, stride 86; parity at 2076 + i and 2162 + i.
    for (u32 i = 0; i < 86; ++i) {
        u8 a = 0, b = 0;
        for (u32 j = 0; j < 24; ++j) {
            const u8 v = d[i + 86 * j];
            a = kMul2[a ^ v];
            b ^= v;
        }
        parity_pair(a, b, &sector[2076 + i], &sector[2076 + 86 + i]);
    }
    // Q: 52 diagonals of 43 bytes over the area including the P bytes.
    for (u32 i = 0; i < 52; ++i) {
        u8 a = 0, b = 0;
        const u16* offsets = &kQOffsets[i * 43];
        for (u32 j = 0; j < 43; ++j) {
            const u8 v = d[offsets[j]];
            a = kMul2[a ^ v];
            b ^= v;
        }
        parity_pair(a, b, &sector[2248 + i], &sector[2248 + 52 + i]);
    }

    if (mode2) std::memcpy(d, saved_header, 4);
}

}  // namespace orvik::chd
