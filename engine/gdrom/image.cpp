// GDI and cue sheets: one text file naming the track files, each track served
// from its own file at a byte offset. Also the choice of reader by extension.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <sstream>
#include <system_error>

#include "base/file_read.h"
#include "gdrom/chd_disc.h"
#include "gdrom/disc.h"
#include "gdrom/text.h"

namespace orvik::gdrom {
namespace {

namespace fs = std::filesystem;

// The largest LBA plus one: a track must end at or below it.
constexpr u64 kAddressSpace = u64{1} << 32;
// A sheet of 99 tracks is a few kilobytes; anything far larger is some other
// file with a sheet's extension, and reading its "lines" could take gigabytes.
constexpr u64 kMaxSheetBytes = 1u << 20;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

class GdiDisc final : public Disc {
public:
    struct File {
        std::string path;  // the track's file
        u64 offset = 0;    // byte offset of the track's first sector in it
        FilePtr handle;    // opened on the track's first read
    };

    bool open_gdi(std::string& error);
    bool open_cue(std::string& error);
    // The sheet's text; false with the error when it cannot be read.
    bool read_sheet(const char* kind, std::string& text, std::string& error) const;
    bool read_raw(u32 lba, u8* out) override;

    std::map<u32, File> files;  // by track number

private:
    // Where each track's bytes lie, kept while the sheet is read. Tracks of
    // one group share a file: GDI lines naming the same file, or the tracks
    // under one FILE command of a cue sheet.
    struct Placement {
        size_t track;  // index into `tracks`
        std::string group;
        u64 offset;
    };
    void end_tracks_at_next_in_file(std::vector<Placement>& placements);
};

// A file name as a sheet writes it: in quotation marks (and then it may hold
// blanks) or as one blank-delimited word.
std::string read_name(std::istream& in) {
    std::string name;
    in >> std::ws;
    if (in.peek() == '"') {
        in.get();
        std::getline(in, name, '"');
    } else {
        in >> name;
    }
    return name;
}

// A sheet names its track files relative to its own folder.
std::string join(const std::string& sheet, const std::string& name) {
    const fs::path p(name);
    if (p.is_absolute()) return p.string();
    return (fs::path(sheet).parent_path() / p).string();
}

enum class TrackFile { Ok, Missing, NotRegular };

// A track file is read later, sector by sector: only a regular file will do
// (a FIFO would block the first read, a device never end).
TrackFile track_file(const std::string& path, u64& size) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (!fs::exists(st)) return TrackFile::Missing;
    if (!fs::is_regular_file(st)) return TrackFile::NotRegular;
    const auto n = fs::file_size(path, ec);
    if (ec) return TrackFile::Missing;
    size = static_cast<u64>(n);
    return TrackFile::Ok;
}

// Whether the track file was found; the error names what stands there instead.
bool track_file_ok(const char* kind, const std::string& path, u64& size, std::string& error) {
    switch (track_file(path, size)) {
        case TrackFile::Ok: return true;
        case TrackFile::Missing: error = std::string(kind) + " track file missing: " + path; return false;
        case TrackFile::NotRegular: error = std::string(kind) + " track file is not a regular file: " + path; return false;
    }
    return false;
}

// Two tracks read from one file (a single-file cue sheet, or GDI lines with
// offsets): a track ends where the next one in the file begins, or each would
// claim the rest of the file and the first would shadow the others.
void GdiDisc::end_tracks_at_next_in_file(std::vector<Placement>& placements) {
    std::stable_sort(placements.begin(), placements.end(), [](const Placement& a, const Placement& b) {
        return a.group != b.group ? a.group < b.group : a.offset < b.offset;
    });
    for (size_t i = 0; i + 1 < placements.size(); ++i) {
        const Placement& here = placements[i];
        size_t j = i + 1;
        while (j < placements.size() && placements[j].group == here.group && placements[j].offset == here.offset) ++j;
        if (j == placements.size() || placements[j].group != here.group) continue;
        Track& t = tracks[here.track];
        if (t.sector_size == 0) continue;
        const u64 room = (placements[j].offset - here.offset) / t.sector_size;
        if (room < t.count) t.count = static_cast<u32>(room);
    }
}

bool GdiDisc::read_sheet(const char* kind, std::string& text, std::string& error) const {
    FileRead file = read_file_capped(path, kMaxSheetBytes);
    switch (file.result) {
        case FileRead::Result::Ok: text.assign(file.bytes.begin(), file.bytes.end()); return true;
        case FileRead::Result::Unopened: error = "cannot open " + path; return false;
        case FileRead::Result::NotRegular: error = "cannot open " + path + ": not a regular file"; return false;
        case FileRead::Result::TooBig:
            error = path + " is " + std::to_string(file.size) + " bytes, too large for a " + kind + " sheet";
            return false;
        case FileRead::Result::Failed: error = "cannot read " + path + ": " + file.error; return false;
    }
    return false;
}

bool GdiDisc::open_gdi(std::string& error) {
    std::string text;
    if (!read_sheet("GDI", text, error)) return false;
    std::istringstream in(text);
    std::string line;
    // The first line holds the track count, which the lines themselves make
    // redundant.
    if (!std::getline(in, line)) {
        error = "empty GDI: " + path;
        return false;
    }
    std::vector<Placement> placements;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        u32 number = 0, lba = 0, control = 0, sector_size = 0;
        if (!(ls >> number >> lba >> control >> sector_size)) continue;
        const std::string name = read_name(ls);
        u64 offset = 0;
        if (!(ls >> offset)) offset = 0;

        const std::string file = join(path, name);
        u64 size = 0;
        if (!track_file_ok("GDI", file, size, error)) return false;
        const std::string which = "GDI track " + std::to_string(number);
        // Readers hand read_raw a buffer of one raw sector.
        if (sector_size > kRawSectorBytes) {
            error = which + " has sector size " + std::to_string(sector_size) + ", more than 2352 bytes: " + path;
            return false;
        }
        if (offset > size) {
            error = which + " starts past the end of its file: " + file;
            return false;
        }
        const u64 count = sector_size ? (size - offset) / sector_size : 0;
        if (lba + count > kAddressSpace) {
            error = which + " runs past the last sector address: " + path;
            return false;
        }
        Track t;
        t.number = number;
        t.start = lba;
        t.count = static_cast<u32>(count);
        t.sector_size = sector_size;
        t.data = control == 4 ? 1 : 0;
        placements.push_back({tracks.size(), file, offset});
        tracks.push_back(t);
        File& f = files[number];
        f.path = file;
        f.offset = offset;
        f.handle.reset();
    }
    if (tracks.empty()) {
        error = "GDI lists no tracks: " + path;
        return false;
    }
    end_tracks_at_next_in_file(placements);
    finish_tracks();
    return true;
}

bool GdiDisc::open_cue(std::string& error) {
    std::string text;
    if (!read_sheet("cue", text, error)) return false;
    std::istringstream in(text);
    struct Pending {
        u32 number;
        u8 data;
        u32 sector_size;
        std::string path;
        u64 base;
        u64 size;
        u32 file_index;  // which FILE command it follows
    };
    std::vector<Pending> pending;
    u32 file_index = 0;
    std::map<u32, u64> index1;  // INDEX 01 offset in sectors, by track number

    u64 cursor = 0;
    std::string file;
    u64 base = 0;
    u64 size = 0;
    u32 file_sector_size = 0;  // of the current file's first track
    bool file_open = false;
    // A file takes as many sectors as its tracks' sectors fill; a file of
    // MODE1/2048 sectors is shorter on the disc than its byte count / 2352.
    auto end_file = [&] {
        if (!file_open) return;
        cursor = base + size / (file_sector_size ? file_sector_size : kRawSectorBytes);
        file_open = false;
    };

    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string command;
        if (!(ls >> command)) continue;
        command = ascii_upper(command);
        if (command == "REM") {
            std::string rest;
            std::getline(ls, rest);
            if (rest.find("HIGH-DENSITY AREA") != std::string::npos) {
                end_file();
                cursor = kHighDensityLba;
            }
        } else if (command == "FILE") {
            const std::string name = read_name(ls);
            const std::string joined = join(path, name);
            u64 bytes = 0;
            if (!track_file_ok("cue", joined, bytes, error)) return false;
            end_file();
            file = joined;
            base = cursor;
            size = bytes;
            file_sector_size = 0;
            file_open = true;
            ++file_index;
        } else if (command == "TRACK") {
            u32 number = 0;
            std::string type;
            if (!(ls >> number)) continue;
            ls >> type;
            if (file.empty()) {
                error = "cue TRACK " + std::to_string(number) + " comes before any FILE: " + path;
                return false;
            }
            Pending p;
            p.number = number;
            p.data = type == "AUDIO" ? 0 : 1;
            p.sector_size = type.find("2048") != std::string::npos   ? 2048
                            : type.find("2336") != std::string::npos ? 2336
                                                                     : 2352;
            p.path = file;
            p.base = base;
            p.size = size;
            p.file_index = file_index;
            if (file_sector_size == 0) file_sector_size = p.sector_size;
            pending.push_back(p);
        } else if (command == "INDEX") {
            if (pending.empty()) continue;
            u32 index = 0;
            std::string time;
            if (!(ls >> index >> time)) continue;
            if (index != 1) continue;
            unsigned m = 0, s = 0, f = 0;
            std::sscanf(time.c_str(), "%u:%u:%u", &m, &s, &f);
            index1[pending.back().number] = u64{m} * 4500 + u64{s} * 75 + f;
        }
    }
    end_file();

    std::vector<Placement> placements;
    for (const Pending& p : pending) {
        const auto it = index1.find(p.number);
        const u64 u = it == index1.end() ? 0 : it->second;
        const std::string which = "cue track " + std::to_string(p.number);
        const u64 skip = u * p.sector_size;
        if (u > p.size || skip > p.size) {
            error = which + " starts past the end of its file: " + p.path;
            return false;
        }
        const u64 count = (p.size - skip) / p.sector_size;
        if (p.base + u + count > kAddressSpace) {
            error = which + " runs past the last sector address: " + path;
            return false;
        }
        Track t;
        t.number = p.number;
        t.start = static_cast<u32>(p.base + u);
        t.count = static_cast<u32>(count);
        t.sector_size = p.sector_size;
        t.data = p.data;
        placements.push_back({tracks.size(), std::to_string(p.file_index), skip});
        tracks.push_back(t);
        File& f = files[p.number];
        f.path = p.path;
        f.offset = skip;
        f.handle.reset();
    }
    if (tracks.empty()) {
        error = "cue lists no tracks: " + path;
        return false;
    }
    end_tracks_at_next_in_file(placements);
    finish_tracks();
    return true;
}

bool GdiDisc::read_raw(u32 lba, u8* out) {
    const Track* t = track_for(lba);
    if (!t) return false;
    const auto it = files.find(t->number);
    if (it == files.end()) return false;
    File& f = it->second;
    if (!f.handle) {
        f.handle.reset(std::fopen(f.path.c_str(), "rb"));
        if (!f.handle) return false;
    }
    const u64 at = f.offset + static_cast<u64>(lba - t->start) * t->sector_size;
    if (at > static_cast<u64>(std::numeric_limits<off_t>::max())) return false;
    if (fseeko(f.handle.get(), static_cast<off_t>(at), SEEK_SET) != 0) return false;
    return std::fread(out, 1, t->sector_size, f.handle.get()) == t->sector_size;
}

}  // namespace

std::unique_ptr<Disc> open_disc(const std::string& path, std::string& error) {
    // The extension runs from the last dot of the file name (not of a folder).
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.rfind('.');
    const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string ext = has_ext ? ascii_lower(path.substr(dot)) : std::string();

    if (ext == ".gdi" || ext == ".cue") {
        auto disc = std::make_unique<GdiDisc>();
        disc->path = path;
        const bool ok = ext == ".gdi" ? disc->open_gdi(error) : disc->open_cue(error);
        if (!ok) return nullptr;
        return disc;
    }
    if (ext == ".chd") return open_chd_disc(path, error);
    error = "unsupported disc image type: " + ext;
    return nullptr;
}

}  // namespace orvik::gdrom
