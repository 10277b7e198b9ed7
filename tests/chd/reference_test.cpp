// Images written by the reference tool decode to exactly what the tool
// extracts from them, with the digests it reports.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "base/hex.h"
#include "chd/chd.h"
#include "chd/ecc.h"
#include "tests/chd/fixtures.h"
#include "tests/chd/sha1.h"

namespace orvik::chd {
namespace {

using test::chd_fixture;

// Every image make_fixtures.py builds: CDs from the GD-ROM sheet, cue
// sheets and a toc with each codec set and several hunk sizes, and raw
// images of plain data.
const char* const kImages[] = {
    "gdi_default", "gdi_cdlz", "gdi_cdzl", "gdi_cdfl", "gdi_zlib", "gdi_lzma", "gdi_huff", "gdi_flac", "gdi_none",
    "gdi_cdlz_cdzl_cdfl_huff", "gdi_zlib_lzma_huff_flac", "gdi_cdlz_hs1", "gdi_cdlz_hs6", "gdi_cdlz_hs32",
    "gdi_cdfl_hs32", "gdi_cdzl_hs6", "cooked_default", "cue_default", "cue_cdzl_hs32", "cue_none", "iso_default",
    "sub_default", "sub_cdfl", "raw_lzma_4096", "raw_zlib_4096", "raw_huff_4096", "raw_flac_4096",
    "raw_flac_16384", "raw_flac_65536", "raw_none_4096", "raw_lzma_zlib_huff_flac_4096",
    "raw_lzma_zlib_huff_flac_16384", "raw_lzma_zlib_huff_flac_65536",
};

// The value after "Label:" in the tool's report, thousands separators dropped.
std::string info_field(const std::string& info, const std::string& label) {
    // The label must start a line, so a longer label that ends in the same words does not match.
    // It goes into the pattern as it is and must hold no regex characters. Commas in the value
    // stay; info_number skips them.
    const std::regex re("(^|\\n)" + label + ":\\s*([^\\n]*)");
    std::smatch m;
    if (!std::regex_search(info, m, re)) return "";
    std::string v = m[2];
    return v;
}

// Reads the leading digits, skips commas and stops at anything else: "19,584 bytes" gives 19584.
// With no digits the result is all ones, so a missing field cannot pass for a real zero.
u64 info_number(const std::string& info, const std::string& label) {
    std::string digits;
    for (char c : info_field(info, label)) {
        if (c >= '0' && c <= '9') digits += c;
        else if (c != ',') break;
    }
    return digits.empty() ? ~u64{0} : std::stoull(digits);
}

class ReferenceImage : public ::testing::TestWithParam<const char*> {};

// Decodes the hunks in order through one running SHA-1, then holds the result against the header,
// the tool's report and the digest file.
TEST_P(ReferenceImage, DecodesToTheExtractedDataWithItsDigest) {
    const std::string name = GetParam();
    const std::string info = test::read_text(chd_fixture(name + ".info"));
    Chd chd;
    ASSERT_TRUE(chd.open(chd_fixture(name + ".chd"))) << chd.error();
    const Header& h = chd.header();
    EXPECT_EQ(h.version, 5u);
    EXPECT_EQ(h.hunk_bytes, info_number(info, "Hunk Size"));
    EXPECT_EQ(h.hunk_count, info_number(info, "Total Hunks"));
    EXPECT_EQ(h.logical_bytes, info_number(info, "Logical size"));
    EXPECT_EQ(h.unit_bytes, info_number(info, "Unit Size"));

    // "Compression:  cdlz (CD LZMA), cdzl (CD Deflate), ..." or "none".
    std::string expected_codecs;
    // Empty slots are skipped, so an uncompressed image gives an empty list.
    for (u32 c : h.compressors)
        if (c) expected_codecs += (expected_codecs.empty() ? "" : ",") + codec_name(c);
    std::string listed;
    // A code counts when " (" follows it, so "cdlz (CD LZMA), cdzl (CD Deflate)" gives "cdlz,cdzl"
    // and a plain "none" gives nothing, matching the empty list above.
    const std::regex word("(^|, )([a-z0-9]{4}) \\(");
    const std::string field = info_field(info, "Compression");
    for (auto it = std::sregex_iterator(field.begin(), field.end(), word); it != std::sregex_iterator(); ++it)
        listed += (listed.empty() ? "" : ",") + (*it)[2].str();
    EXPECT_EQ(expected_codecs, listed) << field;

    // The extracted file is optional, so its path is built by hand: chd_fixture would fail the
    // test when it is absent. The digests are checked either way.
    const std::string raw_path = (test::chd_fixture_dir() / (name + ".raw")).string();
    const std::vector<u8> raw = std::filesystem::exists(raw_path) ? test::read_bytes(raw_path) : std::vector<u8>{};
    std::vector<u8> hunk(h.hunk_bytes);
    test::Sha1 sha1;
    for (u32 i = 0; i < h.hunk_count; ++i) {
        ASSERT_TRUE(chd.read_hunk(i, hunk)) << chd.error();
        // Widened before the multiplication, so offsets past 4 GiB do not wrap.
        const u64 at = u64{i} * h.hunk_bytes;
        // The last hunk may run past the logical end, and that padding must stay out of the
        // digest. With 4096-byte hunks and 10000 logical bytes, hunk 2 starts at 8192 and keeps
        // 1808.
        const size_t keep = static_cast<size_t>(std::min<u64>(h.hunk_bytes, h.logical_bytes - at));
        sha1.update({hunk.data(), keep});
        if (!raw.empty()) {
            ASSERT_EQ(0, std::memcmp(hunk.data(), raw.data() + at, keep)) << "hunk " << i;
        }
    }
    const std::string digest = sha1.hex();
    std::string stored;
    // Two digits a byte, leading zeros kept, to compare with the digest as text.
    for (u8 b : h.raw_sha1) stored += format("%02x", b);
    if (h.compressors[0] == 0) {
        // The writer leaves the digests of uncompressed images zero and
        // reports none.
        EXPECT_EQ(stored, std::string(40, '0'));
        EXPECT_EQ(info_field(info, "Data SHA1"), "");
    } else {
        EXPECT_EQ(stored, digest);
        EXPECT_EQ(digest, info_field(info, "Data SHA1"));
    }
    // This check also covers uncompressed images, whose header holds no digest to compare.
    EXPECT_EQ(digest + "\n", test::read_text(chd_fixture(name + ".sha1")));
}

// For each tag, walks the dumped files from index 0 up to the first number that has no file, and
// compares each with the entry of the same tag and index.
TEST_P(ReferenceImage, MetadataMatchesTheDumpedEntries) {
    const std::string name = GetParam();
    Chd chd;
    ASSERT_TRUE(chd.open(chd_fixture(name + ".chd"))) << chd.error();
    size_t dumped = 0;
    for (u32 tag : {kTagCdTrack, kTagCdTrack2, kTagGdTrackOld, kTagGdTrack}) {
        u32 index = 0;
        for (;; ++index) {
            const auto path = test::chd_fixture_dir() / (name + ".meta." + codec_name(tag) + "." + std::to_string(index));
            if (!std::filesystem::exists(path)) break;
            std::vector<u8> data;
            ASSERT_TRUE(chd.metadata(tag, index, data)) << chd.error();
            EXPECT_EQ(data, test::read_bytes(path.string())) << path;
            ASSERT_FALSE(data.empty());
            EXPECT_EQ(data.back(), 0) << "track text ends with its NUL";
            ++dumped;
        }
        std::vector<u8> data;
        // The index now equals the number of files found for this tag, so the image must have no
        // entry there.
        EXPECT_FALSE(chd.metadata(tag, index, data));
        EXPECT_NE(chd.error().find("no metadata " + codec_name(tag)), std::string::npos) << chd.error();
    }
    // The total catches entries the walk could not reach, such as ones with a tag outside the
    // four. An image with no dumped files must have no metadata at all.
    EXPECT_EQ(dumped, chd.metadata_entries().size());
}

INSTANTIATE_TEST_SUITE_P(Chdman, ReferenceImage, ::testing::ValuesIn(kImages));

// The writer drops sync and parity of sectors whose parity it verified and
// flags them in the CD hunk's bitmap; the images must actually use that.
TEST(ReferenceImages, CdHunksFlagSectorsForRebuild) {
    for (const char* name : {"gdi_cdlz", "gdi_cdzl", "gdi_cdlz_hs32", "cue_default"}) {
        Chd chd;
        const std::string path = chd_fixture(std::string(name) + ".chd");
        ASSERT_TRUE(chd.open(path)) << chd.error();
        const std::vector<u8> file = test::read_bytes(path);
        // Each frame has one bit in the bitmap, so a hunk of 8 frames uses one byte and one of 32
        // uses four.
        const u32 frames = chd.header().hunk_bytes / kFrameBytes;
        u32 flagged = 0;
        for (u32 i = 0; i < chd.header().hunk_count; ++i) {
            const MapEntry& e = chd.map_entry(i);
            // Hunks stored without a codec have no bitmap, and neither do CD FLAC hunks; counting
            // their bytes would add stray bits.
            if (e.kind != HunkKind::Codec || chd.header().compressors[e.codec] == kCodecCdFlac) continue;
            // The bitmap opens the hunk's compressed data, lowest bit first: frame 10 is bit 2 of
            // byte 1.
            for (u32 f = 0; f < frames; ++f) flagged += file[e.offset + f / 8] >> (f % 8) & 1;
        }
        EXPECT_GT(flagged, 100u) << name;
    }
}

// Sectors with correct parity, as the fixtures hold them (the writer flagged
// them, so their parity is right), rebuilt after sync and parity are wiped.
TEST(SectorEcc, RebuildsSyncAndParityOfModeOneAndModeTwoSectors) {
    struct Case {
        const char* file;
        u32 sector;
    };
    const Case cases[] = {{"track01.bin", 0}, {"track01.bin", 17}, {"track03.bin", 300},
                          {"cue_t3.bin", 0},  {"cue_t3.bin", 5},   {"cue_t3.bin", 100}};
    for (const Case& c : cases) {
        const std::vector<u8> track = test::read_bytes(chd_fixture(c.file));
        // Guards the pointer arithmetic below: the file must reach the end of the chosen sector.
        ASSERT_GE(track.size(), (c.sector + 1) * kSectorBytes);
        const u8* original = track.data() + c.sector * kSectorBytes;
        std::vector<u8> sector(original, original + kSectorBytes);
        // Wipes the 12 sync bytes and everything from 2076 on, the 172 bytes of P and 104 of Q
        // parity. The header, data and the rest between them stay, as the parity is computed from
        // those.
        std::fill(sector.begin(), sector.begin() + 12, 0);
        std::fill(sector.begin() + 2076, sector.end(), 0);
        rebuild_sector_ecc(sector.data());
        EXPECT_EQ(0, std::memcmp(sector.data(), original, kSectorBytes)) << c.file << " sector " << c.sector;
        // Byte 15 lies outside the wiped ranges, so this confirms that the samples cover both
        // modes: the cue_t3.bin sectors are mode 2, the others mode 1.
        EXPECT_EQ(sector[15], c.file[0] == 'c' ? 2 : 1) << "mode byte";
    }
}

// The parent must open by itself, while the child must fail at open, name its path in the error
// and leave the reader closed.
TEST(ReferenceImages, ImageThatNeedsAParentIsRefused) {
    Chd parent;
    EXPECT_TRUE(parent.open(chd_fixture("parent.chd"))) << parent.error();
    Chd child;
    const std::string path = chd_fixture("child.chd");
    EXPECT_FALSE(child.open(path));
    EXPECT_EQ(child.error(), path + ": the image needs a parent CHD, which is not supported");
    EXPECT_FALSE(child.is_open());
}

}  // namespace
}  // namespace orvik::chd
