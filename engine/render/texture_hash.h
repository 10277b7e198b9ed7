#pragma once
// The identity of a guest texture for texture packs and dumps: a byte
// record of its description, its bytes in video memory and the palette
// entries it uses, hashed with XXH64 (seed 0). The same texture gets the
// same hash in every run, on every machine and at every address; packs
// made for the title carry these hashes in their file names, so neither the
// record nor the names may change.
//
// The record ("DCTX", version 1; integers little-endian):
//   0   4  "DCTX"
//   4   4  version, 1
//   8   4  width
//  12   4  height
//  16   4  flags: bits 0-2 pixel format, 3 twiddled, 4 VQ, 5 mipmapped,
//          6 stride (TCW bit 25)
//  20   n  texture bytes: VQ, the 2048-byte codebook then (w/2) x (h/2)
//          index bytes from the largest level's; otherwise the largest
//          level (w x h bytes pal8, w x h / 2 pal4, w x h x 2 the rest)
//  20+n 4k palettised, not VQ: the converted palette entry (RGBA) of each
//          index the texture bytes use, in increasing index order
//
// A stride texture's pitch (TEXT_CONTROL) is not part of the record: the
// texture bytes are read as if its rows were `width` texels apart.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"
#include "render/texture.h"

namespace orvik::render {

// The record, or an empty vector when the texture has no hash: no video
// memory, format 7, texture bytes that would end past `vram_size`, or a
// palettised texture without a palette (1024 RGBA texels, unpack_palette).
std::vector<u8> texture_hash_input(const TextureInfo& info, const u8* vram, size_t vram_size, const u32* palette);

// XXH64 of the record; false (hash_out untouched) when the record is empty.
bool texture_hash(const TextureInfo& info, const u8* vram, size_t vram_size, const u32* palette, u64& hash_out);

// "vq" for VQ, the pixel format's name, "mm" when mipmapped: "vq565mm", "pal8".
std::string texture_format_name(const TextureInfo& info);

// "<width>x<height>_<format name>_<hash as 16 lower-case hex digits>.png".
std::string texture_file_name(const TextureInfo& info, u64 hash);

// Reads the hash out of a pack file name: "_", 16 hexadecimal digits (either
// case) and ".png" (any case) at its end; what comes before is not looked at.
bool parse_texture_file_name(std::string_view name, u64& hash_out);

}  // namespace orvik::render
