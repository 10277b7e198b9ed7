// CRC-32 and Adler-32, the check values of PNG chunks and zlib streams.

#include <array>
#include <bit>
#include <cstring>

#include "render/png/png.h"

namespace orvik::render::png {

namespace {

static_assert(std::endian::native == std::endian::little, "the word-wise CRC below reads little-endian words");

// The reflected CRC-32 polynomial of ISO 3309 (0x04C11DB7 bit-reversed).
constexpr u32 kCrcPolynomial = 0xEDB88320;

// kCrc[0] is the standard byte table; kCrc[k][b] is the CRC of byte b
// followed by k zero bytes, so sixteen independent table lookups fold
// sixteen input bytes at once ("slicing by sixteen").
constexpr size_t kSlices = 16;
constexpr std::array<std::array<u32, 256>, kSlices> kCrc = [] {
    std::array<std::array<u32, 256>, kSlices> t{};
    for (u32 b = 0; b < 256; ++b) {
        u32 c = b;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? kCrcPolynomial ^ (c >> 1) : c >> 1;
        t[0][b] = c;
    }
    for (u32 b = 0; b < 256; ++b) {
        for (size_t k = 1; k < kSlices; ++k) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
    }
    return t;
}();

// The largest prime below 65536, and the most bytes whose sums cannot
// overflow 32 bits before they are reduced (RFC 1950).
constexpr u32 kAdlerBase = 65521;
constexpr size_t kAdlerBlock = 5552;

}  // namespace

u32 crc32(const u8* data, size_t n, u32 crc) {
    u32 c = ~crc;
    while (n >= 16) {
        u32 w[4];
        std::memcpy(w, data, 16);
        w[0] ^= c;
        c = 0;
        for (size_t k = 0; k < 16; ++k) c ^= kCrc[15 - k][(w[k / 4] >> (8 * (k % 4))) & 0xFF];
        data += 16;
        n -= 16;
    }
    while (n-- > 0) c = kCrc[0][(c ^ *data++) & 0xFF] ^ (c >> 8);
    return ~c;
}

u32 adler32(const u8* data, size_t n, u32 adler) {
    u32 a = adler & 0xFFFF;
    u32 b = adler >> 16;
    while (n > 0) {
        const size_t block = n < kAdlerBlock ? n : kAdlerBlock;
        n -= block;
        size_t i = 0;
        // 32 bytes at a time: b gains 32 x a plus each byte weighted by how
        // many of the 32 steps it is summed in; the same sums as byte by
        // byte, in a form the compiler can vectorise.
        for (; i + 32 <= block; i += 32) {
            u32 sum = 0, weighted = 0;
            for (u32 j = 0; j < 32; ++j) {
                sum += data[i + j];
                weighted += (32 - j) * data[i + j];
            }
            b += 32 * a + weighted;
            a += sum;
        }
        for (; i < block; ++i) {
            a += data[i];
            b += a;
        }
        data += block;
        a %= kAdlerBase;
        b %= kAdlerBase;
    }
    return b << 16 | a;
}

}  // namespace orvik::render::png
