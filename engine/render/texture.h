#pragma once
// Guest textures: the description of a texture named by a polygon's texture
// control word (TCW) and TSP instruction word, and its decoding from video
// memory into RGBA texels ready for upload.
//
// Decoded texels and converted palette entries are RGBA texels: red in bits
// 0-7, green 8-15, blue 16-23, alpha 24-31 (in memory the bytes R, G, B, A).
// Frame colours are ARGB; textures are not.
//
// Video memory is the memory map's 8 MiB array in its 64-bit interleaved
// layout, which is the layout the texture hardware reads: a texture address
// indexes it directly. Every function here is stateless and total: it reads
// nothing past the size it is given and reports what it cannot do by a false
// result, never by an exception.
//
// For the texture cache, hashing and dumps (what to key on):
// - describe_texture() is a pure function of (tcw, tsp, stride_pitch). The
//   pitch comes from TEXT_CONTROL, not from the polygon's words, and changes
//   where a stride texture's rows lie: key stride textures (`pitch` != 0) on
//   it too.
// - size_bytes() is the span [address, address + size_bytes()) that decoding
//   may read; a write there can change the texture.
// - mip_skip() locates the largest level inside a mip chain.

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "base/types.h"

namespace orvik::render {

// The texture pixel format, TCW bits 27-29.
enum class PixelFormat : u32 {
    Argb1555 = 0,
    Rgb565 = 1,
    Argb4444 = 2,
    Yuv422 = 3,  // two texels per 32 bits, always linear
    Bump = 4,
    Pal4 = 5,    // 4-bit palette index
    Pal8 = 6,    // 8-bit palette index
    Reserved = 7,
};

// Display names by PixelFormat value.
inline constexpr const char* kPixelFormatNames[8] = {"1555", "565", "4444", "yuv422",
                                                     "bump", "pal4", "pal8", "reserved"};

// The palette RAM format, PAL_RAM_CTRL bits 0-1.
enum class PaletteFormat : u32 {
    Argb1555 = 0,
    Rgb565 = 1,
    Argb4444 = 2,
    Argb8888 = 3,
};

inline constexpr u32 kPaletteSize = 1024;  // palette RAM entries
inline constexpr u32 kMaxTextureSide = 1024;
inline constexpr u32 kVqCodebookBytes = 2048;  // 256 entries of 8 bytes

struct TextureInfo {
    u32 address = 0;  // byte offset in video memory: of the codebook for VQ, of the whole chain when mipmapped
    u32 width = 0;    // texels
    u32 height = 0;
    u32 format = 0;   // PixelFormat
    u8 twiddled = 0;
    u8 vq = 0;
    u8 mipmapped = 0;
    u8 stride = 0;          // TCW bit 25 as given (for palettised formats it is part of the palette selector)
    u32 palette_base = 0;   // first palette entry used (formats 5 and 6; 0 otherwise)
    // Texels from the start of one row to the start of the next in video
    // memory, for a stride texture (linear, not VQ, not mipmapped, TCW bit 25
    // set, a pitch given); 0 otherwise, meaning rows of `width` texels
    // (twiddled and VQ textures ignore it). The
    // texture keeps its TSP size: texture coordinates span `width`, and a row
    // reads `width` texels from where the pitch puts it.
    u32 pitch = 0;

    // The bytes of video memory the texture covers, from `address`, for
    // overlap tests: a mipmapped texture's whole chain up to the end of its
    // largest level, a VQ texture's codebook and indices (a quarter byte per
    // texel, whatever its format), a stride texture's rows at its pitch.
    // 0 for format 7.
    u32 size_bytes() const;
    // "%ux%u %s%s%s%s at 0x%06x": width, height, format name, " twiddled" or
    // " linear", " vq", " mipmapped", address.
    std::string describe() const;
};

// TEXT_CONTROL bits 0-4 give the stride of stride textures in units of 32
// texels: the `stride_pitch` to pass to describe_texture.
constexpr u32 texture_stride_pitch(u32 text_control) { return (text_control & 0x1F) * 32; }

// Fills every field of `info`, also when it returns false, and says whether
// the texture can be decoded: false for format 7, a side of 0 or above
// 1024, or a pitch above 1024. A mipmapped texture is square (its height
// becomes its width). `stride_pitch` (texels, see
// texture_stride_pitch) becomes the pitch of a stride texture when it is not
// 0; with 0 a stride texture reads rows of its own width.
bool describe_texture(u32 tcw, u32 tsp, u32 stride_pitch, TextureInfo& info);

// Where the largest level of a mipmapped texture begins: for VQ, in bytes
// from the start of the index area (address + 2048); otherwise in bytes from
// `address`. 0 for a texture without mipmaps. The smaller levels lie before
// it, from 1 x 1 upward.
u32 mip_skip(const TextureInfo& info);

// Bits per texel in video memory: 4 for pal4, 8 for pal8, 16 otherwise.
constexpr u32 texel_bits(u32 format) { return format == 5 ? 4 : format == 6 ? 8 : 16; }

// The position of texel (x, y) in a twiddled w x h texture: from bit 0 up,
// the next bit of y then the next bit of x, each dimension contributing
// while its remaining size is above 1 (log2 of it for a power of two); once
// one has run out the other's bits follow one after another.
u32 twiddle_index(u32 x, u32 y, u32 w, u32 h);

// Converts the 1024 palette RAM words (an entry in the low 16 bits, or all
// 32 bits for ARGB8888) into 1024 RGBA texels. `format` is PAL_RAM_CTRL & 3.
void unpack_palette(const u32* palette_ram, u32 format, u32* out);

// Decodes a described texture: `out` becomes width x height RGBA texels in
// raster order. `palette` is the 1024 texels from unpack_palette (only read
// for palettised formats; may be null otherwise). False for format 7, for a
// texture that would read past `vram_size`, for a palettised texture without
// a palette or whose entries would leave it, with `out` left as width x
// height zeros; a description that describe_texture cannot produce (a side
// of 0 or above 1024) leaves `out` empty.
bool decode_texture(const TextureInfo& info, const u8* vram, size_t vram_size, const u32* palette,
                    std::vector<u32>& out);

}  // namespace orvik::render
