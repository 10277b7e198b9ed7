// CHD track metadata text from outside bytes, one record per line, laid out
// as a disc. Every record must parse or fail with a reason; the tracks laid
// out must stay inside the sector addresses and the image's frames and never
// overlap, on the disc or in the image.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "gdrom/chd_disc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvik;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<gdrom::ChdTrackMeta> records;
    for (size_t at = 0; at <= input.size();) {
        const size_t end = std::min(input.find('\n', at), input.size());
        gdrom::ChdTrackMeta meta;
        std::string why;
        if (!gdrom::parse_chd_track_meta(input.substr(at, end - at), meta, why)) {
            if (why.empty()) __builtin_trap();
            return 0;
        }
        records.push_back(meta);
        at = end + 1;
    }
    // Frames the image holds: a large image, or one just big enough to cut
    // the last tracks short.
    for (u64 image_frames : {u64{1} << 36, u64{50000}}) {
        std::vector<gdrom::ChdTrack> tracks;
        std::string why;
        if (!gdrom::lay_out_chd_tracks(records, image_frames, tracks, why)) {
            if (why.empty()) __builtin_trap();
            continue;
        }
        u64 disc_end = 0, frame_end = 0;
        for (const gdrom::ChdTrack& t : tracks) {
            const u64 end = u64{t.start} + t.count;
            const u64 last_frame = u64{t.frame} + t.count;
            if (t.number == 0 || end > (u64{1} << 32) || last_frame > image_frames) __builtin_trap();
            if (t.count != 0 && (t.start < disc_end || t.frame < frame_end)) __builtin_trap();
            if (t.count != 0) {
                disc_end = end;
                frame_end = last_frame;
            }
            if (t.sector_size != 2048 && t.sector_size != 2336 && t.sector_size != 2352) __builtin_trap();
        }
    }
    return 0;
}
