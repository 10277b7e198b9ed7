#pragma once
// What the codec's source files share and nobody else needs.

#include <cstddef>
#include <string>
#include <vector>

#include "base/types.h"

namespace orvik::render::png::detail {

// Appends a complete zlib stream of the bytes to out, as zlib_compress
// makes it, so a PNG writer can compress straight into its IDAT chunk.
void deflate_append(std::vector<u8>& out, const u8* data, size_t n);

// Where decompressed bytes go: grow(owner, bytes) makes the buffer at least
// `bytes` long, keeping what it holds, and returns its start. The reader
// decompresses RGBA rows straight into the picture's own pixel buffer.
struct Sink {
    void* owner;
    u8* (*grow)(void* owner, size_t bytes);
};

// zlib_decompress into a sink. length is set to the bytes produced (the
// buffer may be longer); on failure the bytes are of no use.
bool zlib_decompress_into(const u8* data, size_t n, Sink sink, size_t expected, size_t& length, std::string* error);

}  // namespace orvik::render::png::detail
