// Images of versions 3 and 4: one Deflate codec for the whole file, a
// plain map with CRC-32s, small "mini" hunks and copies.

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>

#include "chd/chd.h"
#include "tests/chd/builder.h"
#include "tests/chd/fixtures.h"

namespace orvik::chd {
namespace {

using test::LegacyHunk;
using test::LegacyImage;

u32 crc_of(const std::vector<u8>& v) { return static_cast<u32>(crc32(0, v.data(), static_cast<uInt>(v.size()))); }

// The two lists run in parallel: plain[i] is what image.hunks[i] must decode to.
struct Legacy {
    LegacyImage image;
    std::vector<std::vector<u8>> plain;
};

// Builds five hunks that between them use map types 1 to 4, with one hunk that stores no CRC.
Legacy legacy_image(u32 version) {
    Legacy l;
    l.image.version = version;
    const u32 n = l.image.hunk_bytes;
    std::vector<u8> text(n), noise(n);
    // The literal has 12 characters before its NUL, so i % 12 never picks the NUL. The product is
    // shifted before it is cut to a byte: i = 10 gives 79190 >> 5 = 2474, stored as 170.
    for (u32 i = 0; i < n; ++i) text[i] = static_cast<u8>("legacy hunk "[i % 12]), noise[i] = static_cast<u8>(i * 7919 >> 5);
    std::vector<u8> mini(n);
    const u64 pattern = 0x0102030405060708ull;
    // Repeats the pattern high byte first: i = 0 shifts by 56 and gives 0x01, i = 7 shifts by 0
    // and gives 0x08, i = 8 starts over.
    for (u32 i = 0; i < n; ++i) mini[i] = static_cast<u8>(pattern >> (56 - 8 * (i % 8)));
    // The fourth field depends on the type: the eight-byte pattern for the mini hunk, the number
    // of the source hunk for the copy.
    l.image.hunks = {
        LegacyHunk{1, test::deflate_raw(text), crc_of(text), 0, false},
        LegacyHunk{2, noise, crc_of(noise), 0, false},
        LegacyHunk{3, {}, crc_of(mini), pattern, false},
        LegacyHunk{4, {}, 0, 0, false},  // a copy of hunk 0
        LegacyHunk{2, noise, 0, 0, true},  // no CRC kept
    };
    l.plain = {text, noise, mini, text, noise};
    return l;
}

// scratch_dir empties the folder first, so the image of an earlier call in the same test is gone
// afterwards.
std::string write_legacy(const std::string& name, const LegacyImage& image) {
    const std::string path = (test::scratch_dir() / name).string();
    test::write_bytes(path, test::build_legacy_chd(image));
    return path;
}

TEST(LegacyImage, VersionsThreeAndFourDecode) {
    for (u32 version : {3u, 4u}) {
        SCOPED_TRACE(version);
        const Legacy l = legacy_image(version);
        // Made anew in each pass, so the last image's reader is gone before the next write empties
        // the folder.
        Chd chd;
        ASSERT_TRUE(chd.open(write_legacy("legacy.chd", l.image))) << chd.error();
        EXPECT_EQ(chd.header().version, version);
        EXPECT_EQ(chd.header().hunk_count, l.plain.size());
        EXPECT_EQ(chd.header().compressors[0], kCodecZlib);
        std::vector<u8> hunk(l.image.hunk_bytes);
        for (u32 i = 0; i < l.plain.size(); ++i) {
            ASSERT_TRUE(chd.read_hunk(i, hunk)) << chd.error();
            EXPECT_EQ(hunk, l.plain[i]) << "hunk " << i;
        }
    }
}

TEST(LegacyImage, FaultsAreReported) {
    struct Case {
        const char* what;
        std::function<void(LegacyImage&)> edit;
        bool opens;
        const char* error;
    };
    // Faults in the header or map must stop open; damage to a hunk's data or CRC shows up when
    // that hunk is read. Flipping the mini pattern's low bit turns each 0x08 into 0x09 while the
    // stored CRC still fits the old bytes.
    const Case cases[] = {
        {"parent", [](LegacyImage& i) { i.flags = 1; }, false, "the image needs a parent CHD, which is not supported"},
        {"flags", [](LegacyImage& i) { i.flags = 4; }, false, "unknown header flags 0x00000004"},
        {"A/V codec", [](LegacyImage& i) { i.compression = 3; }, false, "unsupported compression 3"},
        {"parent hunk", [](LegacyImage& i) { i.hunks[2].type = 5; }, false, "hunk 2 refers to a parent CHD"},
        {"type 6", [](LegacyImage& i) { i.hunks[2].type = 6; }, false, "hunk 2 has the unsupported map type 6"},
        {"copy past", [](LegacyImage& i) { i.hunks[3].value = 9; }, false, "hunk 3 is a copy of hunk 9, past the last hunk"},
        {"copy loop", [](LegacyImage& i) { i.hunks[3].value = 3; }, false, "hunk 3 is part of a loop of copies"},
        {"cut", [](LegacyImage& i) { i.hunks[0].data.resize(10); }, true, "hunk 0 (zlib): Deflate data"},
        {"CRC", [](LegacyImage& i) { i.hunks[1].crc32 ^= 1; }, true, "hunk 1: CRC mismatch (stored "},
        {"mini CRC", [](LegacyImage& i) { i.hunks[2].value ^= 1; }, true, "hunk 2: CRC mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Legacy l = legacy_image(4);
        c.edit(l.image);
        const std::string path = write_legacy("bad.chd", l.image);
        Chd chd;
        ASSERT_EQ(chd.open(path), c.opens) << chd.error();
        std::string error = chd.error();
        if (c.opens) {
            std::vector<u8> hunk(l.image.hunk_bytes);
            // Reading stops at the first hunk that fails, so the hunks before the damaged one must
            // decode. If none fails, the error stays empty and the check below fails.
            error.clear();
            for (u32 i = 0; i < l.plain.size() && error.empty(); ++i)
                if (!chd.read_hunk(i, hunk)) error = chd.error();
        }
        // rfind from position 0 tests for a prefix, so the table can leave out the end of a
        // message, such as the CRC values.
        EXPECT_EQ(error.rfind(path + ": " + c.error, 0), 0u) << error;
    }
}

}  // namespace
}  // namespace orvik::chd
