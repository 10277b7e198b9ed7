// The decompressor: zlib streams and DEFLATE in full (stored, fixed and
// dynamic blocks). Every input is outside data (texture packs, interface
// images), so each step is checked and the first fault ends the call with
// its text; nothing reads or writes past a buffer whatever the bits say.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "render/png/detail.h"
#include "render/png/png.h"

namespace orvik::render::png {

namespace {

static_assert(std::endian::native == std::endian::little, "the bit reader loads little-endian words");

void set_error(std::string* error, const char* text) {
    if (error != nullptr) *error = text;
}

constexpr u32 kMaxCodeBits = 15;
constexpr u32 kLengthSymbols = 288;  // 286 used, two more in the fixed code
constexpr u32 kDistanceSymbols = 32;  // 30 used, two more in the fixed code
constexpr u32 kCodeLengthSymbols = 19;

// Table entry: code length in bits 0-3, symbol above; 0 means no code.
constexpr u32 kEntryLengthMask = 0xF;
constexpr u32 kEntrySymbolShift = 4;

constexpr u16 kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr u8 kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr u16 kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                   193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr u8 kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block sends its code-length code's lengths.
constexpr u8 kCodeLengthOrder[kCodeLengthSymbols] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Fills a single-level decoding table for a canonical code: a code of length
// L sits bit-reversed (DEFLATE sends Huffman codes most significant bit
// first into a least-significant-first stream) at every index whose low L
// bits equal it, so one lookup on the next max_bits bits decodes a symbol.
// Incomplete codes are accepted (unreached entries stay 0); an
// over-subscribed code fails. table holds 1 << max_bits entries.
constexpr bool fill_table(const u8* lengths, u32 count, u16* table, u32& max_bits) {
    u32 per_length[kMaxCodeBits + 1] = {};
    for (u32 s = 0; s < count; ++s) ++per_length[lengths[s]];
    per_length[0] = 0;
    s32 left = 1;
    max_bits = 0;
    for (u32 l = 1; l <= kMaxCodeBits; ++l) {
        left = 2 * left - static_cast<s32>(per_length[l]);
        if (left < 0) return false;
        if (per_length[l] != 0) max_bits = l;
    }
    u32 next[kMaxCodeBits + 2] = {};
    for (u32 l = 1; l <= kMaxCodeBits; ++l) next[l + 1] = (next[l] + per_length[l]) << 1;
    // Codes shortest first, each length's codes placed in the first 2^L
    // entries; doubling the filled part before the next length repeats
    // every shorter code at all the indices it owns.
    table[0] = 0;
    u32 filled = 1;
    for (u32 l = 1; l <= max_bits; ++l) {
        for (u32 i = 0; i < filled; ++i) table[filled + i] = table[i];
        filled <<= 1;
        if (per_length[l] == 0) continue;
        for (u32 s = 0; s < count; ++s) {
            if (lengths[s] != l) continue;
            const u32 code = next[l]++;
            u32 reversed = 0;
            for (u32 b = 0; b < l; ++b) reversed |= ((code >> b) & 1) << (l - 1 - b);
            table[reversed] = static_cast<u16>(l | s << kEntrySymbolShift);
        }
    }
    return true;
}

struct Huffman {
    std::vector<u16> lookup;
    u32 max_bits = 0;

    bool build(const u8* lengths, u32 count) {
        lookup.resize(1u << kMaxCodeBits);
        return fill_table(lengths, count, lookup.data(), max_bits);
    }
};

// The fixed codes of RFC 1951 3.2.6 as constant tables.
struct FixedTables {
    std::array<u16, 512> literal{};
    std::array<u16, 32> distance{};
    u32 literal_bits = 0;
    u32 distance_bits = 0;
};

constexpr FixedTables kFixed = [] {
    FixedTables t;
    u8 lengths[kLengthSymbols] = {};
    for (u32 s = 0; s < kLengthSymbols; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    fill_table(lengths, kLengthSymbols, t.literal.data(), t.literal_bits);
    u8 distances[kDistanceSymbols] = {};
    for (u8& d : distances) d = 5;
    fill_table(distances, kDistanceSymbols, t.distance.data(), t.distance_bits);
    return t;
}();
static_assert(kFixed.literal_bits == 9 && kFixed.distance_bits == 5);

// The compressed data, least significant bit first through a 64-bit buffer.
// Bytes past the end read as 0 but still advance the position, so a
// truncated stream shows as more bits consumed than it holds.
struct BitReader {
    const u8* data = nullptr;
    size_t size = 0;
    size_t pos = 0;   // bytes moved into the buffer
    u64 bits = 0;
    u32 count = 0;    // valid bits in the buffer

    // At least 56 valid bits afterwards.
    void refill() {
        if (pos + 8 <= size) {
            u64 word;
            std::memcpy(&word, data + pos, 8);
            bits |= word << count;
            pos += (63 - count) >> 3;
            count |= 56;
            return;
        }
        while (count <= 56) {
            const u64 b = pos < size ? data[pos] : 0;
            bits |= b << count;
            ++pos;
            count += 8;
        }
    }
    // n <= 32
    u32 take(u32 n) {
        if (count < n) refill();
        const u32 v = static_cast<u32>(bits & ((u64{1} << n) - 1));
        bits >>= n;
        count -= n;
        return v;
    }
    bool overrun() const { return pos > size && pos * 8 - count > size * 8; }
};

// The output, grown as data arrives rather than sized up front: a header
// may claim a gigabyte that the stream never delivers. Never grows past the
// limit (plus a little room for the copies' 8-byte stores).
struct Output {
    static constexpr size_t kSlack = 16;
    static constexpr size_t kFirst = 64 << 10;
    detail::Sink sink;
    size_t hint = 0;   // a likely size to start with
    size_t length = 0;
    size_t limit = 0;  // 0: none
    u8* p = nullptr;   // the buffer's start
    size_t room = 0;   // and its length

    // Room for `more` bytes plus the slack; false when that passes the limit.
    bool reserve(size_t more) {
        const size_t need = length + more;
        if (limit != 0 && need > limit) return false;
        if (need + kSlack <= room) return true;
        size_t grown = std::max({need + kSlack, room * 2, kFirst, hint});
        if (limit != 0) grown = std::min(grown, limit + kSlack);
        p = sink.grow(sink.owner, grown);
        room = grown;
        return true;
    }
};

constexpr const char* kMoreThanNeeded = "inflate: more data than the image needs";
constexpr const char* kBadSymbol = "inflate: bad literal/length code or truncated data";

// The state of one Huffman-coded block, all in locals of one function so
// that the compiler keeps it in registers: the output is bytes, which may
// alias anything, so fields behind a reference would be stored and
// reloaded around every byte written.
bool inflate_codes(BitReader& reader, Output& out, const u16* literal, u32 literal_bits, const u16* distance,
                   u32 distance_bits, std::string* error) {
    const u8* const data = reader.data;
    const size_t size = reader.size;
    size_t pos = reader.pos;  // next input byte to load (past size: zeros)
    u64 bits = reader.bits;
    u32 count = reader.count;
    u8* base = out.p;
    u8* o = base + out.length;
    const u64 literal_mask = (u64{1} << literal_bits) - 1;
    const u64 distance_mask = (u64{1} << distance_bits) - 1;
    constexpr size_t kMaxRun = 258;
    const char* failure = nullptr;

    // While o + kMaxRun stays below this, a whole step fits the buffer and
    // the limit, and needs no check.
    const auto fast_end_of = [&]() -> u8* {
        const size_t usable = out.room >= Output::kSlack ? out.room - Output::kSlack : 0;
        const size_t stop = out.limit != 0 ? std::min(usable, out.limit) : usable;
        return base + stop;
    };
    u8* fast_end = fast_end_of();
    // Bits taken beyond the input's real bytes.
    const auto overrun = [&] { return pos > size && (pos - size) * 8 > count; };
    // Room for n more bytes plus the copies' slack; false past the limit.
    const auto make_room = [&](size_t n) {
        const size_t length = static_cast<size_t>(o - base);
        if (length + n + Output::kSlack <= out.room) return true;
        out.length = length;
        if (!out.reserve(n)) return false;
        base = out.p;
        o = base + length;
        fast_end = fast_end_of();
        return true;
    };

    for (;;) {
        const bool whole_word = size - std::min(pos, size) >= 8;
        const bool fast = whole_word && fast_end - o >= static_cast<ptrdiff_t>(kMaxRun);
        // One refill covers the longest step: a 15-bit length code, 5 extra
        // bits, a 15-bit distance code and 13 extra bits (48 bits).
        if (whole_word) {
            u64 word;
            std::memcpy(&word, data + pos, 8);
            bits |= word << count;
            pos += (63 - count) >> 3;
            count |= 56;
        } else {
            while (count <= 56) {
                bits |= u64{pos < size ? data[pos] : u8{0}} << count;
                ++pos;
                count += 8;
            }
        }
        u32 entry = literal[bits & literal_mask];
        if (entry == 0) {
            failure = kBadSymbol;
            break;
        }
        u32 used = entry & kEntryLengthMask;
        bits >>= used;
        count -= used;
        u32 symbol = entry >> kEntrySymbolShift;
        if (!fast && overrun()) {
            failure = kBadSymbol;
            break;
        }
        if (symbol < 256) {
            if (fast) {
                *o++ = static_cast<u8>(symbol);
                // A second literal from the same refill (at least 41 bits
                // are left, more than any code); anything else waits.
                entry = literal[bits & literal_mask];
                if (entry != 0 && (entry >> kEntrySymbolShift) < 256) {
                    used = entry & kEntryLengthMask;
                    bits >>= used;
                    count -= used;
                    *o++ = static_cast<u8>(entry >> kEntrySymbolShift);
                }
                continue;
            }
            if (!make_room(1)) {
                failure = kMoreThanNeeded;
                break;
            }
            *o++ = static_cast<u8>(symbol);
            continue;
        }
        if (symbol == 256) break;
        if (symbol > 285) {
            failure = "inflate: invalid length symbol";
            break;
        }
        symbol -= 257;
        const u32 length_extra = kLengthExtra[symbol];
        const size_t run = kLengthBase[symbol] + static_cast<u32>(bits & ((u64{1} << length_extra) - 1));
        bits >>= length_extra;
        count -= length_extra;

        entry = distance[bits & distance_mask];
        if (entry == 0 || (entry >> kEntrySymbolShift) >= 30) {
            failure = "inflate: bad distance code";
            break;
        }
        used = entry & kEntryLengthMask;
        bits >>= used;
        count -= used;
        const u32 dsym = entry >> kEntrySymbolShift;
        const u32 distance_extra = kDistanceExtra[dsym];
        const size_t dist = kDistanceBase[dsym] + static_cast<u32>(bits & ((u64{1} << distance_extra) - 1));
        bits >>= distance_extra;
        count -= distance_extra;
        if (!fast && overrun()) {
            failure = kBadSymbol;
            break;
        }
        if (dist > static_cast<size_t>(o - base)) {
            failure = "inflate: distance reaches before the start of the data";
            break;
        }
        if (!fast && !make_room(run)) {
            failure = kMoreThanNeeded;
            break;
        }
        const u8* src = o - dist;
        if (dist >= 8) {
            // 8 bytes a step may run up to 7 bytes past the copy (into the
            // slack); each step reads only bytes already written, as a byte
            // by byte copy would.
            for (size_t i = 0; i < run; i += 8) std::memcpy(o + i, src + i, 8);
        } else if (dist == 1) {
            std::memset(o, *src, run);
        } else {
            // A short distance repeats the last dist bytes: lay them out as
            // an 8-byte pattern and store it in steps of whole periods.
            // (A table of 8 - 8 % dist, no division in the loop.)
            constexpr u8 kPeriod[8] = {0, 8, 8, 6, 8, 5, 6, 7};
            u8 pattern[8];
            for (size_t i = 0; i < dist; ++i) pattern[i] = src[i];
            for (size_t i = dist; i < 8; ++i) pattern[i] = pattern[i - dist];
            const size_t period = kPeriod[dist];
            for (size_t i = 0; i < run; i += period) std::memcpy(o + i, pattern, 8);
        }
        o += run;
    }
    reader.pos = pos;
    reader.bits = bits;
    reader.count = count;
    out.length = static_cast<size_t>(o - base);
    if (failure != nullptr) {
        set_error(error, failure);
        return false;
    }
    return true;
}

bool inflate_stored(BitReader& in, Output& out, std::string* error) {
    // Skip to the byte boundary; the buffer then holds whole bytes only.
    in.take(in.count & 7);
    const u32 len = in.take(16);
    const u32 nlen = in.take(16);
    if (len != (~nlen & 0xFFFF)) {
        set_error(error, "inflate: stored block length check failed");
        return false;
    }
    // The first byte not yet consumed, then the block's bytes straight from
    // the input.
    const size_t at = in.pos - in.count / 8;
    if (at > in.size || in.size - at < len) {
        set_error(error, "inflate: truncated stored block");
        return false;
    }
    if (!out.reserve(len)) {
        set_error(error, kMoreThanNeeded);
        return false;
    }
    std::memcpy(out.p + out.length, in.data + at, len);
    out.length += len;
    in.pos = at + len;
    in.bits = 0;
    in.count = 0;
    return true;
}

bool inflate_dynamic(BitReader& in, Output& out, Huffman& literal, Huffman& distance, std::string* error) {
    const u32 hlit = in.take(5);
    const u32 hdist = in.take(5);
    const u32 hclen = in.take(4);
    if (hlit > 29 || hdist > 29) {
        set_error(error, "inflate: too many codes in a dynamic block");
        return false;
    }
    u8 code_lengths[kCodeLengthSymbols] = {};
    for (u32 i = 0; i < hclen + 4; ++i) code_lengths[kCodeLengthOrder[i]] = static_cast<u8>(in.take(3));
    u16 cl_table[1u << 7];
    u32 cl_bits = 0;
    if (!fill_table(code_lengths, kCodeLengthSymbols, cl_table, cl_bits)) {
        set_error(error, "inflate: bad code-length code");
        return false;
    }
    const u32 nlit = hlit + 257;
    const u32 total = nlit + hdist + 1;
    u8 lengths[kLengthSymbols + kDistanceSymbols] = {};
    u32 i = 0;
    while (i < total) {
        if (in.count < 16) in.refill();
        const u32 entry = cl_table[in.bits & ((u64{1} << cl_bits) - 1)];
        if (entry == 0) {
            set_error(error, "inflate: bad code length");
            return false;
        }
        in.take(entry & kEntryLengthMask);
        const u32 symbol = entry >> kEntrySymbolShift;
        if (symbol < 16) {
            lengths[i++] = static_cast<u8>(symbol);
            continue;
        }
        u8 value = 0;
        u32 repeat = 0;
        if (symbol == 16) {
            if (i == 0) {
                set_error(error, "inflate: repeat with no previous length");
                return false;
            }
            value = lengths[i - 1];
            repeat = 3 + in.take(2);
        } else if (symbol == 17) {
            repeat = 3 + in.take(3);
        } else {
            repeat = 11 + in.take(7);
        }
        if (repeat > total - i) {
            set_error(error, "inflate: code lengths overrun");
            return false;
        }
        std::memset(lengths + i, value, repeat);
        i += repeat;
    }
    if (lengths[256] == 0) {
        set_error(error, "inflate: no end-of-block code");
        return false;
    }
    if (!literal.build(lengths, nlit) || !distance.build(lengths + nlit, hdist + 1)) {
        set_error(error, "inflate: over-subscribed Huffman code");
        return false;
    }
    return inflate_codes(in, out, literal.lookup.data(), literal.max_bits, distance.lookup.data(), distance.max_bits,
                         error);
}

// Raw DEFLATE blocks until the one with BFINAL set.
bool inflate(BitReader& in, Output& out, std::string* error) {
    Huffman literal, distance;  // kept across dynamic blocks
    for (;;) {
        const u32 header = in.take(3);
        const bool last = header & 1;
        switch (header >> 1) {
        case 0:
            if (!inflate_stored(in, out, error)) return false;
            break;
        case 1:
            if (!inflate_codes(in, out, kFixed.literal.data(), kFixed.literal_bits, kFixed.distance.data(),
                               kFixed.distance_bits, error)) {
                return false;
            }
            break;
        case 2:
            if (!inflate_dynamic(in, out, literal, distance, error)) return false;
            break;
        default:
            set_error(error, "inflate: reserved block type");
            return false;
        }
        if (last) break;
    }
    if (in.overrun()) {
        set_error(error, "inflate: truncated data");
        return false;
    }
    return true;
}

}  // namespace

namespace detail {

bool zlib_decompress_into(const u8* data, size_t n, Sink sink, size_t expected, size_t& length, std::string* error) {
    length = 0;
    if (n < 6) {
        set_error(error, "zlib: stream too short");
        return false;
    }
    // CM 8 (deflate), CINFO at most 7 (a window of at most 32 KiB), and the
    // header as a big-endian u16 a multiple of 31.
    if (data[0] >= 0x80 || (data[0] & 0x0F) != 8 || (u32{data[0]} << 8 | data[1]) % 31 != 0) {
        set_error(error, "zlib: bad header");
        return false;
    }
    if (data[1] & 0x20) {
        set_error(error, "zlib: preset dictionaries are not supported");
        return false;
    }
    BitReader in;
    in.data = data + 2;
    in.size = n - 6;
    Output o;
    o.sink = sink;
    o.limit = expected;
    // Most pictures shrink to less than a quarter; starting there saves
    // the first few doublings without trusting the header's claim.
    o.hint = std::min(n, SIZE_MAX / 4) * 4;
    const bool ok = inflate(in, o, error);
    length = o.length;
    if (!ok) return false;
    const u32 stored = u32{data[n - 4]} << 24 | u32{data[n - 3]} << 16 | u32{data[n - 2]} << 8 | data[n - 1];
    if (adler32(o.p, o.length, 1) != stored) {
        set_error(error, "zlib: Adler-32 mismatch");
        return false;
    }
    return true;
}

}  // namespace detail

bool zlib_decompress(const u8* data, size_t n, std::vector<u8>& out, size_t expected, std::string* error) {
    out.clear();
    const detail::Sink sink{&out, [](void* owner, size_t bytes) {
                                auto* v = static_cast<std::vector<u8>*>(owner);
                                v->resize(bytes);
                                return v->data();
                            }};
    size_t length = 0;
    const bool ok = detail::zlib_decompress_into(data, n, sink, expected, length, error);
    out.resize(length);
    return ok;
}

}  // namespace orvik::render::png
