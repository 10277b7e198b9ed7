// The search for where RAM bytes came from in the boot image, against a plain
// scan of every position. Input: one byte choosing the index (positions 2
// apart keyed by 32 bytes, or 4 apart keyed by 16 without uniform keys), one
// byte splitting the rest into the image and the RAM stretch, one byte
// shortening the readable part of the stretch; the search must find what the
// scan finds.

#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/match.h"

using orvik::u8;
using orvik::u32;

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size < 3) return 0;
    const bool report = (data[0] & 1) == 0;
    const u32 step = report ? 2 : 4;
    const u32 key = report ? 32 : 16;
    const size_t rest = size - 3;
    const size_t split = rest * data[1] / 256;
    const std::vector<u8> image(data + 3, data + 3 + split);
    const std::vector<u8> q(data + 3 + split, data + size);
    if (q.size() < key) return 0;
    const size_t q_cap = key + (q.size() - key) * data[2] / 255;

    orvik::driver::ImageIndex index;
    const u8* keys[] = {q.data()};
    const std::vector<u32> ids = index.build(image, step, key, !report, keys);
    orvik::driver::MatchSearch search;
    const orvik::driver::Match got = search.longest(image, index, ids[0], q.data(), q_cap);

    size_t best_at = 0;
    size_t best = 0;
    for (size_t j = 0; j + key <= image.size(); j += step) {
        if (!report) {
            u32 w[4];
            std::memcpy(w, image.data() + j, 16);
            if (w[0] == w[1] && w[1] == w[2] && w[2] == w[3]) continue;
        }
        size_t n = 0;
        const size_t cap = std::min(image.size() - j, q_cap);
        while (n < cap && image[j + n] == q[n]) ++n;
        if (n < key) continue;
        if (n > best) {
            best = n;
            best_at = j;
        }
    }
    if (got.length != best || (best != 0 && got.offset != best_at)) std::abort();
    return 0;
}
