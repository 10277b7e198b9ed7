#pragma once
// Finding where bytes of guest RAM came from in the boot image. The stretches
// of RAM to look up are known first, so their leading bytes (their keys) go
// into a small table and one pass over the image collects, for each key, the
// positions that start with it: a report over a full fault log costs one pass
// over the image rather than one per record. The search then picks, among a
// key's positions, the one whose bytes agree longest with the stretch of RAM.
//
// Repetitive bytes (zero fill, a repeated pattern) give a key many
// positions. Consecutive positions with the same key (a fill whose period
// divides the step) are kept as one run and weighed in one step; for the
// others the search reuses what it learnt from one position for the
// positions inside the stretch it matched, so it never compares the same
// bytes over and over.

#include <cstddef>
#include <span>
#include <vector>

#include "base/types.h"

namespace orvik::driver {

class ImageIndex {
public:
    // Positions first, first + step, ..., count of them, sharing one key.
    struct Run {
        u32 first;
        u32 count;
    };

    // Positions 0, step, 2 * step, ... of the image with at least key_bytes
    // bytes left (key_bytes 8 to 32, a multiple of 8), and with skip_uniform
    // not those whose key is one 32-bit word repeated, are collected under the
    // key they start with when it is one of `keys` (each key_bytes long).
    // Returns each key's id; equal keys share one.
    std::vector<u32> build(std::span<const u8> image, u32 step, u32 key_bytes, bool skip_uniform,
                           std::span<const u8* const> keys);

    // The key's runs, ascending.
    const std::vector<Run>& runs(u32 id) const { return runs_[id]; }
    u32 step() const { return step_; }
    u32 key_bytes() const { return key_bytes_; }

private:
    u64 hash(const u8* p) const;

    u32 step_ = 1;
    u32 key_bytes_ = 8;
    std::vector<std::vector<Run>> runs_;  // by key id
};

struct Match {
    size_t offset = 0;
    size_t length = 0;  // 0: none
};

// The longest common prefix of one stretch of RAM and the image positions
// that start with its key; the first on equal lengths. Keeps its scratch
// space between calls.
class MatchSearch {
public:
    // q: the RAM bytes, q_cap of them readable (at least the key), starting
    // with key `id` of the index. Each match is limited to the image's end
    // and to q_cap.
    Match longest(std::span<const u8> image, const ImageIndex& index, u32 id, const u8* q, size_t q_cap);

private:
    // min(common prefix of q[d..] and q, limit), from the Z-array of q.
    size_t self_match(size_t d, size_t limit);
    // How far q repeats itself with period `step` from its start (q[x] ==
    // q[x - step] for every step <= x < the result): exact below bound,
    // else bound.
    size_t periodic_prefix(size_t step, size_t bound);

    const u8* q_ = nullptr;
    size_t q_len_ = 0;  // bytes of q the search may read
    size_t z_len_ = 0;  // z_ covers q[0 .. z_len_)
    std::vector<u32> z_;
    size_t period_len_ = 0;       // periodic_prefix checked up to here
    bool period_broken_ = false;  // ... and found the end there
};

// Bytes a and b have in common from the start, at most cap.
size_t common_prefix(const u8* a, const u8* b, size_t cap);

}  // namespace orvik::driver
