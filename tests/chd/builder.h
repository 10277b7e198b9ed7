/*
 * Lays out CHD files in a byte vector and patches offsets into fields reserved earlier, once the
 * positions are known. The version 5 builder takes hunk bodies that are already encoded, which the
 * compression helpers produce, so the test chooses both the body and the codec slot that is said
 * to hold it. Field values are written as given, without checks, which lets a test make an image
 * that contradicts itself. Versions 3 and 4 have a separate builder that puts the map before the
 * hunk data and shares the big-endian writer.
 */
#pragma once
// Writes small CHD images for tests: any codec slots, hunks of any map
// type (stored data and copies), metadata, and the fields a damaged image
// would get wrong. The map uses a flat code: 16 types of 4 bits each.

#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/types.h"
#include "chd/crc.h"

namespace orvik::test {

struct BuildHunk {
    u32 type = 4;           // map type 0..13
    std::vector<u8> data;   // stored bytes of types 0-4
    u16 crc = 0;            // CRC-16 of the decompressed hunk (types 0-4)
    u64 source = 0;         // type 5: the hunk copied; type 6: the parent unit
    // A length that differs from the data also shifts the offsets of the hunks after it, because
    // they are summed from these lengths.
    std::optional<u32> length;  // the length the map gives, default data.size()
};

struct BuildImage {
    u32 version = 5;
    std::array<u32, 4> compressors{};
    u32 hunk_bytes = 4096;
    u32 unit_bytes = 512;
    std::optional<u64> logical_bytes;  // default: every hunk in full
    std::vector<std::pair<u32, std::vector<u8>>> metadata;
    std::vector<BuildHunk> hunks;
    u32 length_bits = 24;
    u32 self_bits = 16;
    u32 parent_bits = 0;
    std::optional<u16> map_crc;        // default: the right one
    std::optional<u32> map_length;     // default: the bytes written
};

// Overwrites bytes that must already exist, as the vector is not grown. Bits of v above the given
// width are dropped: 124 in 4 bytes becomes 00 00 00 7C.
inline void put_be(std::vector<u8>& out, size_t at, u64 v, u32 bytes) {
    for (u32 i = 0; i < bytes; ++i) out[at + i] = static_cast<u8>(v >> (8 * (bytes - 1 - i)));
}

inline void put_be_array(u8* out, u64 v, u32 bytes) {
    for (u32 i = 0; i < bytes; ++i) out[i] = static_cast<u8>(v >> (8 * (bytes - 1 - i)));
}

// Packs values with the highest bit first and leaves the unused low bits of the last byte zero.
// Writing 4 and then 5, each in 4 bits, gives the byte 0x45.
class BitWriter {
public:
    void write(u64 value, u32 bits) {
        for (u32 i = bits; i > 0; --i) {
            if (count_ % 8 == 0) bytes_.push_back(0);
            if (value >> (i - 1) & 1) bytes_.back() |= static_cast<u8>(0x80 >> (count_ % 8));
            ++count_;
        }
    }
    const std::vector<u8>& bytes() const { return bytes_; }

private:
    std::vector<u8> bytes_;
    u64 count_ = 0;
};

inline std::vector<u8> build_chd(const BuildImage& image) {
    std::vector<u8> out(124, 0);
    std::memcpy(out.data(), "MComprHD", 8);
    put_be(out, 8, 124, 4);
    put_be(out, 12, image.version, 4);
    for (u32 i = 0; i < 4; ++i) put_be(out, 16 + 4 * i, image.compressors[i], 4);
    put_be(out, 32, image.logical_bytes.value_or(u64{image.hunk_bytes} * image.hunks.size()), 8);
    put_be(out, 56, image.hunk_bytes, 4);
    put_be(out, 60, image.unit_bytes, 4);

    // Metadata right after the header, each entry pointing at the next.
    if (!image.metadata.empty()) put_be(out, 48, out.size(), 8);
    // An entry is a 16-byte head and its data, and the last one has 0 as its next offset. With 2
    // data bytes in the first entry at 124, the second starts at 142.
    for (size_t i = 0; i < image.metadata.size(); ++i) {
        const auto& [tag, data] = image.metadata[i];
        const size_t at = out.size();
        out.resize(at + 16 + data.size());
        put_be(out, at, tag, 4);
        // The top byte holds the flags and the lower 24 bits the data length.
        put_be(out, at + 4, 0x01000000u | static_cast<u32>(data.size()), 4);
        put_be(out, at + 8, i + 1 < image.metadata.size() ? at + 16 + data.size() : 0, 8);
        std::copy(data.begin(), data.end(), out.begin() + static_cast<long>(at) + 16);
    }

    // The map stores only this first offset; the position of each later body follows from the
    // lengths before it.
    const u64 data_start = out.size();
    for (const BuildHunk& h : image.hunks) out.insert(out.end(), h.data.begin(), h.data.end());

    BitWriter bits;
    // With all sixteen codes equally long, the code of a type is the type's own number, so types
    // can be written below as plain 4-bit values.
    for (int i = 0; i < 16; ++i) bits.write(4, 4);  // every type 4 bits long
    for (const BuildHunk& h : image.hunks) bits.write(h.type, 4);
    u16 crc = 0xFFFF;
    u64 cursor = data_start;
    u64 last_self = 0;
    // The types of all hunks come first in the bit stream, so the other fields need this second
    // pass. The map CRC covers the unpacked 12-byte entries built in x (type, length, offset,
    // CRC), not the packed bits.
    for (const BuildHunk& h : image.hunks) {
        u8 x[12] = {};
        u64 offset = 0;
        u32 length = 0;
        u16 hunk_crc = 0;
        u8 type = static_cast<u8>(h.type);
        if (h.type <= 4) {
            length = h.length.value_or(static_cast<u32>(h.data.size()));
            // Type 4 gets no length in the bits, since a raw body is as long as the hunk.
            if (h.type < 4) bits.write(length, image.length_bits);
            bits.write(h.crc, 16);
            offset = cursor;
            cursor += length;
            hunk_crc = h.crc;
        } else if (h.type == 5 || h.type == 9 || h.type == 10) {
            if (h.type == 5) {
                bits.write(h.source, image.self_bits);
                last_self = h.source;
            }
            // Type 9 repeats the last copied hunk and type 10 takes the one after it, so neither
            // writes a source. Sources 5:1, 9, 10 resolve to 1, 1, 2, and the CRC sees all three
            // as type 5.
            if (h.type == 10) ++last_self;
            offset = last_self;
            type = 5;
        } else if (h.type == 6) {
            bits.write(h.source, image.parent_bits);
            offset = h.source;
        }
        x[0] = type;
        put_be_array(x + 1, length, 3);
        put_be_array(x + 4, offset, 6);
        put_be_array(x + 10, hunk_crc, 2);
        crc = chd::crc16_update(crc, x);
    }
    const std::vector<u8>& map = bits.bytes();
    const u64 map_offset = out.size();
    out.resize(map_offset + 16);
    put_be(out, map_offset, image.map_length.value_or(static_cast<u32>(map.size())), 4);
    put_be(out, map_offset + 4, data_start, 6);
    put_be(out, map_offset + 10, image.map_crc.value_or(crc), 2);
    out[map_offset + 12] = static_cast<u8>(image.length_bits);
    out[map_offset + 13] = static_cast<u8>(image.self_bits);
    out[map_offset + 14] = static_cast<u8>(image.parent_bits);
    out.insert(out.end(), map.begin(), map.end());
    // The header's map offset can be filled in only now, after everything that precedes the map
    // has its final size.
    put_be(out, 40, map_offset, 8);
    return out;
}

// ---- compressed hunk bodies --------------------------------------------

inline std::vector<u8> deflate_raw(const std::vector<u8>& in) {
    // Negative window bits give a bare Deflate stream without the zlib header and checksum. The
    // bound makes the buffer large enough for a single call to finish.
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::vector<u8> out(deflateBound(&z, in.size()));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline std::vector<u8> lzma_raw(const std::vector<u8>& in) {
    lzma_options_lzma options{};
    lzma_lzma_preset(&options, 6);
    // A raw stream records none of these settings, so the decoder has to assume the same values of
    // lc, lp and pb.
    options.lc = 3;
    options.lp = 0;
    options.pb = 2;
    options.dict_size = 1u << 16;
    const lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&s, filters) != LZMA_OK) return {};
    std::vector<u8> out(in.size() * 2 + 1024);
    s.next_in = in.data();
    s.avail_in = in.size();
    s.next_out = out.data();
    s.avail_out = out.size();
    // Repeats while the encoder reports progress; the end of the stream or an error stops it.
    while (lzma_code(&s, LZMA_FINISH) == LZMA_OK) {
    }
    out.resize(s.total_out);
    lzma_end(&s);
    return out;
}

inline std::vector<u8> zstd_frame(const std::vector<u8>& in) {
    std::vector<u8> out(ZSTD_compressBound(in.size()));
    out.resize(ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 19));
    return out;
}

}  // namespace orvik::test

namespace orvik::test {

// Versions 3 and 4: one codec for the file, a map of 16-byte entries right
// after the header and an end marker.
struct LegacyHunk {
    u32 type = 2;          // 1 compressed, 2 raw, 3 mini, 4 copy, 5 parent
    std::vector<u8> data;  // stored bytes of types 1 and 2
    u32 crc32 = 0;
    u64 value = 0;         // type 3: the 8-byte pattern; type 4: the hunk copied
    bool no_crc = false;
};

struct LegacyImage {
    u32 version = 4;
    u32 flags = 0;
    u32 compression = 1;
    u32 hunk_bytes = 4096;
    std::vector<LegacyHunk> hunks;
};

// The map has a fixed size, so its space is reserved first and each entry is filled in when its
// body is appended behind the end marker.
inline std::vector<u8> build_legacy_chd(const LegacyImage& image) {
    const u32 length = image.version == 3 ? 120 : 108;
    std::vector<u8> out(length, 0);
    std::memcpy(out.data(), "MComprHD", 8);
    put_be(out, 8, length, 4);
    put_be(out, 12, image.version, 4);
    put_be(out, 16, image.flags, 4);
    put_be(out, 20, image.compression, 4);
    put_be(out, 24, image.hunks.size(), 4);
    put_be(out, 28, u64{image.hunk_bytes} * image.hunks.size(), 8);
    put_be(out, image.version == 3 ? 76 : 44, image.hunk_bytes, 4);
    const size_t map = out.size();
    out.resize(map + 16 * image.hunks.size());
    const char cookie[16] = "EndOfListCookie";
    // Fifteen letters and the terminating zero make up the 16-byte marker.
    out.insert(out.end(), cookie, cookie + 16);
    for (size_t i = 0; i < image.hunks.size(); ++i) {
        const LegacyHunk& h = image.hunks[i];
        // Types 3 and 4 have no body; the offset field carries their pattern or hunk number
        // instead.
        u64 offset = h.value;
        if (h.type == 1 || h.type == 2) {
            offset = out.size();
            out.insert(out.end(), h.data.begin(), h.data.end());
        }
        const size_t e = map + 16 * i;
        put_be(out, e, offset, 8);
        put_be(out, e + 8, h.crc32, 4);
        // The 24-bit length is split, low 16 bits first and big-endian, then the high byte:
        // 0x012345 is stored as 23 45 01.
        put_be(out, e + 12, h.data.size() & 0xFFFF, 2);
        out[e + 14] = static_cast<u8>(h.data.size() >> 16);
        out[e + 15] = static_cast<u8>(h.type | (h.no_crc ? 0x10 : 0));
    }
    return out;
}

}  // namespace orvik::test
