#pragma once
// libpng as the reference the PNG codec is measured against: writing RGBA
// at a chosen zlib level with libpng's own filter choice, and reading any
// file libpng reads, expanded to 8-bit RGBA. Tests and benchmarks only.

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "base/types.h"

namespace orvik::test {

struct LibpngImage {
    u32 width = 0;
    u32 height = 0;
    std::vector<u32> pixels;  // RGBA, R in the low byte
    std::string error;        // empty on success
};

namespace libpng_detail {

struct Reader {
    const u8* data;
    size_t size;
    size_t pos;
};

inline void read_fn(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    if (n > r->size - r->pos) png_error(png, "read past the end of the data");
    std::memcpy(out, r->data + r->pos, n);
    r->pos += n;
}

inline void write_fn(png_structp png, png_bytep in, png_size_t n) {
    auto* v = static_cast<std::vector<u8>*>(png_get_io_ptr(png));
    v->insert(v->end(), in, in + n);
}

inline void flush_fn(png_structp) {}

inline void error_fn(png_structp png, png_const_charp message) {
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    *text = message;
    png_longjmp(png, 1);
}

inline void warning_fn(png_structp, png_const_charp) {}

}  // namespace libpng_detail

// Reads a PNG with libpng into RGBA8 (palette, tRNS and grey expanded, an
// opaque alpha added where the file has none). 16-bit files are not asked
// for here.
inline LibpngImage libpng_decode(const u8* data, size_t n) {
    LibpngImage image;
    std::vector<png_bytep> rows;
    libpng_detail::Reader reader{data, n, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &image.error, libpng_detail::error_fn,
                                             libpng_detail::warning_fn);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        image.pixels.clear();
        image.width = image.height = 0;
        if (image.error.empty()) image.error = "libpng failed";
        return image;
    }
    png_set_read_fn(png, &reader, libpng_detail::read_fn);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    image.width = png_get_image_width(png, info);
    image.height = png_get_image_height(png, info);
    image.pixels.resize(size_t{image.width} * image.height);
    rows.resize(image.height);
    for (u32 y = 0; y < image.height; ++y) rows[y] = reinterpret_cast<png_bytep>(image.pixels.data() + size_t{y} * image.width);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return image;
}

// Reads an 8-bit RGBA file row by row into pixels, the way a program that
// wants RGBA from libpng does; the benchmark's decoding reference.
inline bool libpng_read_rgba(const u8* data, size_t n, std::vector<u32>& pixels, std::string& error) {
    libpng_detail::Reader reader{data, n, 0};
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, libpng_detail::error_fn, libpng_detail::warning_fn);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &reader, libpng_detail::read_fn);
    png_read_info(png, info);
    const u32 width = png_get_image_width(png, info);
    const u32 height = png_get_image_height(png, info);
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGBA || png_get_bit_depth(png, info) != 8) {
        png_error(png, "not an 8-bit RGBA file");
    }
    pixels.resize(size_t{width} * height);
    for (u32 y = 0; y < height; ++y) png_read_row(png, reinterpret_cast<png_bytep>(pixels.data() + size_t{y} * width), nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Writes 8-bit RGBA with libpng's default (adaptive) filters at zlib level
// `level`; out receives the whole file.
inline bool libpng_encode(const u32* pixels, u32 width, u32 height, int level, std::vector<u8>& out,
                          std::string& error) {
    out.clear();
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, libpng_detail::error_fn, libpng_detail::warning_fn);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, libpng_detail::write_fn, libpng_detail::flush_fn);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, level);
    png_write_info(png, info);
    for (u32 y = 0; y < height; ++y) {
        png_write_row(png, reinterpret_cast<png_const_bytep>(pixels + size_t{y} * width));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace orvik::test
