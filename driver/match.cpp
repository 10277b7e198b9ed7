#include "driver/match.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace orvik::driver {
namespace {

u64 load64(const u8* p) {
    u64 v;
    std::memcpy(&v, p, 8);
    return v;
}

u64 mix(u64 h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return h;
}

}  // namespace

size_t common_prefix(const u8* a, const u8* b, size_t cap) {
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        while (i + 8 <= cap) {
            const u64 x = load64(a + i) ^ load64(b + i);
            if (x != 0) return i + static_cast<size_t>(std::countr_zero(x)) / 8;
            i += 8;
        }
    }
    while (i < cap && a[i] == b[i]) ++i;
    return i;
}

u64 ImageIndex::hash(const u8* p) const {
    u64 h = 0x243F6A8885A308D3ull;
    for (u32 i = 0; i < key_bytes_; i += 8) h = (h ^ load64(p + i)) * 0x9E3779B97F4A7C15ull;
    return mix(h);
}

void ImageIndex::build(std::span<const u8> image, u32 step, u32 key_bytes, bool skip_uniform) {
    step_ = step;
    key_bytes_ = key_bytes;
    head_.clear();
    next_.clear();
    if (image.size() < key_bytes) return;
    const size_t count = (image.size() - key_bytes) / step + 1;
    size_t buckets = 1;
    while (buckets < count) buckets <<= 1;
    mask_ = buckets - 1;
    head_.assign(buckets, kNone);
    next_.assign(count, kNone);
    // Inserted from the end, so each bucket lists its positions ascending.
    for (size_t slot = count; slot-- > 0;) {
        const u8* p = image.data() + slot * step;
        if (skip_uniform) {
            u32 w[4];
            std::memcpy(w, p, 16);
            if (w[0] == w[1] && w[1] == w[2] && w[2] == w[3]) continue;
        }
        u32& head = head_[hash(p) & mask_];
        next_[slot] = head;
        head = static_cast<u32>(slot);
    }
}

size_t MatchSearch::self_match(size_t d, size_t limit) {
    const size_t need = d + limit;
    if (need > z_len_) {
        // Grown geometrically: each rebuild is linear in its length, so the
        // rebuilds of one search cost about twice the longest stretch.
        const size_t len = std::min(q_len_, std::max({need, 2 * z_len_, size_t{64}}));
        z_.resize(len);
        z_[0] = static_cast<u32>(len);
        size_t l = 0;
        size_t r = 0;
        for (size_t i = 1; i < len; ++i) {
            size_t z = 0;
            if (i < r) z = std::min(r - i, static_cast<size_t>(z_[i - l]));
            z += common_prefix(q_ + z, q_ + i + z, len - i - z);
            z_[i] = static_cast<u32>(z);
            if (i + z > r) {
                l = i;
                r = i + z;
            }
        }
        z_len_ = len;
    }
    return std::min(static_cast<size_t>(z_[d]), limit);
}

Match MatchSearch::longest(std::span<const u8> image, const ImageIndex& index, const u8* q, size_t q_cap) {
    q_ = q;
    q_len_ = std::min(q_cap, image.size());
    z_len_ = 0;
    Match best;
    // The position whose match reaches farthest: image[win_at, win_at +
    // win_len) equals q[0, win_len), so a later position inside it compares
    // first against q itself.
    size_t win_at = 0;
    size_t win_len = 0;
    index.for_each(q, [&](size_t j) {
        if (j >= image.size()) return;
        const size_t cap = std::min(image.size() - j, q_cap);
        if (cap <= best.length) return;  // cannot be longer
        size_t m;
        if (j < win_at + win_len) {
            const size_t d = j - win_at;
            const size_t rem = win_len - d;  // image[j, j + rem) == q[d, d + rem)
            const size_t z = self_match(d, rem);
            m = z < rem ? z : rem + common_prefix(image.data() + j + rem, q + rem, cap - rem);
        } else {
            m = common_prefix(image.data() + j, q, cap);
        }
        if (j + m > win_at + win_len) {
            win_at = j;
            win_len = m;
        }
        if (m > best.length) best = {j, m};
    });
    return best;
}

}  // namespace orvik::driver
