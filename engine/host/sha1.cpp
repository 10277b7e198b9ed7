#include "host/sha1.h"

#include <cstdio>
#include <cstring>

namespace orvik {
namespace {

constexpr u32 rotl(u32 x, int n) { return (x << n) | (x >> (32 - n)); }

// One 64-byte block. The four stages of 20 rounds are loops of their own
// (which the compiler unrolls) and the message schedule is a ring of 16
// words: the standard's arithmetic without a branch per round or an 80-word
// array, about 1.5 times as fast (the launcher's disc check and the boot
// check hash up to 16 MiB).
void compress(u32 h[5], const u8* block) {
    u32 w[16];
    for (int i = 0; i < 16; i++) {
        w[i] = (u32(block[4 * i]) << 24) | (u32(block[4 * i + 1]) << 16) | (u32(block[4 * i + 2]) << 8) |
               u32(block[4 * i + 3]);
    }
    u32 a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];

#define ORVIK_SHA1_W(i) \
    (w[(i) & 15] = rotl(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i) & 15], 1))
#define ORVIK_SHA1_ROUND(wi, f, k)                    \
    do {                                              \
        const u32 t = rotl(a, 5) + (f) + e + (k) + (wi); \
        e = d;                                        \
        d = c;                                        \
        c = rotl(b, 30);                              \
        b = a;                                        \
        a = t;                                        \
    } while (0)
#define ORVIK_SHA1_CH (d ^ (b & (c ^ d)))
#define ORVIK_SHA1_PARITY (b ^ c ^ d)
#define ORVIK_SHA1_MAJ ((b & c) | (d & (b | c)))

    for (int i = 0; i < 16; i++) ORVIK_SHA1_ROUND(w[i], ORVIK_SHA1_CH, 0x5A827999u);
    for (int i = 16; i < 20; i++) ORVIK_SHA1_ROUND(ORVIK_SHA1_W(i), ORVIK_SHA1_CH, 0x5A827999u);
    for (int i = 20; i < 40; i++) ORVIK_SHA1_ROUND(ORVIK_SHA1_W(i), ORVIK_SHA1_PARITY, 0x6ED9EBA1u);
    for (int i = 40; i < 60; i++) ORVIK_SHA1_ROUND(ORVIK_SHA1_W(i), ORVIK_SHA1_MAJ, 0x8F1BBCDCu);
    for (int i = 60; i < 80; i++) ORVIK_SHA1_ROUND(ORVIK_SHA1_W(i), ORVIK_SHA1_PARITY, 0xCA62C1D6u);

#undef ORVIK_SHA1_W
#undef ORVIK_SHA1_ROUND
#undef ORVIK_SHA1_CH
#undef ORVIK_SHA1_PARITY
#undef ORVIK_SHA1_MAJ

    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

}  // namespace

std::string sha1_hex(const u8* data, size_t length) {
    u32 h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    size_t done = 0;
    for (; length - done >= 64; done += 64) compress(h, data + done);

    // Padding: a one bit, zeros, then the message length in bits as a
    // 64-bit big-endian number, filling one or two final blocks.
    u8 tail[128] = {};
    const size_t rest = length - done;
    if (rest != 0) std::memcpy(tail, data + done, rest);
    tail[rest] = 0x80;
    const size_t tail_len = rest < 56 ? 64 : 128;
    const u64 bits = static_cast<u64>(length) * 8;
    for (int i = 0; i < 8; i++) tail[tail_len - 1 - i] = static_cast<u8>(bits >> (8 * i));
    compress(h, tail);
    if (tail_len == 128) compress(h, tail + 64);

    char out[41];
    std::snprintf(out, sizeof out, "%08x%08x%08x%08x%08x", h[0], h[1], h[2], h[3], h[4]);
    return std::string(out, 40);
}

}  // namespace orvik
