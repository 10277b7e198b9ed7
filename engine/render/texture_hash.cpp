/*
 * Builds a byte record that identifies a texture, hashes it, and converts between that hash and a
 * picture file name. The record is assembled from a fixed header, one or two spans of video memory
 * and, for palettised textures without VQ, the palette colours in use; hashing just runs XXH64
 * over it. Neither the address nor the palette base is written, so moving a texture or its palette
 * leaves the hash alone. The name parser reads back what the name builder prints.
 */
#include "render/texture_hash.h"

#include <bitset>
#include <cstdio>

#include "render/xxh64.h"

namespace orvik::render {

namespace {

constexpr u8 kMagic[4] = {'D', 'C', 'T', 'X'};
constexpr u32 kVersion = 1;
constexpr size_t kHeaderBytes = 20;

// Shifts the low byte out first, so the record doesn't depend on the host's byte order.
void put32(std::vector<u8>& out, u32 v) {
    for (u32 i = 0; i < 4; ++i) out.push_back(static_cast<u8>(v >> (8 * i)));
}

u32 record_flags(const TextureInfo& info) {
    return (info.format & 7) | (info.twiddled ? 1u << 3 : 0) | (info.vq ? 1u << 4 : 0) |
           (info.mipmapped ? 1u << 5 : 0) | (info.stride ? 1u << 6 : 0);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::vector<u8> texture_hash_input(const TextureInfo& info, const u8* vram, size_t vram_size, const u32* palette) {
    const bool paletted = info.format == 5 || info.format == 6;
    if (vram == nullptr || info.format == 7 || (paletted && palette == nullptr)) return {};

    // (offset, size) of up to two spans of video memory, in record order.
    u64 first_at = 0, first_size = 0, second_at = 0, second_size = 0;
    const u64 texels = u64{info.width} * info.height;
    if (info.vq) {
        // Half the side in each direction, whatever the format: for a
        // palettised VQ texture this reaches past its own indices (which are
        // a half or a quarter of it), but packs carry hashes of this span.
        first_at = info.address;
        first_size = kVqCodebookBytes;
        second_at = u64{info.address} + kVqCodebookBytes + mip_skip(info);
        // A 64 x 64 texture gives 32 x 32 = 1024 index bytes after the 2048 of the codebook.
        second_size = u64{info.width / 2} * (info.height / 2);
    } else {
        first_at = u64{info.address} + mip_skip(info);
        first_size = info.format == 6 ? texels : info.format == 5 ? texels / 2 : texels * 2;
    }
    // Without VQ the second span stays at offset 0 and size 0, so it passes here and appends
    // nothing below. The sums are 64-bit, so a 32-bit address can't wrap past the check.
    if (first_at + first_size > vram_size || second_at + second_size > vram_size) return {};

    std::vector<u8> record;
    record.reserve(kHeaderBytes + first_size + second_size + (paletted && !info.vq ? 4 * 256 : 0));
    record.insert(record.end(), kMagic, kMagic + 4);
    put32(record, kVersion);
    put32(record, info.width);
    put32(record, info.height);
    put32(record, record_flags(info));
    record.insert(record.end(), vram + first_at, vram + first_at + first_size);
    record.insert(record.end(), vram + second_at, vram + second_at + second_size);
    if (!paletted || info.vq) return record;

    // Marks each index once however often it occurs, so changing a palette entry the texture never
    // uses keeps its hash.
    std::bitset<256> used;
    const u8* bytes = vram + first_at;
    if (info.format == 6) {
        for (u64 i = 0; i < first_size; ++i) used.set(bytes[i]);
    } else {
        for (u64 i = 0; i < first_size; ++i) {
            used.set(bytes[i] & 15);
            used.set(bytes[i] >> 4);
        }
    }
    for (u32 i = 0; i < used.size(); ++i) {
        if (!used.test(i)) continue;
        const u64 entry = u64{info.palette_base} + i;
        // An entry past the end of the palette is recorded as 0 instead of being read.
        put32(record, entry < kPaletteSize ? palette[entry] : 0);
    }
    return record;
}

bool texture_hash(const TextureInfo& info, const u8* vram, size_t vram_size, const u32* palette, u64& hash_out) {
    const std::vector<u8> record = texture_hash_input(info, vram, vram_size, palette);
    // Empty can only mean failure, since a successful record holds at least its 20 header bytes.
    if (record.empty()) return false;
    hash_out = xxh64(record.data(), record.size(), 0);
    return true;
}

std::string texture_format_name(const TextureInfo& info) {
    std::string name = info.vq ? "vq" : "";
    name += kPixelFormatNames[info.format & 7];
    if (info.mipmapped) name += "mm";
    return name;
}

std::string texture_file_name(const TextureInfo& info, u64 hash) {
    // The longest name is 55 characters: two 10-digit sides, a 12-character format name, 16 hash
    // digits and 7 of punctuation and extension.
    char text[96];
    std::snprintf(text, sizeof text, "%ux%u_%s_%016llx.png", info.width, info.height,
                  texture_format_name(info).c_str(), static_cast<unsigned long long>(hash));
    return text;
}

bool parse_texture_file_name(std::string_view name, u64& hash_out) {
    constexpr size_t kTail = 21;  // "_", 16 digits, ".png"
    if (name.size() < kTail) return false;
    const std::string_view end = name.substr(name.size() - 4);
    if (lower(end[0]) != '.' || lower(end[1]) != 'p' || lower(end[2]) != 'n' || lower(end[3]) != 'g') return false;
    const size_t at = name.size() - kTail;
    if (name[at] != '_') return false;
    u64 hash = 0;
    for (size_t i = at + 1; i < at + 17; ++i) {
        const int d = hex_digit(name[i]);
        if (d < 0) return false;
        // Sixteen digits of 4 bits fill the 64 exactly, so no digit is shifted out.
        hash = hash << 4 | static_cast<u64>(d);
    }
    hash_out = hash;
    return true;
}

}  // namespace orvik::render
