// The hunk map: where each hunk lies and how it is stored.

#include <cstring>

#include "base/hex.h"
#include "chd/bytes.h"
#include "chd/chd.h"
#include "chd/crc.h"
#include "chd/huffman.h"

namespace orvik::chd {
namespace {

// More hunks than a disc of any kind needs (82 GB in CD hunks of 8 frames);
// the cap bounds the map a damaged header can ask for.
constexpr u32 kMaxCompressedMapHunks = 1u << 22;

// Compression types of the v5 map.
enum : u32 {
    // Types 0 to 3 are the compressor slot numbers themselves, so one comparison with this value
    // covers all four.
    kTypeCodec3 = 3,
    kTypeNone = 4,
    kTypeSelf = 5,
    kTypeParent = 6,
    kTypeRleSmall = 7,
    kTypeRleLarge = 8,
    kTypeSelf0 = 9,
    kTypeSelf1 = 10,
    kTypeParentSelf = 11,
    kTypeParent0 = 12,
    kTypeParent1 = 13,
};

std::string num(u64 v) { return std::to_string(v); }

}  // namespace

// Picks the reader by version and first compressor. Copies are resolved only after the whole map
// is read, since a copy may name a later hunk; the uncompressed form has no copies and skips that
// step.
bool Chd::read_map() {
    if (header_.version < 5) return read_map_v34() && resolve_self_references();
    if (header_.compressors[0] == 0) return read_map_uncompressed();
    return read_map_v5() && resolve_self_references();
}

bool Chd::read_plain_map(u32 entry_bytes, std::vector<u8>& raw) {
    const u64 bytes = u64{header_.hunk_count} * entry_bytes;
    // Testing the offset first keeps the subtraction from wrapping, and the size is bounded by the
    // file before raw is allocated.
    if (header_.map_offset > file_size_ || bytes > file_size_ - header_.map_offset)
        return fail("hunk map runs past the end of the file");
    raw.resize(bytes);
    if (!read_at(header_.map_offset, raw)) return fail("cannot read the hunk map");
    return true;
}

bool Chd::read_map_uncompressed() {
    // One u32 per hunk: the hunk's file offset in hunks, 0 = not stored.
    std::vector<u8> raw;
    if (!read_plain_map(4, raw)) return false;
    map_.assign(header_.hunk_count, MapEntry{});
    for (u32 h = 0; h < header_.hunk_count; ++h) {
        const u32 v = be32(&raw[u64{h} * 4]);
        MapEntry& e = map_[h];
        if (v == 0) continue;  // all zero
        e.kind = HunkKind::Raw;
        // The stored value counts hunks, not bytes: 3 with hunks of 19584 bytes gives offset
        // 58752.
        e.offset = u64{v} * header_.hunk_bytes;
        e.length = header_.hunk_bytes;
        if (e.offset > file_size_ || e.length > file_size_ - e.offset)
            return fail("hunk " + num(h) + " lies past the end of the file");
    }
    return true;
}

// The map is a 16-byte header and one bit stream holding the type code, then the types of all
// hunks, then the fields of all hunks. The fields depend on the types, hence two passes over the
// hunks with a single reader.
bool Chd::read_map_v5() {
    u8 mh[16];
    if (header_.map_offset > file_size_ || 16 > file_size_ - header_.map_offset || !read_at(header_.map_offset, mh))
        return fail("hunk map header lies past the end of the file");
    const u32 map_bytes = be32(mh);
    const u64 data_start = be48(mh + 4);
    const u16 map_crc = be16(mh + 10);
    const u32 length_bits = mh[12];
    const u32 self_bits = mh[13];
    const u32 parent_bits = mh[14];
    if (map_bytes > file_size_ - header_.map_offset - 16) return fail("hunk map runs past the end of the file");
    // A length must fit the 24 bits it gets in the expanded entry, and BitReader reads at most 32
    // bits at once.
    if (length_bits > 24 || self_bits > 32 || parent_bits > 32)
        return fail(format("hunk map field widths %u/%u/%u are too large", length_bits, self_bits, parent_bits));
    // A run of at most 274 hunks costs three codes of at least one bit.
    const u64 most_hunks = (u64{map_bytes} * 8 / 3 + 1) * 274;
    // Refuses an implausible count before the per-hunk arrays are allocated. A map of 100 bytes
    // allows (266 + 1) * 274 = 73158 hunks.
    if (header_.hunk_count > kMaxCompressedMapHunks || header_.hunk_count > most_hunks)
        return fail(format("hunk map of %u bytes cannot describe %u hunks", map_bytes, header_.hunk_count));

    std::vector<u8> raw(map_bytes);
    if (!read_at(header_.map_offset + 16, raw)) return fail("cannot read the hunk map");
    BitReader bits(raw);
    HuffmanDecoder types(16, 8);
    std::string why;
    if (!types.import_map_lengths(bits, why)) return fail("hunk map code is invalid (" + why + ")");

    // Pass one: the compression type of every hunk, with runs.
    map_.assign(header_.hunk_count, MapEntry{});
    std::vector<u8> type(header_.hunk_count);
    u32 last = 0;
    u32 repeat = 0;
    for (u32 h = 0; h < header_.hunk_count; ++h) {
        // The hunk at which a run code is read takes the last type itself; repeat counts only the
        // hunks after it.
        if (repeat > 0) {
            type[h] = static_cast<u8>(last);
            --repeat;
            continue;
        }
        const u32 s = types.decode(bits);
        if (s == kTypeRleSmall) {
            type[h] = static_cast<u8>(last);
            // A following value of 0 gives two more hunks, so the shortest run is three.
            repeat = types.decode(bits) + 2;
        } else if (s == kTypeRleLarge) {
            type[h] = static_cast<u8>(last);
            // The high digit is read in its own statement because the order of two reads in one
            // expression is not fixed. High 2 and low 5 give 32 + 5 + 18 = 55 further hunks.
            const u32 high = types.decode(bits);
            repeat = 16 * high + types.decode(bits) + 18;
        } else {
            type[h] = static_cast<u8>(s);
            last = s;
        }
        // Bits past the end read as 0, so without this test a truncated map would go on yielding
        // types.
        if (bits.overflowed()) return fail("hunk map ends early");
    }

    // Pass two: the fields of each hunk, and the CRC of the expanded map.
    u64 cursor = data_start;
    u64 last_self = 0;
    u16 crc = 0xFFFF;
    const u32 hunk = header_.hunk_bytes;
    for (u32 h = 0; h < header_.hunk_count; ++h) {
        MapEntry& e = map_[h];
        const u32 t = type[h];
        u8 stored_type = static_cast<u8>(t);
        if (t <= kTypeCodec3) {
            if (header_.compressors[t] == 0)
                return fail(format("hunk %u uses codec slot %u, which is empty", h, t));
            e.kind = HunkKind::Codec;
            e.codec = static_cast<u8>(t);
            e.length = bits.read(length_bits);
            e.crc = bits.read(16);
            e.check = HunkCheck::Crc16;
            e.offset = cursor;
            // The stream holds no offsets for stored hunks: they lie back to back in hunk order,
            // so each length also places every stored hunk after it.
            cursor += e.length;
        } else if (t == kTypeNone) {
            e.kind = HunkKind::Raw;
            e.length = hunk;
            e.crc = bits.read(16);
            e.check = HunkCheck::Crc16;
            e.offset = cursor;
            cursor += hunk;
        } else if (t == kTypeSelf || t == kTypeSelf0 || t == kTypeSelf1) {
            // The three copy types share last_self: one reads a new source, one repeats it and one
            // advances it. After source 40, kTypeSelf1 gives 41 and a following kTypeSelf0 gives
            // 41 again.
            if (t == kTypeSelf) last_self = bits.read(self_bits);
            if (t == kTypeSelf1) ++last_self;
            e.kind = HunkKind::Self;
            e.offset = last_self;
            // The CRC covers the expanded map, where the short copy forms appear as a plain copy
            // with its source written out.
            stored_type = kTypeSelf;
            if (last_self >= header_.hunk_count)
                return fail(format("hunk %u is a copy of hunk %llu, past the last hunk", h,
                                   static_cast<unsigned long long>(last_self)));
        } else if (t == kTypeParent || (t >= kTypeParentSelf && t <= kTypeParent1)) {
            return fail(format("hunk %u refers to a parent CHD", h));
        } else {
            // Only types 14 and 15 arrive here, because pass one has already replaced the run
            // codes.
            return fail(format("hunk %u has the invalid compression type %u", h, t));
        }
        if (bits.overflowed()) return fail("hunk map ends early");
        // A copy is left out of this test because its offset is a hunk number, not a file
        // position.
        if ((e.kind == HunkKind::Codec || e.kind == HunkKind::Raw) &&
            (e.offset > file_size_ || e.length > file_size_ - e.offset))
            return fail(format("hunk %u lies past the end of the file", h));

        // The expanded entry: type, u24 length, u48 offset, u16 CRC.
        u8 x[12];
        x[0] = stored_type;
        x[1] = static_cast<u8>(e.length >> 16);
        x[2] = static_cast<u8>(e.length >> 8);
        x[3] = static_cast<u8>(e.length);
        // Writes the offset with its highest byte first, by shifts of 40 down to 0: 0x123456
        // becomes 00 00 00 12 34 56.
        for (int i = 0; i < 6; ++i) x[4 + i] = static_cast<u8>(e.offset >> (40 - 8 * i));
        x[10] = static_cast<u8>(e.crc >> 8);
        x[11] = static_cast<u8>(e.crc);
        crc = crc16_update(crc, x);
    }
    if (crc != map_crc) return fail(format("hunk map CRC mismatch (stored %04x, map %04x)", map_crc, crc));
    return true;
}

bool Chd::read_map_v34() {
    // 16 bytes per hunk right after the header.
    std::vector<u8> raw;
    if (!read_plain_map(16, raw)) return false;
    map_.assign(header_.hunk_count, MapEntry{});
    for (u32 h = 0; h < header_.hunk_count; ++h) {
        const u8* p = &raw[u64{h} * 16];
        MapEntry& e = map_[h];
        const u64 offset = be64(p);
        e.crc = be32(p + 8);
        // The length's low 16 bits come first, then its bits 16-23.
        e.length = static_cast<u32>(be16(p + 12)) | static_cast<u32>(p[14]) << 16;
        // The low four bits hold the type and bit 4 turns the checksum off, so 0x11 is a codec
        // hunk without a check.
        const u32 type = p[15] & 0x0F;
        e.check = (p[15] & 0x10) ? HunkCheck::None : HunkCheck::Crc32;
        e.offset = offset;
        switch (type) {
        case 1:
            if (header_.compressors[0] == 0) return fail(format("hunk %u is compressed in an uncompressed image", h));
            e.kind = HunkKind::Codec;
            break;
        case 2:
            e.kind = HunkKind::Raw;
            // A raw hunk fills a whole hunk, so the length from the entry is replaced.
            e.length = header_.hunk_bytes;
            break;
        case 3: e.kind = HunkKind::Mini; break;
        case 4:
            e.kind = HunkKind::Self;
            e.check = HunkCheck::None;
            // resolve_self_references uses this offset as an index into map_, so it must be in
            // range before that runs.
            if (offset >= header_.hunk_count)
                return fail(format("hunk %u is a copy of hunk %llu, past the last hunk", h,
                                   static_cast<unsigned long long>(offset)));
            break;
        case 5: return fail(format("hunk %u refers to a parent CHD", h));
        default: return fail(format("hunk %u has the unsupported map type %u", h, type));
        }
        if ((e.kind == HunkKind::Codec || e.kind == HunkKind::Raw) &&
            (e.offset > file_size_ || e.length > file_size_ - e.offset))
            return fail(format("hunk %u lies past the end of the file", h));
    }
    return true;
}

bool Chd::resolve_self_references() {
    // Point every copy straight at a stored hunk; a chain that returns to
    // itself is refused. Each hunk is settled once, so the walk is linear.
    enum : u8 { kOpen, kWalking, kSettled };
    std::vector<u8> state(map_.size(), kOpen);
    std::vector<u32> path;
    for (u32 h = 0; h < map_.size(); ++h) {
        // Copies settled while walking from an earlier hunk already hold their final source.
        if (map_[h].kind != HunkKind::Self || state[h] == kSettled) continue;
        path.clear();
        u32 at = h;
        while (map_[at].kind == HunkKind::Self && state[at] != kSettled) {
            // Every earlier path was settled before this one began, so a walking mark belongs to
            // the current path. With 5 copying 7 and 7 copying 5, the walk meets 5 again and
            // stops.
            if (state[at] == kWalking) return fail(format("hunk %u is part of a loop of copies", at));
            state[at] = kWalking;
            path.push_back(at);
            at = static_cast<u32>(map_[at].offset);
        }
        // The walk ends either at a hunk that is not a copy, which is the source, or at a settled
        // copy, whose offset already names it.
        const u64 source = map_[at].kind == HunkKind::Self ? map_[at].offset : at;
        for (u32 p : path) {
            // If 9 copies 6 and 6 copies the stored hunk 2, both end up pointing at 2.
            map_[p].offset = source;
            state[p] = kSettled;
        }
    }
    return true;
}

}  // namespace orvik::chd
