// Images built by the tests themselves: codecs the reference tool cannot
// write, every kind of map entry, and damaged files, each of which must
// give a clear error naming the file.

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "chd/chd.h"
#include "chd/crc.h"
#include "tests/chd/builder.h"
#include "tests/chd/fixtures.h"

namespace orvik::chd {
namespace {

using test::BuildHunk;
using test::BuildImage;

// The plain form changes slowly and compresses well: with seed 3, bytes 0 to 2 are 0 and byte 3 is
// 9 >> 3 = 1. The noisy form hardly compresses, but the fixed seed makes it the same on each run.
std::vector<u8> pattern(u32 size, u32 seed, bool noisy = false) {
    std::vector<u8> v(size);
    std::mt19937 rng(seed);
    for (u32 i = 0; i < size; ++i) v[i] = noisy ? static_cast<u8>(rng()) : static_cast<u8>((i * seed) >> 3);
    return v;
}

// The CRC is taken from the plain data, not from the body, because it is compared after decoding.
// For a raw hunk the two are the same.
BuildHunk stored(u32 type, const std::vector<u8>& plain, std::vector<u8> body) {
    return BuildHunk{type, std::move(body), crc16(plain), 0, {}};
}

// Copies have no body or CRC of their own. The source matters for types 5 and 6 only; types 9 and
// 10 derive theirs from the copy before.
BuildHunk copy(u32 type, u64 source = 0) { return BuildHunk{type, {}, 0, source, {}}; }

// Returns the full path because error messages are expected to begin with it. A file of the same
// name is reused from case to case.
std::string write_image(const std::string& name, const std::vector<u8>& bytes) {
    const std::string path = (test::scratch_dir() / name).string();
    test::write_bytes(path, bytes);
    return path;
}

// Slots zstd, zlib, lzma; hunks of each, one stored raw, and copies.
struct Sample {
    BuildImage image;
    // What each hunk must decode to, by hunk index, with copies already resolved.
    std::vector<std::vector<u8>> plain;
};

Sample sample_image() {
    Sample s;
    // A hunk's type from 0 to 3 is the index of its slot here. Slot 3 stays empty so that a
    // damaged image can refer to it.
    s.image.compressors = {kCodecZstd, kCodecZlib, kCodecLzma, 0};
    const u32 n = s.image.hunk_bytes;
    for (u32 i = 0; i < 4; ++i) s.plain.push_back(pattern(n, i + 3, i == 3));
    s.image.hunks = {
        stored(0, s.plain[0], test::zstd_frame(s.plain[0])),
        stored(1, s.plain[1], test::deflate_raw(s.plain[1])),
        stored(2, s.plain[2], test::lzma_raw(s.plain[2])),
        stored(4, s.plain[3], s.plain[3]),
        copy(5, 1),   // SELF: hunk 1
        copy(9),      // SELF_0: hunk 1 again
        copy(10),     // SELF_1: hunk 2
        copy(5, 6),   // a copy of a copy: hunk 2
    };
    // Hunks 4 to 7 resolve to hunks 1, 1, 2 and 2; the last goes through hunk 6, itself a copy of
    // hunk 2.
    for (u32 source : {1u, 1u, 2u, 2u}) s.plain.push_back(s.plain[source]);
    // Entries with the same tag are kept apart by others, so a lookup by index has to count
    // matching tags and not chain positions. The damage cases rely on the first entry having 2
    // data bytes.
    s.image.metadata = {{kTagCdTrack2, {'A', 0}}, {kTagGdTrack, {'B', 'C', 0}}, {kTagCdTrack2, {'D', 0}},
                        {kTagCdTrack, {'E', 0}}, {kTagGdTrackOld, {'F', 0}}, {make_tag('I', 'D', 'N', 'T'), {1, 2}}};
    return s;
}

TEST(BuiltImage, HunksOfEveryStoredKindAndCopiesDecode) {
    const Sample s = sample_image();
    Chd chd;
    ASSERT_TRUE(chd.open(write_image("sample.chd", test::build_chd(s.image)))) << chd.error();
    EXPECT_EQ(chd.header().hunk_count, s.plain.size());
    std::vector<u8> hunk(s.image.hunk_bytes);
    for (u32 i = 0; i < s.plain.size(); ++i) {
        ASSERT_TRUE(chd.read_hunk(i, hunk)) << chd.error();
        EXPECT_EQ(hunk, s.plain[i]) << "hunk " << i;
    }
    // Metadata by tag and index, in chain order.
    std::vector<u8> data;
    // Index 1 means the second entry with this tag, which is the third in the chain.
    ASSERT_TRUE(chd.metadata(kTagCdTrack2, 1, data));
    EXPECT_EQ(data, (std::vector<u8>{'D', 0}));
    ASSERT_TRUE(chd.metadata(kTagGdTrack, 0, data));
    EXPECT_EQ(data, (std::vector<u8>{'B', 'C', 0}));
    EXPECT_FALSE(chd.metadata(kTagGdTrack, 1, data));
    ASSERT_TRUE(chd.metadata(kTagCdTrack, 0, data));
    EXPECT_EQ(data, (std::vector<u8>{'E', 0}));
    ASSERT_TRUE(chd.metadata(kTagGdTrackOld, 0, data));
    EXPECT_EQ(data, (std::vector<u8>{'F', 0}));
    EXPECT_EQ(chd.metadata_entries().size(), 6u);
}

// The Zstandard CD codec, for hunks of 8 frames (2-byte stream length) and
// 32 frames (3-byte length): flagged frames lose sync and parity and get
// them back; unflagged frames and the subcode come back as stored.
TEST(BuiltImage, ZstandardCdHunksRebuildFlaggedSectors) {
    // Real sectors are needed here: the decoder can only give back sync and parity that follow
    // from the rest of the sector, which random data would not satisfy.
    const std::vector<u8> track = test::read_bytes(test::chd_fixture("track01.bin"));
    for (u32 frames : {8u, 32u}) {
        SCOPED_TRACE(frames);
        std::vector<u8> plain(frames * kFrameBytes), base, subcode;
        std::vector<u8> bitmap((frames + 7) / 8);
        std::mt19937 rng(frames);
        for (u32 f = 0; f < frames; ++f) {
            const u8* sector = track.data() + (f + 20) * kSectorBytes;
            u8* frame = plain.data() + f * kFrameBytes;
            std::memcpy(frame, sector, kSectorBytes);
            // Random subcode can't be derived from anything, so a match shows that it was carried
            // through and put back behind the right sector.
            for (u32 i = 0; i < kSubcodeBytes; ++i) frame[kSectorBytes + i] = static_cast<u8>(rng());
            std::vector<u8> stored_sector(sector, sector + kSectorBytes);
            // Every fourth frame stays unflagged and is stored whole. For 8 frames the bits 0, 1,
            // 2, 4, 5 and 6 are set, so the bitmap is 0x77.
            if (f % 4 != 3) {
                bitmap[f / 8] |= static_cast<u8>(1 << (f % 8));
                // Clears the 12 sync bytes and the parity from byte 2076 to the end of the sector.
                // If the decoder ignored the flag, these zeros would reach the output and the
                // comparison would fail.
                std::fill(stored_sector.begin(), stored_sector.begin() + 12, 0);
                std::fill(stored_sector.begin() + 2076, stored_sector.end(), 0);
            }
            base.insert(base.end(), stored_sector.begin(), stored_sector.end());
            subcode.insert(subcode.end(), frame + kSectorBytes, frame + kFrameBytes);
        }
        const std::vector<u8> base_z = test::zstd_frame(base);
        // The body is the bitmap, the big-endian length of the sector stream, that stream, and
        // then the subcode stream. The second stream needs no length, as it takes up what is left.
        std::vector<u8> body = bitmap;
        const u32 length_bytes = plain.size() < 65536 ? 2 : 3;
        for (u32 i = length_bytes; i > 0; --i) body.push_back(static_cast<u8>(base_z.size() >> (8 * (i - 1))));
        body.insert(body.end(), base_z.begin(), base_z.end());
        const std::vector<u8> sub_z = test::zstd_frame(subcode);
        body.insert(body.end(), sub_z.begin(), sub_z.end());

        BuildImage image;
        image.compressors = {kCodecCdZstd, 0, 0, 0};
        image.hunk_bytes = frames * kFrameBytes;
        image.unit_bytes = kFrameBytes;
        // The CRC covers the rebuilt frames, so the read fails unless sync and parity are restored
        // before the check. The copy checks the same path through a reference.
        image.hunks = {stored(0, plain, body), copy(5, 0)};
        Chd chd;
        ASSERT_TRUE(chd.open(write_image("cdzs.chd", test::build_chd(image)))) << chd.error();
        std::vector<u8> hunk(image.hunk_bytes);
        for (u32 i = 0; i < 2; ++i) {
            ASSERT_TRUE(chd.read_hunk(i, hunk)) << chd.error();
            EXPECT_EQ(hunk, plain);
        }
    }
}

// ---- damaged images ------------------------------------------------------

struct OpenCase {
    const char* what;
    // Applied before the build, so the lengths, offsets and map CRC that are not set by hand agree
    // with the change and only the intended fault remains.
    std::function<void(BuildImage&)> edit_image;
    // Applied to the finished file, for faults that the builder cannot express.
    std::function<void(std::vector<u8>&)> edit_bytes;
    const char* error;  // after "PATH: "
};

void set_be(std::vector<u8>& b, size_t at, u64 v, u32 bytes) { test::put_be(b, at, v, bytes); }

TEST(DamagedImage, OpenFailsWithTheFault) {
    // The byte offsets follow from the sample's layout. The first metadata entry is at 124 and
    // takes 16 + 2 bytes, so the next field of the second is at 124 + 16 + 2 + 8 = 150; pointing
    // it at 124 closes the loop. Writing 3 bytes at 124 + 5 changes the entry's length but keeps
    // its flags. The last case asks for 2^40 bytes in hunks of 4096, which is 2^28 = 268435456
    // hunks.
    const OpenCase cases[] = {
        {"empty file", nullptr, [](std::vector<u8>& b) { b.clear(); }, "file too short for a CHD header"},
        {"text", nullptr, [](std::vector<u8>& b) { b.assign(200, 'x'); }, "not a CHD image (no MComprHD signature)"},
        {"header cut", nullptr, [](std::vector<u8>& b) { b.resize(100); }, "file too short for its header"},
        {"version 2", nullptr, [](std::vector<u8>& b) { set_be(b, 8, 80, 4), set_be(b, 12, 2, 4); },
         "CHD version 2 is not supported"},
        {"version 9", nullptr, [](std::vector<u8>& b) { set_be(b, 12, 9, 4); }, "unknown CHD version 9"},
        {"length", nullptr, [](std::vector<u8>& b) { set_be(b, 8, 120, 4); },
         "header length 120 does not match version 5 (124)"},
        {"hunk 0", [](BuildImage& i) { i.hunk_bytes = 0; }, nullptr, "hunk size is 0"},
        {"hunk huge", nullptr, [](std::vector<u8>& b) { set_be(b, 56, 0x40000000, 4); },
         "hunk size 1073741824 is too large"},
        {"codec", [](BuildImage& i) { i.compressors[3] = make_tag('a', 'b', 'c', 'd'); }, nullptr,
         "unknown codec abcd in slot 3"},
        {"cd codec", [](BuildImage& i) { i.compressors[3] = kCodecCdLzma; }, nullptr,
         "codec cdlz needs whole CD frames, but the hunk size is 4096"},
        {"parent", nullptr, [](std::vector<u8>& b) { b[110] = 1; },
         "the image needs a parent CHD, which is not supported"},
        {"metadata loop", nullptr, [](std::vector<u8>& b) { set_be(b, 124 + 16 + 2 + 8, 124, 8); },
         "metadata chain loops"},
        {"metadata past end", nullptr, [](std::vector<u8>& b) { set_be(b, 48, b.size() - 8, 8); },
         "lies past the end of the file"},
        {"metadata too long", nullptr, [](std::vector<u8>& b) { set_be(b, 124 + 5, 0xFFFFFF, 3); },
         "metadata entry CHT2 at 124 runs past the end of the file"},
        {"map past end", nullptr, [](std::vector<u8>& b) { set_be(b, 40, b.size() - 4, 8); },
         "hunk map header lies past the end of the file"},
        {"map cut", nullptr, [](std::vector<u8>& b) { b.resize(b.size() - 3); },
         "hunk map runs past the end of the file"},
        {"map CRC", [](BuildImage& i) { i.map_crc = 0x1234; }, nullptr, "hunk map CRC mismatch (stored 1234"},
        {"map short", [](BuildImage& i) { i.map_length = 10; }, nullptr, "hunk map ends early"},
        {"widths", [](BuildImage& i) { i.length_bits = 25; }, nullptr, "hunk map field widths 25/16/0 are too large"},
        {"type 14", [](BuildImage& i) { i.hunks[2] = copy(14); }, nullptr, "hunk 2 has the invalid compression type 14"},
        {"empty slot", [](BuildImage& i) { i.hunks[0].type = 3; }, nullptr, "hunk 0 uses codec slot 3, which is empty"},
        {"self past", [](BuildImage& i) { i.hunks[4].source = 8; }, nullptr,
         "hunk 4 is a copy of hunk 8, past the last hunk"},
        {"self loop",
         [](BuildImage& i) {
             // Hunks 4 and 7 now copy each other. Hunks 5 and 6 must be given explicit sources: as
             // types 9 and 10 they would follow hunk 4 to 7 and 8, and 8 is past the last hunk, a
             // different fault.
             i.hunks[4].source = 7;
             i.hunks[5] = copy(5, 1);
             i.hunks[6] = copy(5, 2);
             i.hunks[7].source = 4;
         },
         nullptr, "is part of a loop of copies"},
        {"self itself", [](BuildImage& i) { i.hunks[4].source = 4; }, nullptr, "hunk 4 is part of a loop of copies"},
        {"parent ref", [](BuildImage& i) { i.hunks[1] = copy(6, 0), i.parent_bits = 8; }, nullptr,
         "hunk 1 refers to a parent CHD"},
        {"length past end", [](BuildImage& i) { i.hunks[2].length = 1 << 20; }, nullptr,
         "hunk 2 lies past the end of the file"},
        {"too many hunks", [](BuildImage& i) { i.logical_bytes = u64{1} << 40; }, nullptr,
         "cannot describe 268435456 hunks"},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Built afresh for each case, since the edits change it in place.
        Sample s = sample_image();
        if (c.edit_image) c.edit_image(s.image);
        std::vector<u8> bytes = test::build_chd(s.image);
        if (c.edit_bytes) c.edit_bytes(bytes);
        const std::string path = write_image("damaged.chd", bytes);
        Chd chd;
        EXPECT_FALSE(chd.open(path));
        // A failed open must leave the object closed, not half open with a header already read.
        EXPECT_FALSE(chd.is_open());
        // Searching backwards from position 0 can match only at the start, so this tests for the
        // prefix.
        EXPECT_EQ(chd.error().rfind(path + ": ", 0), 0u) << chd.error();
        EXPECT_NE(chd.error().find(c.error), std::string::npos) << chd.error();
    }
}

// Real images cut short fail to open. The compressed image keeps its map
// at the end; the uncompressed one keeps it after the header, then the
// metadata.
TEST(DamagedImage, TruncatedRealImagesAreRefused) {
    struct Case {
        const char* name;
        s64 keep;  // bytes kept; negative: all but that many
        const char* error;
    };
    // The cuts move through the file. 123 bytes is one short of the header, and 200 leaves the
    // header whole but cuts the metadata entry behind it. In the uncompressed image a map of 5711
    // entries of 4 bytes follows the header, so its metadata starts at 124 + 22844 = 22968.
    // Cutting at 1000 loses part of the map too, yet the metadata is what gets reported, so it
    // must be checked first.
    const Case cases[] = {
        {"gdi_cdlz", 0, "file too short for a CHD header"},
        {"gdi_cdlz", 10, "file too short for a CHD header"},
        {"gdi_cdlz", 123, "file too short for its header"},
        {"gdi_cdlz", 200, "metadata entry CHGD at 124 runs past the end of the file"},
        {"gdi_cdlz", -1, "hunk map runs past the end of the file"},
        {"gdi_none", 1000, "metadata entry at 22968 lies past the end of the file"},
        {"gdi_none", -1, "hunk 5710 lies past the end of the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.keep));
        const std::vector<u8> bytes = test::read_bytes(test::chd_fixture(std::string(c.name) + ".chd"));
        // A negative count is taken off the end, so -1 removes just the last byte.
        const size_t keep = c.keep >= 0 ? static_cast<size_t>(c.keep) : bytes.size() - static_cast<size_t>(-c.keep);
        const std::string path =
            write_image("cut.chd", std::vector<u8>(bytes.begin(), bytes.begin() + static_cast<long>(keep)));
        Chd chd;
        EXPECT_FALSE(chd.open(path));
        // Compares the whole message, unlike the cases above, so any change of wording in the
        // reader has to be made here too.
        EXPECT_EQ(chd.error(), path + ": " + c.error);
    }
}

TEST(DamagedImage, UnreadableFileNamesItself) {
    Chd chd;
    EXPECT_FALSE(chd.open("/nonexistent/disc.chd"));
    EXPECT_EQ(chd.error(), "/nonexistent/disc.chd: cannot open (No such file or directory)");
    const std::string folder = test::scratch_dir().string();
    // The same object is used again on purpose: the second failure must replace the first message,
    // including its path.
    EXPECT_FALSE(chd.open(folder));
    EXPECT_EQ(chd.error(), folder + ": cannot open (not a regular file)");
    std::vector<u8> hunk(4096);
    // Reading after a failed open fails as well, and the message still names the path tried last.
    EXPECT_FALSE(chd.read_hunk(0, hunk));
    EXPECT_EQ(chd.error(), folder + ": no CHD is open");
}

struct ReadCase {
    const char* what;
    // Runs before the image is built, so the map and its CRC describe the damaged body. The file
    // therefore opens, and the fault shows only when the hunk is read.
    std::function<void(Sample&)> edit;
    u32 hunk;
    const char* error;
};

TEST(DamagedImage, HunkReadFailsWithTheFault) {
    // The second and third cases differ in what they damage: the body of raw hunk 3, or the CRC of
    // hunk 1 when read through its copy, hunk 4, where the message must name both hunks.
    // Shortening a body also shortens its length in the map, so the decoder runs out of input
    // instead of running into the next hunk. The last case needs no edit, as 8 hunks end at index
    // 7.
    const ReadCase cases[] = {
        {"CRC", [](Sample& s) { s.image.hunks[1].crc ^= 1; }, 1, "hunk 1: CRC mismatch (stored "},
        {"raw CRC", [](Sample& s) { s.image.hunks[3].data[7] ^= 1; }, 3, "hunk 3: CRC mismatch"},
        {"copy of bad", [](Sample& s) { s.image.hunks[1].crc ^= 1; }, 4, "hunk 4 (a copy of hunk 1): CRC mismatch"},
        {"deflate junk", [](Sample& s) { std::fill(s.image.hunks[1].data.begin(), s.image.hunks[1].data.end(), 0xFF); },
         1, "hunk 1 (zlib): Deflate data is corrupt"},
        {"deflate short", [](Sample& s) { s.image.hunks[1].data.resize(s.image.hunks[1].data.size() / 2); }, 1,
         "hunk 1 (zlib): Deflate data ends after"},
        {"lzma short", [](Sample& s) { s.image.hunks[2].data.resize(8); }, 2, "hunk 2 (lzma): LZMA data"},
        {"zstd junk", [](Sample& s) { s.image.hunks[0].data.assign(40, 0x55); }, 0,
         "hunk 0 (zstd): Zstandard data is corrupt"},
        {"past last", nullptr, 8, "hunk 8 is past the last hunk (8 hunks)"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        Sample s = sample_image();
        if (c.edit) c.edit(s);
        Chd chd;
        const std::string path = write_image("bad_hunk.chd", test::build_chd(s.image));
        ASSERT_TRUE(chd.open(path)) << chd.error();
        std::vector<u8> hunk(s.image.hunk_bytes);
        EXPECT_FALSE(chd.read_hunk(c.hunk, hunk));
        EXPECT_EQ(chd.error().rfind(path + ": " + c.error, 0), 0u) << chd.error();
        // The other hunks still read.
        ASSERT_TRUE(chd.read_hunk(3, hunk) || c.hunk == 3) << chd.error();
    }
    Chd chd;
    const Sample s = sample_image();
    ASSERT_TRUE(chd.open(write_image("small.chd", test::build_chd(s.image))));
    // A buffer of 100 bytes can't take a hunk of 4096; the read must refuse it rather than write
    // past its end or fill it in part.
    std::vector<u8> small(100);
    EXPECT_FALSE(chd.read_hunk(0, small));
    EXPECT_NE(chd.error().find("hunk buffer of 100 bytes is smaller than a hunk"), std::string::npos);
}

// Damaged hunks of real images: a changed byte in the length fields or the
// body of a compressed hunk gives a CRC failure or a codec error, never a
// crash. (The last bytes can hold padding bits that no decoder reads.)
TEST(DamagedImage, FlippedBytesInRealHunksGiveErrors) {
    for (const char* name : {"gdi_cdlz", "gdi_cdfl", "gdi_huff", "gdi_flac", "cue_cdzl_hs32", "raw_zlib_4096"}) {
        SCOPED_TRACE(name);
        std::vector<u8> bytes = test::read_bytes(test::chd_fixture(std::string(name) + ".chd"));
        // The undamaged image is opened first to learn where its compressed bodies lie in the
        // file.
        Chd probe;
        ASSERT_TRUE(probe.open(test::chd_fixture(std::string(name) + ".chd")));
        // The first ten stored hunks, each damaged at three places.
        std::vector<std::pair<u32, u64>> targets;
        for (u32 i = 0; i < probe.header().hunk_count && targets.size() < 30; ++i) {
            const MapEntry& e = probe.map_entry(i);
            // Only bodies decoded by a codec are wanted; raw hunks and copies are passed over.
            // From 16 bytes up the three places are distinct: a body of 16 is hit at 1, 5 and 8.
            if (e.kind != HunkKind::Codec || e.length < 16) continue;
            for (u64 at : {e.offset + 1, e.offset + e.length / 3, e.offset + e.length / 2}) targets.push_back({i, at});
        }
        ASSERT_FALSE(targets.empty());
        for (const auto& [hunk_index, at] : targets) {
            // Flipping the same bits twice restores the byte, so each written file has exactly one
            // damaged byte and the buffer need not be copied.
            bytes[at] ^= 0x5A;
            const std::string path = write_image("flipped.chd", bytes);
            bytes[at] ^= 0x5A;
            Chd chd;
            // The damage lies in hunk data and not in the header or map, so opening must still
            // succeed.
            ASSERT_TRUE(chd.open(path)) << chd.error();
            std::vector<u8> hunk(chd.header().hunk_bytes);
            // Either a codec error or a CRC mismatch will do, as long as the message names the
            // file and the hunk. A read that succeeds counts as a failure, because the damage went
            // unnoticed.
            if (!chd.read_hunk(hunk_index, hunk))
                EXPECT_EQ(chd.error().rfind(path + ": hunk " + std::to_string(hunk_index), 0), 0u) << chd.error();
            else
                ADD_FAILURE() << "hunk " << hunk_index << " damaged at " << at << " still read";
        }
    }
}

}  // namespace
}  // namespace orvik::chd
