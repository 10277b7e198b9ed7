/*
 * Turns transmitted code lengths into a canonical Huffman code and a flat table that decodes one
 * symbol per lookup. Both imports fill lengths_ and end in build, which must succeed before decode
 * is called. The tree form first builds a small decoder of its own to read the main lengths.
 */
#include "chd/huffman.h"

#include <algorithm>

namespace orvik::chd {

HuffmanDecoder::HuffmanDecoder(u32 symbols, u32 max_bits)
    : symbols_(symbols), max_bits_(max_bits), lengths_(symbols, 0), codes_(symbols, 0) {}

bool HuffmanDecoder::import_map_lengths(BitReader& bits, std::string& error) {
    // Field width: 5 bits for codes up to 16+ bits, 4 for 8+, else 3.
    const u32 width = max_bits_ >= 16 ? 5 : max_bits_ >= 8 ? 4 : 3;
    u32 symbol = 0;
    while (symbol < symbols_) {
        const u32 v = bits.read(width);
        // Field value 1 is an escape: 1,1 means a single length of 1, while 1,w,n repeats w for n
        // + 3 symbols. With 4-bit fields, 1,5,2 gives five symbols of length 5.
        if (v != 1) {
            lengths_[symbol++] = static_cast<u8>(v);
            continue;
        }
        const u32 w = bits.read(width);
        if (w == 1) {
            lengths_[symbol++] = 1;
            continue;
        }
        const u32 run = bits.read(width) + 3;
        if (symbol + run > symbols_) {
            error = "code-length run past the last symbol";
            return false;
        }
        for (u32 i = 0; i < run; ++i) lengths_[symbol++] = static_cast<u8>(w);
    }
    return build(error);
}

bool HuffmanDecoder::import_tree_huffman(BitReader& bits, std::string& error) {
    // First the 24-symbol code that carries the main lengths (lengths 0..6).
    HuffmanDecoder small(24, 6);
    small.lengths_[0] = static_cast<u8>(bits.read(3));
    const u32 start = bits.read(3) + 1;
    for (u32 i = 1; i < start && i < 24; ++i) small.lengths_[i] = 0;
    for (u32 i = start; i < 24; ++i) {
        const u32 v = bits.read(3);
        if (v == 7) break;  // the rest of the small lengths are 0
        small.lengths_[i] = static_cast<u8>(v);
    }
    if (!small.build(error)) return false;

    u32 last = 0;
    u32 symbol = 0;
    while (symbol < symbols_) {
        const u32 v = small.decode(bits);
        // Nonzero symbols carry length + 1, so 5 means length 4; 0 repeats the previous length.
        if (v != 0) {
            last = v - 1;
            lengths_[symbol++] = static_cast<u8>(last);
            continue;
        }
        u32 count = bits.read(3) + 2;
        if (count == 7 + 2) count += bits.read(8);
        for (; count > 0 && symbol < symbols_; --count) lengths_[symbol++] = static_cast<u8>(last);
    }
    return build(error);
}

bool HuffmanDecoder::build(std::string& error) {
    u32 count[33] = {};
    u32 longest = 0;
    for (u32 s = 0; s < symbols_; ++s) {
        const u32 len = lengths_[s];
        if (len > max_bits_) {
            error = "code length above the maximum";
            return false;
        }
        ++count[len];
        longest = std::max(longest, len);
    }
    // Canonical assignment from the longest length down.
    u32 first[33] = {};
    u32 next = 0;
    for (u32 len = 32; len > 0; --len) {
        // For lengths 1,2,2, length 2 starts at 0 and its two codes join into one prefix, so
        // length 1 starts at 1: the codes are 1, 00 and 01. An odd sum would leave a prefix
        // without its sibling.
        const u32 sum = next + count[len];
        if (len > 1 && (sum & 1) != 0) {
            error = "inconsistent code lengths";
            return false;
        }
        first[len] = next;
        next = sum / 2;
    }
    for (u32 s = 0; s < symbols_; ++s) {
        const u32 len = lengths_[s];
        codes_[s] = len ? first[len]++ : 0;
        // Catches too many codes, such as three of length 1, and keeps the fill below inside the
        // table.
        if (len && codes_[s] >= (1u << len)) {
            error = "inconsistent code lengths";
            return false;
        }
    }

    // A lookup by the next `table_bits_` bits; unassigned slots decode as
    // symbol 0 with a one-bit length so a bad stream still advances.
    table_bits_ = std::max<u32>(longest, 1);
    lookup_.assign(size_t{1} << table_bits_, 1);
    for (u32 s = 0; s < symbols_; ++s) {
        const u32 len = lengths_[s];
        if (len == 0) continue;
        const u32 shift = table_bits_ - len;
        // Every index that begins with the code gets the entry: in a 2-bit table, code 1 of length
        // 1 fills slots 2 and 3.
        const u32 base = codes_[s] << shift;
        const u32 entry = s << 5 | len;
        std::fill(lookup_.begin() + base, lookup_.begin() + base + (1u << shift), entry);
    }
    return true;
}

}  // namespace orvik::chd
