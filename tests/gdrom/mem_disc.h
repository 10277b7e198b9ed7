#pragma once
// A disc held in memory, for tests and fuzzing of what sits on the Disc
// interface, and helpers that write ISO 9660 structures into it by hand (for
// trees no real tool would make).

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gdrom/disc.h"

namespace orvik::test {

class MemDisc : public gdrom::Disc {
public:
    // Adds a track of zero sectors; call finish_tracks() after the last.
    void add_track(u32 number, u32 start, u32 count, u32 sector_size, u8 data) {
        tracks.push_back({number, start, count, sector_size, data});
        storage_[start].assign(size_t{count} * sector_size, 0);
    }

    // The stored bytes of a sector (null outside every track).
    u8* stored(u32 lba) {
        const gdrom::Track* t = track_for(lba);
        if (!t) return nullptr;
        return storage_[t->start].data() + size_t{lba - t->start} * t->sector_size;
    }
    // The 2048 bytes of user data inside a stored sector.
    u8* user(u32 lba) {
        u8* s = stored(lba);
        if (!s) return nullptr;
        const gdrom::Track* t = track_for(lba);
        return s + gdrom::user_data_offset(t->sector_size);
    }

    bool read_raw(u32 lba, u8* out) override {
        ++reads;
        if (failing.count(lba)) return false;
        if (auto it = reads_allowed.find(lba); it != reads_allowed.end()) {
            if (it->second == 0) return false;
            --it->second;
        }
        const u8* s = stored(lba);
        if (!s) return false;
        std::memcpy(out, s, track_for(lba)->sector_size);
        return true;
    }

    std::set<u32> failing;             // reads of these sectors fail
    std::map<u32, u32> reads_allowed;  // these sectors fail once read this many times
    u64 reads = 0;

private:
    std::map<u32, std::vector<u8>> storage_;  // by track start
};

inline void put_le32(u8* p, u32 v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}
inline void put_be32(u8* p, u32 v) {
    for (int i = 0; i < 4; ++i) p[3 - i] = static_cast<u8>(v >> (8 * i));
}
inline u32 get_le32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }
inline u32 get_be32(const u8* p) { return p[3] | p[2] << 8 | p[1] << 16 | static_cast<u32>(p[0]) << 24; }

// Writes one directory record at `p`; returns its length (33 + identifier,
// rounded up to even as ISO 9660 lays them out).
inline u32 put_record(u8* p, u32 extent, u32 size, bool dir, const std::string& id) {
    const u32 len = (33 + static_cast<u32>(id.size()) + 1) & ~1u;
    std::memset(p, 0, len);
    p[0] = static_cast<u8>(len);
    put_le32(p + 2, extent);
    put_be32(p + 6, extent);
    put_le32(p + 10, size);
    put_be32(p + 14, size);
    p[25] = dir ? 2 : 0;
    p[32] = static_cast<u8>(id.size());
    std::memcpy(p + 33, id.data(), id.size());
    return len;
}

// A primary volume descriptor at `lba` whose root folder is at `root_extent`.
inline void put_pvd(u8* user, u32 root_extent, u32 root_size) {
    std::memset(user, 0, 2048);
    user[0] = 1;
    std::memcpy(user + 1, "CD001", 5);
    user[6] = 1;
    put_record(user + 156, root_extent, root_size, true, std::string(1, '\0'));
}

// A folder's first sector starting with its "." and ".." records; returns the
// offset after them.
inline u32 put_dir_header(u8* user, u32 self_extent, u32 self_size, u32 parent_extent) {
    std::memset(user, 0, 2048);
    u32 at = put_record(user, self_extent, self_size, true, std::string(1, '\0'));
    at += put_record(user + at, parent_extent, 2048, true, std::string(1, '\1'));
    return at;
}

// A GD-ROM in memory whose ISO extents are LBAs: volume descriptor at 45016,
// root folder at 45020, the data track stored with `sector_size`-byte sectors.
struct HandIso {
    static constexpr u32 kStart = 45000;
    static constexpr u32 kRoot = 45020;
    MemDisc disc;

    explicit HandIso(u32 sectors = 64, u32 sector_size = 2048) {
        disc.path = "hand.gdi";
        disc.add_track(1, 0, 16, 2048, 1);
        disc.add_track(2, 16, 16, 2352, 0);
        disc.add_track(3, kStart, sectors, sector_size, 1);
        disc.finish_tracks();
        put_pvd(user(kStart + 16), kRoot, 2048);
        boot_name("1ST_READ.BIN    ");
    }
    u8* user(u32 lba) { return disc.user(lba); }
    void boot_name(const std::string& sixteen) { std::memcpy(user(kStart) + 0x60, sixteen.data(), 16); }

    struct Rec {
        u32 extent;
        u32 size;
        bool dir;
        std::string id;
    };
    // A one-sector folder: ".", "..", then the records.
    void folder(u32 extent, u32 parent, const std::vector<Rec>& recs) {
        u8* s = user(extent);
        u32 at = put_dir_header(s, extent, 2048, parent);
        for (const Rec& r : recs) at += put_record(s + at, r.extent, r.size, r.dir, r.id);
    }
    void file(u32 extent, const std::vector<u8>& bytes) {
        for (size_t i = 0; i < bytes.size(); i += 2048)
            std::memcpy(user(extent + static_cast<u32>(i / 2048)), bytes.data() + i, std::min<size_t>(2048, bytes.size() - i));
    }
};

}  // namespace orvik::test
