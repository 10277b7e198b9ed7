#pragma once
// Frame interpolation: an in-between Frame whose geometry lies part of the
// way from the previous render to the current one, for displays that run
// faster than the title renders. Strips of the two frames are paired by
// their place in each list and their header words; paired strips that moved
// plausibly are blended in position (x, y, z), everything else is the
// current frame's. A frame whose strips moved a lot as a whole (a camera
// cut) is not blended at all. Runs on the guest thread inside the render
// hook.

#include <vector>

#include "base/types.h"
#include "render/frame.h"

namespace orvik::render {

struct BlendOptions {
    f32 weight = 0.5f;          // 0: the previous position, 1: the current one
    u32 window = 8;             // strips the matcher looks ahead for a lost pairing
    f32 max_jump = 64.0f;       // pixels: a strip with a vertex moving further in x or y is not blended
    f32 cut_threshold = 40.0f;  // pixels: median strip motion above which the frame is a camera cut
};

// A strip of the current frame and the one it came from.
struct StripPair {
    u32 list = 0;  // list type 0-4
    u32 prev = 0;  // index in the previous frame's list
    u32 cur = 0;   // index in the current frame's list
};

struct BlendStats {
    u32 prev_strips = 0;
    u32 cur_strips = 0;
    u32 pairs = 0;
    u32 cur_vertices = 0;
    u32 paired_vertices = 0;
    u32 blended = 0;
    u32 not_blended = 0;  // paired, but moved implausibly far or had a non-finite coordinate
    f32 motion = 0;       // median on-screen distance of paired strips' first vertices
    u8 camera_cut = 0;
};

// Pairs the strips of the two frames list by list; fills `pairs` (cleared
// first) and returns the match counts (prev_strips to paired_vertices).
BlendStats match_frames(const Frame& prev, const Frame& cur, u32 window, std::vector<StripPair>& pairs);

// Builds the in-between frame into `out`. `pairs` is scratch the caller
// keeps between calls. False for a camera cut: `out` is then an exact copy
// of `cur` and is not a picture to show between the two.
bool blend_frames(const Frame& prev, const Frame& cur, const BlendOptions& options, std::vector<StripPair>& pairs,
                  Frame& out, BlendStats& stats);

}  // namespace orvik::render
