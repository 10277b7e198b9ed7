#pragma once
// An opened disc image: its tracks, the drive's disc-type code and a raw-sector
// read. Everything above this interface (the file system, the mod overlay, the
// boot set-up, the GD-ROM command engine) sees only this.
//
// Sector addresses are logical block addresses (LBA) counted from 0 at the
// disc's first sector. The guest sees frame addresses (FAD), LBA + 150. A
// GD-ROM's high-density area begins at LBA 45000.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "base/types.h"

namespace orvik::gdrom {

// First LBA of a GD-ROM's high-density area.
constexpr u32 kHighDensityLba = 45000;
// Frame addresses run 150 sectors (the two-second lead-in) ahead of LBAs.
constexpr u32 kFadOffset = 150;
// The largest stored sector: sync, header, user data, EDC and ECC.
constexpr u32 kRawSectorBytes = 2352;
constexpr u32 kUserBytes = 2048;
// Words of the drive's table of contents: 99 tracks, first, last, lead-out.
constexpr u32 kTocWords = 102;

// Drive disc-type codes.
constexpr u32 kDiscTypeGdRom = 0x80;
constexpr u32 kDiscTypeCd = 0x20;
constexpr u32 kDiscTypeUnfinished = 0x10;

struct Track {
    u32 number = 0;       // as the image gives it (1 for the first track)
    u32 start = 0;        // LBA of the first sector
    u32 count = 0;        // sectors
    u32 sector_size = 0;  // bytes per stored sector: 2048, 2336 (mode 2 without sync and header) or 2352
    u8 data = 0;          // 1 data, 0 audio
};

class Disc {
public:
    virtual ~Disc() = default;

    // Writes the stored sector of `lba` (`sector_size` bytes of the track that
    // holds it) to `out`. Callers pass a buffer of 2352 bytes and refuse a
    // track whose sector size is not 2048, 2336 or 2352 before calling.
    virtual bool read_raw(u32 lba, u8* out) = 0;
    // Why the last read_raw failed, when the image can say more than that it
    // did (a CHD hunk that fails its check); empty after a read that
    // succeeded and for images that cannot say.
    virtual std::string read_failure() const { return {}; }

    // The first track, in list order, that holds `lba`; none when no track does.
    const Track* track_for(u32 lba) const;
    // The file system's track: the first data track in the high-density area,
    // else the first data track, else none.
    const Track* hd_track() const;
    // End of the last track in the list (0 for an empty list).
    u32 leadout_lba() const;
    // Sorts the tracks by number and sets the disc type; every reader ends a
    // successful open with this.
    void finish_tracks();
    // 2048 bytes of user data of `lba`; false outside every track, for a track
    // whose sector size is not 2048, 2336 or 2352, or when the read fails.
    bool read_user(u32 lba, u8* out);
    // The drive's table of contents for area 0 (single density) or 1 (high
    // density), in the drive's word format.
    void toc(u32 area, std::array<u32, kTocWords>& out) const;

    std::vector<Track> tracks;  // sorted by number once the image has been read
    u32 disc_type = kDiscTypeUnfinished;
    std::string path;  // the image's path as given to open_disc
};

// Opens a .gdi, .cue or .chd image (by the extension, in any case). None on
// failure, with `error` set; `error` is left alone on success.
std::unique_ptr<Disc> open_disc(const std::string& path, std::string& error);

// True for the three stored sector sizes every reader can take user data from.
constexpr bool readable_sector_size(u32 size) { return size == 2048 || size == 2336 || size == 2352; }

// Where the 2048 bytes of user data sit in a stored sector: after the mode 2
// subheader (2336) or after sync and header (2352).
constexpr u32 user_data_offset(u32 sector_size) {
    return sector_size == 2352 ? 16 : sector_size == 2336 ? 8 : 0;
}

}  // namespace orvik::gdrom
