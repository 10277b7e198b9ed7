// The Disc model (track lookup, user data, table of contents) on discs held in
// memory, and the GDI and cue readers on small hand-written sheets.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "gdrom/disc.h"
#include "tests/gdrom/disc_fixture.h"
#include "tests/gdrom/mem_disc.h"
#include "tests/support/fifo_guard.h"

namespace orvik::gdrom {
namespace {

using test::MemDisc;
using test::TempDir;

// ---------------------------------------------------------------- the model

TEST(DiscModel, TrackLookupHighDensityTrackAndLeadOut) {
    MemDisc d;
    EXPECT_EQ(d.disc_type, kDiscTypeUnfinished);
    d.finish_tracks();
    EXPECT_EQ(d.disc_type, kDiscTypeCd);  // an empty list is no GD-ROM
    EXPECT_EQ(d.leadout_lba(), 0u);
    EXPECT_EQ(d.hd_track(), nullptr);

    d.add_track(3, 45000, 100, 2048, 1);
    d.add_track(1, 0, 300, 2352, 1);
    d.add_track(2, 300, 50, 2352, 0);
    d.finish_tracks();
    ASSERT_EQ(d.tracks.size(), 3u);
    EXPECT_EQ(d.tracks[0].number, 1u);
    EXPECT_EQ(d.tracks[2].number, 3u);
    EXPECT_EQ(d.disc_type, kDiscTypeGdRom);
    EXPECT_EQ(d.leadout_lba(), 45100u);

    struct Case {
        u32 lba;
        int track;  // 0: none
    } cases[] = {{0, 1}, {299, 1}, {300, 2}, {349, 2}, {350, 0}, {44999, 0}, {45000, 3}, {45099, 3}, {45100, 0}};
    for (const Case& c : cases) {
        const Track* t = d.track_for(c.lba);
        EXPECT_EQ(t ? static_cast<int>(t->number) : 0, c.track) << "lba " << c.lba;
    }
    ASSERT_NE(d.hd_track(), nullptr);
    EXPECT_EQ(d.hd_track()->number, 3u);
}

TEST(DiscModel, HighDensityTrackFallsBackToFirstDataTrack) {
    MemDisc cd;
    cd.add_track(1, 0, 300, 2352, 0);
    cd.add_track(2, 11702, 100, 2048, 1);
    cd.add_track(3, 12000, 100, 2048, 1);
    cd.finish_tracks();
    EXPECT_EQ(cd.disc_type, kDiscTypeCd);
    ASSERT_NE(cd.hd_track(), nullptr);
    EXPECT_EQ(cd.hd_track()->number, 2u);

    MemDisc audio;
    audio.add_track(1, 0, 300, 2352, 0);
    audio.add_track(2, 45000, 300, 2352, 0);
    audio.finish_tracks();
    EXPECT_EQ(audio.disc_type, kDiscTypeGdRom);
    EXPECT_EQ(audio.hd_track(), nullptr);
}

TEST(DiscModel, ReadUserTakesTheUserDataOfEachSectorForm) {
    MemDisc d;
    d.add_track(1, 0, 2, 2048, 1);
    d.add_track(2, 10, 2, 2336, 1);
    d.add_track(3, 20, 2, 2352, 1);
    d.add_track(4, 30, 2, 2340, 1);
    d.finish_tracks();
    for (u32 lba : {1u, 11u, 21u, 31u}) {
        u8* s = d.stored(lba);
        const u32 size = d.track_for(lba)->sector_size;
        for (u32 i = 0; i < size; ++i) s[i] = static_cast<u8>(i * 7 + lba);
    }
    struct Case {
        u32 lba;
        u32 offset;
    } cases[] = {{1, 0}, {11, 8}, {21, 16}};
    for (const Case& c : cases) {
        u8 out[2048];
        ASSERT_TRUE(d.read_user(c.lba, out)) << c.lba;
        EXPECT_EQ(std::memcmp(out, d.stored(c.lba) + c.offset, 2048), 0) << c.lba;
    }
    u8 out[2048];
    const u64 before = d.reads;
    EXPECT_FALSE(d.read_user(31, out));  // a sector size no reader takes: refused without a read
    EXPECT_EQ(d.reads, before);
    EXPECT_FALSE(d.read_user(5, out));  // between two tracks
    d.failing.insert(21);
    EXPECT_FALSE(d.read_user(21, out));
}

TEST(DiscModel, TableOfContentsOfAGdRom) {
    MemDisc d;
    d.add_track(1, 0, 1000, 2352, 1);
    d.add_track(2, 1000, 500, 2352, 0);
    d.add_track(3, 45000, 2000, 2048, 1);
    d.finish_tracks();
    std::array<u32, kTocWords> toc;

    d.toc(0, toc);
    EXPECT_EQ(toc[0], 0x41000000u + 150);  // data, ADR 1, FAD 150
    EXPECT_EQ(toc[1], 0x01000000u + 1150);
    EXPECT_EQ(toc[2], 0xFFFFFFFFu);
    EXPECT_EQ(toc[99], 0x41010000u);   // first track 1, data
    EXPECT_EQ(toc[100], 0x01020000u);  // last track 2, audio
    EXPECT_EQ(toc[101], 0x41000000u + 1500 + 150);  // lead-out: end of track 2
    for (u32 i = 3; i < 99; ++i) EXPECT_EQ(toc[i], 0xFFFFFFFFu) << i;

    d.toc(1, toc);
    EXPECT_EQ(toc[0], 0xFFFFFFFFu);
    EXPECT_EQ(toc[1], 0xFFFFFFFFu);
    EXPECT_EQ(toc[2], 0x41000000u + 45150);
    EXPECT_EQ(toc[99], 0x41030000u);
    EXPECT_EQ(toc[100], 0x41030000u);
    EXPECT_EQ(toc[101], 0x41000000u + 47000 + 150);

    // Another area word reads as area 0 but ends at the last track.
    d.toc(7, toc);
    EXPECT_EQ(toc[1], 0x01000000u + 1150);
    EXPECT_EQ(toc[2], 0xFFFFFFFFu);
    EXPECT_EQ(toc[101], 0x41000000u + 47150);
}

TEST(DiscModel, TableOfContentsOfACdAndOfOddLists) {
    MemDisc cd;
    cd.add_track(1, 0, 300, 2352, 0);
    cd.add_track(2, 11702, 100, 2048, 1);
    cd.finish_tracks();
    std::array<u32, kTocWords> toc;
    cd.toc(1, toc);
    for (u32 w : toc) EXPECT_EQ(w, 0xFFFFFFFFu);
    cd.toc(0, toc);
    EXPECT_EQ(toc[0], 0x01000000u + 150);
    EXPECT_EQ(toc[1], 0x41000000u + 11852);
    EXPECT_EQ(toc[99], 0x01010000u);
    EXPECT_EQ(toc[100], 0x41020000u);
    EXPECT_EQ(toc[101], 0x41000000u + 11802 + 150);

    MemDisc empty;
    empty.finish_tracks();
    empty.toc(0, toc);
    for (u32 w : toc) EXPECT_EQ(w, 0xFFFFFFFFu);

    // A GD-ROM with one track has no second track to end its first area.
    MemDisc one;
    one.add_track(1, 45000, 10, 2048, 1);
    one.finish_tracks();
    one.toc(0, toc);
    for (u32 w : toc) EXPECT_EQ(w, 0xFFFFFFFFu);

    // More tracks than the table has words: positions past 99 are left out
    // and the three last words keep their meaning.
    MemDisc many;
    for (u32 i = 1; i <= 120; ++i) many.add_track(i, i * 10, 10, 2352, 0);
    many.finish_tracks();
    many.toc(0, toc);
    EXPECT_EQ(toc[98], 0x01000000u + 990 + 150);
    EXPECT_EQ(toc[99], 0x01010000u);
    EXPECT_EQ(toc[100], 0x01780000u);  // 120
    EXPECT_EQ(toc[101], 0x41000000u + 1210 + 150);
}

// ---------------------------------------------------------------- sheets

struct SheetDir {
    TempDir dir;
    explicit SheetDir(const std::string& name) : dir(name) {}
    std::string file(const std::string& name, size_t bytes, u32 seed = 1) {
        const std::string p = dir / name;
        test::write_file(p, test::pattern_bytes(bytes, seed));
        return p;
    }
    std::string sheet(const std::string& name, const std::string& text) {
        const std::string p = dir / name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
};

std::unique_ptr<Disc> open_ok(const std::string& path) {
    std::string error;
    auto d = open_disc(path, error);
    EXPECT_TRUE(d) << error;
    return d;
}

std::string open_error(const std::string& path) {
    std::string error;
    auto d = open_disc(path, error);
    EXPECT_FALSE(d) << path;
    return error;
}

TEST(OpenDisc, ChoosesTheReaderByExtensionInAnyCase) {
    SheetDir s("ext");
    s.file("t.bin", 2352 * 4);
    const std::string gdi = "1\n1 0 4 2352 t.bin 0\n";
    for (const char* name : {"a.gdi", "b.GDI", "c.Gdi"}) EXPECT_TRUE(open_ok(s.sheet(name, gdi))) << name;
    const std::string cue = "FILE t.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n";
    for (const char* name : {"a.cue", "b.Cue", "c.CUE"}) EXPECT_TRUE(open_ok(s.sheet(name, cue))) << name;

    struct Case {
        std::string path;
        std::string error;
    } cases[] = {
        {s.dir / "disc.iso", "unsupported disc image type: .iso"},
        {s.dir / "disc.ISO", "unsupported disc image type: .iso"},
        {s.dir / "disc", "unsupported disc image type: "},
        {s.dir / "folder.gdi/disc", "unsupported disc image type: "},
        {s.dir / "missing.gdi", "cannot open " + (s.dir / "missing.gdi")},
        {s.dir / "missing.cue", "cannot open " + (s.dir / "missing.cue")},
    };
    for (const Case& c : cases) EXPECT_EQ(open_error(c.path), c.error) << c.path;
    // A .chd goes to the CHD reader, whose failures name the file.
    EXPECT_EQ(open_error(s.dir / "disc.chd").rfind("chd_open: " + (s.dir / "disc.chd") + ": ", 0), 0u);

    // Some other large file given a sheet's extension is refused before its
    // "lines" are read.
    for (const char* name : {"big.gdi", "big.cue"}) {
        const std::string big = s.dir / name;
        test::write_file(big, {});
        std::filesystem::resize_file(big, 3u << 20);
        EXPECT_EQ(open_error(big), big + " is 3145728 bytes, too large for a " + (name[4] == 'g' ? "GDI" : "cue") + " sheet");
    }
}

TEST(OpenDisc, GdiLinesInTheirVariousForms) {
    SheetDir s("gdi_forms");
    s.file("track01.bin", 2352 * 10, 1);
    s.file("track 02.raw", 2352 * 5, 2);
    s.file("track03.iso", 2048 * 7, 3);
    s.file("shared.bin", 2352 * 8, 4);
    const std::string abs = s.file("abs.bin", 2048 * 3, 5);
    // A wrong track count, tracks out of order, a quoted name with a blank,
    // CR LF line ends, a blank line, a missing offset, an absolute name, and
    // controls other than 0 and 4.
    const std::string sheet = "9\r\n"
                              "3 45000 4 2048 track03.iso 0\r\n"
                              "1 0 4 2352 track01.bin 0\r\n"
                              "\r\n"
                              "2 10 0 2352 \"track 02.raw\" 0\r\n"
                              "4 45007 4 2048 " + abs + "\r\n"
                              "5 45010 6 2352 shared.bin 4704\r\n"
                              "\r\n";
    auto d = open_ok(s.sheet("disc.gdi", sheet));
    ASSERT_TRUE(d);
    ASSERT_EQ(d->tracks.size(), 5u);
    struct Want {
        u32 number, start, count, size;
        u8 data;
    } want[] = {{1, 0, 10, 2352, 1}, {2, 10, 5, 2352, 0}, {3, 45000, 7, 2048, 1}, {4, 45007, 3, 2048, 1}, {5, 45010, 6, 2352, 0}};
    for (size_t i = 0; i < 5; ++i) {
        const Track& t = d->tracks[i];
        EXPECT_EQ(t.number, want[i].number);
        EXPECT_EQ(t.start, want[i].start) << i;
        EXPECT_EQ(t.count, want[i].count) << i;
        EXPECT_EQ(t.sector_size, want[i].size) << i;
        EXPECT_EQ(t.data, want[i].data) << i;
    }
    EXPECT_EQ(d->disc_type, kDiscTypeGdRom);
    EXPECT_EQ(d->path, s.dir / "disc.gdi");

    // Each track reads from its own file at its offset.
    u8 raw[2352];
    const std::vector<u8> shared = test::read_file(s.dir / "shared.bin");
    ASSERT_TRUE(d->read_raw(45011, raw));
    EXPECT_EQ(std::memcmp(raw, shared.data() + 4704 + 2352, 2352), 0);
    const std::vector<u8> quoted = test::read_file(s.dir / "track 02.raw");
    ASSERT_TRUE(d->read_raw(14, raw));
    EXPECT_EQ(std::memcmp(raw, quoted.data() + 4 * 2352, 2352), 0);
    u8 user[2048];
    const std::vector<u8> absb = test::read_file(abs);
    ASSERT_TRUE(d->read_user(45009, user));
    EXPECT_EQ(std::memcmp(user, absb.data() + 2 * 2048, 2048), 0);
    EXPECT_FALSE(d->read_raw(15, raw));
}

TEST(OpenDisc, GdiFailures) {
    SheetDir s("gdi_errors");
    s.file("t.bin", 2352 * 4);
    s.file("short.bin", 1000);
    struct Case {
        const char* name;
        std::string text;
        std::string error;  // the message begins with this
    } cases[] = {
        {"empty.gdi", "", "empty GDI: "},
        {"blank.gdi", "1\n\n  \n", "GDI lists no tracks: "},
        {"missing.gdi", "1\n1 0 4 2352 nothere.bin 0\n", "GDI track file missing: " + (s.dir / "nothere.bin")},
        {"folder.gdi", "1\n1 0 4 2352 . 0\n", "GDI track file is not a regular file: " + (s.dir / ".")},
        // A stated sector size larger than a raw sector would overrun every
        // reader's buffer.
        {"big.gdi", "1\n1 0 4 4096 t.bin 0\n", "GDI track 1 has sector size 4096, more than 2352 bytes: "},
        // A track that begins past its file's end: the count would underflow.
        {"past.gdi", "1\n1 0 4 2352 short.bin 2352\n", "GDI track 1 starts past the end of its file: "},
        {"wrap.gdi", "1\n1 4294967294 4 2352 t.bin 0\n", "GDI track 1 runs past the last sector address: "},
    };
    for (const Case& c : cases) {
        const std::string error = open_error(s.sheet(c.name, c.text));
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.name << ": " << error;
    }
    // A sector size of 0 gives an empty track rather than a division by zero,
    // and a stated size no reader takes opens but refuses its reads.
    auto d = open_ok(s.sheet("odd.gdi", "2\n1 0 4 0 t.bin 0\n2 100 4 2340 t.bin 0\n"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->tracks[0].count, 0u);
    EXPECT_EQ(d->tracks[1].count, 4u);
    u8 user[2048];
    EXPECT_FALSE(d->read_user(100, user));
}

TEST(OpenDisc, CueSheetsInTheirVariousForms) {
    SheetDir s("cue_forms");
    s.file("a.bin", 2352 * 20, 1);
    s.file("b.bin", 2352 * 200, 2);
    s.file("c.bin", 2336 * 6, 3);
    s.file("d.iso", 2048 * 9, 4);
    const std::string sheet = "rem written in lower case\r\n"
                              "file \"a.bin\" binary\r\n"
                              "  track 01 mode1/2352\r\n"
                              "    index 01 00:00:00\r\n"
                              "FILE b.bin BINARY\r\n"
                              "  TRACK 02 AUDIO\r\n"
                              "    INDEX 00 00:00:00\r\n"
                              "    INDEX 01 00:02:00\r\n"
                              "REM HIGH-DENSITY AREA\r\n"
                              "FILE c.bin BINARY\r\n"
                              "  TRACK 03 MODE2/2336\r\n"
                              "    INDEX 01 00:00:00\r\n"
                              "FILE d.iso BINARY\r\n"
                              "  TRACK 04 MODE1/2048\r\n"
                              "    INDEX 01 00:00:00\r\n"
                              "FILE a.bin BINARY\r\n"
                              "  TRACK 05 audio\r\n"
                              "    INDEX 01 00:00:01\r\n";
    auto d = open_ok(s.sheet("disc.cue", sheet));
    ASSERT_TRUE(d);
    ASSERT_EQ(d->tracks.size(), 5u);
    struct Want {
        u32 start, count, size;
        u8 data;
    } want[] = {
        {0, 20, 2352, 1},
        {20 + 150, 50, 2352, 0},  // INDEX 01 at 00:02:00: 150 sectors into its file
        {45000, 6, 2336, 1},      // after the high-density marker; a MODE2/2336 file holds 2336-byte sectors
        {45006, 9, 2048, 1},
        {45015 + 1, 19, 2352, 1},  // the type word is compared exactly: "audio" is not AUDIO
    };
    for (size_t i = 0; i < 5; ++i) {
        const Track& t = d->tracks[i];
        EXPECT_EQ(t.number, i + 1);
        EXPECT_EQ(t.start, want[i].start) << i;
        EXPECT_EQ(t.count, want[i].count) << i;
        EXPECT_EQ(t.sector_size, want[i].size) << i;
        EXPECT_EQ(t.data, want[i].data) << i;
    }
    // The 2336-byte track's user data is found after its subheader.
    const std::vector<u8> c = test::read_file(s.dir / "c.bin");
    u8 user[2048];
    ASSERT_TRUE(d->read_user(45002, user));
    EXPECT_EQ(std::memcmp(user, c.data() + 2 * 2336 + 8, 2048), 0);
    // The pregap track reads from 150 sectors into its file.
    const std::vector<u8> b = test::read_file(s.dir / "b.bin");
    u8 raw[2352];
    ASSERT_TRUE(d->read_raw(170, raw));
    EXPECT_EQ(std::memcmp(raw, b.data() + 150 * 2352, 2352), 0);
}

TEST(OpenDisc, CueFileOfCookedSectorsTakesItsSectorCountOnTheDisc) {
    // A file of 2048-byte sectors holds size / 2048 sectors; counting it in
    // 2352-byte sectors would start the next file's track inside this one.
    SheetDir s("cue_cooked");
    s.file("t1.iso", 2048 * 325, 1);
    s.file("t2.raw", 2352 * 30, 2);
    auto d = open_ok(s.sheet("disc.cue",
                             "FILE t1.iso BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n"
                             "FILE t2.raw BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->tracks[0].count, 325u);
    EXPECT_EQ(d->tracks[1].start, 325u);
    EXPECT_EQ(d->leadout_lba(), 355u);
}

TEST(OpenDisc, TracksSharingOneFileEndWhereTheNextBegins) {
    SheetDir s("cue_single");
    s.file("one.bin", 2352 * 100, 1);
    auto d = open_ok(s.sheet("disc.cue",
                             "FILE one.bin BINARY\n"
                             "TRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
                             "TRACK 02 AUDIO\nINDEX 01 00:00:40\n"
                             "TRACK 03 AUDIO\nINDEX 00 00:00:60\nINDEX 01 00:00:70\n"));
    ASSERT_TRUE(d);
    ASSERT_EQ(d->tracks.size(), 3u);
    EXPECT_EQ(d->tracks[0].count, 40u);
    EXPECT_EQ(d->tracks[1].start, 40u);
    EXPECT_EQ(d->tracks[1].count, 30u);
    EXPECT_EQ(d->tracks[2].start, 70u);
    EXPECT_EQ(d->tracks[2].count, 30u);
    // Each sector now belongs to the track that holds it.
    EXPECT_EQ(d->track_for(45)->number, 2u);
    EXPECT_EQ(d->track_for(75)->number, 3u);
    EXPECT_EQ(d->leadout_lba(), 100u);

    // The same in a GDI sheet whose lines share a file at offsets.
    auto g = open_ok(s.sheet("disc.gdi", "2\n1 0 4 2352 one.bin 0\n2 40 0 2352 one.bin 94080\n"));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->tracks[0].count, 40u);
    EXPECT_EQ(g->tracks[1].count, 60u);
}

TEST(OpenDisc, CueFailures) {
    SheetDir s("cue_errors");
    s.file("t.bin", 2352 * 4);
    struct Case {
        const char* name;
        std::string text;
        std::string error;
    } cases[] = {
        {"none.cue", "REM nothing here\n", "cue lists no tracks: "},
        {"fileonly.cue", "FILE t.bin BINARY\n", "cue lists no tracks: "},
        {"missing.cue", "FILE \"not here.bin\" BINARY\nTRACK 01 AUDIO\n", "cue track file missing: " + (s.dir / "not here.bin")},
        {"nofile.cue", "TRACK 01 AUDIO\nINDEX 01 00:00:00\n", "cue TRACK 1 comes before any FILE: "},
        {"past.cue", "FILE t.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:05\n", "cue track 1 starts past the end of its file: "},
        {"huge.cue", "FILE t.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 4294967295:00:00\n", "cue track 1 starts past the end of its file: "},
    };
    for (const Case& c : cases) {
        const std::string error = open_error(s.sheet(c.name, c.text));
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.name << ": " << error;
    }
    // INDEX lines before any TRACK and other commands are ignored.
    auto d = open_ok(s.sheet("ok.cue", "INDEX 01 00:00:03\nCATALOG 0000000000000\nFILE t.bin BINARY\nTRACK 01 AUDIO\n"
                                      "FLAGS DCP\nINDEX 01 00:00:04\n"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->tracks[0].start, 4u);
    EXPECT_EQ(d->tracks[0].count, 0u);
}

// A sheet, a CHD or a track file that is not a regular file is refused
// without waiting on it (a FIFO) or reading without end (a device).
TEST(OpenDisc, OnlyRegularFilesAreRead) {
    SheetDir s("not_regular");
    test::FifoGuard guard;
    s.file("t.bin", 2352 * 4);
    for (const char* name : {"fifo.gdi", "fifo.cue", "fifo.chd", "track.fifo"}) ASSERT_TRUE(guard.make(s.dir / name));
    std::filesystem::create_symlink("/dev/zero", s.dir / "zero.gdi");
    std::filesystem::create_directories(s.dir / "folder.bin");
    struct Case {
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {s.dir / "fifo.gdi", "cannot open " + (s.dir / "fifo.gdi") + ": not a regular file"},
        {s.dir / "fifo.cue", "cannot open " + (s.dir / "fifo.cue") + ": not a regular file"},
        {s.dir / "zero.gdi", "cannot open " + (s.dir / "zero.gdi") + ": not a regular file"},
        {s.dir / "fifo.chd", "chd_open: " + (s.dir / "fifo.chd") + ": cannot open (not a regular file)"},
        {s.sheet("fifo_track.gdi", "1\n1 0 4 2352 track.fifo 0\n"),
         "GDI track file is not a regular file: " + (s.dir / "track.fifo")},
        {s.sheet("fifo_track.cue", "FILE track.fifo BINARY\nTRACK 01 MODE1/2352\n"),
         "cue track file is not a regular file: " + (s.dir / "track.fifo")},
        {s.sheet("folder_track.cue", "FILE folder.bin BINARY\nTRACK 01 MODE1/2352\n"),
         "cue track file is not a regular file: " + (s.dir / "folder.bin")},
        {s.sheet("missing_track.cue", "FILE gone.bin BINARY\nTRACK 01 MODE1/2352\n"),
         "cue track file missing: " + (s.dir / "gone.bin")},
    };
    for (const Case& c : cases) EXPECT_EQ(open_error(c.path), c.error) << c.path;
    EXPECT_FALSE(guard.released()) << "a FIFO was waited on";
}

TEST(OpenDisc, ReadsFailCleanlyWhenATrackFileShrinks) {
    SheetDir s("shrink");
    const std::string f = s.file("t.bin", 2352 * 4);
    auto d = open_ok(s.sheet("disc.gdi", "1\n1 0 4 2352 t.bin 0\n"));
    ASSERT_TRUE(d);
    std::filesystem::resize_file(f, 2352 * 2 + 100);
    u8 raw[2352];
    EXPECT_TRUE(d->read_raw(1, raw));
    EXPECT_FALSE(d->read_raw(2, raw));  // short read
    EXPECT_FALSE(d->read_raw(3, raw));  // past the end
    EXPECT_FALSE(d->read_raw(4, raw));  // outside every track
}

}  // namespace
}  // namespace orvik::gdrom
