#include "gdrom/disc.h"

#include <algorithm>
#include <cstring>

namespace orvik::gdrom {

const Track* Disc::track_for(u32 lba) const {
    for (const Track& t : tracks) {
        // Compared in 64 bits: a track ending at the top of the address range
        // still holds its last sector.
        if (t.start <= lba && static_cast<u64>(lba) < static_cast<u64>(t.start) + t.count) return &t;
    }
    return nullptr;
}

const Track* Disc::hd_track() const {
    for (const Track& t : tracks) {
        if (t.data == 1 && t.start >= kHighDensityLba) return &t;
    }
    for (const Track& t : tracks) {
        if (t.data & 1) return &t;
    }
    return nullptr;
}

u32 Disc::leadout_lba() const {
    if (tracks.empty()) return 0;
    return tracks.back().start + tracks.back().count;
}

void Disc::finish_tracks() {
    std::stable_sort(tracks.begin(), tracks.end(), [](const Track& a, const Track& b) { return a.number < b.number; });
    disc_type = kDiscTypeCd;
    for (const Track& t : tracks) {
        if (t.start >= kHighDensityLba) disc_type = kDiscTypeGdRom;
    }
}

bool Disc::read_user(u32 lba, u8* out) {
    const Track* t = track_for(lba);
    if (!t || !readable_sector_size(t->sector_size)) return false;
    u8 raw[kRawSectorBytes];
    if (!read_raw(lba, raw)) return false;
    std::memcpy(out, raw + user_data_offset(t->sector_size), kUserBytes);
    return true;
}

void Disc::toc(u32 area, std::array<u32, kTocWords>& out) const {
    out.fill(0xFFFFFFFF);
    const u32 n = static_cast<u32>(tracks.size());
    const bool gd = disc_type == kDiscTypeGdRom;
    u32 first = 1;
    u32 last = n;
    u32 leadout_track = n;
    if (area == 1) {
        // A CD has no high-density area to describe.
        if (!gd) return;
        first = 3;
    } else if (gd) {
        // The single-density area of a GD-ROM holds its first two tracks. An
        // area word other than 0 and 1 reads as area 0 but takes the lead-out
        // of the last track.
        last = 2;
        if (area == 0) leadout_track = 2;
    }
    if (n == 0 || first > n || last > n) return;

    auto fad = [](u32 lba) { return (lba + kFadOffset) & 0xFFFFFF; };
    // Control 4 (data) or 0 (audio) in the top nibble, ADR 1 below it.
    auto ctl = [this](u32 position) { return static_cast<u32>(tracks[position - 1].data) << 30; };
    constexpr u32 kAdr1 = 0x01000000;

    // Positions beyond 99 have no word of their own; words 99 to 101 keep
    // their meaning whatever the track count.
    for (u32 p = first; p <= last && p <= 99; ++p) out[p - 1] = fad(tracks[p - 1].start) | ctl(p) | kAdr1;
    out[99] = first << 16 | ctl(first) | kAdr1;
    out[100] = (last & 0xFF) << 16 | ctl(last) | kAdr1;
    const Track& end = tracks[leadout_track - 1];
    out[101] = fad(end.start + end.count) | 0x41000000;
}

}  // namespace orvik::gdrom
