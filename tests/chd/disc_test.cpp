// CHD images the reference tool made from GDI and cue sheets, opened as
// discs: each must show the tracks, table of contents and sectors that the
// sheet it was made from shows (audio in the sheet's byte order).

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "gdrom/chd_disc.h"
#include "gdrom/disc.h"
#include "tests/chd/fixtures.h"
#include "tests/gdrom/disc_fixture.h"

namespace orvik::gdrom {
namespace {

namespace fs = std::filesystem;
using test::chd_fixture;

std::unique_ptr<Disc> open_ok(const std::string& path) {
    std::string error;
    auto disc = open_disc(path, error);
    EXPECT_TRUE(disc) << path << ": " << error;
    return disc;
}

void expect_same_track(const Track& got, const Track& want) {
    EXPECT_EQ(got.number, want.number);
    EXPECT_EQ(got.start, want.start) << "track " << want.number;
    EXPECT_EQ(got.count, want.count) << "track " << want.number;
    EXPECT_EQ(got.sector_size, want.sector_size) << "track " << want.number;
    EXPECT_EQ(got.data, want.data) << "track " << want.number;
}

// Every sector of `want`'s track read from both discs, sector by sector
// from each track's own start.
void expect_same_sectors(Disc& got, const Track& got_track, Disc& want, const Track& want_track) {
    ASSERT_EQ(got_track.count, want_track.count);
    std::vector<u8> a(kRawSectorBytes), b(kRawSectorBytes);
    u32 differing = 0;
    for (u32 i = 0; i < want_track.count; ++i) {
        ASSERT_TRUE(want.read_raw(want_track.start + i, b.data()));
        ASSERT_TRUE(got.read_raw(got_track.start + i, a.data())) << "track " << got_track.number << " sector " << i;
        if (std::memcmp(a.data(), b.data(), want_track.sector_size) != 0 && differing++ < 3)
            ADD_FAILURE() << "track " << got_track.number << " sector " << i << " differs";
    }
    EXPECT_EQ(differing, 0u) << "track " << got_track.number;
}

// Same tracks, disc type, table of contents of both areas and sectors.
void expect_same_disc(Disc& got, Disc& want) {
    ASSERT_EQ(got.tracks.size(), want.tracks.size());
    for (size_t i = 0; i < want.tracks.size(); ++i) expect_same_track(got.tracks[i], want.tracks[i]);
    EXPECT_EQ(got.disc_type, want.disc_type);
    EXPECT_EQ(got.leadout_lba(), want.leadout_lba());
    for (u32 area : {0u, 1u}) {
        std::array<u32, kTocWords> a{}, b{};
        got.toc(area, a);
        want.toc(area, b);
        EXPECT_EQ(a, b) << "area " << area;
    }
    for (size_t i = 0; i < want.tracks.size(); ++i) expect_same_sectors(got, got.tracks[i], want, want.tracks[i]);
    // Between two tracks and past the end there is nothing to read.
    std::vector<u8> sector(kRawSectorBytes);
    EXPECT_FALSE(got.read_raw(got.leadout_lba(), sector.data()));
    EXPECT_FALSE(got.read_user(got.leadout_lba(), sector.data()));
}

struct GdiCase {
    const char* image;
    const char* sheet;
    u32 frames_per_hunk;
};

// Every codec set and hunk size the reference images were made with.
const GdiCase kGdiCases[] = {
    {"gdi_default", "disc.gdi", 8},
    {"gdi_cdlz", "disc.gdi", 8},
    {"gdi_cdzl", "disc.gdi", 8},
    {"gdi_cdfl", "disc.gdi", 8},
    {"gdi_zlib", "disc.gdi", 8},
    {"gdi_lzma", "disc.gdi", 8},
    {"gdi_huff", "disc.gdi", 8},
    {"gdi_flac", "disc.gdi", 8},
    {"gdi_none", "disc.gdi", 8},
    {"gdi_cdlz_cdzl_cdfl_huff", "disc.gdi", 8},
    {"gdi_zlib_lzma_huff_flac", "disc.gdi", 8},
    {"gdi_cdlz_hs1", "disc.gdi", 1},
    {"gdi_cdlz_hs6", "disc.gdi", 6},
    {"gdi_cdlz_hs32", "disc.gdi", 32},
    {"gdi_cdfl_hs32", "disc.gdi", 32},
    {"gdi_cdzl_hs6", "disc.gdi", 6},
    {"cooked_default", "cooked.gdi", 8},
    {"iso_default", "iso.cue", 8},
};

void PrintTo(const GdiCase& c, std::ostream* os) { *os << c.image; }

class FromGdi : public ::testing::TestWithParam<GdiCase> {};

TEST_P(FromGdi, ShowsTheSheetsTracksTocAndSectors) {
    const GdiCase& c = GetParam();
    auto chd = open_ok(chd_fixture(std::string(c.image) + ".chd"));
    auto sheet = open_ok(chd_fixture(c.sheet));
    ASSERT_TRUE(chd && sheet);
    const auto* reader = dynamic_cast<const ChdDisc*>(chd.get());
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->frames_per_hunk, c.frames_per_hunk);
    expect_same_disc(*chd, *sheet);
}

INSTANTIATE_TEST_SUITE_P(ReferenceImages, FromGdi, ::testing::ValuesIn(kGdiCases),
                         [](const auto& info) { return std::string(info.param.image); });

// disc.cue: track 2 is audio whose file begins with its two-second pregap
// (INDEX 00, then INDEX 01 at 00:02:00), so the image stores that pregap.
// Track 3 follows a PREGAP command (a pregap not in any file) and track 4
// has a one-second POSTGAP.
class FromCue : public ::testing::TestWithParam<const char*> {};

TEST_P(FromCue, AStoredPregapStartsTheTrackWhereTheCueSheetDoes) {
    auto chd = open_ok(chd_fixture(std::string(GetParam()) + ".chd"));
    auto cue = open_ok(chd_fixture("disc.cue"));
    ASSERT_TRUE(chd && cue);
    ASSERT_EQ(chd->tracks.size(), 4u);
    ASSERT_EQ(cue->tracks.size(), 4u);
    // 300 sectors of track 1, then the 150 of the pregap.
    EXPECT_EQ(chd->tracks[1].start, 450u);
    for (size_t i = 0; i < 2; ++i) {
        expect_same_track(chd->tracks[i], cue->tracks[i]);
        expect_same_sectors(*chd, chd->tracks[i], *cue, cue->tracks[i]);
    }
    // The cue reader gives the PREGAP and POSTGAP commands no room; the
    // image places track 3 after its 150-sector pregap and track 4 after
    // track 3, its postgap closing the disc. Same sectors either way.
    EXPECT_EQ(chd->tracks[2].start, 300u + 450u + 150u);
    EXPECT_EQ(chd->tracks[3].start, 900u + 228u);
    for (size_t i = 2; i < 4; ++i) {
        EXPECT_EQ(chd->tracks[i].sector_size, 2352u);
        expect_same_sectors(*chd, chd->tracks[i], *cue, cue->tracks[i]);
    }
    EXPECT_EQ(chd->tracks[3].data, 0);
    EXPECT_EQ(chd->disc_type, kDiscTypeCd);
    // The pregap's own sectors belong to no track, as in the cue sheet.
    std::vector<u8> sector(kRawSectorBytes);
    EXPECT_FALSE(chd->read_raw(449, sector.data()));
    EXPECT_FALSE(cue->read_raw(449, sector.data()));
}

INSTANTIATE_TEST_SUITE_P(ReferenceImages, FromCue, ::testing::Values("cue_default", "cue_cdzl_hs32", "cue_none"));

// A CHD the reference tool makes from a sheet of the shared disc fixtures,
// kept beside them once per build folder.
std::string chdman_image(const test::Fixture& fx, const std::string& sheet) {
    const char* bin = std::getenv("ORVIK_BINARY_DIR");
    const fs::path dir = fs::path(bin && *bin ? bin : "/tmp") / "fixtures" / "chd_disc";
    const fs::path out = dir / (fs::path(fx.dir).filename().string() + "-" + fs::path(sheet).stem().string() + ".chd");
    if (fs::exists(out)) return out.string();
    fs::create_directories(dir);
    const std::string tmp = out.string() + ".tmp" + std::to_string(::getpid());
    std::string log;
    const int status = test::run_command("chdman createcd -f -i " + test::shell_quote(sheet) + " -o " +
                                             test::shell_quote(tmp) + " 2>&1",
                                         &log);
    if (status != 0) {
        ADD_FAILURE() << "chdman createcd " << sheet << " failed: " << log;
        return "";
    }
    std::error_code ec;
    fs::rename(tmp, out, ec);
    if (ec) fs::remove(tmp, ec);  // another test process made it first
    return out.string();
}

struct SheetCase {
    const char* name;
    test::DiscSpec (*spec)();
};

// Cue sheets of one file per track.
const SheetCase kSheetCases[] = {
    // A CD whose last audio track's file starts with its two-second pregap.
    {"cd_pregap", [] { return test::single_file_spec(); }},
    // A GD-ROM whose audio track's file starts with its pregap; the tool
    // turns that pregap into padding at the end of track 1.
    {"gdrom_pregap", [] { return test::gdrom_spec(2352, 150); }},
    // Mode 2 tracks of 2336-byte sectors.
    {"gdrom_mode2", [] { return test::gdrom_spec(2336); }},
};

void PrintTo(const SheetCase& c, std::ostream* os) { *os << c.name; }

class FromSharedCue : public ::testing::TestWithParam<SheetCase> {};

TEST_P(FromSharedCue, ShowsTheCueSheetsTracksTocAndSectors) {
    const test::Fixture& fx = test::disc_fixture(GetParam().spec());
    const std::string& sheet = fx.cue;
    ASSERT_FALSE(sheet.empty());
    const std::string image = chdman_image(fx, sheet);
    ASSERT_FALSE(image.empty());
    auto chd = open_ok(image);
    auto cue = open_ok(sheet);
    ASSERT_TRUE(chd && cue);
    expect_same_disc(*chd, *cue);
}

INSTANTIATE_TEST_SUITE_P(SharedDiscs, FromSharedCue, ::testing::ValuesIn(kSheetCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChdDiscOpen, FailuresOfTheContainerNameTheFile) {
    // An image that needs a parent, a file that is no CHD, and none at all.
    const std::string child = chd_fixture("child.chd");
    const std::string sheet = chd_fixture("disc.gdi");
    const fs::path dir = test::scratch_dir();
    const std::string renamed = (dir / "sheet.CHD").string();
    fs::copy_file(sheet, renamed);
    const std::string missing = (dir / "missing.chd").string();
    for (const std::string& path : {child, renamed, missing}) {
        std::string error;
        EXPECT_FALSE(open_disc(path, error)) << path;
        EXPECT_EQ(error.rfind("chd_open: " + path + ": ", 0), 0u) << error;
    }
    // The extension is taken in any case: a reference image named .CHD opens.
    const std::string upper = (dir / "disc.CHD").string();
    fs::copy_file(chd_fixture("gdi_cdlz_hs6.chd"), upper);
    EXPECT_TRUE(open_ok(upper));
}

}  // namespace
}  // namespace orvik::gdrom
