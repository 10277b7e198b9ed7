#pragma once
// Reading CHD ("compressed hunks of data") images: the header, the metadata
// chain and the hunks, each hunk decompressed and checked on its own.
// Versions 3, 4 and 5 are read; an image that needs a parent is refused.

#include <array>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/types.h"
#include "chd/codecs.h"

namespace orvik::chd {

// Metadata tags of CD and GD-ROM track descriptions.
constexpr u32 kTagCdTrack = make_tag('C', 'H', 'T', 'R');
constexpr u32 kTagCdTrack2 = make_tag('C', 'H', 'T', '2');
constexpr u32 kTagGdTrackOld = make_tag('C', 'H', 'G', 'T');
constexpr u32 kTagGdTrack = make_tag('C', 'H', 'G', 'D');

struct Header {
    u32 version = 0;
    u32 length = 0;                    // bytes of the header
    std::array<u32, 4> compressors{};  // fourcc per codec slot, 0 = empty
    u64 logical_bytes = 0;
    u64 map_offset = 0;
    u64 meta_offset = 0;
    u32 hunk_bytes = 0;
    u32 unit_bytes = 0;
    u32 hunk_count = 0;
    std::array<u8, 20> raw_sha1{};
    std::array<u8, 20> sha1{};
    std::array<u8, 20> parent_sha1{};
};

enum class HunkKind : u8 {
    Codec,  // compressed with the codec of slot `codec`
    Raw,    // stored as it is
    Self,   // the same as hunk `offset` of this image
    Zero,   // not stored: all zero
    Mini,   // not stored: `offset` as 8 big-endian bytes, repeated
};

enum class HunkCheck : u8 { None, Crc16, Crc32 };

struct MapEntry {
    u64 offset = 0;  // file offset; source hunk for Self; pattern for Mini
    u32 crc = 0;
    u32 length = 0;  // bytes in the file
    HunkKind kind = HunkKind::Zero;
    HunkCheck check = HunkCheck::None;
    u8 codec = 0;
};

struct MetadataEntry {
    u32 tag = 0;
    u8 flags = 0;
    u32 length = 0;
    u64 offset = 0;  // file offset of the data
};

class Chd {
public:
    Chd();
    ~Chd();
    Chd(const Chd&) = delete;
    Chd& operator=(const Chd&) = delete;

    // Opens and checks the image: header, metadata chain and hunk map.
    // False with error() naming the file and the fault.
    bool open(const std::string& path);
    void close();
    bool is_open() const { return file_ != nullptr; }

    const Header& header() const { return header_; }
    const std::string& path() const { return path_; }
    // The text of the last failure, beginning with the file's path.
    const std::string& error() const { return error_; }

    // The data of the `index`-th metadata entry with this tag (0-based, in
    // chain order). False when there is none or it cannot be read.
    bool metadata(u32 tag, u32 index, std::vector<u8>& out);
    const std::vector<MetadataEntry>& metadata_entries() const { return metadata_; }
    // At most the first `max_bytes` bytes of the data of `entry` (one of
    // metadata_entries()): a reader after a short text need not load an
    // entry of megabytes.
    bool metadata_data(const MetadataEntry& entry, std::vector<u8>& out, u32 max_bytes);

    // Decompresses hunk `hunk` into the first hunk_bytes bytes of `out` and
    // checks it. On failure `out` holds no valid data.
    bool read_hunk(u32 hunk, std::span<u8> out);
    const MapEntry& map_entry(u32 hunk) const { return map_[hunk]; }

private:
    bool fail(std::string what);
    bool read_at(u64 offset, std::span<u8> out);
    bool parse_header();
    bool read_metadata_chain();
    bool read_map();
    bool read_map_v5();
    bool read_map_uncompressed();
    bool read_map_v34();
    // The map stored as entry_bytes per hunk at the map offset, read whole.
    bool read_plain_map(u32 entry_bytes, std::vector<u8>& raw);
    bool resolve_self_references();

    std::string path_;
    std::string error_;
    std::FILE* file_ = nullptr;
    u64 file_size_ = 0;
    Header header_;
    std::vector<MetadataEntry> metadata_;
    std::vector<MapEntry> map_;
    std::vector<u8> compressed_;
    std::unique_ptr<Codecs> codecs_;
};

}  // namespace orvik::chd
