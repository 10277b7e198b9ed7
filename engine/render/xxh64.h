#pragma once
// XXH64, the 64-bit xxHash: four 64-bit lanes over 32-byte stripes, then
// 8-, 4- and 1-byte tails and a final avalanche. Texture packs name their
// pictures by it, so it must give the published values bit for bit on every
// host (input words are read little-endian whatever the host's order).

#include <cstddef>

#include "base/types.h"

namespace orvik::render {

u64 xxh64(const void* data, size_t size, u64 seed);

}  // namespace orvik::render
