#include "host/sha1.h"

#include <cstdio>
#include <cstring>

namespace orvik {
namespace {

u32 rotl(u32 x, int n) { return (x << n) | (x >> (32 - n)); }

void compress(u32 h[5], const u8* block) {
    u32 w[80];
    for (int i = 0; i < 16; i++) {
        w[i] = (u32(block[4 * i]) << 24) | (u32(block[4 * i + 1]) << 16) |
               (u32(block[4 * i + 2]) << 8) | u32(block[4 * i + 3]);
    }
    for (int i = 16; i < 80; i++) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    u32 a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; i++) {
        u32 f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const u32 t = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    }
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
