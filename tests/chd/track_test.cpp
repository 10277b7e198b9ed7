// CHD track metadata turned into disc tracks, and small CD images built by
// the tests: sectors found in their frames, the hunk cache, and the errors of
// images whose tracks cannot be read.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "chd/crc.h"
#include "gdrom/chd_disc.h"
#include "tests/chd/builder.h"
#include "tests/chd/fixtures.h"

namespace orvik::gdrom {
namespace {

ChdTrackMeta meta(u32 track, std::string type, u32 frames, u32 pad = 0, u32 pregap = 0, std::string pgtype = "MODE1",
                  u32 postgap = 0) {
    ChdTrackMeta m;
    m.track = track;
    m.type = std::move(type);
    m.frames = frames;
    m.pad = pad;
    m.pregap = pregap;
    m.pgtype = std::move(pgtype);
    m.postgap = postgap;
    return m;
}

TEST(TrackMeta, ReadsTheFieldsOfEachForm) {
    struct Case {
        const char* text;
        ChdTrackMeta want;
    } cases[] = {
        {"TRACK:1 TYPE:MODE1 SUBTYPE:NONE FRAMES:201", meta(1, "MODE1", 201, 0, 0, "")},
        {"TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:1151 PREGAP:150 PGTYPE:VAUDIO PGSUB:NONE POSTGAP:75",
         meta(2, "AUDIO", 1151, 0, 150, "VAUDIO", 75)},
        {"TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:44549 PAD:43546 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0",
         meta(2, "AUDIO", 44549, 43546)},
        // Any blanks between words; a value keeps its own colons; words
        // without a colon and unknown keys are skipped; keys match exactly.
        {"  FRAMES:7\tjunk TYPE:A:B frames:9 TRACK:3 X:y\r\n", meta(3, "A:B", 7, 0, 0, "")},
        {"", meta(0, "", 0, 0, 0, "")},
        {"TRACK:4294967295", meta(4294967295u, "", 0, 0, 0, "")},
    };
    for (const Case& c : cases) {
        ChdTrackMeta got;
        std::string why;
        ASSERT_TRUE(parse_chd_track_meta(c.text, got, why)) << c.text << ": " << why;
        EXPECT_EQ(got.track, c.want.track) << c.text;
        EXPECT_EQ(got.type, c.want.type) << c.text;
        EXPECT_EQ(got.pgtype, c.want.pgtype) << c.text;
        EXPECT_EQ(got.frames, c.want.frames) << c.text;
        EXPECT_EQ(got.pad, c.want.pad) << c.text;
        EXPECT_EQ(got.pregap, c.want.pregap) << c.text;
        EXPECT_EQ(got.postgap, c.want.postgap) << c.text;
    }
}

TEST(TrackMeta, ANumberFieldThatIsNoNumberIsAnError) {
    struct Case {
        const char* text;
        const char* why;
    } cases[] = {
        {"TRACK:1 FRAMES:abc", "FRAMES value \"abc\" is not a 32-bit decimal number"},
        {"TRACK:1 FRAMES:", "FRAMES value \"\" is not a 32-bit decimal number"},
        {"TRACK:1 FRAMES:12x", "FRAMES value \"12x\" is not a 32-bit decimal number"},
        {"TRACK:-1", "TRACK value \"-1\" is not a 32-bit decimal number"},
        {"TRACK:1 PAD:+4", "PAD value \"+4\" is not a 32-bit decimal number"},
        {"TRACK:1 PREGAP:4294967296", "PREGAP value \"4294967296\" is not a 32-bit decimal number"},
        {"TRACK:99999999999999999999999", "TRACK value \"99999999999999999999999\" is not a 32-bit decimal number"},
        {"TRACK:1 POSTGAP:\x1b[2J", "POSTGAP value \"\\x1b[2J\" is not a 32-bit decimal number"},
    };
    for (const Case& c : cases) {
        ChdTrackMeta got;
        std::string why;
        EXPECT_FALSE(parse_chd_track_meta(c.text, got, why)) << c.text;
        EXPECT_EQ(why, c.why);
    }
}

struct Want {
    u32 number, start, count, sector_size;
    u8 data;
    u32 frame;
};

void expect_layout(std::vector<ChdTrackMeta> records, const std::vector<Want>& want, u64 image_frames = 1u << 20) {
    std::vector<ChdTrack> got;
    std::string why;
    ASSERT_TRUE(lay_out_chd_tracks(std::move(records), image_frames, got, why)) << why;
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const Want& w = want[i];
        EXPECT_EQ(got[i].number, w.number) << i;
        EXPECT_EQ(got[i].start, w.start) << "track " << w.number;
        EXPECT_EQ(got[i].count, w.count) << "track " << w.number;
        EXPECT_EQ(got[i].sector_size, w.sector_size) << "track " << w.number;
        EXPECT_EQ(got[i].data, w.data) << "track " << w.number;
        EXPECT_EQ(got[i].frame, w.frame) << "track " << w.number;
    }
}

TEST(TrackLayout, ACdWithGapsSitsWhereItsCueSheetPutsIt) {
    // The reference tool's records of a cue sheet: track 2 stores a pregap of
    // 150 frames (INDEX 00 in its file), track 3 has a pregap in no file
    // (PREGAP), track 4 stores 75 frames of pregap and has a 75-frame
    // postgap. Frames of each track are padded to a multiple of 4.
    expect_layout({meta(1, "MODE1_RAW", 301), meta(2, "AUDIO", 1151, 0, 150, "VAUDIO"),
                   meta(3, "MODE2_RAW", 203, 0, 150), meta(4, "AUDIO", 477, 0, 75, "VAUDIO", 75)},
                  {
                      {1, 0, 301, 2352, 1, 0},
                      // Its first sector is INDEX 01, after the 150 stored
                      // frames: where the cue sheet starts the track.
                      {2, 301 + 150, 1001, 2352, 0, 304 + 150},
                      {3, 1452 + 150, 203, 2352, 1, 1456},
                      {4, 1805 + 75, 402, 2352, 0, 1660 + 75},
                  });
}

TEST(TrackLayout, AGdRomsPaddingCarriesTrack3To45000) {
    expect_layout({meta(1, "MODE1_RAW", 451, 150), meta(2, "AUDIO", 44549, 43546), meta(3, "MODE1_RAW", 502)},
                  {{1, 0, 301, 2352, 1, 0}, {2, 451, 1003, 2352, 0, 452}, {3, 45000, 502, 2352, 1, 45004}});
}

TEST(TrackLayout, RecordsAreSortedAndTrackZeroDropped) {
    expect_layout({meta(3, "MODE1", 4), meta(0, "MODE1", 100), meta(1, "MODE1", 5), meta(2, "AUDIO", 2)},
                  {{1, 0, 5, 2048, 1, 0}, {2, 5, 2, 2352, 0, 8}, {3, 7, 4, 2048, 1, 12}});
    // Pad beyond the frames, or a stored pregap beyond the track, leaves
    // the track empty but keeps the later ones in place.
    expect_layout({meta(1, "MODE1", 4, 9), meta(2, "MODE1", 6, 0, 8, "VMODE1"), meta(3, "MODE1", 1)},
                  {{1, 0, 0, 2048, 1, 0}, {2, 12, 0, 2048, 1, 12}, {3, 10, 1, 2048, 1, 12}});
}

TEST(TrackLayout, SectorSizeAndKindFollowTheType) {
    struct Case {
        const char* type;
        u32 sector_size;
        u8 data;
    } cases[] = {
        {"AUDIO", 2352, 0},         {"MODE1", 2048, 1},      {"MODE1_RAW", 2352, 1},
        {"MODE2", 2336, 1},         {"MODE2_FORM_MIX", 2336, 1}, {"MODE2_RAW", 2352, 1},
        {"MODE2_FORM1", 2048, 1},   {"audio", 2048, 1},      {"MODE1/2352", 2352, 1},
        {"MODE2/2336", 2336, 1},    {"", 2048, 1},
    };
    for (const Case& c : cases) {
        std::vector<ChdTrack> got;
        std::string why;
        ASSERT_TRUE(lay_out_chd_tracks({meta(1, c.type, 4)}, 4, got, why)) << why;
        EXPECT_EQ(got[0].sector_size, c.sector_size) << c.type;
        EXPECT_EQ(got[0].data, c.data) << c.type;
    }
}

TEST(TrackLayout, TracksBeyondTheAddressesOrTheImageAreErrors) {
    struct Case {
        std::vector<ChdTrackMeta> records;
        u64 image_frames;
        const char* why;
    } cases[] = {
        {{meta(1, "MODE1", 4000000000u), meta(2, "MODE1", 400000000u)}, 1ull << 40,
         "CHD track 2 runs past the last sector address"},
        {{meta(1, "MODE1", 8), meta(2, "MODE1", 4, 0, 4294967295u)}, 1ull << 40,
         "CHD track 2 runs past the last sector address"},
        {{meta(1, "MODE1", 8), meta(2, "MODE1", 5)}, 12, "CHD track 2 needs frames up to 13, but the image holds 12"},
        // Padded to four frames, track 1 ends at frame 2^32.
        {{meta(1, "MODE1", 4294967293u), meta(2, "MODE1", 1)}, 1ull << 40,
         "CHD track 2 needs frames up to 4294967297, but the image holds 4294967296"},
    };
    for (const Case& c : cases) {
        std::vector<ChdTrack> got;
        std::string why;
        EXPECT_FALSE(lay_out_chd_tracks(c.records, c.image_frames, got, why));
        EXPECT_EQ(why, c.why);
    }
    // Exactly filling both ranges is fine.
    std::vector<ChdTrack> got;
    std::string why;
    EXPECT_TRUE(lay_out_chd_tracks({meta(1, "MODE1", 8), meta(2, "MODE1", 5)}, 13, got, why)) << why;
}

// ---- images built here --------------------------------------------------

std::vector<u8> frame_bytes(u32 frame) {
    std::vector<u8> f(kChdFrameBytes);
    u32 x = frame * 2654435761u + 7;
    for (u8& b : f) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<u8>(x);
    }
    return f;
}

struct CdImage {
    u32 frames_per_hunk = 4;
    u32 frames = 16;
    u32 hunk_bytes = 0;  // 0: frames_per_hunk whole frames
    std::vector<std::pair<u32, std::string>> metadata = {
        {chd::kTagCdTrack2, "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:8 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0"},
        {chd::kTagCdTrack2, "TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:6 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0"},
    };
    int bad_crc_hunk = -1;  // this hunk's stored CRC is wrong
};

// Hunks stored as they are, each with its CRC, so every byte of a hunk is in
// the file where the test can reach it.
std::string write_cd_image(const std::string& name, const CdImage& cd) {
    test::BuildImage image;
    image.compressors = {chd::kCodecZlib, 0, 0, 0};
    image.hunk_bytes = cd.hunk_bytes ? cd.hunk_bytes : cd.frames_per_hunk * kChdFrameBytes;
    image.unit_bytes = kChdFrameBytes;
    std::vector<u8> all;
    for (u32 f = 0; f < cd.frames; ++f) {
        const std::vector<u8> b = frame_bytes(f);
        all.insert(all.end(), b.begin(), b.end());
    }
    all.resize((all.size() + image.hunk_bytes - 1) / image.hunk_bytes * image.hunk_bytes, 0);
    for (size_t at = 0; at < all.size(); at += image.hunk_bytes) {
        const std::vector<u8> data(all.begin() + static_cast<long>(at),
                                   all.begin() + static_cast<long>(at + image.hunk_bytes));
        u16 crc = chd::crc16(data);
        if (static_cast<int>(at / image.hunk_bytes) == cd.bad_crc_hunk) crc ^= 1;
        image.hunks.push_back(test::BuildHunk{4, data, crc, 0, {}});
    }
    for (const auto& [tag, text] : cd.metadata) {
        std::vector<u8> bytes(text.begin(), text.end());
        bytes.push_back(0);
        image.metadata.emplace_back(tag, bytes);
    }
    const std::string path = (test::scratch_dir() / name).string();
    test::write_bytes(path, test::build_chd(image));
    return path;
}

std::unique_ptr<ChdDisc> open_chd(const std::string& path) {
    std::string error;
    std::unique_ptr<Disc> disc = open_disc(path, error);
    EXPECT_TRUE(disc) << error;
    return std::unique_ptr<ChdDisc>(dynamic_cast<ChdDisc*>(disc.release()));
}

// The sector as the disc must deliver it: the frame's first sector_size
// bytes, audio with the bytes of each sample exchanged.
std::vector<u8> expected_sector(u32 frame, u32 sector_size, bool audio) {
    std::vector<u8> s = frame_bytes(frame);
    s.resize(sector_size);
    if (audio)
        for (u32 i = 1; i < sector_size; i += 2) std::swap(s[i - 1], s[i]);
    return s;
}

bool read_is(ChdDisc& disc, u32 lba, const std::vector<u8>& want) {
    std::vector<u8> got(kRawSectorBytes, 0xEE);
    if (!disc.read_raw(lba, got.data())) return false;
    got.resize(want.size());
    return got == want;
}

TEST(ChdDiscImage, SectorsComeFromTheirFrames) {
    auto disc = open_chd(write_cd_image("two_tracks.chd", CdImage{}));
    ASSERT_TRUE(disc);
    EXPECT_EQ(disc->frames_per_hunk, 4u);
    ASSERT_EQ(disc->tracks.size(), 2u);
    EXPECT_EQ(disc->disc_type, kDiscTypeCd);
    for (u32 lba = 0; lba < 8; ++lba) EXPECT_TRUE(read_is(*disc, lba, expected_sector(lba, 2352, false))) << lba;
    // Track 2 starts at LBA 8 in image frame 8, its samples exchanged.
    for (u32 i = 0; i < 6; ++i) EXPECT_TRUE(read_is(*disc, 8 + i, expected_sector(8 + i, 2352, true))) << i;
    std::vector<u8> out(kRawSectorBytes);
    EXPECT_FALSE(disc->read_raw(14, out.data()));
    ASSERT_TRUE(disc->read_user(3, out.data()));
    const std::vector<u8> frame = frame_bytes(3);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 2048, frame.begin() + 16));
}

TEST(ChdDiscImage, ConsecutiveSectorsOfAHunkDecodeItOnce) {
    CdImage cd;
    cd.frames_per_hunk = 8;
    const std::string path = write_cd_image("cache.chd", cd);
    auto disc = open_chd(path);
    ASSERT_TRUE(disc);
    EXPECT_EQ(disc->frames_per_hunk, 8u);
    ASSERT_TRUE(read_is(*disc, 0, expected_sector(0, 2352, false)));
    EXPECT_EQ(disc->cached_hunk, 0u);
    // Hunk 0 damaged in the file after its first read: the other seven
    // sectors of it still come from the hunk decoded then.
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(disc->chd.map_entry(0).offset));
        const std::vector<char> zeros(8 * kChdFrameBytes, 0);
        f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    for (u32 lba = 1; lba < 8; ++lba) EXPECT_TRUE(read_is(*disc, lba, expected_sector(lba, 2352, false))) << lba;
    EXPECT_EQ(disc->cached_hunk, 0u);
    EXPECT_TRUE(read_is(*disc, 8, expected_sector(8, 2352, true)));
    EXPECT_EQ(disc->cached_hunk, 1u);
}

TEST(ChdDiscImage, AHunkThatFailsIsNotServedAsTheOneCachedBefore) {
    CdImage cd;
    cd.bad_crc_hunk = 1;  // frames 4 to 7
    auto disc = open_chd(write_cd_image("bad_hunk.chd", cd));
    ASSERT_TRUE(disc);
    ASSERT_TRUE(read_is(*disc, 0, expected_sector(0, 2352, false)));
    std::vector<u8> out(kRawSectorBytes);
    // Hunk 1 is read into the buffer in full before its CRC fails.
    EXPECT_FALSE(disc->read_raw(4, out.data()));
    EXPECT_EQ(disc->cached_hunk, ChdDisc::kNoHunk);
    EXPECT_FALSE(disc->read_raw(5, out.data()));
    // Sectors of hunk 0 are its own again, not the failed hunk's bytes.
    for (u32 lba = 1; lba < 4; ++lba) EXPECT_TRUE(read_is(*disc, lba, expected_sector(lba, 2352, false))) << lba;
    EXPECT_TRUE(read_is(*disc, 8, expected_sector(8, 2352, true)));
}

TEST(ChdDiscImage, ImagesWithoutReadableTracksGiveClearErrors) {
    struct Case {
        const char* name;
        CdImage cd;
        std::string error;  // followed by ": " and the path
    };
    auto with_meta = [](std::vector<std::pair<u32, std::string>> m) {
        CdImage cd;
        cd.metadata = std::move(m);
        return cd;
    };
    auto with_hunk = [](u32 bytes) {
        CdImage cd;
        cd.hunk_bytes = bytes;
        return cd;
    };
    const Case cases[] = {
        {"small_hunk", with_hunk(2048), "CHD hunk smaller than one CD frame"},
        {"part_frame", with_hunk(2 * kChdFrameBytes + 100), "CHD hunk size 4996 is not a whole number of CD frames"},
        {"no_meta", with_meta({}), "CHD has no CD track metadata"},
        {"other_meta", with_meta({{chd::make_tag('I', 'D', 'N', 'T'), "TRACK:1 TYPE:MODE1 FRAMES:4"}}),
         "CHD has no CD track metadata"},
        {"track_zero", with_meta({{chd::kTagCdTrack, "TRACK:0 TYPE:MODE1 FRAMES:4"}}), "CHD has no CD track metadata"},
        {"bad_number",
         with_meta({{chd::kTagCdTrack2, "TRACK:1 TYPE:MODE1 FRAMES:4"}, {chd::kTagCdTrack2, "TRACK:2 FRAMES:4x"}}),
         "CHD metadata CHT2 #1: FRAMES value \"4x\" is not a 32-bit decimal number"},
        {"past_image", with_meta({{chd::kTagGdTrack, "TRACK:1 TYPE:MODE1 FRAMES:17 PAD:0"}}),
         "CHD track 1 needs frames up to 17, but the image holds 16"},
    };
    for (const Case& c : cases) {
        const std::string path = write_cd_image(std::string(c.name) + ".chd", c.cd);
        std::string error;
        EXPECT_FALSE(open_disc(path, error)) << c.name;
        EXPECT_EQ(error, c.error + ": " + path);
    }
}

TEST(ChdDiscImage, TracksOfEveryTagAreReadAndTextStopsAt511Bytes) {
    CdImage cd;
    cd.frames = 20;
    // PAD past the 511th byte of its entry is not read: all 8 frames count.
    const std::string filler(520, 'x');
    cd.metadata = {{chd::kTagGdTrack, "TRACK:2 TYPE:AUDIO FRAMES:4 " + filler + " PAD:4"},
                   {chd::kTagCdTrack, "TRACK:1 TYPE:MODE1 FRAMES:8"},
                   {chd::kTagGdTrackOld, "TRACK:3 TYPE:MODE1 FRAMES:2"},
                   {chd::kTagCdTrack2, "TRACK:4 TYPE:MODE2_RAW FRAMES:2"}};
    auto disc = open_chd(write_cd_image("tags.chd", cd));
    ASSERT_TRUE(disc);
    ASSERT_EQ(disc->tracks.size(), 4u);
    const u32 starts[] = {0, 8, 12, 14}, counts[] = {8, 4, 2, 2};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(disc->tracks[i].number, i + 1);
        EXPECT_EQ(disc->tracks[i].start, starts[i]) << i;
        EXPECT_EQ(disc->tracks[i].count, counts[i]) << i;
    }
    EXPECT_TRUE(read_is(*disc, 12, expected_sector(12, 2048, false)));
}

}  // namespace
}  // namespace orvik::gdrom
