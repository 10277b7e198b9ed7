#pragma once
// A small PNG and zlib writer of the tests' own, independent of the codec
// under test (zlib does the compressing and the CRCs), so tests can build
// exactly the file a case needs: any chunk order, broken fields, tRNS keys.

#include <zlib.h>

#include <string>
#include <vector>

#include "base/types.h"

namespace orvik::render::png::test {

inline void put_be32(std::vector<u8>& v, u32 x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<u8>(x >> s));
}

inline u32 be32_at(const std::vector<u8>& v, size_t at) {
    return u32{v[at]} << 24 | u32{v[at + 1]} << 16 | u32{v[at + 2]} << 8 | v[at + 3];
}

struct Chunk {
    std::string type;
    std::vector<u8> data;
    bool bad_crc = false;
};

// Signature and chunks, each with its CRC.
inline std::vector<u8> png_file(const std::vector<Chunk>& chunks) {
    std::vector<u8> f = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    for (const Chunk& c : chunks) {
        put_be32(f, static_cast<u32>(c.data.size()));
        const size_t at = f.size();
        f.insert(f.end(), c.type.begin(), c.type.end());
        f.insert(f.end(), c.data.begin(), c.data.end());
        u32 crc = static_cast<u32>(::crc32(0, f.data() + at, static_cast<uInt>(f.size() - at)));
        if (c.bad_crc) crc ^= 1;
        put_be32(f, crc);
    }
    return f;
}

inline Chunk ihdr(u32 width, u32 height, u8 depth, u8 colour, u8 interlace = 0, u8 compression = 0, u8 filter = 0) {
    Chunk c{"IHDR", {}};
    put_be32(c.data, width);
    put_be32(c.data, height);
    c.data.insert(c.data.end(), {depth, colour, compression, filter, interlace});
    return c;
}

inline std::vector<u8> zlib_of(const std::vector<u8>& raw, int level = 6) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<u8> out(size);
    compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), level);
    out.resize(size);
    return out;
}

inline Chunk idat_of(const std::vector<u8>& raw) { return {"IDAT", zlib_of(raw)}; }

// Scanlines with filter None from rows of samples.
inline std::vector<u8> unfiltered(const std::vector<std::vector<u8>>& rows) {
    std::vector<u8> raw;
    for (const auto& r : rows) {
        raw.push_back(0);
        raw.insert(raw.end(), r.begin(), r.end());
    }
    return raw;
}

// A whole file: IHDR, the scanlines (filter None) in one IDAT, IEND.
inline std::vector<u8> simple_png(u32 width, u32 height, u8 colour, const std::vector<std::vector<u8>>& rows,
                                  std::vector<Chunk> before_idat = {}) {
    std::vector<Chunk> chunks = {ihdr(width, height, 8, colour)};
    chunks.insert(chunks.end(), before_idat.begin(), before_idat.end());
    chunks.push_back(idat_of(unfiltered(rows)));
    chunks.push_back({"IEND", {}});
    return png_file(chunks);
}

// The chunks of a file, for checking what a writer put in it.
inline std::vector<Chunk> chunks_of(const std::vector<u8>& file) {
    std::vector<Chunk> out;
    for (size_t at = 8; at + 12 <= file.size();) {
        const u32 length = be32_at(file, at);
        if (at + 12 + length > file.size()) break;
        Chunk c;
        c.type.assign(file.begin() + static_cast<long>(at) + 4, file.begin() + static_cast<long>(at) + 8);
        c.data.assign(file.begin() + static_cast<long>(at) + 8, file.begin() + static_cast<long>(at + 8 + length));
        const u32 crc = static_cast<u32>(::crc32(0, file.data() + at + 4, length + 4));
        c.bad_crc = crc != be32_at(file, at + 8 + length);
        out.push_back(c);
        at += 12 + length;
    }
    return out;
}

// The decompressed IDAT stream of a file, by zlib.
inline std::vector<u8> raw_scanlines(const std::vector<u8>& file) {
    std::vector<u8> z;
    for (const Chunk& c : chunks_of(file)) {
        if (c.type == "IDAT") z.insert(z.end(), c.data.begin(), c.data.end());
    }
    std::vector<u8> out;
    z_stream s{};
    inflateInit(&s);
    s.next_in = z.data();
    s.avail_in = static_cast<uInt>(z.size());
    u8 buf[65536];
    int r = Z_OK;
    while (r == Z_OK) {
        s.next_out = buf;
        s.avail_out = sizeof buf;
        r = inflate(&s, Z_NO_FLUSH);
        out.insert(out.end(), buf, buf + (sizeof buf - s.avail_out));
    }
    inflateEnd(&s);
    return r == Z_STREAM_END ? out : std::vector<u8>{};
}

// Bits least significant first, for hand-made DEFLATE streams.
struct BitWriter {
    std::vector<u8> bytes;
    u32 used = 0;  // bits in the last byte
    void bits(u32 value, u32 count) {
        for (u32 i = 0; i < count; ++i) {
            if (used == 0) bytes.push_back(0);
            bytes.back() |= static_cast<u8>(((value >> i) & 1) << used);
            used = (used + 1) & 7;
        }
    }
    // A Huffman code: most significant bit first.
    void code(u32 value, u32 length) {
        for (u32 i = length; i-- > 0;) bits((value >> i) & 1, 1);
    }
    // The fixed literal/length code of a symbol.
    void fixed(u32 symbol) {
        if (symbol < 144) code(0x30 + symbol, 8);
        else if (symbol < 256) code(0x190 + symbol - 144, 9);
        else if (symbol < 280) code(symbol - 256, 7);
        else code(0xC0 + symbol - 280, 8);
    }
};

// A zlib stream around raw DEFLATE data, with the Adler-32 of `content`.
inline std::vector<u8> zlib_wrap(const std::vector<u8>& deflate, const std::vector<u8>& content) {
    std::vector<u8> z = {0x78, 0x01};
    z.insert(z.end(), deflate.begin(), deflate.end());
    put_be32(z, static_cast<u32>(::adler32(1, content.data(), static_cast<uInt>(content.size()))));
    return z;
}

}  // namespace orvik::render::png::test
