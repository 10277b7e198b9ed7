// The compressor: a zlib stream holding one DEFLATE block with the fixed
// Huffman codes, its matches found greedily along hash chains. Built for
// speed over ratio (screenshots and texture dumps are written while the
// title runs): no lazy matching, at most 32 candidates per position, and
// no code tables to count or send.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "render/png/detail.h"
#include "render/png/png.h"

namespace orvik::render::png {

namespace {

static_assert(std::endian::native == std::endian::little, "the match finder and the bit writer use little-endian words");

constexpr size_t kWindow = 32768;  // DEFLATE's largest distance, and the size of the match tables
constexpr size_t kWindowMask = kWindow - 1;
constexpr size_t kMinMatch = 3;
constexpr size_t kMaxMatch = 258;
constexpr int kMaxCandidates = 32;

// Huffman codes go into the stream most significant bit first, everything
// else least significant bit first, so codes are kept bit-reversed.
constexpr u32 reverse_bits(u32 code, u32 length) {
    u32 r = 0;
    for (u32 i = 0; i < length; ++i) r |= ((code >> i) & 1) << (length - 1 - i);
    return r;
}

struct Code {
    u16 bits = 0;  // ready to write: least significant bit first
    u8 length = 0;
};

// The fixed literal/length code of RFC 1951 3.2.6.
constexpr Code fixed_code(u32 symbol) {
    if (symbol < 144) return {static_cast<u16>(reverse_bits(0x30 + symbol, 8)), 8};
    if (symbol < 256) return {static_cast<u16>(reverse_bits(0x190 + symbol - 144, 9)), 9};
    if (symbol < 280) return {static_cast<u16>(reverse_bits(symbol - 256, 7)), 7};
    return {static_cast<u16>(reverse_bits(0xC0 + symbol - 280, 8)), 8};
}

constexpr std::array<Code, 256> kLiteral = [] {
    std::array<Code, 256> t{};
    for (u32 b = 0; b < 256; ++b) t[b] = fixed_code(b);
    return t;
}();

constexpr u16 kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr u8 kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// Each match length 3 to 258 as its whole code: the length symbol's fixed
// code followed by its extra bits.
constexpr std::array<Code, kMaxMatch + 1> kLength = [] {
    std::array<Code, kMaxMatch + 1> t{};
    for (u32 s = 0; s < 29; ++s) {
        const Code c = fixed_code(257 + s);
        const u32 count = s == 28 ? 1 : 1u << kLengthExtra[s];
        for (u32 e = 0; e < count; ++e) {
            t[kLengthBase[s] + e] = {static_cast<u16>(c.bits | e << c.length),
                                     static_cast<u8>(c.length + kLengthExtra[s])};
        }
    }
    return t;
}();

constexpr std::array<u8, 30> kDistanceCode = [] {
    std::array<u8, 30> t{};
    for (u32 s = 0; s < 30; ++s) t[s] = static_cast<u8>(reverse_bits(s, 5));
    return t;
}();

// Bits least significant first into a buffer known to be large enough
// (with 8 bytes to spare: every put stores a whole word). No branch
// depends on the data: after each put the whole bytes move out.
class BitWriter {
public:
    explicit BitWriter(u8* out) : p_(out) {}
    // length <= 32
    void put(u32 bits, u32 length) {
        buffer_ |= u64{bits} << count_;
        count_ += length;
        std::memcpy(p_, &buffer_, 8);
        p_ += count_ >> 3;
        buffer_ >>= count_ & ~7u;
        count_ &= 7;
    }
    // Pads the last byte with zeros; returns the end of the data.
    u8* finish() {
        if (count_ > 0) *p_++ = static_cast<u8>(buffer_);
        return p_;
    }

private:
    u8* p_;
    u64 buffer_ = 0;
    u32 count_ = 0;
};

// The hash of the three bytes at p: (b0 | b1 << 8 | b2 << 16) x 0x9E3779B1,
// top 15 bits. `room` says how many bytes may be read from p (at least 3).
u32 hash3(const u8* p, size_t room) {
    u32 v;
    if (room >= 4) {
        std::memcpy(&v, p, 4);
        v &= 0xFFFFFF;
    } else {
        v = u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16;
    }
    return (v * 0x9E3779B1u) >> 17;
}

// How many bytes at a and b agree, up to limit (b + limit is inside the data).
size_t match_length(const u8* a, const u8* b, size_t limit) {
    size_t n = 0;
    while (n + 8 <= limit) {
        u64 x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (const u64 diff = x ^ y; diff != 0) return n + static_cast<size_t>(std::countr_zero(diff)) / 8;
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

void put_distance(BitWriter& w, u32 distance) {
    const u32 v = distance - 1;
    if (v < 4) {
        w.put(kDistanceCode[v], 5);
        return;
    }
    // Two codes per power of two, told apart by the bit below the top one.
    const u32 top = static_cast<u32>(std::bit_width(v)) - 1;
    const u32 extra = top - 1;
    const u32 symbol = 2 * top + ((v >> extra) & 1);
    w.put(kDistanceCode[symbol] | (v & ((1u << extra) - 1)) << 5, 5 + extra);
}

// For each position in the window: the previous position with the same
// hash and the one before it, in the stored form of deflate_append.
struct Links {
    u32 back1;
    u32 back2;
};

struct Match {
    size_t length = 0;
    size_t distance = 0;
};

// The longest match at cur among the candidates of its hash chain, for a
// position with at least 8 bytes ahead (limit >= 8). Kept out of line so
// that its loop has the registers to itself.
[[gnu::noinline]] Match longest_match(const u8* cur, size_t limit, u32 here, u32 candidate_at, const Links* links) {
    Match best;
    u32 next_at = links[candidate_at & kWindowMask].back1;
    u64 current;
    std::memcpy(&current, cur, 8);
    for (int tries = 0; tries < kMaxCandidates; ++tries) {
        const size_t distance = here - candidate_at;  // none: a window or more
        if (distance >= kWindow) break;
        const u8* c = cur - distance;
        u64 x;
        std::memcpy(&x, c, 8);
        if (x != current) {
            // Most candidates part within 8 bytes: their length, and whether
            // it beats the best, without a branch to mispredict.
            const size_t length = static_cast<size_t>(std::countr_zero(x ^ current)) / 8;
            const bool longer = length > best.length;
            best.length = longer ? length : best.length;
            best.distance = longer ? distance : best.distance;
        } else {
            // A candidate longer than the best must agree with the current
            // bytes up to and including offset best; the four ending there
            // settle most of them without a compare.
            bool worth = true;
            if (best.length >= 8) {
                u32 a, b;
                std::memcpy(&a, c + best.length - 3, 4);
                std::memcpy(&b, cur + best.length - 3, 4);
                worth = a == b;
            }
            if (worth) {
                const size_t length = match_length(c, cur, limit);
                if (length > best.length) {
                    best = {length, distance};
                    if (length == limit) break;
                }
            }
        }
        // A link to a later position is one the window has overwritten.
        const u32 after = links[candidate_at & kWindowMask].back2;
        if (next_at >= candidate_at) break;
        candidate_at = next_at;
        next_at = after;
    }
    return best;
}

}  // namespace

namespace detail {

void deflate_append(std::vector<u8>& out, const u8* data, size_t n) {
    // At most 9 bits a byte (a literal of 144 or above; no match costs more
    // per byte), plus the header, the block's own bits, the Adler-32 and room
    // for the writer's 8-byte stores. The stream goes into a buffer of its
    // own, left uninitialised so that only the bytes it takes are touched,
    // and is then copied to out.
    const size_t bound = 2 + n + n / 8 + 24;
    const std::unique_ptr<u8[]> buffer(new u8[bound]);
    u8* stream = buffer.get();
    // 0x78: deflate with a 32 KiB window; 0x01: level field 0 (fastest) and
    // the check bits that make 0x7801 a multiple of 31.
    stream[0] = 0x78;
    stream[1] = 0x01;
    BitWriter w(stream + 2);
    w.put(1 | 1 << 1, 3);  // BFINAL = 1, BTYPE = 01 (fixed codes)

    // The hash chains: for each hash the newest position with it (`head`),
    // and for each position in the window the one before it with the same
    // hash and the one before that (`links`). The walk follows two
    // interleaved chains through the second link, every other candidate
    // each, so that two loads are under way at once rather than one after
    // the other; the candidates and their order are those of the single
    // chain. Positions are kept as p + 32768 - `base` in 32 bits, so that 0,
    // none, reads as a position a whole window back and fails the walk's
    // distance test like any other far one, and a stored position's low 15
    // bits are its slot; `base` moves on every 2^30 bytes, so any input
    // length works. A slot is rewritten a window after its position, when
    // that position has left every later walk's window, and a link copied
    // from an older position is only followed while that position is in
    // the window: nothing stale is ever reached. An input shorter than the
    // window uses only its first slots.
    const size_t slots = std::clamp(n, size_t{1}, kWindow);
    const std::unique_ptr<u32[]> head(new u32[kWindow]);
    const std::unique_ptr<Links[]> links(new Links[slots]);
    std::fill_n(head.get(), kWindow, u32{0});
    // Every slot is written when its position joins the chains, before
    // anything reads it, except through none (0), whose slot is read for
    // links that are then never followed: only that one starts defined.
    links[0] = Links{0, 0};
    size_t base = 0;
    constexpr size_t kRebase = size_t{1} << 30;
    const auto stored = [&](size_t p) { return static_cast<u32>(p + kWindow - base); };
    const auto insert = [&](size_t p, u32 h) {
        const u32 previous = head[h];
        links[p & kWindowMask] = Links{previous, links[previous & kWindowMask].back1};
        head[h] = stored(p);
    };
    const auto rebase = [](u32& v) { v = v > kRebase ? static_cast<u32>(v - kRebase) : 0; };

    size_t i = 0;
    while (i < n) {
        if (i - base >= 2 * kRebase) {
            // Positions more than 2^30 behind are far out of the window.
            for (size_t k = 0; k < kWindow; ++k) {
                rebase(head[k]);
                rebase(links[k].back1);  // the input is longer than the window: all slots exist
                rebase(links[k].back2);
            }
            base += kRebase;
        }
        const size_t left = n - i;
        if (left < kMinMatch) {
            w.put(kLiteral[data[i]].bits, kLiteral[data[i]].length);
            ++i;
            continue;
        }
        const u8* cur = data + i;
        const size_t limit = std::min(kMaxMatch, left);
        size_t best = 0;
        size_t best_distance = 0;
        const u32 hash = hash3(cur, left);
        const u32 here = stored(i);
        u32 candidate_at = head[hash];
        if (limit >= 8) {
            const Match m = longest_match(cur, limit, here, candidate_at, links.get());
            best = m.length;
            best_distance = m.distance;
        } else {
            // The last few bytes: the same walk, byte by byte.
            u32 next_at = links[candidate_at & kWindowMask].back1;
            for (int tries = 0; tries < kMaxCandidates; ++tries) {
                const size_t distance = here - candidate_at;
                if (distance >= kWindow) break;
                const size_t length = match_length(cur - distance, cur, limit);
                if (length > best) {
                    best = length;
                    best_distance = distance;
                    if (length == limit) break;
                }
                const u32 after = links[candidate_at & kWindowMask].back2;
                if (next_at >= candidate_at) break;
                candidate_at = next_at;
                next_at = after;
            }
        }
        if (best >= kMinMatch) {
            w.put(kLength[best].bits, kLength[best].length);
            put_distance(w, static_cast<u32>(best_distance));
            // Every position the match covers joins the chains, as far as
            // three bytes remain for its hash.
            const size_t end = std::min(i + best, n - (kMinMatch - 1));
            insert(i, hash);
            for (size_t p = i + 1; p < end; ++p) insert(p, hash3(data + p, n - p));
            i += best;
        } else {
            w.put(kLiteral[*cur].bits, kLiteral[*cur].length);
            insert(i, hash);
            ++i;
        }
    }
    w.put(0, 7);  // end of block: symbol 256 is seven zero bits
    u8* end = w.finish();
    const u32 adler = adler32(data, n, 1);
    const u8 trailer[4] = {static_cast<u8>(adler >> 24), static_cast<u8>(adler >> 16), static_cast<u8>(adler >> 8),
                           static_cast<u8>(adler)};
    std::memcpy(end, trailer, 4);
    out.insert(out.end(), stream, end + 4);
}

}  // namespace detail

std::vector<u8> zlib_compress(const u8* data, size_t n) {
    std::vector<u8> out;
    out.reserve(n / 2 + 64);
    detail::deflate_append(out, data, n);
    return out;
}

}  // namespace orvik::render::png
