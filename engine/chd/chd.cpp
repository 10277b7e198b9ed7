/*
 * Opens a CHD image, parses its header, metadata chain and hunk map, then serves hunks and
 * metadata on request. The header comes first because the later steps take their offsets and sizes
 * from it, and a failure in any step closes the image again. A hunk is read or generated as its
 * map entry says and then compared with the stored CRC, if there is one. Reads are bounded by the
 * file size taken in open, and each failure leaves its text in error_. Calls share one file
 * position and one buffer for compressed data, so two threads must not use the same object at
 * once.
 */
#include "chd/chd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "base/hex.h"
#include "chd/bytes.h"
#include "chd/crc.h"

namespace orvik::chd {
namespace {

// Larger hunks than any writer makes; the cap keeps a damaged header from
// asking for a huge buffer.
constexpr u32 kMaxHunkBytes = 16u << 20;
// Far more metadata entries than a disc carries; beyond it the chain is
// taken as looping or damaged.
constexpr u32 kMaxMetadataEntries = 65536;

}  // namespace

Chd::Chd() : codecs_(std::make_unique<Codecs>()) {}

Chd::~Chd() { close(); }

// Leaves path_ and error_ alone, so the message of a failed open outlives the close. The decoders
// in codecs_ stay too and serve the next image.
void Chd::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    file_size_ = 0;
    header_ = Header{};
    metadata_.clear();
    map_.clear();
    compressed_.clear();
}

// Returns false in every case, so callers can record the message and leave in one statement.
bool Chd::fail(std::string what) {
    error_ = path_ + ": " + what;
    return false;
}

bool Chd::read_at(u64 offset, std::span<u8> out) {
    // Offsets come from the file and may be near 2^64, so the code subtracts instead of adding,
    // which could wrap. With a file of 100 bytes, offset 90 and 20 bytes wanted, 20 > 10 refuses
    // the read.
    if (offset > file_size_ || out.size() > file_size_ - offset) return false;
    if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    return std::fread(out.data(), 1, out.size(), file_) == out.size();
}

bool Chd::open(const std::string& path) {
    // Drops an image that is still open, so one object can open several files in turn.
    close();
    path_ = path;
    error_.clear();
    // O_NONBLOCK: opening a FIFO returns at once instead of waiting for a
    // writer, and the type check refuses it; reads then block as usual.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(std::string("cannot open (") + std::strerror(errno) + ")");
    struct stat st {};
    // The type is asked of the open descriptor, not of the path, so the file tested is the very
    // file that is read later.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("cannot open (not a regular file)");
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // Once fdopen succeeds, file_ owns the descriptor and fclose ends it. Until then it must be
    // closed by hand, as the failure branch does.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || !(file_ = ::fdopen(fd, "rb"))) {
        // Saved first, because ::close may overwrite errno.
        const int err = errno;
        ::close(fd);
        return fail(std::string("cannot open (") + std::strerror(err) + ")");
    }
    if (fseeko(file_, 0, SEEK_END) != 0 || ftello(file_) < 0) {
        close();
        return fail("cannot read the file's size");
    }
    // Must be set before the parsers run: read_at measures against it, and after close() it is 0,
    // which would refuse every read of a byte or more.
    file_size_ = static_cast<u64>(ftello(file_));
    if (!parse_header() || !read_metadata_chain() || !read_map()) {
        const std::string saved = error_;
        close();
        error_ = saved;
        return false;
    }
    return true;
}

bool Chd::parse_header() {
    u8 h[124] = {};
    // The first 16 bytes hold signature, length and version in all versions. Only after these are
    // checked is the whole header read.
    if (file_size_ < 16 || !read_at(0, std::span<u8>(h, 16))) return fail("file too short for a CHD header");
    if (std::memcmp(h, "MComprHD", 8) != 0) return fail("not a CHD image (no MComprHD signature)");
    header_.length = be32(h + 8);
    header_.version = be32(h + 12);
    // Indexed by version, so versions 0 and above 5 are refused before the lookup. The largest
    // entry equals the size of h, and the exact match of the length therefore bounds the second
    // read.
    static constexpr u32 kLengths[6] = {0, 76, 80, 120, 108, 124};
    if (header_.version == 0 || header_.version > 5) return fail(format("unknown CHD version %u", header_.version));
    if (header_.length != kLengths[header_.version])
        return fail(format("header length %u does not match version %u (%u)", header_.length, header_.version,
                           kLengths[header_.version]));
    if (header_.version < 3) return fail(format("CHD version %u is not supported", header_.version));
    if (!read_at(0, std::span<u8>(h, header_.length))) return fail("file too short for its header");

    bool has_parent = false;
    if (header_.version == 5) {
        for (u32 i = 0; i < 4; ++i) header_.compressors[i] = be32(h + 16 + 4 * i);
        header_.logical_bytes = be64(h + 32);
        header_.map_offset = be64(h + 40);
        header_.meta_offset = be64(h + 48);
        header_.hunk_bytes = be32(h + 56);
        header_.unit_bytes = be32(h + 60);
        std::memcpy(header_.raw_sha1.data(), h + 64, 20);
        std::memcpy(header_.sha1.data(), h + 84, 20);
        std::memcpy(header_.parent_sha1.data(), h + 104, 20);
        // Version 5 has no parent flag; a parent hash with any nonzero byte means that a parent is
        // needed.
        has_parent = std::any_of(header_.parent_sha1.begin(), header_.parent_sha1.end(), [](u8 b) { return b; });
    } else {
        const u32 flags = be32(h + 16);
        const u32 compression = be32(h + 20);
        const u32 total_hunks = be32(h + 24);
        header_.logical_bytes = be64(h + 28);
        header_.meta_offset = be64(h + 36);
        // These versions store no map offset: the map starts right behind the header.
        header_.map_offset = header_.length;
        if (header_.version == 3) {
            // Version 3 fills no raw_sha1 here, so that field stays all zero.
            header_.hunk_bytes = be32(h + 76);
            std::memcpy(header_.sha1.data(), h + 80, 20);
            std::memcpy(header_.parent_sha1.data(), h + 100, 20);
        } else {
            header_.hunk_bytes = be32(h + 44);
            std::memcpy(header_.sha1.data(), h + 48, 20);
            std::memcpy(header_.parent_sha1.data(), h + 68, 20);
            std::memcpy(header_.raw_sha1.data(), h + 88, 20);
        }
        if (flags & ~3u) return fail(format("unknown header flags %s", hex(flags).c_str()));
        has_parent = flags & 1;
        // One codec for the whole file: 1 and 2 are both raw Deflate.
        if (compression == 1 || compression == 2) {
            header_.compressors[0] = kCodecZlib;
        } else if (compression != 0) {
            return fail(format("unsupported compression %u", compression));
        }
        // No unit size in these headers; a CD image uses its frames.
        header_.unit_bytes = header_.hunk_bytes % kFrameBytes == 0 ? kFrameBytes : header_.hunk_bytes;
        // Taken from the file here and compared with the logical size below; version 5 has it
        // computed instead.
        header_.hunk_count = total_hunks;
    }

    if (has_parent) return fail("the image needs a parent CHD, which is not supported");
    if (header_.hunk_bytes == 0) return fail("hunk size is 0");
    if (header_.hunk_bytes > kMaxHunkBytes) return fail(format("hunk size %u is too large", header_.hunk_bytes));
    // Rounds up without adding hunk_bytes - 1, which could overflow for a huge logical size. 50000
    // bytes in hunks of 19584 give 2 full hunks and a remainder, so 3. The test for a hunk size of
    // 0 must come before this division.
    const u64 hunks = header_.logical_bytes / header_.hunk_bytes + (header_.logical_bytes % header_.hunk_bytes != 0);
    if (header_.version == 5) {
        if (hunks > 0xFFFFFFFFu) return fail("logical size needs more than 2^32 hunks");
        header_.hunk_count = static_cast<u32>(hunks);
    } else if (hunks > header_.hunk_count) {
        return fail(format("%u hunks cannot hold the logical size of %llu bytes", header_.hunk_count,
                           static_cast<unsigned long long>(header_.logical_bytes)));
    }

    for (u32 i = 0; i < 4; ++i) {
        const u32 c = header_.compressors[i];
        // An empty slot is fine at this point; only the slots in use are checked.
        if (c == 0) continue;
        if (!is_known_codec(c)) return fail(format("unknown codec %s in slot %u", codec_name(c).c_str(), i));
        // decode_cd splits a hunk into whole frames, so a wrong size is refused at open instead of
        // at each hunk.
        if (is_cd_codec(c) && header_.hunk_bytes % kFrameBytes != 0)
            return fail(format("codec %s needs whole CD frames, but the hunk size is %u", codec_name(c).c_str(),
                               header_.hunk_bytes));
    }
    return true;
}

// Each entry is a 16-byte header (tag, flags, 3-byte length, offset of the next entry) with its
// data right behind it. An offset of 0 ends the chain, so an image without metadata succeeds with
// an empty list. Only the headers are kept; the data is read when asked for.
bool Chd::read_metadata_chain() {
    std::unordered_set<u64> seen;
    for (u64 offset = header_.meta_offset; offset != 0;) {
        // A repeated offset means the chain has turned back on itself and would never reach 0.
        if (metadata_.size() >= kMaxMetadataEntries || !seen.insert(offset).second)
            return fail("metadata chain loops");
        u8 h[16];
        if (!read_at(offset, h)) return fail(format("metadata entry at %llu lies past the end of the file",
                                                    static_cast<unsigned long long>(offset)));
        MetadataEntry e;
        e.tag = be32(h);
        e.flags = h[4];
        e.length = static_cast<u32>(read_be(h + 5, 3));
        e.offset = offset + 16;
        if (e.offset > file_size_ || e.length > file_size_ - e.offset)
            return fail(format("metadata entry %s at %llu runs past the end of the file", codec_name(e.tag).c_str(),
                               static_cast<unsigned long long>(offset)));
        metadata_.push_back(e);
        offset = be64(h + 8);
    }
    return true;
}

bool Chd::metadata(u32 tag, u32 index, std::vector<u8>& out) {
    if (!is_open()) return fail("no CHD is open");
    u32 seen = 0;
    for (const MetadataEntry& e : metadata_) {
        // The counter moves only on entries with the right tag, because the first test skips the
        // others. For index 1 the first match compares 0 and is passed over, the second compares 1
        // and is taken.
        if (e.tag != tag || seen++ != index) continue;
        out.resize(e.length);
        if (!read_at(e.offset, out)) return fail(format("cannot read metadata %s", codec_name(tag).c_str()));
        return true;
    }
    return fail(format("no metadata %s #%u", codec_name(tag).c_str(), index));
}

bool Chd::metadata_data(const MetadataEntry& entry, std::vector<u8>& out, u32 max_bytes) {
    if (!is_open()) return fail("no CHD is open");
    // An entry shorter than max_bytes gives a shorter result, so callers must go by out.size().
    out.resize(std::min(entry.length, max_bytes));
    if (!read_at(entry.offset, out)) return fail(format("cannot read metadata %s", codec_name(entry.tag).c_str()));
    return true;
}

bool Chd::read_hunk(u32 hunk, std::span<u8> out) {
    if (!is_open()) return fail("no CHD is open");
    if (hunk >= header_.hunk_count)
        return fail(format("hunk %u is past the last hunk (%u hunks)", hunk, header_.hunk_count));
    const u32 size = header_.hunk_bytes;
    if (out.size() < size) return fail(format("hunk buffer of %zu bytes is smaller than a hunk", out.size()));
    // The decoders fill the whole span they are given, so a larger buffer is cut to exactly one
    // hunk.
    out = out.first(size);

    // Copies were resolved to their stored source when the map was read.
    const bool is_copy = map_[hunk].kind == HunkKind::Self;
    // For a copy, offset is a hunk number and not a file position. The kind, codec and CRC used
    // below are then those of the source, and only one step is followed: a source that is itself a
    // copy ends in the Self case.
    const MapEntry& e = is_copy ? map_[map_[hunk].offset] : map_[hunk];
    const auto where = [&] {
        return is_copy ? format("hunk %u (a copy of hunk %llu)", hunk, static_cast<unsigned long long>(map_[hunk].offset))
                       : format("hunk %u", hunk);
    };
    switch (e.kind) {
    case HunkKind::Codec: {
        compressed_.resize(e.length);
        if (!read_at(e.offset, compressed_)) return fail(where() + ": cannot read its data");
        std::string why;
        if (!codecs_->decode(header_.compressors[e.codec], compressed_, out, why))
            return fail(where() + " (" + codec_name(header_.compressors[e.codec]) + "): " + why);
        break;
    }
    case HunkKind::Raw:
        if (!read_at(e.offset, out)) return fail(where() + ": cannot read its data");
        break;
    case HunkKind::Zero: std::memset(out.data(), 0, size); break;
    case HunkKind::Mini:
        // Byte 0 takes the top 8 bits (shift 56), byte 7 the lowest (shift 0), and byte 8 starts
        // the pattern again.
        for (u32 i = 0; i < size; ++i) out[i] = static_cast<u8>(e.offset >> (56 - 8 * (i % 8)));
        break;
    case HunkKind::Self: return fail(where() + ": unresolved copy");
    }

    // The CRC covers the finished hunk, not the compressed bytes, so it also catches a decoder
    // that gave wrong output. Entries marked None are returned unchecked.
    if (e.check == HunkCheck::Crc16) {
        const u16 crc = crc16(out);
        if (crc != e.crc) return fail(format("%s: CRC mismatch (stored %04x, data %04x)", where().c_str(), e.crc, crc));
    } else if (e.check == HunkCheck::Crc32) {
        const u32 crc = static_cast<u32>(crc32(0, out.data(), size));
        if (crc != e.crc) return fail(format("%s: CRC mismatch (stored %08x, data %08x)", where().c_str(), e.crc, crc));
    }
    return true;
}

}  // namespace orvik::chd
