#pragma once
// MSB-first bit reading and the canonical Huffman code shared by the hunk
// map and the "huff" codec. In this code the longest codes take the
// numerically smallest values, the reverse of the Deflate convention.

#include <span>
#include <string>
#include <vector>

#include "base/types.h"

namespace orvik::chd {

class BitReader {
public:
    explicit BitReader(std::span<const u8> data) : data_(data) {}

    // The next `count` bits (0..32), first bit most significant, without
    // consuming them. Bits past the end read as 0.
    u32 peek(u32 count) {
        if (count == 0) return 0;
        fill(count);
        return static_cast<u32>(buffer_ >> (64 - count));
    }
    void skip(u32 count) {
        fill(count);
        buffer_ <<= count;
        available_ -= count;
        consumed_ += count;
    }
    u32 read(u32 count) {
        const u32 v = peek(count);
        skip(count);
        return v;
    }
    // True once a read consumed a bit that lies past the end of the data.
    bool overflowed() const { return consumed_ > static_cast<u64>(data_.size()) * 8; }
    // Bytes touched so far, rounded up.
    u64 bytes_consumed() const { return (consumed_ + 7) / 8; }

private:
    void fill(u32 count) {
        while (available_ < count) {
            const u64 byte = position_ < data_.size() ? data_[position_] : 0;
            ++position_;
            buffer_ |= byte << (56 - available_);
            available_ += 8;
        }
    }

    std::span<const u8> data_;
    size_t position_ = 0;
    u64 buffer_ = 0;     // unread bits, left-aligned
    u32 available_ = 0;  // valid bits in buffer_
    u64 consumed_ = 0;
};

class HuffmanDecoder {
public:
    // symbols: alphabet size; max_bits: the longest code allowed (<= 16).
    HuffmanDecoder(u32 symbols, u32 max_bits);

    // Reads the code lengths in the map's form (4-bit fields with a run
    // escape) and builds the code. False with `error` set on a bad table.
    bool import_map_lengths(BitReader& bits, std::string& error);
    // Reads the code lengths in the "huff" codec's form (through a small
    // code of 24 symbols) and builds the code.
    bool import_tree_huffman(BitReader& bits, std::string& error);
    // Builds the canonical code from lengths_ and fills the lookup table.
    bool build(std::string& error);

    u32 decode(BitReader& bits) const {
        const u32 entry = lookup_[bits.peek(table_bits_)];
        bits.skip(entry & 0x1F);
        return entry >> 5;
    }

    std::vector<u8>& lengths() { return lengths_; }

private:
    u32 symbols_;
    u32 max_bits_;
    u32 table_bits_ = 0;
    std::vector<u8> lengths_;
    std::vector<u32> codes_;
    std::vector<u32> lookup_;  // symbol << 5 | length; length 0 = no code
};

}  // namespace orvik::chd
