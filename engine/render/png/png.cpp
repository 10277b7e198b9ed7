// PNG files: the writer (8-bit RGBA, adaptive filters, one IDAT) and the
// reader of the 8-bit, non-interlaced subset, and their file forms.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>

#include "render/png/detail.h"
#include "render/png/png.h"

namespace orvik::render::png {

namespace {

static_assert(std::endian::native == std::endian::little, "pixels are RGBA in memory, read and written as u32");

constexpr u8 kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr u32 kMaxDimension = 16384;
constexpr size_t kReadBlock = 64 << 10;

enum : u8 { kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgba = 6, kNoColourType = 0xFF };
enum : int { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

void set_error(std::string* error, const char* text) {
    if (error != nullptr) *error = text;
}

u32 be32(const u8* p) { return u32{p[0]} << 24 | u32{p[1]} << 16 | u32{p[2]} << 8 | p[3]; }

void put_be32(std::vector<u8>& v, u32 x) {
    const u8 b[4] = {static_cast<u8>(x >> 24), static_cast<u8>(x >> 16), static_cast<u8>(x >> 8), static_cast<u8>(x)};
    v.insert(v.end(), b, b + 4);
}

// Length, type, data and the CRC-32 of type and data.
void put_chunk(std::vector<u8>& v, const char* type, const u8* data, size_t n) {
    put_be32(v, static_cast<u32>(n));
    const size_t at = v.size();
    v.insert(v.end(), type, type + 4);
    v.insert(v.end(), data, data + n);
    put_be32(v, crc32(v.data() + at, n + 4, 0));
}

// ---- Writing

constexpr size_t kBpp = 4;  // the writer's RGBA

// One byte filtered with filter T: x the byte, left and upper_left the
// bytes one pixel back in this row and the row above (0 for the first
// pixel), above the byte in the row above.
template <int T>
inline u8 filtered(u8 x, u8 left, u8 above, u8 upper_left) {
    if constexpr (T == kNone) {
        return x;
    } else if constexpr (T == kSub) {
        return static_cast<u8>(x - left);
    } else if constexpr (T == kUp) {
        return static_cast<u8>(x - above);
    } else if constexpr (T == kAverage) {
        return static_cast<u8>(x - ((left + above) >> 1));
    } else {
        // Paeth on bytes alone (so that 16 lanes fit a vector): with
        // pa = |b - c| and pb = |a - c|, |a + b - 2c| is pa + pb when b - c
        // and a - c have the same sign and |pa - pb| when not; a sum that
        // saturates at 255 still compares right against pa and pb.
        const u8 a = left, b = above, c = upper_left;
        const u8 pa = static_cast<u8>(b > c ? b - c : c - b);
        const u8 pb = static_cast<u8>(a > c ? a - c : c - a);
        const bool same = (b >= c) == (a >= c);
        const u32 sum = u32{pa} + pb;
        const u8 pc = same ? static_cast<u8>(sum > 255 ? 255 : sum) : static_cast<u8>(pa > pb ? pa - pb : pb - pa);
        const u8 predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        return static_cast<u8>(x - predicted);
    }
}

// The magnitude of a filtered byte read as a signed 8-bit number (-128
// counts 128).
inline u8 magnitude(u8 v) { return static_cast<u8>(v < 128 ? v : 256 - v); }

// A row's score under each filter: the sum of the magnitudes of its
// filtered bytes, all five in one pass. Partial sums of 256 bytes fit 16
// bits (at most 128 each), which keeps the vectorised lanes narrow.
void scores(const u8* x, const u8* prior, size_t n, u64 (&sum)[5]) {
    for (u64& s : sum) s = 0;
    for (size_t i = 0; i < kBpp && i < n; ++i) {
        sum[kNone] += magnitude(x[i]);
        sum[kSub] += magnitude(filtered<kSub>(x[i], 0, prior[i], 0));
        sum[kUp] += magnitude(filtered<kUp>(x[i], 0, prior[i], 0));
        sum[kAverage] += magnitude(filtered<kAverage>(x[i], 0, prior[i], 0));
        sum[kPaeth] += magnitude(filtered<kPaeth>(x[i], 0, prior[i], 0));
    }
    size_t i = kBpp;
    while (i < n) {
        const size_t end = std::min(n, i + 256);
        u16 none = 0, sub = 0, up = 0, average = 0, paeth = 0;
        for (; i < end; ++i) {
            const u8 v = x[i], left = x[i - kBpp], above = prior[i], upper_left = prior[i - kBpp];
            none += magnitude(v);
            sub += magnitude(filtered<kSub>(v, left, above, upper_left));
            up += magnitude(filtered<kUp>(v, left, above, upper_left));
            average += magnitude(filtered<kAverage>(v, left, above, upper_left));
            paeth += magnitude(filtered<kPaeth>(v, left, above, upper_left));
        }
        sum[kNone] += none;
        sum[kSub] += sub;
        sum[kUp] += up;
        sum[kAverage] += average;
        sum[kPaeth] += paeth;
    }
}

template <int T>
void apply(const u8* x, const u8* prior, size_t n, u8* out) {
    for (size_t i = 0; i < kBpp && i < n; ++i) out[i] = filtered<T>(x[i], 0, prior[i], 0);
    for (size_t i = kBpp; i < n; ++i) out[i] = filtered<T>(x[i], x[i - kBpp], prior[i], prior[i - kBpp]);
}

// Filters one row into out, choosing the type with the least score; on
// equal scores the lower type wins. Returns the type.
int filter_row(const u8* x, const u8* prior, size_t n, u8* out) {
    u64 sum[5];
    scores(x, prior, n, sum);
    int best = kNone;
    for (int t = kSub; t <= kPaeth; ++t) {
        if (sum[t] < sum[best]) best = t;
    }
    switch (best) {
    case kNone: std::memcpy(out, x, n); break;
    case kSub: apply<kSub>(x, prior, n, out); break;
    case kUp: apply<kUp>(x, prior, n, out); break;
    case kAverage: apply<kAverage>(x, prior, n, out); break;
    default: apply<kPaeth>(x, prior, n, out); break;
    }
    return best;
}

// ---- Reading

// The predictor of PNG's Paeth filter: whichever of left, above and upper
// left is nearest to left + above - upper left, ties in that order.
inline u8 paeth(int a, int b, int c) {
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) return static_cast<u8>(a);
    return static_cast<u8>(pb <= pc ? b : c);
}

// One row's filter undone in place, B bytes a pixel. The left neighbours
// live in locals, so each channel's chain runs in registers rather than
// through the bytes just stored.
template <size_t B>
void unfilter_fixed(int type, u8* row, const u8* prior, size_t n) {
    u8 left[B] = {};
    switch (type) {
    case kSub:
        for (size_t i = 0; i < n; i += B) {
            for (size_t c = 0; c < B; ++c) row[i + c] = left[c] = static_cast<u8>(row[i + c] + left[c]);
        }
        break;
    case kAverage:
        for (size_t i = 0; i < n; i += B) {
            for (size_t c = 0; c < B; ++c) {
                row[i + c] = left[c] = static_cast<u8>(row[i + c] + ((left[c] + prior[i + c]) >> 1));
            }
        }
        break;
    case kPaeth: {
        u8 upper_left[B] = {};
        for (size_t i = 0; i < n; i += B) {
            for (size_t c = 0; c < B; ++c) {
                const u8 above = prior[i + c];
                row[i + c] = left[c] = static_cast<u8>(row[i + c] + paeth(left[c], above, upper_left[c]));
                upper_left[c] = above;
            }
        }
        break;
    }
    default:
        break;
    }
}

// Undoes one row's filter in place; n is a whole number of pixels of
// bytes_per_pixel (1 to 4) bytes, prior the row above (unfiltered) or
// zeros. False for a type above 4.
bool unfilter_row(int type, u8* row, const u8* prior, size_t n, u32 bytes_per_pixel) {
    if (type > kPaeth) return false;
    if (type == kNone) return true;
    if (type == kUp) {
        for (size_t i = 0; i < n; ++i) row[i] = static_cast<u8>(row[i] + prior[i]);
        return true;
    }
    switch (bytes_per_pixel) {
    case 1: unfilter_fixed<1>(type, row, prior, n); break;
    case 2: unfilter_fixed<2>(type, row, prior, n); break;
    case 3: unfilter_fixed<3>(type, row, prior, n); break;
    default: unfilter_fixed<4>(type, row, prior, n); break;
    }
    return true;
}

u32 grey(u32 g, u32 alpha) { return g * 0x010101u | alpha << 24; }

struct Header {
    bool seen = false;
    u32 width = 0;
    u32 height = 0;
    u8 depth = 0;
    u8 colour = kNoColourType;
    u8 interlace = 0;
};

// Decodes into image (already empty); on failure the caller empties it again.
bool decode_into(const u8* data, size_t n, Image& image, std::string* error) {
    if (n < 8 || std::memcmp(data, kSignature, 8) != 0) {
        set_error(error, "png: not a PNG file");
        return false;
    }
    if (n < 20) {
        set_error(error, "png: missing IHDR or IEND");
        return false;
    }
    Header h;
    std::array<u32, 256> palette{};
    u32 palette_count = 0;
    s32 grey_key = -1;  // none
    bool rgb_key_set = false;
    u16 rgb_key[3] = {};
    // The compressed stream: one IDAT is read where it lies; several are
    // joined (they need not be consecutive).
    std::vector<u8> compressed;
    const u8* first_idat = nullptr;
    size_t first_idat_size = 0;
    u32 idats = 0;

    // Chunk offsets and lengths in 64 bits: a length near 2^32 must not wrap
    // the test below.
    u64 offset = 8;
    for (;;) {
        if (n - offset < 12) {
            set_error(error, "png: missing IHDR or IEND");
            return false;
        }
        const u8* chunk = data + offset;
        const u64 length = be32(chunk);
        if (offset + 12 + length > n) {
            set_error(error, "png: chunk runs past the end of the file");
            return false;
        }
        const u8* type = chunk + 4;
        const u8* body = chunk + 8;
        if (crc32(type, static_cast<size_t>(length) + 4, 0) != be32(body + length)) {
            set_error(error, "png: chunk CRC mismatch");
            return false;
        }
        const auto is = [type](const char* name) { return std::memcmp(type, name, 4) == 0; };
        if (is("IHDR")) {
            if (length != 13) {
                set_error(error, "png: bad IHDR");
                return false;
            }
            if (body[10] != 0 || body[11] != 0) {
                set_error(error, "png: unknown compression or filter method");
                return false;
            }
            h.seen = true;
            h.width = be32(body);
            h.height = be32(body + 4);
            h.depth = body[8];
            h.colour = body[9];
            h.interlace = body[12];
        } else if (is("PLTE")) {
            palette_count = static_cast<u32>(std::min<u64>(length / 3, 256));
            for (u32 i = 0; i < palette_count; ++i) {
                const u8* e = body + 3 * i;
                palette[i] = u32{e[0]} | u32{e[1]} << 8 | u32{e[2]} << 16 | 0xFF000000u;
            }
        } else if (is("tRNS")) {
            if (h.colour == kPalette) {
                const u32 count = static_cast<u32>(std::min<u64>(length, 256));
                for (u32 i = 0; i < count; ++i) palette[i] = (palette[i] & 0x00FFFFFFu) | u32{body[i]} << 24;
            } else if (h.colour == kGrey && length >= 2) {
                grey_key = body[0] << 8 | body[1];
            } else if (h.colour == kRgb && length >= 6) {
                rgb_key_set = true;
                for (int c = 0; c < 3; ++c) rgb_key[c] = static_cast<u16>(body[2 * c] << 8 | body[2 * c + 1]);
            }
        } else if (is("IDAT")) {
            if (++idats == 1) {
                first_idat = body;
                first_idat_size = static_cast<size_t>(length);
            } else {
                if (idats == 2) {
                    compressed.reserve(n);  // all of them are smaller than the file
                    compressed.assign(first_idat, first_idat + first_idat_size);
                }
                compressed.insert(compressed.end(), body, body + length);
            }
        } else if (is("IEND")) {
            break;
        } else if ((type[0] & 0x20) == 0) {
            set_error(error, "png: unknown critical chunk");
            return false;
        }
        offset += length + 12;
    }

    if (!h.seen) {
        set_error(error, "png: missing IHDR or IEND");
        return false;
    }
    if (h.width < 1 || h.width > kMaxDimension || h.height < 1 || h.height > kMaxDimension) {
        set_error(error, "png: unsupported dimensions");
        return false;
    }
    if (h.depth != 8) {
        set_error(error, "png: only 8-bit channels are supported");
        return false;
    }
    if (h.interlace != 0) {
        set_error(error, "png: interlaced images are not supported");
        return false;
    }
    u32 bpp = 0;
    switch (h.colour) {
    case kGrey: bpp = 1; break;
    case kRgb: bpp = 3; break;
    case kPalette:
        if (palette_count == 0) {
            set_error(error, "png: palette image without PLTE");
            return false;
        }
        bpp = 1;
        break;
    case kGreyAlpha: bpp = 2; break;
    case kRgba: bpp = 4; break;
    default: set_error(error, "png: unknown colour type"); return false;
    }

    const u8* idat = idats > 1 ? compressed.data() : first_idat;
    const size_t idat_size = idats > 1 ? compressed.size() : first_idat_size;
    const size_t stride = size_t{bpp} * h.width;
    const size_t expected = (stride + 1) * h.height;
    const std::vector<u8> zeros(stride, 0);
    image.width = h.width;
    image.height = h.height;

    if (h.colour == kRgba) {
        // RGBA: decompress into the pixel buffer itself (its rows are the
        // stream's rows less their filter bytes), then move each row down
        // over the filter bytes before it and unfilter it there.
        const detail::Sink sink{&image.pixels, [](void* owner, size_t bytes) {
                                    auto* v = static_cast<std::vector<u32>*>(owner);
                                    v->resize((bytes + 3) / 4);
                                    return reinterpret_cast<u8*>(v->data());
                                }};
        size_t got = 0;
        if (!detail::zlib_decompress_into(idat, idat_size, sink, expected, got, error)) return false;
        if (got != expected) {
            set_error(error, "png: image data is the wrong size");
            return false;
        }
        u8* bytes = reinterpret_cast<u8*>(image.pixels.data());
        const u8* prior = zeros.data();
        for (u32 y = 0; y < h.height; ++y) {
            u8* row = bytes + y * stride;
            const u8* stored = bytes + y * (stride + 1);
            const int type = stored[0];
            std::memmove(row, stored + 1, stride);
            if (!unfilter_row(type, row, prior, stride, bpp)) {
                set_error(error, "png: unknown filter type");
                return false;
            }
            prior = row;
        }
        image.pixels.resize(size_t{h.width} * h.height);
        return true;
    }

    std::vector<u8> raw;
    if (!zlib_decompress(idat, idat_size, raw, expected, error)) return false;
    if (raw.size() != expected) {
        set_error(error, "png: image data is the wrong size");
        return false;
    }
    compressed = {};
    image.pixels.resize(size_t{h.width} * h.height);
    const u8* prior = zeros.data();
    for (u32 y = 0; y < h.height; ++y) {
        u8* px = raw.data() + y * (stride + 1) + 1;
        if (!unfilter_row(px[-1], px, prior, stride, bpp)) {
            set_error(error, "png: unknown filter type");
            return false;
        }
        prior = px;
        u32* out = image.pixels.data() + size_t{y} * h.width;
        switch (h.colour) {
        case kGrey:
            for (u32 x = 0; x < h.width; ++x) out[x] = grey(px[x], grey_key == px[x] ? 0 : 255);
            break;
        case kRgb:
            for (u32 x = 0; x < h.width; ++x) {
                const u8* p = px + 3 * x;
                const bool key = rgb_key_set && p[0] == rgb_key[0] && p[1] == rgb_key[1] && p[2] == rgb_key[2];
                out[x] = u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16 | (key ? 0u : 0xFF000000u);
            }
            break;
        case kPalette:
            for (u32 x = 0; x < h.width; ++x) {
                if (px[x] >= palette_count) {
                    set_error(error, "png: palette index out of range");
                    return false;
                }
                out[x] = palette[px[x]];
            }
            break;
        default:  // grey and alpha
            for (u32 x = 0; x < h.width; ++x) out[x] = grey(px[2 * x], px[2 * x + 1]);
            break;
        }
    }
    return true;
}

// Emptied, but the pixel buffer is kept for the next picture: a caller
// decoding many images into one Image allocates once.
void empty(Image& image) {
    image.width = 0;
    image.height = 0;
    image.pixels.clear();
}

}  // namespace

std::vector<u8> encode(const u32* pixels, u32 width, u32 height) {
    const size_t stride = size_t{width} * kBpp;
    const size_t rows = width == 0 ? 0 : height;
    // Every byte of the scanlines is written below, so they start
    // uninitialised.
    const size_t raw_size = (stride + 1) * rows;
    const std::unique_ptr<u8[]> raw(new u8[raw_size]);
    const std::vector<u8> zeros(stride, 0);  // the row above the first
    const u8* bytes = reinterpret_cast<const u8*>(pixels);
    for (size_t y = 0; y < rows; ++y) {
        const u8* x = bytes + y * stride;
        u8* out = raw.get() + y * (stride + 1);
        out[0] = static_cast<u8>(filter_row(x, y == 0 ? zeros.data() : x - stride, stride, out + 1));
    }

    std::vector<u8> file(kSignature, kSignature + 8);
    u8 ihdr[13] = {};
    for (int i = 0; i < 4; ++i) {
        ihdr[i] = static_cast<u8>(width >> (24 - 8 * i));
        ihdr[4 + i] = static_cast<u8>(height >> (24 - 8 * i));
    }
    ihdr[8] = 8;      // bit depth
    ihdr[9] = kRgba;  // colour type; compression, filter and interlace methods 0
    put_chunk(file, "IHDR", ihdr, sizeof ihdr);
    // The IDAT's data is compressed straight into the file; its length is
    // known afterwards.
    const size_t idat = file.size();
    put_be32(file, 0);
    file.insert(file.end(), {'I', 'D', 'A', 'T'});
    detail::deflate_append(file, raw.get(), raw_size);
    const size_t length = file.size() - idat - 8;
    for (int i = 0; i < 4; ++i) file[idat + i] = static_cast<u8>(length >> (24 - 8 * i));
    put_be32(file, crc32(file.data() + idat + 4, length + 4, 0));
    put_chunk(file, "IEND", nullptr, 0);
    return file;
}

bool decode(const u8* data, size_t n, Image& image, std::string* error) {
    empty(image);
    if (decode_into(data, n, image, error)) return true;
    empty(image);
    return false;
}

bool write_file(const std::filesystem::path& path, const u32* pixels, u32 width, u32 height) {
    const std::vector<u8> bytes = encode(pixels, width, height);
    // A temporary name beside the target, claimed exclusively ("x"), so two
    // writers never share one and a failed write never touches the target.
    std::filesystem::path temp;
    std::FILE* f = nullptr;
    for (int attempt = 0; attempt < 100 && f == nullptr; ++attempt) {
        temp = path;
        temp += ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        f = std::fopen(temp.c_str(), "wbx");
        if (f == nullptr && errno != EEXIST) return false;
    }
    if (f == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const bool closed = std::fclose(f) == 0;
    std::error_code ec;
    if (written && closed) {
        std::filesystem::rename(temp, path, ec);
        if (!ec) return true;
    }
    std::filesystem::remove(temp, ec);
    return false;
}

bool read_file(const std::filesystem::path& path, Image& image, std::string* error) {
    empty(image);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        set_error(error, "png: cannot open the file");
        return false;
    }
    std::vector<u8> bytes;
    size_t got = 0;
    do {
        bytes.resize(bytes.size() + kReadBlock);
        got = std::fread(bytes.data() + bytes.size() - kReadBlock, 1, kReadBlock, f);
        bytes.resize(bytes.size() - kReadBlock + got);
    } while (got == kReadBlock);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        // A folder opens but does not read; so does a file on a failing disk.
        set_error(error, "png: cannot read the file");
        return false;
    }
    return decode(bytes.data(), bytes.size(), image, error);
}

}  // namespace orvik::render::png
