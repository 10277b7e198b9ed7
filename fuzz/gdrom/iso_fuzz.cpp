// ISO 9660 trees on a disc held in memory, listed, searched for the boot file
// and overlaid with a mod folder, whose sectors are then all read.
//
// Input: one byte of layout (data track start, sector size, whether a track
// follows the data track), then chunks of [sector u8][offset u16][length u16]
// [bytes] written into the data track's user data.

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/gdrom/fuzz_dir.h"
#include "gdrom/disc.h"
#include "gdrom/iso9660.h"
#include "gdrom/mod_disc.h"
#include "tests/gdrom/mem_disc.h"

namespace {

using namespace orvik;

constexpr u32 kSectors = 48;

void write(const std::string& name, size_t n) {
    const std::filesystem::path p = std::filesystem::path(orvik::fuzz::fuzz_dir()) / "mod" / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    for (size_t i = 0; i < n; ++i) out.put(static_cast<char>(i * 13));
}

const std::string& mod_folder() {
    static const std::string dir = [] {
        write("1ST_READ.BIN", 9000);  // larger than the disc's: relocated
        write("data/file.bin", 5000);
        write("DATA/EMPTY.BIN", 0);
        write("a/b/c.bin", 10);
        return orvik::fuzz::fuzz_dir() + "/mod";
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static constexpr u32 kStarts[4] = {45000, 0, 11702, 150};
    static constexpr u32 kSizes[4] = {2048, 2352, 2336, 2048};
    const u32 start = kStarts[data[0] & 3];
    const u32 sector_size = kSizes[(data[0] >> 2) & 3];
    const bool follower = (data[0] & 0x10) != 0;

    auto disc = std::make_unique<test::MemDisc>();
    disc->path = "fuzz.gdi";
    if (start > 0) disc->add_track(1, 0, start < 100 ? start : 100, 2352, 0);
    disc->add_track(2, start, kSectors, sector_size, 1);
    if (follower) disc->add_track(3, start + kSectors, 8, 2352, 0);
    disc->finish_tracks();

    size_t at = 1;
    while (at + 5 <= size) {
        const u32 sector = data[at] % kSectors;
        const u32 offset = (data[at + 1] | data[at + 2] << 8) % gdrom::kUserBytes;
        size_t len = (data[at + 3] | data[at + 4] << 8);
        at += 5;
        len = std::min({len, size - at, size_t{gdrom::kUserBytes - offset}});
        std::memcpy(disc->user(start + sector) + offset, data + at, len);
        at += len;
    }

    std::vector<gdrom::IsoEntry> entries;
    std::string error;
    gdrom::list_iso9660(*disc, entries, &error);
    std::vector<u8> file;
    gdrom::read_root_file(*disc, "", file, nullptr, &error);
    gdrom::read_root_file(*disc, "DATA/FILE.BIN", file, nullptr, &error);

    std::string report;
    std::unique_ptr<gdrom::Disc> modded = gdrom::ModDisc::wrap(std::move(disc), {mod_folder()}, report);
    u8 raw[gdrom::kRawSectorBytes];
    u8 user[gdrom::kUserBytes];
    const u32 end = modded->leadout_lba();
    for (u32 lba = start; lba < end + 4 && lba < start + kSectors + 64; ++lba) {
        const gdrom::Track* t = modded->track_for(lba);
        if (t && gdrom::readable_sector_size(t->sector_size)) modded->read_raw(lba, raw);
        modded->read_user(lba, user);
    }
    gdrom::list_iso9660(*modded, entries, &error);
    std::array<u32, gdrom::kTocWords> toc;
    modded->toc(1, toc);
    return 0;
}
