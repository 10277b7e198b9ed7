#pragma once
// What the codec's source files share and nobody else needs.

#include <cstddef>
#include <vector>

#include "base/types.h"

namespace orvik::render::png::detail {

// Appends a complete zlib stream of the bytes to out, as zlib_compress
// makes it, so a PNG writer can compress straight into its IDAT chunk.
void deflate_append(std::vector<u8>& out, const u8* data, size_t n);

}  // namespace orvik::render::png::detail
