#include "port/frontend/image_loader.h"

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "port/frontend/resources.h"
#include "render/png/png.h"

extern "C" SDL_Surface* IMG_LoadTyped_IO(SDL_RWops* stream, bool close_stream, const char* type) {
    if (stream == nullptr) {
        SDL_SetError("IMG_LoadTyped_IO: no stream");
        return nullptr;
    }
    // A stream can claim any size (a damaged file, a device): the bytes are
    // read only when the interface would read such a file at all.
    constexpr Sint64 kMaxBytes = static_cast<Sint64>(brisandle::frontend::Utf8FileInterface::kMaxFileBytes);
    const Sint64 size = SDL_RWsize(stream);
    std::vector<unsigned char> bytes;
    if (size >= 1 && size <= kMaxBytes) {
        bytes.resize(static_cast<size_t>(size));
        size_t got = 0;
        while (got < bytes.size()) {
            const size_t n = SDL_RWread(stream, bytes.data() + got, 1, bytes.size() - got);
            if (n == 0) break;
            got += n;
        }
        bytes.resize(got);
    }
    if (close_stream) SDL_RWclose(stream);

    if (type != nullptr && SDL_strcasecmp(type, "png") != 0) {
        SDL_SetError("IMG_LoadTyped_IO: only PNG is supported (got %s)", type);
        return nullptr;
    }
    if (size > kMaxBytes) {
        SDL_SetError("IMG_LoadTyped_IO: the image is %lld bytes, more than the 64 MiB an image may have",
                     static_cast<long long>(size));
        return nullptr;
    }
    orvik::render::png::Image image;
    std::string error;
    if (!orvik::render::png::decode(bytes.data(), bytes.size(), image, &error)) {
        SDL_SetError("PNG: %s", error.c_str());
        return nullptr;
    }
    // The decoder's layout is R, G, B, A in memory: ABGR8888 in SDL's
    // packed-pixel naming on a little-endian host.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(image.width),
                                                          static_cast<int>(image.height), 32,
                                                          SDL_PIXELFORMAT_ABGR8888);
    if (surface == nullptr) return nullptr;
    const size_t row_bytes = size_t{image.width} * 4;
    auto* out = static_cast<unsigned char*>(surface->pixels);
    for (size_t y = 0; y < image.height; ++y) {
        std::memcpy(out + y * static_cast<size_t>(surface->pitch), image.pixels.data() + y * image.width, row_bytes);
    }
    return surface;
}
