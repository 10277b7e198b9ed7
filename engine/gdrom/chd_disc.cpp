#include "gdrom/chd_disc.h"

#include <algorithm>
#include <cstring>

#include "gdrom/text.h"

namespace orvik::gdrom {
namespace {

// The largest LBA plus one: a track must end at or below it.
constexpr u64 kAddressSpace = u64{1} << 32;

// The track metadata tags, in the order their entries are taken: CD tracks,
// CD tracks with gap fields, and the two GD-ROM forms.
constexpr u32 kTrackTags[] = {chd::kTagCdTrack, chd::kTagCdTrack2, chd::kTagGdTrackOld, chd::kTagGdTrack};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Whole-word decimal: the writer prints these with %d, so anything else
// (a sign, a letter, more than 32 bits) is a damaged entry, not a number to
// guess at.
bool parse_u32(std::string_view s, u32& out) {
    if (s.empty()) return false;
    u64 v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<u64>(c - '0');
        if (v > 0xFFFFFFFFu) return false;
    }
    out = static_cast<u32>(v);
    return true;
}

// Bytes of sector data each frame of a track holds. MODE2 and MODE2_FORM_MIX
// frames hold the 2336 bytes after sync and header; taken as 2048 they would
// hand out the mode 2 subheader as user data.
u32 sector_size_of(const std::string& type) {
    if (type == "AUDIO") return kRawSectorBytes;
    if (type == "MODE2" || type == "MODE2_FORM_MIX") return 2336;
    if (type.find("RAW") != std::string::npos || type.find("2352") != std::string::npos) return kRawSectorBytes;
    if (type.find("2336") != std::string::npos) return 2336;
    return 2048;
}

}  // namespace

bool parse_chd_track_meta(std::string_view text, ChdTrackMeta& out, std::string& why) {
    out = ChdTrackMeta{};
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_blank(text[i])) ++i;
        const size_t begin = i;
        while (i < text.size() && !is_blank(text[i])) ++i;
        const std::string_view word = text.substr(begin, i - begin);
        const size_t colon = word.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = word.substr(0, colon);
        const std::string_view value = word.substr(colon + 1);
        u32* number = key == "TRACK"     ? &out.track
                      : key == "FRAMES"  ? &out.frames
                      : key == "PAD"     ? &out.pad
                      : key == "PREGAP"  ? &out.pregap
                      : key == "POSTGAP" ? &out.postgap
                                         : nullptr;
        if (number) {
            if (!parse_u32(value, *number)) {
                why = std::string(key) + " value \"" + printable(value) + "\" is not a 32-bit decimal number";
                return false;
            }
        } else if (key == "TYPE") {
            out.type = value;
        } else if (key == "PGTYPE") {
            out.pgtype = value;
        }
    }
    return true;
}

bool lay_out_chd_tracks(std::vector<ChdTrackMeta> records, u64 image_frames, std::vector<ChdTrack>& out,
                        std::string& why) {
    out.clear();
    std::erase_if(records, [](const ChdTrackMeta& r) { return r.track == 0; });
    std::stable_sort(records.begin(), records.end(),
                     [](const ChdTrackMeta& a, const ChdTrackMeta& b) { return a.track < b.track; });
    u64 lba = 0;
    u64 frame = 0;
    for (const ChdTrackMeta& r : records) {
        const bool stored_pregap = !r.pgtype.empty() && r.pgtype[0] == 'V';
        if (!stored_pregap) lba += r.pregap;
        u64 count = r.frames >= r.pad ? r.frames - r.pad : 0;
        // A stored pregap is the first PREGAP frames of the track; its first
        // sector (INDEX 01) follows them, where a cue sheet of the same disc
        // starts the track.
        const u64 lead = stored_pregap ? r.pregap : 0;
        count = count >= lead ? count - lead : 0;
        const u64 start = lba + lead;
        const u64 first = frame + lead;
        const std::string which = "CHD track " + std::to_string(r.track);
        if (start + count > kAddressSpace) {
            why = which + " runs past the last sector address";
            return false;
        }
        // Frame numbers are kept in 32 bits, as sector addresses are.
        const u64 frame_limit = std::min(image_frames, kAddressSpace);
        if (first + count > frame_limit) {
            why = which + " needs frames up to " + std::to_string(first + count) + ", but the image holds " +
                  std::to_string(frame_limit);
            return false;
        }
        ChdTrack t;
        t.number = r.track;
        t.start = static_cast<u32>(start);
        t.count = static_cast<u32>(count);
        t.data = r.type == "AUDIO" ? 0 : 1;
        t.sector_size = sector_size_of(r.type);
        t.frame = static_cast<u32>(first);
        out.push_back(t);
        // The image pads every track to a multiple of four frames; padding
        // and postgap take no disc addresses of their own.
        frame += (u64{r.frames} + 3) / 4 * 4;
        lba += u64{r.frames} + r.postgap;
    }
    return true;
}

bool ChdDisc::open(std::string& error) {
    if (!chd.open(path)) {
        error = "chd_open: " + chd.error();
        return false;
    }
    hunk_bytes = chd.header().hunk_bytes;
    frames_per_hunk = hunk_bytes / kChdFrameBytes;
    if (frames_per_hunk == 0) {
        error = "CHD hunk smaller than one CD frame: " + path;
        return false;
    }
    // Sectors are found by hunk = frame / frames_per_hunk; with a part frame
    // at the end of each hunk every later frame would be read from the wrong
    // place.
    if (hunk_bytes % kChdFrameBytes != 0) {
        error = "CHD hunk size " + std::to_string(hunk_bytes) + " is not a whole number of CD frames: " + path;
        return false;
    }
    hunk.assign(hunk_bytes, 0);
    cached_hunk = kNoHunk;

    std::vector<ChdTrackMeta> records;
    std::vector<u8> text;
    for (u32 tag : kTrackTags) {
        u32 index = 0;
        for (const chd::MetadataEntry& e : chd.metadata_entries()) {
            if (e.tag != tag) continue;
            if (!chd.metadata_data(e, text, kChdMetaTextBytes - 1)) break;
            const auto end = std::find(text.begin(), text.end(), u8{0});
            const std::string_view s(reinterpret_cast<const char*>(text.data()),
                                     static_cast<size_t>(end - text.begin()));
            ChdTrackMeta meta;
            std::string why;
            if (!parse_chd_track_meta(s, meta, why)) {
                error = "CHD metadata " + chd::codec_name(tag) + " #" + std::to_string(index) + ": " + why + ": " + path;
                return false;
            }
            records.push_back(std::move(meta));
            ++index;
        }
    }
    if (std::none_of(records.begin(), records.end(), [](const ChdTrackMeta& r) { return r.track != 0; })) {
        error = "CHD has no CD track metadata: " + path;
        return false;
    }
    std::string why;
    const u64 image_frames = u64{chd.header().hunk_count} * frames_per_hunk;
    if (!lay_out_chd_tracks(std::move(records), image_frames, chd_tracks, why)) {
        error = why + ": " + path;
        return false;
    }
    tracks.assign(chd_tracks.begin(), chd_tracks.end());
    finish_tracks();
    return true;
}

bool ChdDisc::read_raw(u32 lba, u8* out) {
    hunk_failed_ = false;
    const ChdTrack* t = nullptr;
    for (const ChdTrack& c : chd_tracks) {
        if (c.start <= lba && u64{lba} < u64{c.start} + c.count) {
            t = &c;
            break;
        }
    }
    if (!t) return false;
    // Below 2^32: the layout keeps every track's frames inside that range.
    const u64 f = u64{lba - t->start} + t->frame;
    const u32 h = static_cast<u32>(f / frames_per_hunk);
    if (h != cached_hunk) {
        // The buffer is written as the hunk decodes; a decode that fails
        // halfway must not leave it passing for the hunk cached before.
        cached_hunk = kNoHunk;
        if (!chd.read_hunk(h, hunk)) {
            hunk_failed_ = true;
            return false;
        }
        cached_hunk = h;
    }
    std::memcpy(out, hunk.data() + (f % frames_per_hunk) * kChdFrameBytes, t->sector_size);
    // The image keeps audio samples big-endian; the drive delivers them
    // little-endian, as a GDI or cue image stores them.
    if (!t->data) {
        for (u32 i = 1; i < t->sector_size; i += 2) std::swap(out[i - 1], out[i]);
    }
    return true;
}

std::string ChdDisc::read_failure() const {
    if (!hunk_failed_) return {};
    const std::string& why = chd.error();
    const std::string prefix = path + ": ";
    return why.compare(0, prefix.size(), prefix) == 0 ? why.substr(prefix.size()) : why;
}

std::unique_ptr<Disc> open_chd_disc(const std::string& path, std::string& error) {
    auto disc = std::make_unique<ChdDisc>();
    disc->path = path;
    if (!disc->open(error)) return nullptr;
    return disc;
}

}  // namespace orvik::gdrom
