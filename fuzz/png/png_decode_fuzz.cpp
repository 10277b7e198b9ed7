// PNG files come from outside (texture packs, interface images): any bytes
// must decode or fail with one of the codec's texts, never crash, and
// leave no picture behind a failure. Each input is decoded twice: as it
// is, and with every chunk's CRC made right, so the fuzzer reaches the
// chunk, inflate and filter code without having to find CRCs. A decoded
// picture must survive a round trip through the writer. The zlib layer is
// also fed the input directly, with and without an output limit.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "render/png/png.h"

namespace {

using namespace orvik;
using namespace orvik::render::png;

u32 be32(const u8* p) { return u32{p[0]} << 24 | u32{p[1]} << 16 | u32{p[2]} << 8 | p[3]; }

bool known_text(const std::string& e) {
    return e.rfind("png: ", 0) == 0 || e.rfind("zlib: ", 0) == 0 || e.rfind("inflate: ", 0) == 0;
}

void check(const u8* data, size_t size) {
    Image image;
    image.width = 1;
    image.height = 1;
    image.pixels = {7};
    std::string error;
    if (decode(data, size, image, &error)) {
        if (!error.empty()) __builtin_trap();
        if (image.width < 1 || image.width > 16384 || image.height < 1 || image.height > 16384) __builtin_trap();
        if (image.pixels.size() != size_t{image.width} * image.height) __builtin_trap();
        if (image.pixels.size() <= (1u << 16)) {
            const std::vector<u8> file = encode(image.pixels.data(), image.width, image.height);
            Image again;
            if (!decode(file.data(), file.size(), again, &error) || again.pixels != image.pixels) __builtin_trap();
        }
    } else {
        if (!known_text(error)) __builtin_trap();
        if (image.width != 0 || image.height != 0 || !image.pixels.empty()) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check(data, size);

    std::vector<u8> fixed(data, data + size);
    for (size_t at = 8; at + 12 <= fixed.size();) {
        const u64 length = be32(fixed.data() + at);
        if (at + 12 + length > fixed.size()) break;
        const u32 crc = crc32(fixed.data() + at + 4, static_cast<size_t>(length) + 4, 0);
        for (int i = 0; i < 4; ++i) fixed[at + 8 + length + i] = static_cast<u8>(crc >> (24 - 8 * i));
        at += 12 + length;
    }
    check(fixed.data(), fixed.size());

    std::vector<u8> out;
    std::string error;
    if (!zlib_decompress(data, size, out, 0, &error) && !known_text(error)) __builtin_trap();
    if (zlib_decompress(data, size, out, 4096, &error) && out.size() > 4096) __builtin_trap();
    return 0;
}
