/*
 * Input gathers in a 64-byte block, and each full block is folded into five running words, which
 * are printed at the end as 40 lowercase hex digits. The closing padding goes through the same
 * path as the data, so asking for the digest changes the state: do it once, after the last update,
 * and take a new object for the next digest.
 */
#pragma once
// A small SHA-1 for comparing decoded data with the digests that the
// reference tools print.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "base/types.h"

namespace orvik::test {

class Sha1 {
public:
    void update(std::span<const u8> data) {
        bytes_ += data.size();
        while (!data.empty()) {
            // fill_ is below 64 whenever the loop gets here, so take is at least 1 and the loop
            // ends.
            const size_t take = std::min(data.size(), 64 - fill_);
            std::memcpy(block_.data() + fill_, data.data(), take);
            fill_ += take;
            data = data.subspan(take);
            if (fill_ == 64) compress();
        }
    }

    std::string hex() {
        // Taken before the padding, because update() counts padding bytes in bytes_ too.
        const u64 bits = bytes_ * 8;
        const u8 one = 0x80;
        update({&one, 1});
        // With 60 bytes in the block, 0x80 makes 61, three zeros complete and fold it, and 56 more
        // fill the next.
        const u8 zero = 0;
        while (fill_ != 56) update({&zero, 1});
        // The length, highest byte first, brings fill_ from 56 to 64, so the last update() folds
        // the final block.
        for (int i = 7; i >= 0; --i) {
            const u8 b = static_cast<u8>(bits >> (8 * i));
            update({&b, 1});
        }
        std::string out;
        char buf[9];
        for (u32 v : h_) {
            std::snprintf(buf, sizeof buf, "%08x", v);
            out += buf;
        }
        return out;
    }

private:
    // n must be 1 to 31: at 0 the right shift would be by 32, which is undefined.
    static u32 rol(u32 v, int n) { return (v << n) | (v >> (32 - n)); }

    void compress() {
        u32 w[80];
        for (int i = 0; i < 16; ++i)
            w[i] = u32{block_[4 * i]} << 24 | u32{block_[4 * i + 1]} << 16 | u32{block_[4 * i + 2]} << 8 |
                   block_[4 * i + 3];
        for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        u32 a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
        for (int i = 0; i < 80; ++i) {
            u32 f, k;
            if (i < 20) f = (b & c) | (~b & d), k = 0x5A827999;
            else if (i < 40) f = b ^ c ^ d, k = 0x6ED9EBA1;
            else if (i < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
            else f = b ^ c ^ d, k = 0xCA62C1D6;
            const u32 t = rol(a, 5) + f + e + k + w[i];
            e = d, d = c, c = rol(b, 30), b = a, a = t;
        }
        h_[0] += a, h_[1] += b, h_[2] += c, h_[3] += d, h_[4] += e;
        fill_ = 0;
    }

    std::array<u32, 5> h_ = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::array<u8, 64> block_{};
    size_t fill_ = 0;
    u64 bytes_ = 0;
};

}  // namespace orvik::test
