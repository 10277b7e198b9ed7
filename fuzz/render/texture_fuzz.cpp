// Textures are named by guest words and read from guest memory: any control
// words over any video memory must describe and decode without a crash, an
// out-of-bounds read (video memory is an exact-size copy, so the address
// checker sees a read past it) or undefined behaviour, and the decoder must
// agree with the plain decoder texel for texel.
//
// Input: TCW (4 bytes, little-endian), TSP (4), TEXT_CONTROL's stride (1),
// flags (1), then video memory (the rest, any size). Flags: bit 0 folds the
// texture's address into the memory given, so that most inputs decode
// instead of being refused; bit 1 lets the texture be larger than 64 x 64
// (a 1024 x 1024 decode is slow); bits 2-3 the palette RAM format, whose
// words are the first 4 KiB of video memory.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "render/texture.h"
#include "tests/support/texture_reference.h"

namespace {

using namespace orvik;
using namespace orvik::render;

u32 word(const uint8_t* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 10) return 0;
    u32 tcw = word(data);
    u32 tsp = word(data + 4);
    const u32 pitch = texture_stride_pitch(data[8]);
    const u8 flags = data[9];
    const std::vector<u8> vram(data + 10, data + size);
    if ((flags & 1) != 0 && !vram.empty()) {
        const u32 units = std::max<u32>(1, static_cast<u32>(vram.size() / 8));
        tcw = (tcw & ~0x1FFFFFu) | ((tcw & 0x1FFFFF) % units);
    }
    if ((flags & 2) == 0) tsp &= ~0x24u;  // sides up to 64

    u32 ram[kPaletteSize] = {};
    if (!vram.empty()) std::memcpy(ram, vram.data(), std::min<size_t>(vram.size(), sizeof ram));
    u32 palette[kPaletteSize];
    unpack_palette(ram, (flags >> 2) & 3, palette);

    TextureInfo info;
    const bool described = describe_texture(tcw, tsp, pitch, info);
    (void)info.describe();
    if (info.width == 0 || info.height == 0 || info.width > kMaxTextureSide || info.height > kMaxTextureSide) {
        __builtin_trap();  // a description always has a decodable size
    }
    std::vector<u32> got, want;
    const bool ok = decode_texture(info, vram.data(), vram.size(), palette, got);
    const bool ref = test::reference_decode(info, vram.data(), vram.size(), palette, want);
    if (ok != ref || got != want) __builtin_trap();
    if (got.size() != size_t{info.width} * info.height) __builtin_trap();
    if (!ok && std::any_of(got.begin(), got.end(), [](u32 t) { return t != 0; })) __builtin_trap();
    // Whatever decoding reads lies inside [address, address + size_bytes).
    if (described && u64{info.address} + info.size_bytes() <= vram.size() && !ok) __builtin_trap();
    return 0;
}
