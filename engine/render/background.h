#pragma once
// The background plane: the polygon that fills every pixel no other polygon
// covers. The guest keeps it in video memory in the tile accelerator's
// object format (a tag of three words, then three vertices), named by
// ISP_BACKGND_T and PARAM_BASE and read through the 32-bit path.

#include <cstddef>

#include "base/types.h"
#include "render/frame.h"

namespace orvik::render {

// Adds the background as a strip of four vertices at the front of the
// opaque list, widened by 256 pixels on each side, at the depth of
// ISP_BACKGND_D. `regs` is the PowerVR register image. False (nothing
// added) without registers or video memory, or when the tag's three words
// are all 0. Words past `vram_size` read as 0.
bool add_background(Frame& frame, const u32* regs, const u8* vram, size_t vram_size);

}  // namespace orvik::render
