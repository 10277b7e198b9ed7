// Disc images made by real tools: one disc as GDI with 2048-, 2336- and
// 2352-byte sectors and as a cue sheet reads the same; cd-info agrees on a
// single-file cue; the CD-R and extra-track layouts.

#include <gtest/gtest.h>

#include <array>
#include <regex>
#include <sstream>

#include "gdrom/disc.h"
#include "tests/gdrom/disc_fixture.h"

namespace orvik::gdrom {
namespace {

using test::disc_fixture;
using test::Fixture;

// Checks that disc images built by disc_fixture read the same whichever sheet and stored sector
// size describe them. Each image is opened through the Disc interface, and view() boils it down to
// a track list, two tables of contents and the bytes of its sectors, which expect_same() compares
// field by field. The single-file cue is instead held against the output of the cd-info program,
// and the CD-R and extra-track layouts against fixed addresses. Failed opens are reported here
// with their path and return null, so the tests assert the pointer before using it.
std::unique_ptr<Disc> open(const std::string& path) {
    std::string error;
    auto d = open_disc(path, error);
    EXPECT_TRUE(d) << path << ": " << error;
    return d;
}

// Everything a reader above the Disc interface can see, but the stored form.
struct View {
    // Copied from the disc, so a View stays usable after its Disc is closed. This includes
    // sector_size, which expect_same() compares only on request.
    std::vector<Track> tracks;
    std::array<u32, kTocWords> toc0, toc1;
    u32 disc_type;
    std::vector<u8> user;   // user data of every data sector, in track order
    std::vector<u8> audio;  // raw audio sectors
};

// Reads sector by sector at t.start + i, so a wrong start or count shows up as a failed read or as
// shifted bytes. Data sectors go through read_user(), which yields 2048 bytes for each stored form
// and so makes images of different sector sizes comparable; audio has no such common part and is
// taken raw.
View view(Disc& d) {
    View v;
    v.tracks = d.tracks;
    d.toc(0, v.toc0);
    d.toc(1, v.toc1);
    v.disc_type = d.disc_type;
    for (const Track& t : d.tracks) {
        for (u32 i = 0; i < t.count; ++i) {
            if (t.data) {
                u8 user[2048];
                EXPECT_TRUE(d.read_user(t.start + i, user)) << t.start + i;
                v.user.insert(v.user.end(), user, user + 2048);
            } else {
                u8 raw[2352];
                EXPECT_TRUE(d.read_raw(t.start + i, raw)) << t.start + i;
                v.audio.insert(v.audio.end(), raw, raw + 2352);
            }
        }
    }
    return v;
}

// The ASSERT on the track count guards the indexing of b.tracks below. It leaves this helper but
// not the calling test, which goes on to its next case.
void expect_same(const View& a, const View& b, bool same_sector_size, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(a.tracks.size(), b.tracks.size());
    for (size_t i = 0; i < a.tracks.size(); ++i) {
        EXPECT_EQ(a.tracks[i].number, b.tracks[i].number);
        EXPECT_EQ(a.tracks[i].start, b.tracks[i].start) << i;
        EXPECT_EQ(a.tracks[i].count, b.tracks[i].count) << i;
        EXPECT_EQ(a.tracks[i].data, b.tracks[i].data) << i;
        if (same_sector_size) EXPECT_EQ(a.tracks[i].sector_size, b.tracks[i].sector_size) << i;
    }
    EXPECT_EQ(a.disc_type, b.disc_type);
    EXPECT_EQ(a.toc0, b.toc0);
    EXPECT_EQ(a.toc1, b.toc1);
    // Compared as a bool so that a mismatch prints one short message, not the contents of two
    // large vectors.
    EXPECT_TRUE(a.user == b.user) << "user data differs";
    EXPECT_TRUE(a.audio == b.audio) << "audio differs";
}

// The GDI of 2352-byte sectors is the reference. It is first pinned to known addresses, since five
// images that agree with a wrong reference would prove nothing.
TEST(DiscImages, GdiAndCueOfOneDiscReadTheSame) {
    // Data tracks of each stored sector size; the cue sheets use one FILE per
    // track and the high-density marker.
    const Fixture& f2048 = disc_fixture(test::gdrom_spec(2048));
    const Fixture& f2336 = disc_fixture(test::gdrom_spec(2336));
    const Fixture& f2352 = disc_fixture(test::gdrom_spec(2352));
    ASSERT_FALSE(f2048.cue.empty());
    auto g2352 = open(f2352.gdi);
    ASSERT_TRUE(g2352);
    const View ref = view(*g2352);

    ASSERT_EQ(ref.tracks.size(), 3u);
    EXPECT_EQ(ref.tracks[0].start, 0u);
    EXPECT_EQ(ref.tracks[0].count, 325u);
    EXPECT_EQ(ref.tracks[1].start, 325u);
    EXPECT_EQ(ref.tracks[1].count, 300u);
    EXPECT_EQ(ref.tracks[2].start, 45000u);
    // The length of the ISO track depends on the image that was built, so it comes from the
    // fixture and not from a constant.
    EXPECT_EQ(ref.tracks[2].count, f2352.tracks[2].sectors);
    EXPECT_EQ(ref.disc_type, kDiscTypeGdRom);
    // Word 2 is track 3: control 4 (data) and ADR 1 in the top byte, then 45000 + 150 as the frame
    // address.
    EXPECT_EQ(ref.toc1[2], 0x41000000u + 45150);

    struct Case {
        const Fixture* fixture;
        bool cue;
        bool same_size;
    } cases[] = {{&f2352, true, true}, {&f2048, false, false}, {&f2048, true, false}, {&f2336, false, false}, {&f2336, true, false}};
    // Only the cue sheet of the reference's own fixture stores its data tracks in the same sector
    // size; the other four cases leave that field out of the comparison.
    for (const Case& c : cases) {
        const std::string path = c.cue ? c.fixture->cue : c.fixture->gdi;
        auto d = open(path);
        ASSERT_TRUE(d);
        expect_same(ref, view(*d), c.same_size, path);
    }
}

TEST(DiscImages, AudioPregapStoredInTheTrackFile) {
    // The cue sheet's INDEX 01 at 00:02:00 and the GDI line's byte offset
    // both start the audio track 150 sectors into its file.
    const Fixture& f = disc_fixture(test::gdrom_spec(2352, 150));
    auto gdi = open(f.gdi);
    auto cue = open(f.cue);
    ASSERT_TRUE(gdi && cue);
    // Track 1 ends at 325 and the pregap takes the next 150 sectors, so the audio starts at 475.
    // Its count of 300 leaves the pregap out.
    EXPECT_EQ(gdi->tracks[1].start, 475u);
    EXPECT_EQ(gdi->tracks[1].count, 300u);
    expect_same(view(*gdi), view(*cue), true, f.cue);
}

// One row of cd-info's track list; lsn counts like Track::start, without the 150 frames of
// lead-in.
struct CdInfoTrack {
    u32 number;
    u32 lsn;
    std::string type;
};

TEST(DiscImages, CdInfoAgreesOnASingleFileCue) {
    const Fixture& f = disc_fixture(test::single_file_spec());
    ASSERT_FALSE(f.single_cue.empty());
    std::string out;
    // With 2>&1 the tool's error text lands in out too, and is printed if the status is not 0.
    ASSERT_EQ(test::run_command("cd-info --no-device-info --no-cddb --no-disc-mode -q --cue-file " +
                                    test::shell_quote(f.single_cue) + " 2>&1",
                                &out),
              0)
        << out;
    std::vector<CdInfoTrack> listed;
    // Captures the track number, the LSN and the type word, and skips the time. A row such as "2:
    // 00:06:25  000325 audio" gives 2, 325 and "audio"; std::stoul reads base 10, so the leading
    // zeros do not make the number octal.
    const std::regex line(R"(^\s*(\d+): \d\d:\d\d:\d\d\s+(\d+)\s+(\w+))");
    std::istringstream in(out);
    std::string text;
    while (std::getline(in, text)) {
        std::smatch m;
        if (std::regex_search(text, m, line))
            listed.push_back({static_cast<u32>(std::stoul(m[1])), static_cast<u32>(std::stoul(m[2])), m[3]});
    }
    ASSERT_EQ(listed.size(), 4u) << out;  // three tracks and the lead-out
    auto d = open(f.single_cue);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->tracks.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const Track& t = d->tracks[i];
        EXPECT_EQ(t.number, listed[i].number);
        EXPECT_EQ(t.start, listed[i].lsn) << i;
        EXPECT_EQ(t.data ? "data" : "audio", listed[i].type) << i;
        // Each track ends where cd-info's next track (or the lead-out) begins.
        EXPECT_EQ(t.start + t.count, listed[i + 1].lsn) << i;
    }
    EXPECT_EQ(listed[3].type, "leadout");
    EXPECT_EQ(d->leadout_lba(), listed[3].lsn);
    EXPECT_EQ(d->tracks[2].start, 575u);  // INDEX 01 after its INDEX 00 pregap
}

// Fixed addresses for two layouts: a disc whose data track lies below the high-density area, and a
// GD-ROM with further tracks after track 3.
TEST(DiscImages, CdrAndExtraTrackLayouts) {
    {
        const Fixture& f = disc_fixture(test::cdr_spec(2048));
        auto d = open(f.gdi);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->disc_type, kDiscTypeCd);
        ASSERT_NE(d->hd_track(), nullptr);
        // No track starts at 45000 here, so hd_track() falls back to the first data track.
        EXPECT_EQ(d->hd_track()->start, 11702u);
        std::array<u32, kTocWords> toc;
        d->toc(0, toc);
        EXPECT_EQ(toc[0], 0x01000000u + 150);
        EXPECT_EQ(toc[1], 0x41000000u + 11852);
        EXPECT_EQ(toc[101], 0x41000000u + 11702 + f.tracks[1].sectors + 150);
        d->toc(1, toc);
        // A CD has no second area, so even the first-track word of area 1 is unset.
        EXPECT_EQ(toc[99], 0xFFFFFFFFu);
    }
    {
        const Fixture& f = disc_fixture(test::gdrom_extra_tracks_spec());
        ASSERT_FALSE(f.cue.empty());
        auto gdi = open(f.gdi);
        auto cue = open(f.cue);
        ASSERT_TRUE(gdi && cue);
        expect_same(view(*gdi), view(*cue), true, f.cue);
        ASSERT_EQ(gdi->tracks.size(), 5u);
        EXPECT_EQ(gdi->hd_track()->number, 3u);
        EXPECT_EQ(gdi->leadout_lba(), 45390u);
        std::array<u32, kTocWords> toc;
        gdi->toc(1, toc);
        EXPECT_EQ(toc[2], 0x41000000u + 45150);
        // Subtracting 150 gives the starts: audio track 4 at 45200 and data track 5 at 45350. The
        // last track ends at 45390, the lead-out.
        EXPECT_EQ(toc[3], 0x01000000u + 45350);
        EXPECT_EQ(toc[4], 0x41000000u + 45500);
        // Words 99 and 100 carry the first and last track of the area in bits 16 to 23, here 3 and
        // 5, both with the data control.
        EXPECT_EQ(toc[99], 0x41030000u);
        EXPECT_EQ(toc[100], 0x41050000u);
        EXPECT_EQ(toc[101], 0x41000000u + 45390 + 150);
    }
}

}  // namespace
}  // namespace orvik::gdrom
