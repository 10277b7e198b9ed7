#pragma once
// CHD images as discs. A CHD keeps a CD or GD-ROM as a run of 2448-byte
// frames (2352 bytes of sector, 96 of subcode) cut into hunks that are
// compressed one by one; text metadata, one entry per track, says how many
// frames each track takes and what its sectors hold. The reader turns that
// text into tracks and serves a sector from the hunk that holds its frame,
// keeping the last decompressed hunk.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "chd/chd.h"
#include "gdrom/disc.h"

namespace orvik::gdrom {

// One CD frame in the image: the stored sector, then the subcode.
constexpr u32 kChdFrameBytes = 2448;
// The metadata text of one track is read into a buffer of this size (the
// text plus its terminating zero); a longer entry is cut there.
constexpr u32 kChdMetaTextBytes = 512;

// One track as the image's metadata text describes it. A number field the
// text leaves out is 0, a text field empty.
struct ChdTrackMeta {
    u32 track = 0;
    std::string type;    // sector format: AUDIO, MODE1, MODE1_RAW, MODE2, ...
    std::string pgtype;  // pregap format; a leading V means the pregap is stored
    u32 frames = 0;      // frames stored for the track, a stored pregap and padding included
    u32 pad = 0;         // filler frames at the track's end (GD-ROM images)
    u32 pregap = 0;
    u32 postgap = 0;
};

// Reads one metadata text: blank-separated KEY:value words ("TRACK:2
// TYPE:AUDIO FRAMES:450 PREGAP:150 PGTYPE:VAUDIO ..."); other keys and words
// without a colon are skipped. False, with `why`, when a number field is not
// a decimal number of 32 bits.
bool parse_chd_track_meta(std::string_view text, ChdTrackMeta& out, std::string& why);

// A track with the image frame that holds its first sector.
struct ChdTrack : Track {
    u32 frame = 0;
};

// Lays the tracks out on the disc and in the image's frames, in track order
// (records numbered 0 are dropped). Each track's frames are padded to a
// multiple of four in the image; a pregap not stored and a postgap take disc
// addresses but no frames; a stored pregap comes before the track's first
// sector. False, with `why`, when a track would run past the last sector
// address or past the `image_frames` frames the image holds.
bool lay_out_chd_tracks(std::vector<ChdTrackMeta> records, u64 image_frames, std::vector<ChdTrack>& out,
                        std::string& why);

class ChdDisc final : public Disc {
public:
    static constexpr u32 kNoHunk = 0xFFFFFFFFu;

    // Opens `path` (set before) and reads its tracks; false with `error`.
    bool open(std::string& error);
    bool read_raw(u32 lba, u8* out) override;
    // The hunk's fault, without the path the CHD reader puts first.
    std::string read_failure() const override;

    chd::Chd chd;
    u32 hunk_bytes = 0;
    u32 frames_per_hunk = 0;
    u32 cached_hunk = kNoHunk;  // the hunk `hunk` holds
    std::vector<u8> hunk;
    std::vector<ChdTrack> chd_tracks;

private:
    bool hunk_failed_ = false;  // the last read_raw failed in read_hunk
};

// open_disc's reader for .chd paths.
std::unique_ptr<Disc> open_chd_disc(const std::string& path, std::string& error);

}  // namespace orvik::gdrom
