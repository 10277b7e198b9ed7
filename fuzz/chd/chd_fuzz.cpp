// The whole CHD container from outside bytes: header, metadata chain, hunk
// map and the hunks it points to, then the same bytes opened as a disc (the
// track metadata text and the sectors of each track). Every input must open
// or fail with an error naming the file; no input may crash, hang or
// allocate without bound.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "chd/chd.h"
#include "gdrom/disc.h"

namespace {

// The reader opens images by path: each input goes through one scratch
// file per process, removed when the process ends.
struct Scratch {
    std::string path;
    Scratch() {
        const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        path = std::string(dir) + "/orvik_chd_fuzz_" + std::to_string(getpid()) + ".chd";
    }
    ~Scratch() { std::remove(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvik;
    static const Scratch scratch;
    const std::string& path = scratch.path;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    chd::Chd image;
    if (!image.open(path)) {
        if (image.error().rfind(path + ": ", 0) != 0) __builtin_trap();  // errors name the file
        return 0;
    }
    std::vector<u8> meta;
    for (u32 tag : {chd::kTagCdTrack, chd::kTagCdTrack2, chd::kTagGdTrackOld, chd::kTagGdTrack})
        for (u32 i = 0; i < 4 && image.metadata(tag, i, meta); ++i) {
        }
    // Decode a bounded amount: a damaged header may claim large hunks.
    const chd::Header& h = image.header();
    std::vector<u8> hunk(h.hunk_bytes);
    const u64 budget = u64{8} << 20;
    for (u32 i = 0; i < h.hunk_count && u64{i + 1} * h.hunk_bytes <= budget; ++i) (void)image.read_hunk(i, hunk);

    const bool has_tracks = std::any_of(image.metadata_entries().begin(), image.metadata_entries().end(), [](const auto& e) {
        return e.tag == chd::kTagCdTrack || e.tag == chd::kTagCdTrack2 || e.tag == chd::kTagGdTrackOld ||
               e.tag == chd::kTagGdTrack;
    });
    if (!has_tracks) return 0;
    image.close();
    std::string error;
    const auto disc = gdrom::open_disc(path, error);
    if (!disc) {
        if (error.find(path) == std::string::npos) __builtin_trap();
        return 0;
    }
    if (h.hunk_bytes > (1u << 20)) return 0;
    // The first, second and last sector of a few tracks, and one past the end.
    std::vector<u8> sector(gdrom::kRawSectorBytes);
    for (size_t i = 0; i < disc->tracks.size() && i < 8; ++i) {
        const gdrom::Track& t = disc->tracks[i];
        if (t.count == 0) continue;
        for (u32 lba : {t.start, t.start + (t.count > 1 ? 1u : 0u), t.start + (t.count - 1)}) {
            if (gdrom::readable_sector_size(t.sector_size)) (void)disc->read_user(lba, sector.data());
        }
    }
    if (disc->read_raw(disc->leadout_lba(), sector.data()) && disc->track_for(disc->leadout_lba()) == nullptr)
        __builtin_trap();
    return 0;
}
