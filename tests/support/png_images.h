#pragma once
// Pictures for the PNG codec's tests and benchmarks, made from formulas so
// they need no files: each is RGBA (R in the low byte), rows top to bottom.

#include <cmath>
#include <random>
#include <vector>

#include "base/types.h"

namespace orvik::test {

struct Picture {
    u32 width = 0;
    u32 height = 0;
    std::vector<u32> pixels;
};

inline u32 rgba(u32 r, u32 g, u32 b, u32 a) { return r | g << 8 | b << 16 | a << 24; }

// The classic sum-of-sines plasma: smooth, every pixel different from its
// neighbours by a little, opaque.
inline Picture plasma(u32 width, u32 height) {
    Picture p{width, height, std::vector<u32>(size_t{width} * height)};
    for (u32 y = 0; y < height; ++y) {
        for (u32 x = 0; x < width; ++x) {
            const double fx = x / 40.0, fy = y / 30.0;
            const double v = std::sin(fx) + std::sin(fy) + std::sin((fx + fy) / 2) +
                             std::sin(std::sqrt(fx * fx + fy * fy) + 1.0);
            const auto channel = [v](double phase) {
                return static_cast<u32>(127.5 + 127.5 * std::sin(v * 3.14159 / 2 + phase));
            };
            p.pixels[size_t{y} * width + x] = rgba(channel(0), channel(2.094), channel(4.189), 255);
        }
    }
    return p;
}

// A diagonal RGB gradient with alpha falling from left to right.
inline Picture gradient(u32 width, u32 height) {
    Picture p{width, height, std::vector<u32>(size_t{width} * height)};
    for (u32 y = 0; y < height; ++y) {
        for (u32 x = 0; x < width; ++x) {
            p.pixels[size_t{y} * width + x] =
                rgba(x * 255 / (width > 1 ? width - 1 : 1), y * 255 / (height > 1 ? height - 1 : 1),
                     (x + y) * 255 / (width + height), 255 - x * 128 / (width > 1 ? width : 1));
        }
    }
    return p;
}

// Uniform random colour, opaque: nothing to predict or match.
inline Picture noise(u32 width, u32 height, u32 seed = 1) {
    Picture p{width, height, std::vector<u32>(size_t{width} * height)};
    std::mt19937 rng(seed);
    for (u32& px : p.pixels) px = (rng() & 0x00FFFFFFu) | 0xFF000000u;
    return p;
}

}  // namespace orvik::test
