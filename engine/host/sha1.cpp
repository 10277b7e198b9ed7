#include "host/sha1.h"

#include <cstdio>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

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

void compress_portable(u32 h[5], const u8* blocks, size_t count) {
    for (size_t i = 0; i < count; ++i) compress(h, blocks + 64 * i);
}

#if defined(__x86_64__)
// The SHA extensions: sha1rnds4 does four rounds on A..D given E plus the
// four message words, sha1nexte derives the next E (A rotated by 30) and
// adds it to the words, and sha1msg1, xor and sha1msg2 compute the schedule
// W[t] = rotl(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16], 1) four words at a time.
// Words are kept most significant first (A in the top lane), so the
// big-endian message words are byte-reversed as a whole vector.
__attribute__((target("sha,sse4.1,ssse3"))) void compress_sha_ni(u32 h[5], const u8* blocks, size_t count) {
    const __m128i reverse = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0);
    for (size_t n = 0; n < count; ++n, blocks += 64) {
        const __m128i abcd_saved = abcd;
        const __m128i e_saved = e0;
        __m128i msg[4];
        __m128i e1;
        __m128i* e[2] = {&e0, &e1};
        // Group g does rounds 4g..4g+3 with the words in msg[g % 4] and, as
        // far as words are still needed, advances the schedule: msg2
        // finishes the next group's words, msg1 and the xor start those of
        // the groups three and two on.
#define ORVIK_SHA1_GROUP(g)                                                                                    \
    do {                                                                                                       \
        __m128i& cur = *e[(g) & 1];                                                                            \
        if ((g) < 4) {                                                                                         \
            msg[(g) & 3] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * (g))), \
                                        reverse);                                                              \
        }                                                                                                      \
        cur = (g) == 0 ? _mm_add_epi32(cur, msg[0]) : _mm_sha1nexte_epu32(cur, msg[(g) & 3]);                \
        *e[((g) + 1) & 1] = abcd;                                                                              \
        if ((g) >= 3 && (g) <= 18) msg[((g) + 1) & 3] = _mm_sha1msg2_epu32(msg[((g) + 1) & 3], msg[(g) & 3]);  \
        abcd = _mm_sha1rnds4_epu32(abcd, cur, (g) / 5);                                                         \
        if ((g) >= 1 && (g) <= 16) msg[((g) + 3) & 3] = _mm_sha1msg1_epu32(msg[((g) + 3) & 3], msg[(g) & 3]);  \
        if ((g) >= 2 && (g) <= 17) msg[((g) + 2) & 3] = _mm_xor_si128(msg[((g) + 2) & 3], msg[(g) & 3]);      \
    } while (0)
        ORVIK_SHA1_GROUP(0);
        ORVIK_SHA1_GROUP(1);
        ORVIK_SHA1_GROUP(2);
        ORVIK_SHA1_GROUP(3);
        ORVIK_SHA1_GROUP(4);
        ORVIK_SHA1_GROUP(5);
        ORVIK_SHA1_GROUP(6);
        ORVIK_SHA1_GROUP(7);
        ORVIK_SHA1_GROUP(8);
        ORVIK_SHA1_GROUP(9);
        ORVIK_SHA1_GROUP(10);
        ORVIK_SHA1_GROUP(11);
        ORVIK_SHA1_GROUP(12);
        ORVIK_SHA1_GROUP(13);
        ORVIK_SHA1_GROUP(14);
        ORVIK_SHA1_GROUP(15);
        ORVIK_SHA1_GROUP(16);
        ORVIK_SHA1_GROUP(17);
        ORVIK_SHA1_GROUP(18);
        ORVIK_SHA1_GROUP(19);
#undef ORVIK_SHA1_GROUP
        // After group 19 e0 holds A of group 19's start: the next E is it
        // rotated, plus the saved E.
        e0 = _mm_sha1nexte_epu32(e0, e_saved);
        abcd = _mm_add_epi32(abcd, abcd_saved);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(abcd, 0x1B));
    h[4] = static_cast<u32>(_mm_extract_epi32(e0, 3));
}

bool cpu_has_sha_ni() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const bool ssse3 = (c & bit_SSSE3) != 0, sse41 = (c & bit_SSE4_1) != 0;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return ssse3 && sse41 && (b & bit_SHA) != 0;
}
#endif

constexpr Sha1Blocks kPortable = {"portable", compress_portable};
#if defined(__x86_64__)
constexpr Sha1Blocks kShaNi = {"sha-ni", compress_sha_ni};
#endif

struct Available {
    const Sha1Blocks* list[2] = {&kPortable, nullptr};
    size_t size = 1;
    Available() {
#if defined(__x86_64__)
        if (cpu_has_sha_ni()) list[size++] = &kShaNi;
#endif
    }
};

const Available& available() {
    static const Available instance;
    return instance;
}

}  // namespace

std::span<const Sha1Blocks* const> sha1_block_functions() {
    const Available& a = available();
    return {a.list, a.size};
}

std::string sha1_hex(const u8* data, size_t length) {
    static const Sha1Blocks& best = *sha1_block_functions().back();
    return sha1_hex(best, data, length);
}

std::string sha1_hex(const Sha1Blocks& blocks, const u8* data, size_t length) {
    u32 h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    const size_t done = length / 64 * 64;
    if (done != 0) blocks.compress(h, data, done / 64);

    // Padding: a one bit, zeros, then the message length in bits as a
    // 64-bit big-endian number, filling one or two final blocks.
    u8 tail[128] = {};
    const size_t rest = length - done;
    if (rest != 0) std::memcpy(tail, data + done, rest);
    tail[rest] = 0x80;
    const size_t tail_len = rest < 56 ? 64 : 128;
    const u64 bits = static_cast<u64>(length) * 8;
    for (int i = 0; i < 8; i++) tail[tail_len - 1 - i] = static_cast<u8>(bits >> (8 * i));
    blocks.compress(h, tail, tail_len / 64);

    char out[41];
    std::snprintf(out, sizeof out, "%08x%08x%08x%08x%08x", h[0], h[1], h[2], h[3], h[4]);
    return std::string(out, 40);
}

}  // namespace orvik
