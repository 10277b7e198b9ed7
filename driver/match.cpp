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

std::vector<u32> ImageIndex::build(std::span<const u8> image, u32 step, u32 key_bytes, bool skip_uniform,
                                   std::span<const u8* const> keys) {
    step_ = step;
    key_bytes_ = key_bytes;
    runs_.clear();
    // The keys' table: open addressing, at most half full.
    struct Slot {
        u64 hash = 0;
        u32 id = 0;  // id + 1; 0: empty
    };
    size_t size = 16;
    while (size < 2 * keys.size()) size <<= 1;
    const size_t mask = size - 1;
    std::vector<Slot> table(size);
    std::vector<const u8*> key_of;  // by id
    std::vector<u32> ids;
    ids.reserve(keys.size());
    for (const u8* k : keys) {
        const u64 h = hash(k);
        size_t i = h & mask;
        while (table[i].id != 0 && !(table[i].hash == h && std::memcmp(key_of[table[i].id - 1], k, key_bytes) == 0)) {
            i = (i + 1) & mask;
        }
        if (table[i].id == 0) {
            key_of.push_back(k);
            table[i] = {h, static_cast<u32>(key_of.size())};
        }
        ids.push_back(table[i].id - 1);
    }
    runs_.resize(key_of.size());
    if (keys.empty() || image.size() < key_bytes) return ids;

    for (size_t j = 0; j + key_bytes <= image.size(); j += step) {
        const u8* p = image.data() + j;
        if (skip_uniform) {
            u32 w[4];
            std::memcpy(w, p, 16);
            if (w[0] == w[1] && w[1] == w[2] && w[2] == w[3]) continue;
        }
        const u64 h = hash(p);
        for (size_t i = h & mask; table[i].id != 0; i = (i + 1) & mask) {
            if (table[i].hash != h || std::memcmp(key_of[table[i].id - 1], p, key_bytes) != 0) continue;
            std::vector<Run>& runs = runs_[table[i].id - 1];
            // The position right after the last run's: the same key one step
            // on, so the image repeats itself there with that period.
            if (!runs.empty() && runs.back().first + size_t{runs.back().count} * step == j) {
                runs.back().count += 1;
            } else {
                runs.push_back({static_cast<u32>(j), 1});
            }
            break;
        }
    }
    return ids;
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

size_t MatchSearch::periodic_prefix(size_t step, size_t bound) {
    if (period_len_ < step) period_len_ = step;
    if (!period_broken_ && period_len_ < bound) {
        period_len_ += common_prefix(q_ + period_len_, q_ + period_len_ - step, bound - period_len_);
        period_broken_ = period_len_ < bound;
    }
    return std::min(period_len_, std::max(bound, step));
}

Match MatchSearch::longest(std::span<const u8> image, const ImageIndex& index, u32 id, const u8* q, size_t q_cap) {
    q_ = q;
    q_len_ = std::min(q_cap, image.size());
    z_len_ = 0;
    period_len_ = 0;
    period_broken_ = false;
    const size_t size = image.size();
    const size_t step = index.step();
    const size_t key = index.key_bytes();
    Match best;
    // The position whose match reaches farthest: image[win_at, win_at +
    // win_len) equals q[0, win_len), so a later position inside it compares
    // first against q itself.
    size_t win_at = 0;
    size_t win_len = 0;
    auto consider = [&](size_t j, size_t m) {
        if (j + m > win_at + win_len) {
            win_at = j;
            win_len = m;
        }
        if (m > best.length) best = {j, m};
    };
    for (const ImageIndex::Run& run : index.runs(id)) {
        const size_t j = run.first;
        const size_t count = run.count;
        const size_t cap = std::min(size - j, q_cap);
        if (cap <= best.length) continue;  // cannot be longer
        if (count > 1) {
            // The image repeats itself with period `step` over [j, end): the
            // run's positions share their key. Where q repeats the same way
            // up to r, a position c matches min(end - c, r) bytes, except
            // the one where both repetitions end together, which may match
            // on beyond them.
            const size_t last = j + (count - 1) * step;
            size_t end = last + key;
            while (end < size && end < last + key + step && image[end] == image[end - step]) ++end;
            const size_t r = periodic_prefix(step, std::min(q_cap, end - j + 1));
            auto beyond = [&](size_t c) {
                return r + common_prefix(image.data() + end, q + r, std::min(size - c, q_cap) - r);
            };
            consider(j, end - j == r ? beyond(j) : std::min(end - j, r));
            if (r < end - j) {
                const size_t both = end - r;
                if ((both - j) % step == 0 && both <= last) consider(both, beyond(both));
            }
            continue;
        }
        size_t m;
        if (j < win_at + win_len) {
            const size_t d = j - win_at;
            const size_t rem = win_len - d;  // image[j, j + rem) == q[d, d + rem)
            const size_t z = self_match(d, rem);
            m = z < rem ? z : rem + common_prefix(image.data() + j + rem, q + rem, cap - rem);
        } else {
            m = common_prefix(image.data() + j, q, cap);
        }
        consider(j, m);
    }
    return best;
}

}  // namespace orvik::driver
