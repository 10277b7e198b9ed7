// The ISO 9660 listing and the boot file: against isoinfo and cmp on images
// genisoimage made, with every location offset; and on hand-built trees for
// the cases no tool makes (damaged and hostile records).

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

#include "gdrom/iso9660.h"
#include "tests/gdrom/disc_fixture.h"
#include "tests/gdrom/mem_disc.h"

namespace orvik::gdrom {
namespace {

using test::disc_fixture;
using test::Fixture;
using test::MemDisc;

// Tests the ISO 9660 folder listing and the lookup of files by path, with an empty name standing
// for the boot file. Real images are opened from their GDI sheets and compared with what isoinfo
// lists and with the files they were built from, for each way the extents may be numbered. Trees
// written byte by byte into a HandIso cover what those images do not: padding of the boot name,
// nesting depth, loops, broken records and sizes beyond the limits. Most of those expect a refusal
// with a telling message, and some also check that little was read or nothing allocated first.
std::unique_ptr<Disc> open(const std::string& path) {
    std::string error;
    auto d = open_disc(path, error);
    EXPECT_TRUE(d) << path << ": " << error;
    return d;
}

// (path, extent as recorded, size, folder) for every entry `isoinfo -l` shows.
using Listed = std::set<std::tuple<std::string, u32, u32, bool>>;

// Runs isoinfo on the bare ISO file and parses its text into the same tuples the test makes from
// list_iso9660(). The file begins at its own sector 0 while its extents count from base, so -N has
// to pass base or isoinfo would look for the folders in the wrong place.
Listed isoinfo_listing(const std::string& iso, s64 base) {
    std::string out;
    const int status = test::run_command("isoinfo -i " + test::shell_quote(iso) + " -N " + std::to_string(base) + " -l", &out);
    EXPECT_EQ(status, 0) << out;
    Listed listed;
    const std::regex heading(R"(^Directory listing of /(.*)$)");
    // Groups are the folder mark, the size, the extent and the name. The two numbers come in the
    // opposite order to the tuple, which is why m[3] is inserted before m[2]. The lazy last group
    // drops the blanks at the end of the line.
    const std::regex entry(R"(^([d-])\S*\s+\d+\s+\d+\s+\d+\s+(\d+)\s.*\[\s*(\d+)\s+\d+\]\s\s(.*?)\s*$)");
    std::string folder;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_match(line, m, heading)) {
            // The heading applies to the entry lines below it until the next one. "DATA/SUB/"
            // loses its slash, so an entry "DEEP.TXT;1" under it becomes "DATA/SUB/DEEP.TXT"; for
            // the root the folder stays empty and no slash is put in front.
            folder = m[1];
            if (!folder.empty() && folder.back() == '/') folder.pop_back();
        } else if (std::regex_match(line, m, entry)) {
            std::string name = m[4];
            // The folder's records for itself and its parent are left out, as list_iso9660() does
            // not return them.
            if (name == "." || name == "..") continue;
            if (const size_t semi = name.find(';'); semi != std::string::npos) name.resize(semi);
            listed.insert({folder.empty() ? name : folder + "/" + name, static_cast<u32>(std::stoul(m[3])),
                           static_cast<u32>(std::stoul(m[2])), m[1] == "d"});
        }
    }
    return listed;
}

// One way of numbering extents: base is the number recorded for the first sector of the ISO track,
// wherever that track lies on the disc.
struct Layout {
    const char* name;
    test::DiscSpec spec;
    size_t iso_track;  // index of the ISO track in the disc description
    s64 base;          // the LBA extents count from
};

// Each base is given twice, once to build the image and once for the test's arithmetic, and the
// two must match. With a track at 45000, the bases 45000, 45150, 0 and 150 give location offsets
// of 0, -150, 45000 and 44850.
std::vector<Layout> layouts() {
    std::vector<Layout> out;
    auto gd = [](u32 sector_size, s64 base) {
        test::DiscSpec s = test::gdrom_spec(sector_size);
        s.tracks[2].extent_base = base;
        return s;
    };
    auto cdr = [](u32 sector_size, s64 base) {
        test::DiscSpec s = test::cdr_spec(sector_size);
        s.tracks[1].extent_base = base;
        return s;
    };
    // Extents recorded as LBAs (offset 0), as frame addresses (-150),
    // counted from the track's start (+start), and from start - 150.
    out.push_back({"gd-2048-lba", gd(2048, 45000), 2, 45000});
    out.push_back({"gd-2352-lba", gd(2352, 45000), 2, 45000});
    out.push_back({"gd-2336-fad", gd(2336, 45150), 2, 45150});
    out.push_back({"gd-2352-track", gd(2352, 0), 2, 0});
    out.push_back({"gd-2048-track-fad", gd(2048, 150), 2, 150});
    out.push_back({"cdr-2048-lba", cdr(2048, 11702), 1, 11702});
    out.push_back({"cdr-2352-fad", cdr(2352, 11852), 1, 11852});
    out.push_back({"cdr-2352-track", cdr(2352, 0), 1, 0});
    out.push_back({"cdr-2048-track-fad", cdr(2048, 150), 1, 150});
    return out;
}

// The reader is given no base: it has to find the offset from the disc alone, and both the listing
// and the file contents depend on it.
TEST(Iso9660, ListingAndBootFileAgreeWithTheToolsForEveryLocationOffset) {
    test::TempDir tmp("iso_layouts");
    for (const Layout& l : layouts()) {
        SCOPED_TRACE(l.name);
        const Fixture& f = disc_fixture(l.spec);
        const test::FixtureTrack& iso = f.tracks[l.iso_track];
        auto d = open(f.gdi);
        ASSERT_TRUE(d);
        std::vector<IsoEntry> entries;
        std::string error;
        ASSERT_TRUE(list_iso9660(*d, entries, &error)) << error;

        // Our LBAs carry the location offset; isoinfo shows extents as recorded.
        const s64 offset = s64{iso.lba} - l.base;
        // The subtraction is done in s64, so a negative offset works: with -150, an entry at LBA
        // 45030 was recorded as 45180.
        Listed ours;
        for (const IsoEntry& e : entries) ours.insert({e.path, static_cast<u32>(e.lba - offset), e.size, e.dir});
        EXPECT_EQ(ours, isoinfo_listing(iso.iso, l.base));
        // The sets above would hide an entry listed twice, so the size of the vector is checked as
        // well.
        EXPECT_EQ(entries.size(), 10u);  // 8 files and the folders DATA and DATA/SUB

        std::vector<u8> boot;
        std::string found;
        ASSERT_TRUE(read_root_file(*d, "", boot, &found, &error)) << error;
        EXPECT_EQ(found, "1ST_READ.BIN");
        const std::string out = tmp / (std::string(l.name) + ".bin");
        // The boot file goes through a file on disk so that cmp, and not code of this project,
        // judges it against the source tree.
        test::write_file(out, boot);
        std::string cmp;
        EXPECT_EQ(test::run_command("cmp " + test::shell_quote(out) + " " + test::shell_quote(iso.tree + "/1ST_READ.BIN") + " 2>&1", &cmp), 0)
            << cmp;

        // Any file by its path, the folder part included; every file's bytes
        // equal what genisoimage was given.
        for (const test::FixtureFile& file : test::game_files()) {
            std::vector<u8> bytes;
            ASSERT_TRUE(read_root_file(*d, file.path, bytes, nullptr, &error)) << file.path << ": " << error;
            EXPECT_TRUE(bytes == file.bytes) << file.path;
        }
    }
}

// Three rules on case: the listing keeps names as recorded, lookups ignore case, and the name
// handed back in found is in upper case.
TEST(Iso9660, NamesMatchWhateverTheirCase) {
    test::DiscSpec spec = test::gdrom_spec(2048);
    spec.tracks[2].files = {{"1st_read.bin", test::pattern_bytes(3000, 9)},
                            {"Data/Mixed.Txt", {'m', 'i', 'x'}},
                            {"Data/Folder/x.bin", {1}}};
    spec.tracks[2].boot_name = "1st_read.bin";
    spec.tracks[2].lowercase = true;
    const Fixture& f = disc_fixture(spec);
    auto d = open(f.gdi);
    ASSERT_TRUE(d);
    std::vector<IsoEntry> entries;
    ASSERT_TRUE(list_iso9660(*d, entries));
    std::set<std::string> paths;
    for (const IsoEntry& e : entries) paths.insert(e.path);
    EXPECT_EQ(paths, (std::set<std::string>{"1st_read.bin", "Data", "Data/Mixed.Txt", "Data/Folder", "Data/Folder/x.bin"}));

    std::vector<u8> bytes;
    std::string found;
    ASSERT_TRUE(read_root_file(*d, "", bytes, &found));  // a lower-case name in IP.BIN
    // The disc records "1st_read.bin", so the upper case here comes from the lookup and not from
    // the disc.
    EXPECT_EQ(found, "1ST_READ.BIN");
    EXPECT_TRUE(bytes == test::pattern_bytes(3000, 9));
    for (const char* name : {"data/mixed.txt", "DATA/MIXED.TXT", "Data/Mixed.Txt"}) {
        ASSERT_TRUE(read_root_file(*d, name, bytes, &found)) << name;
        EXPECT_EQ(found, "DATA/MIXED.TXT");
        EXPECT_EQ(bytes, (std::vector<u8>{'m', 'i', 'x'}));
    }
    // A folder is never a file, and a name needs its folder part.
    EXPECT_FALSE(read_root_file(*d, "data/folder", bytes, nullptr));
    // The file exists as Data/Mixed.Txt; a bare name is looked for in the root and not in the
    // folders below.
    EXPECT_FALSE(read_root_file(*d, "mixed.txt", bytes, nullptr));

    // An upper-case disc answers lower-case requests too.
    auto g = open(disc_fixture(test::gdrom_spec(2352)).gdi);
    ASSERT_TRUE(g);
    ASSERT_TRUE(read_root_file(*g, "data/sub/deep.txt", bytes, &found));
    EXPECT_EQ(found, "DATA/SUB/DEEP.TXT");
}

// ------------------------------------------------------- hand-built trees

using test::HandIso;

TEST(Iso9660, BootNamePaddingVersionsAndSizes) {
    const std::vector<u8> boot = test::pattern_bytes(5000, 3);
    // The padding is blanks, NULs or a mix of both. The explicit length of 16 is needed for the
    // last two, because a std::string built from a plain literal would stop at the first NUL.
    for (const std::string& pad : {std::string("1ST_READ.BIN    "), std::string("1ST_READ.BIN\0\0\0\0", 16),
                                  std::string("1st_read.bin \0 \0", 16)}) {
        HandIso h;
        // A record lists extent, size, folder flag and identifier. The folder 1ST_READ.DIR shares
        // its stem with the boot file, so a match on the start of the name would not be enough.
        h.folder(HandIso::kRoot, HandIso::kRoot,
                 {{45030, 5000, false, "1ST_READ.BIN;1"}, {45040, 0, false, "EMPTY"}, {45021, 2048, true, "1ST_READ.DIR"}});
        h.folder(45021, HandIso::kRoot, {});
        h.file(45030, boot);
        h.boot_name(pad);
        std::vector<u8> out;
        std::string found;
        ASSERT_TRUE(read_root_file(h.disc, "", out, &found));
        EXPECT_EQ(found, "1ST_READ.BIN");
        EXPECT_TRUE(out == boot);  // three sectors: 2048, 2048 and 904 bytes

        std::vector<IsoEntry> entries;
        ASSERT_TRUE(list_iso9660(h.disc, entries));
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[0].path, "1ST_READ.BIN");  // cut at ";"
        // record_lba and record_offset say where the directory record itself lies, not the file's
        // data.
        EXPECT_EQ(entries[0].record_lba, HandIso::kRoot);
        EXPECT_EQ(entries[0].record_offset, 68u);  // after "." and ".." (34 bytes each)
        EXPECT_EQ(entries[1].path, "EMPTY");        // no ";": the whole identifier
        EXPECT_TRUE(entries[2].dir);

        // Filled beforehand to show that an empty file succeeds and clears the vector instead of
        // leaving old bytes in it.
        out.assign(3, 0xAA);
        ASSERT_TRUE(read_root_file(h.disc, "empty", out, nullptr));
        EXPECT_TRUE(out.empty());
        EXPECT_FALSE(read_root_file(h.disc, "1ST_READ.DIR", out, nullptr));
    }
}

// The limit is tested from both sides, so that neither a reader that stops one level early nor one
// that goes a level too deep passes.
TEST(Iso9660, NestingDepthIsCapped) {
    // Folders D1/D2/... each one sector; 16 levels list, 17 do not.
    for (u32 levels : {16u, 17u}) {
        HandIso h;
        u32 parent = HandIso::kRoot;
        // Step i writes the sector of folder i, with the root as 0, and one record leading to
        // folder i + 1. The last folder gets no child, so 16 levels mean the root and D1 to D16,
        // in 17 sectors.
        for (u32 i = 0; i <= levels; ++i) {
            const u32 here = i == 0 ? HandIso::kRoot : HandIso::kRoot + i;
            std::vector<HandIso::Rec> recs;
            if (i < levels) recs.push_back({HandIso::kRoot + i + 1, 2048, true, "D" + std::to_string(i + 1)});
            h.folder(here, parent, recs);
            parent = here;
        }
        std::vector<IsoEntry> entries;
        std::string error;
        EXPECT_EQ(list_iso9660(h.disc, entries, &error), levels == 16) << levels;
        if (levels == 17) EXPECT_NE(error.find("deeper than 16"), std::string::npos) << error;
    }
}

// Each case damages one thing in a tree that is otherwise valid. Both entry points must then fail,
// and the listing must say what is wrong and on which disc.
TEST(Iso9660, DamagedAndHostileTreesFailWithAReason) {
    struct Case {
        const char* name;
        std::function<void(HandIso&)> build;
        std::string error;  // part of the message
    };
    // The volume descriptor is sector 16 of the volume. Its byte 1 is the first letter of the
    // identifier CD001, so changing that one byte leaves no descriptor to recognise.
    const std::vector<Case> cases = {
        {"no volume descriptor", [](HandIso& h) { h.user(HandIso::kStart + 16)[1] = 'X'; }, "no ISO 9660 volume descriptor"},
        {"root on no sector", [](HandIso& h) { test::put_pvd(h.user(HandIso::kStart + 16), 9000000, 2048); }, "root folder"},
        {"folder is its own child",
         [](HandIso& h) { h.folder(HandIso::kRoot, HandIso::kRoot, {{HandIso::kRoot, 2048, true, "SELF"}}); },
         "a loop in the folder tree"},
        {"folder points at its ancestor",
         [](HandIso& h) {
             // The way back to the root is two folders down, so comparing a folder with its direct
             // parent would miss it.
             h.folder(HandIso::kRoot, HandIso::kRoot, {{45021, 2048, true, "A"}});
             h.folder(45021, HandIso::kRoot, {{45022, 2048, true, "B"}});
             h.folder(45022, 45021, {{HandIso::kRoot, 2048, true, "UP"}});
         },
         "a loop in the folder tree"},
        {"folder shares a sector with another",
         [](HandIso& h) {
             // A and B are siblings, so this is no loop and a check of ancestors alone would let
             // it pass. Shared sectors must still be refused, as they let a small image describe a
             // tree that is vastly larger.
             h.folder(HandIso::kRoot, HandIso::kRoot, {{45021, 2048, true, "A"}, {45021, 2048, true, "B"}});
             h.folder(45021, HandIso::kRoot, {});
         },
         "reuses directory sector 45021"},
        {"identifier past its record",
         [](HandIso& h) {
             h.folder(HandIso::kRoot, HandIso::kRoot, {{45030, 10, false, "NAME"}});
             // The first record after "." and ".." starts at byte 68, and byte 32 of a record is
             // the length of its identifier. An identifier starts at byte 33, so 200 would end at
             // byte 233 of a record made for four letters.
             h.user(HandIso::kRoot)[68 + 32] = 200;
         },
         "identifier runs past the record"},
        {"unreadable folder sector",
         [](HandIso& h) {
             h.folder(HandIso::kRoot, HandIso::kRoot, {{45021, 2048, true, "A"}});
             h.disc.failing.insert(45021);
         },
         "cannot read directory sector 45021"},
        {"folder beyond the track",
         [](HandIso& h) { h.folder(HandIso::kRoot, HandIso::kRoot, {{46000, 0x7FFFFFFF, true, "FAR"}}); },
         "cannot read directory sector 46000"},
    };
    for (const Case& c : cases) {
        HandIso h;
        // Starts from an empty but valid root, which build() then damages or replaces.
        h.folder(HandIso::kRoot, HandIso::kRoot, {});
        c.build(h);
        std::vector<IsoEntry> entries;
        std::string error;
        EXPECT_FALSE(list_iso9660(h.disc, entries, &error)) << c.name;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        EXPECT_NE(error.find("hand.gdi"), std::string::npos) << c.name << ": " << error;
        // Shows that a loop is caught early and that a stated folder size is not walked blindly:
        // 0x7FFFFFFF bytes would be 1048576 sectors, yet the first unreadable one ends the
        // listing.
        EXPECT_LT(h.disc.reads, 100u) << c.name;
        std::vector<u8> out;
        EXPECT_FALSE(read_root_file(h.disc, "", out, nullptr)) << c.name;
    }
}

TEST(Iso9660, ARecordAtTheEndOfItsSectorIsCheckedAgainstTheSector) {
    // A record that starts before byte 2015 but whose length runs past 2048.
    HandIso h;
    u8* s = h.user(HandIso::kRoot);
    // Writes the "." and ".." records, 68 bytes together; the rest is cleared so that no earlier
    // record remains behind the chain.
    test::put_dir_header(s, HandIso::kRoot, 2048, HandIso::kRoot);
    std::memset(s + 68, 0, 2048 - 68);
    // Chain one-sector-filling records up to 2000, then one of 100 bytes.
    u32 at = 68;
    while (at + 66 <= 2000) at += test::put_record(s + at, 45030, 1, false, std::string(32, 'A' + at % 26));
    test::put_record(s + at, 45030, 1, false, "LAST");
    // Byte 0 of a record is its length. With records of 66 bytes from 68 on, the chain stops at
    // 1982, so the length becomes 2048 - 1982 + 20 = 86 and the record ends 20 bytes past the
    // sector.
    s[at] = static_cast<u8>(2048 - at + 20);
    std::vector<IsoEntry> entries;
    std::string error;
    EXPECT_FALSE(list_iso9660(h.disc, entries, &error));
    EXPECT_NE(error.find("runs past the end of its sector"), std::string::npos) << error;
}

// The size in a record is just a number on the disc, so it must be checked before a buffer of that
// size is made. The first case asks by name because the 16 MiB limit on the boot file would
// otherwise apply to it. In the last, 100000 bytes take 49 sectors, and 0xFFFFFFF0 + 49 wraps to
// 33 in 32 bits, which would seem to lie well within the disc.
TEST(Iso9660, FileSizesAreCheckedBeforeAllocating) {
    struct Case {
        const char* name;
        const char* file;  // "": the boot file
        u32 extent, size;
        std::string error;
    } cases[] = {
        {"past the disc's end", "1st_read.bin", 45030, 0xFFFFFFFF, "runs past the end of the disc"},
        {"boot file over 16 MiB", "", 45030, (16u << 20) + 1, "more than 16 MiB"},
        {"extent wraps the address space", "", 0xFFFFFFF0, 100000, "runs past the end of the disc"},
    };
    for (const Case& c : cases) {
        HandIso h;
        h.folder(HandIso::kRoot, HandIso::kRoot, {{c.extent, c.size, false, "1ST_READ.BIN;1"}});
        std::vector<u8> out;
        std::string error;
        EXPECT_FALSE(read_root_file(h.disc, c.file, out, nullptr, &error)) << c.name;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        // The capacity is tested and not the size, since a vector that was grown and then cleared
        // would still show what it had allocated.
        EXPECT_EQ(out.capacity(), 0u) << c.name;
    }
    // A named file has no 16 MiB limit, only the disc's end.
    HandIso big(9000);
    // One byte over 16 MiB takes 8193 sectors, which the 9000 asked for above can hold, so the end
    // of the disc is not what is tested here.
    big.folder(HandIso::kRoot, HandIso::kRoot, {{45030, (16u << 20) + 1, false, "MOVIE.BIN"}});
    std::vector<u8> out;
    EXPECT_TRUE(read_root_file(big.disc, "MOVIE.BIN", out, nullptr));
    EXPECT_EQ(out.size(), (16u << 20) + 1);
}

// The limit must hold even when each single record is valid and no folder is repeated.
TEST(Iso9660, ListingSizeIsCapped) {
    // A root folder of 4500 sectors, each full of minimal file records: more
    // entries than any disc holds.
    constexpr u32 kSectors = 4500;
    HandIso h(kSectors + 40);
    // The root's size is stated here and again in its "." record below; both must cover all 4500
    // sectors for the reader to go through them.
    test::put_pvd(h.user(HandIso::kStart + 16), HandIso::kRoot, kSectors * 2048);
    // Records of 34 bytes fit 59 times in a sector, and 57 times in the first one after its 68
    // bytes of "." and "..". That makes 57 + 4499 * 59 = 265498 entries, 3354 over the limit of
    // 262144; with far fewer sectors the limit would not be reached.
    for (u32 i = 0; i < kSectors; ++i) {
        u8* s = h.user(HandIso::kRoot + i);
        u32 at = i == 0 ? test::put_dir_header(s, HandIso::kRoot, kSectors * 2048, HandIso::kRoot) : 0;
        while (at + 34 <= 2014) at += test::put_record(s + at, 45010, 0, false, "F");
    }
    std::vector<IsoEntry> entries;
    std::string error;
    EXPECT_FALSE(list_iso9660(h.disc, entries, &error));
    EXPECT_NE(error.find("more than 262144"), std::string::npos) << error;
    // The entries gathered before the refusal stay in the vector, filled exactly to the limit, so
    // a caller must go by the result and not by whether entries is empty.
    EXPECT_EQ(entries.size(), kMaxIsoEntries);
}

}  // namespace
}  // namespace orvik::gdrom
