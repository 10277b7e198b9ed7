// GDI and cue sheets: the first byte picks the sheet type, the rest is the
// sheet's text. The sheets may name the track files made here (raw, cooked and
// mode 2 sectors, one holding a small ISO 9660 tree, one of an odd size).

#include <array>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/gdrom/fuzz_dir.h"
#include "gdrom/disc.h"
#include "gdrom/iso9660.h"
#include "tests/gdrom/mem_disc.h"

namespace {

using namespace orvik;

void write(const std::string& name, const std::vector<u8>& bytes) {
    std::ofstream out(orvik::fuzz::fuzz_dir() + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void make_track_files() {
    // A cooked ISO track whose extents count from the track's start.
    std::vector<u8> iso(2048 * 30, 0);
    std::memcpy(iso.data() + 0x60, "1ST_READ.BIN    ", 16);
    test::put_pvd(iso.data() + 16 * 2048, 20, 2048);
    u8* root = iso.data() + 20 * 2048;
    u32 at = test::put_dir_header(root, 20, 2048, 20);
    at += test::put_record(root + at, 22, 3000, false, "1ST_READ.BIN;1");
    at += test::put_record(root + at, 21, 2048, true, "DATA");
    test::put_dir_header(iso.data() + 21 * 2048, 21, 2048, 20);
    test::put_record(iso.data() + 21 * 2048 + 68, 24, 10, false, "FILE.BIN;1");
    write("t3.iso", iso);
    // The same tree in raw and in mode 2 sectors.
    std::vector<u8> raw(2352 * 30, 0), mode2(2336 * 30, 0);
    for (size_t s = 0; s < 30; ++s) {
        std::memset(raw.data() + s * 2352 + 1, 0xFF, 10);
        raw[s * 2352 + 15] = 1;
        std::memcpy(raw.data() + s * 2352 + 16, iso.data() + s * 2048, 2048);
        std::memcpy(mode2.data() + s * 2336 + 8, iso.data() + s * 2048, 2048);
    }
    write("t1.bin", raw);
    write("t4.bin", mode2);
    std::vector<u8> audio(2352 * 10);
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<u8>(i * 31);
    write("t2.raw", audio);
    write("odd.bin", std::vector<u8>(1000, 7));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (make_track_files(), true);
    (void)ready;
    if (size < 1) return 0;
    const std::string sheet = orvik::fuzz::fuzz_dir() + ((data[0] & 1) ? "/sheet.cue" : "/sheet.gdi");
    {
        std::ofstream out(sheet, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    std::string error;
    auto disc = gdrom::open_disc(sheet, error);
    if (!disc) return 0;
    u8 raw[gdrom::kRawSectorBytes];
    u8 user[gdrom::kUserBytes];
    for (const gdrom::Track& t : disc->tracks) {
        for (u32 lba : {t.start, t.start + 1, t.start + t.count - 1, t.start + t.count}) {
            const gdrom::Track* holder = disc->track_for(lba);
            if (holder && gdrom::readable_sector_size(holder->sector_size)) disc->read_raw(lba, raw);
            disc->read_user(lba, user);
        }
    }
    std::array<u32, gdrom::kTocWords> toc;
    for (u32 area : {0u, 1u, 2u}) disc->toc(area, toc);
    std::vector<gdrom::IsoEntry> entries;
    gdrom::list_iso9660(*disc, entries);
    std::vector<u8> file;
    gdrom::read_root_file(*disc, "", file, nullptr);
    return 0;
}
