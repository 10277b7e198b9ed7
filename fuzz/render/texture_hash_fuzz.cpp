// The texture hash record is built from guest words over guest memory and
// pack file names come from the player's folder: any words over any video
// memory must give a record without a read past it (video memory is an
// exact-size copy, so the address checker sees one), laid out as the
// format says, and any name must parse to the hash its tail spells.
//
// Input: as texture_fuzz (TCW, TSP, TEXT_CONTROL's stride, flags, then
// video memory); the whole input is also tried as a file name.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "render/texture.h"
#include "render/texture_hash.h"
#include "render/xxh64.h"

namespace {

using namespace orvik;
using namespace orvik::render;

u32 word(const uint8_t* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

void check_name(const uint8_t* data, size_t size) {
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    u64 hash = 0x1234;
    if (!parse_texture_file_name(name, hash)) {
        if (hash != 0x1234) __builtin_trap();
        return;
    }
    // The tail, lowered, is what the hash prints as.
    char tail[32];
    std::snprintf(tail, sizeof tail, "_%016llx.png", static_cast<unsigned long long>(hash));
    const std::string_view end = name.substr(name.size() - 21);
    for (size_t i = 0; i < 21; ++i) {
        const char c = end[i];
        const char lowered = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (lowered != tail[i]) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check_name(data, size);
    if (size < 10) return 0;
    u32 tcw = word(data);
    const u32 tsp = word(data + 4);
    const u32 pitch = texture_stride_pitch(data[8]);
    const u8 flags = data[9];
    const std::vector<u8> vram(data + 10, data + size);
    if ((flags & 1) != 0 && !vram.empty()) {
        const u32 units = std::max<u32>(1, static_cast<u32>(vram.size() / 8));
        tcw = (tcw & ~0x1FFFFFu) | ((tcw & 0x1FFFFF) % units);
    }
    std::vector<u32> palette(kPaletteSize);
    for (u32 i = 0; i < kPaletteSize; ++i) palette[i] = i * 0x9E3779B1u;

    TextureInfo info;
    describe_texture(tcw, tsp, pitch, info);
    const bool paletted = info.format == 5 || info.format == 6;
    const std::vector<u8> record =
        texture_hash_input(info, vram.data(), vram.size(), (flags & 2) != 0 ? nullptr : palette.data());
    if (record.empty()) return 0;
    if (info.format == 7 || (paletted && (flags & 2) != 0)) __builtin_trap();

    // Header, then the texture bytes as they lie in video memory.
    u32 header[5];
    std::memcpy(header, record.data(), sizeof header);
    if (std::memcmp(record.data(), "DCTX", 4) != 0 || header[1] != 1 || header[2] != info.width ||
        header[3] != info.height || (header[4] & 7) != info.format || (header[4] >> 7) != 0) {
        __builtin_trap();
    }
    const u64 texels = u64{info.width} * info.height;
    size_t palette_words = 0;
    if (info.vq) {
        const u64 index_at = u64{info.address} + kVqCodebookBytes + mip_skip(info);
        const u64 index_bytes = u64{info.width / 2} * (info.height / 2);
        if (record.size() != 20 + kVqCodebookBytes + index_bytes) __builtin_trap();
        if (std::memcmp(record.data() + 20, vram.data() + info.address, kVqCodebookBytes) != 0) __builtin_trap();
        if (std::memcmp(record.data() + 20 + kVqCodebookBytes, vram.data() + index_at, index_bytes) != 0) __builtin_trap();
    } else {
        const u64 at = u64{info.address} + mip_skip(info);
        const u64 n = info.format == 6 ? texels : info.format == 5 ? texels / 2 : texels * 2;
        if (record.size() < 20 + n) __builtin_trap();
        if (std::memcmp(record.data() + 20, vram.data() + at, n) != 0) __builtin_trap();
        if (paletted) {
            std::bitset<256> used;
            for (u64 i = 0; i < n; ++i) {
                const u8 b = vram[at + i];
                if (info.format == 6) {
                    used.set(b);
                } else {
                    used.set(b & 15);
                    used.set(b >> 4);
                }
            }
            palette_words = used.count();
        }
        if (record.size() != 20 + n + 4 * palette_words) __builtin_trap();
    }
    // Reaching here, the palette made no difference to whether there is a
    // record (a palettised texture without one returned above).
    u64 hash = 0;
    if (!texture_hash(info, vram.data(), vram.size(), palette.data(), hash)) __builtin_trap();
    if (hash != xxh64(record.data(), record.size(), 0)) __builtin_trap();
    return 0;
}
