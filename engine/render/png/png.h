#pragma once
// PNG reading and writing with a zlib stream coder of our own; no image or
// compression library is involved. Used by texture packs and dumps, the
// texture cache's mip dumps, and the interface's images and captures.
//
// Writing always gives 8-bit RGBA in one IDAT (adaptive filters, one
// fixed-code DEFLATE block from a greedy hash-chain match finder). Reading
// takes the 8-bit, non-interlaced subset: grey, RGB, palette, grey with alpha
// and RGBA, with tRNS keys and palette alpha, and always yields RGBA.
//
// Nothing keeps state: every function may run on any thread at once. A
// failing function returns false and, when given an error string, puts one
// fixed text in it ("png: ...", "zlib: ...", "inflate: ..."); the string is
// left alone on success. Nothing is thrown apart from allocation failure.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "base/types.h"

namespace orvik::render::png {

// A picture: rows top to bottom, each pixel's bytes in memory order R, G, B,
// A (R is the low 8 bits of the u32 on the little-endian hosts we build for).
struct Image {
    u32 width = 0;
    u32 height = 0;
    std::vector<u32> pixels;  // width x height
};

// CRC-32 (the polynomial of PNG and zlib) continued from crc; start with 0.
u32 crc32(const u8* data, size_t n, u32 crc = 0);
// Adler-32 continued from adler; start with 1.
u32 adler32(const u8* data, size_t n, u32 adler = 1);

// A complete zlib stream of the bytes (header 78 01, one fixed-code block,
// the Adler-32).
std::vector<u8> zlib_compress(const u8* data, size_t n);

// Decompresses a complete zlib stream into out (cleared first). expected > 0
// is the largest output allowed; out grows as data arrives and never holds
// more than that, so a stream that claims much but carries little costs
// little memory. 0 sets no limit.
bool zlib_decompress(const u8* data, size_t n, std::vector<u8>& out, size_t expected, std::string* error);

// The whole PNG file of width x height pixels.
std::vector<u8> encode(const u32* pixels, u32 width, u32 height);

// Decodes a PNG file held in memory. image is emptied first and stays empty
// (0 x 0, no pixels) when decoding fails.
bool decode(const u8* data, size_t n, Image& image, std::string* error);

// Encodes the pixels and writes them to path. The file appears whole: the
// bytes go to a temporary file beside it, which then takes the name, so a
// failed write leaves the old file (if any) as it was. True only when every
// byte was written and the file closed and renamed without an error.
bool write_file(const std::filesystem::path& path, const u32* pixels, u32 width, u32 height);

// Reads the whole file and decodes it.
bool read_file(const std::filesystem::path& path, Image& image, std::string* error);

}  // namespace orvik::render::png
