#pragma once
// Finding where bytes of guest RAM came from in the boot image: an index of
// the image's positions by the hash of the bytes that start there, and the
// search for the position whose bytes agree longest with a stretch of RAM.
//
// The index answers each lookup with a short list of positions, so a report
// over a full fault log costs one pass over the image rather than one per
// record. Repetitive bytes (zero fill, a repeated pattern) put many
// positions under one key; the search then reuses what it learnt from one
// position for the positions inside the stretch it matched, so it never
// compares the same bytes over and over.

#include <cstddef>
#include <span>
#include <vector>

#include "base/types.h"

namespace orvik::driver {

class ImageIndex {
public:
    static constexpr u32 kNone = 0xFFFFFFFF;

    // Positions 0, step, 2 * step, ... with at least key_bytes bytes left,
    // keyed by their first key_bytes bytes (8 to 32, a multiple of 8). With
    // skip_uniform, a position whose key is one 32-bit word repeated is left
    // out.
    void build(std::span<const u8> image, u32 step, u32 key_bytes, bool skip_uniform);

    // Ascending positions that may start with the key_bytes at `key` (the
    // caller verifies: different keys can share a bucket).
    template <typename F>
    void for_each(const u8* key, F&& f) const {
        if (head_.empty()) return;
        for (u32 i = head_[hash(key) & mask_]; i != kNone; i = next_[i]) f(static_cast<size_t>(i) * step_);
    }

    bool empty() const { return head_.empty(); }

private:
    u64 hash(const u8* p) const;

    u32 step_ = 1;
    u32 key_bytes_ = 8;
    u64 mask_ = 0;
    std::vector<u32> head_;  // bucket -> first slot
    std::vector<u32> next_;  // slot (position / step) -> next slot in the bucket
};

struct Match {
    size_t offset = 0;
    size_t length = 0;  // 0: none
};

// The longest common prefix of image positions and one stretch of RAM,
// among the positions an index gives for it; the first on equal lengths.
// Keeps its scratch space between calls.
class MatchSearch {
public:
    // q: the RAM bytes, q_cap of them readable. Positions come ascending;
    // each match is limited to the image's end and to q_cap.
    Match longest(std::span<const u8> image, const ImageIndex& index, const u8* q, size_t q_cap);

private:
    // min(common prefix of q[d..] and q, limit), from the Z-array of q.
    size_t self_match(size_t d, size_t limit);

    const u8* q_ = nullptr;
    size_t q_len_ = 0;     // bytes of q the search may read
    size_t z_len_ = 0;     // z_ covers q[0 .. z_len_)
    std::vector<u32> z_;
};

// Bytes a and b have in common from the start, at most cap.
size_t common_prefix(const u8* a, const u8* b, size_t cap);

}  // namespace orvik::driver
