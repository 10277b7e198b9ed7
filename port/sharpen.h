#pragma once
// 2D art drawn as bilinear-filtered quads that map their texture exactly one
// texel per screen pixel is blurred by nothing at the console's resolution,
// but by every upscale: such quads are switched to point sampling.

#include "port/types.h"

namespace orvik::render {
struct Frame;
}

namespace brisandle {

// Switches the frame's one-texel-per-pixel quads to point sampling in place
// (only their TSP words change) and returns how many it switched.
u64 sharpen_2d(orvik::render::Frame& frame);

}  // namespace brisandle
