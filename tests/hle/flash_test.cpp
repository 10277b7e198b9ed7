// The flash memory's layout: the partition table, the default image that
// `format` writes, the block partitions' records and allocation, and the
// dial-up secret setting.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "hle/bios.h"
#include "hle/flash.h"
#include "tests/gdrom/disc_fixture.h"

namespace orvik::hle {
namespace {

using Record = std::vector<u8>;

// Each test gets a zeroed image in `buf` that `flash` works on in place, so a test can call the
// flash code and then read or damage the raw bytes behind it. Nothing is laid out until a test
// calls `format`, which has to come before any block operation, since those need the partition
// headers it writes.
class FlashTest : public ::testing::Test {
protected:
    // `flash` works directly in the storage of `buf`, so the vector must not be resized during a
    // test. Snapshots such as `before` are copies and stay unchanged.
    FlashTest() : buf(Flash::kSize, 0) { flash.data = buf.data(); }

    void format_default() { flash.format(Language{1}, Region{1}, Broadcast{0}, "00000Dreamcast  "); }

    // Allocated user blocks of a block partition, read from its bitmap.
    u32 allocated_run(u32 index) {
        u32 offset = 0;
        u32 size = 0;
        EXPECT_TRUE(Flash::partition(index, offset, size));
        const u32 blocks = size / 64;
        // The bitmap sits in the last blocks, one per 512 blocks or part of it. For size 0x4000
        // that is 256 blocks, so the bitmap is block 255 and blocks 1 to 254 are for users; block
        // 0 is the header.
        const u32 bitmap = blocks - (blocks + 511) / 512;
        u32 run = 0;
        for (u32 k = 1; k < bitmap; ++k) {
            // Block k has bit k - 1, counted from the top bit of each byte: block 1 is bit 7 of
            // byte 0, block 9 is bit 7 of byte 1. A clear bit means allocated, as erased flash
            // reads as ones.
            const u8 byte = buf[offset + bitmap * 64 + (k - 1) / 8];
            if ((byte >> (7 - (k - 1) % 8) & 1) != 0) break;
            run = k;
        }
        return run;
    }

    std::vector<u8> buf;
    Flash flash;
};

TEST_F(FlashTest, PartitionTable) {
    struct Row {
        u32 index, offset, size, user_blocks;
    };
    const Row rows[] = {
        {0, 0x1A000, 0x2000, 0},
        {1, 0x18000, 0x2000, 0},
        {2, 0x1C000, 0x4000, 254},
        {3, 0x10000, 0x8000, 510},
        {4, 0x00000, 0x10000, 1021},
    };
    for (const Row& r : rows) {
        // Starting from 1 makes a missing write visible, since partition 4 really has offset 0.
        u32 offset = 1;
        u32 size = 1;
        ASSERT_TRUE(Flash::partition(r.index, offset, size)) << r.index;
        EXPECT_EQ(offset, r.offset) << r.index;
        EXPECT_EQ(size, r.size) << r.index;
        // A zero in the table marks a raw partition, for which no block count is checked.
        if (r.user_blocks != 0) EXPECT_EQ(Flash::user_blocks(r.size), r.user_blocks) << r.index;
    }
    // A refused index must leave both outputs alone, hence the 7s that match no partition.
    for (u32 bad : {5u, 6u, 0xFFFFFFFFu}) {
        u32 offset = 7;
        u32 size = 7;
        EXPECT_FALSE(Flash::partition(bad, offset, size)) << bad;
        EXPECT_EQ(offset, 7u);
        EXPECT_EQ(size, 7u);
    }
}

TEST_F(FlashTest, FormatWritesTheSystemAreaAndEmptyPartitions) {
    flash.format(Language{1}, Region{2}, Broadcast{1}, "00000Dreamcast  ");
    const std::string id = "00211Dreamcast  ";  // region, language, broadcast digits at 2, 3, 4
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&buf[0x1A000]), 16), id);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&buf[0x1A0A0]), 16), id);
    // Everything else of the system area, the console identifier included, is 0xFF.
    u32 other = 0;
    for (u32 i = 0x1A000; i < 0x1C000; ++i) {
        // The identifier is stored twice, 16 bytes at 0x1A000 and again at 0x1A0A0.
        const bool in_id = (i >= 0x1A000 && i < 0x1A010) || (i >= 0x1A0A0 && i < 0x1A0B0);
        if (!in_id && buf[i] != 0xFF) ++other;
    }
    EXPECT_EQ(other, 0u);
    EXPECT_TRUE(std::all_of(&buf[0x18000], &buf[0x1A000], [](u8 b) { return b == 0xFF; }));
    EXPECT_TRUE(flash.system_area_valid());

    for (u32 p : {2u, 3u, 4u}) {
        u32 offset = 0;
        u32 size = 0;
        Flash::partition(p, offset, size);
        EXPECT_EQ(std::memcmp(&buf[offset], "MORLAN_FLASH____", 16), 0) << p;
        EXPECT_EQ(buf[offset + 16], p);
        EXPECT_TRUE(std::all_of(&buf[offset + 17], &buf[offset + 64], [](u8 b) { return b == 0; })) << p;
        EXPECT_TRUE(flash.header_ok(offset, p));
        // The header check compares the number in byte 16 as well as the magic, so a right magic
        // with another partition's number fails.
        EXPECT_FALSE(flash.header_ok(offset, p + 1));
        // Partition 2 is left out because `format` fills it with the default records.
        if (p != 2) {
            EXPECT_TRUE(std::all_of(&buf[offset + 64], &buf[offset + size], [](u8 b) { return b == 0xFF; })) << p;
        }
    }

    // Valid only with the mark from the identifier's sixth character on.
    buf[0x1A005 + 10] = '!';
    // Only the last character of the first copy was changed, at 0x1A00F. The copy at 0x1A0A0 is
    // still intact, and that is not enough to pass.
    EXPECT_FALSE(flash.system_area_valid());
}

// The 108 default records in the order written, each with its data bytes.
std::vector<std::pair<u32, Record>> default_records(u8 language, const std::string& secret) {
    std::vector<std::pair<u32, Record>> out;
    // The returned reference lasts only until the next `add`, because `push_back` may move the
    // records. Each record is therefore filled in before the next one is added.
    auto add = [&out](u32 id) -> Record& {
        out.push_back({id, Record(60, 0)});
        return out.back().second;
    };
    // Copies the characters without a terminator; the bytes after them keep the record's zeros.
    auto text = [](Record& r, size_t at, const std::string& s) { std::copy(s.begin(), s.end(), r.begin() + at); };
    Record& r5 = add(0x05);
    r5[5] = language;
    r5[7] = 1;
    Record& r80 = add(0x80);
    text(r80, 0, "PWBrowser");
    r80[10] = 0x1C;
    add(0x81);
    text(add(0x82), 30, "AT&F");
    add(0x83);
    Record& r84 = add(0x84);
    r84[8] = r84[12] = r84[14] = 1;
    r84[17] = 6;
    r84[24] = 5;
    std::fill(r84.begin() + 25, r84.end(), 0xFF);
    // These 59 records are all ones. With the 6 before them, the 7 from 0xC0 to 0xC6 and the 36
    // from 0xC7 to 0xEA, the total is 108.
    for (u32 id = 0x85; id <= 0xBF; ++id) {
        Record& r = add(id);
        std::fill(r.begin(), r.end(), 0xFF);
    }
    Record& c0 = add(0xC0);
    c0[3] = 1;
    text(c0, 4, "TARV");
    text(c0, 8, "brunlow1");
    text(c0, 36, secret);
    add(0xC1);
    add(0xC2);
    add(0xC3);
    add(0xC4);
    add(0xC5)[58] = 1;
    Record& c6 = add(0xC6);
    text(c6, 0, "TARV");
    text(c6, 4, "brunlow2");
    text(c6, 32, secret);
    for (u32 id = 0xC7; id <= 0xEA; ++id) add(id);
    // The loop above has just added 0xCB, so the search always finds it.
    out[std::find_if(out.begin(), out.end(), [](auto& e) { return e.first == 0xCB; }) - out.begin()].second[54] = 1;
    return out;
}

TEST_F(FlashTest, FormatWritesTheDefaultRecordsOfPartitionTwo) {
    format_default();
    auto expected = default_records(1, "tulmekri");
    ASSERT_EQ(expected.size(), 108u);
    EXPECT_EQ(allocated_run(2), 108u);
    EXPECT_EQ(allocated_run(3), 0u);
    EXPECT_EQ(allocated_run(4), 0u);

    for (size_t i = 0; i < expected.size(); ++i) {
        const u32 id = expected[i].first;
        // Index 0 is block 1 because block 0 holds the partition header.
        const u32 block = static_cast<u32>(i) + 1;  // written in this order, one block each
        const u8* raw = &buf[0x1C000 + block * 64];
        // A block starts with its id, low byte first, and the 60 data bytes follow from byte 2.
        EXPECT_EQ(raw[0] | raw[1] << 8, static_cast<int>(id)) << "block " << block;
        EXPECT_EQ(flash.lookup(0x1C000, 0x4000, id), block) << std::hex << id;

        Record got(60);
        ASSERT_TRUE(flash.read_block(2, id, got.data())) << std::hex << id;
        Record want = expected[i].second;
        // These texts are checked only for their kind of character, then copied into `want`, so
        // that the comparison below still covers every other byte of the record.
        if (id == 0xC0 || id == 0xC6 || id == 0xC3) {
            // The implementer's texts: seven ASCII digits, a 17-character address.
            const size_t at = id == 0xC0 ? 52 : id == 0xC6 ? 48 : 0;
            const size_t n = id == 0xC3 ? 17 : 7;
            for (size_t k = 0; k < n; ++k) {
                if (id != 0xC3) EXPECT_TRUE(got[at + k] >= '0' && got[at + k] <= '9') << std::hex << id;
                if (id == 0xC3) EXPECT_TRUE(got[k] >= 0x21 && got[k] < 0x7F) << std::hex << id;
                want[at + k] = got[at + k];
            }
        }
        // `default_records` leaves 0xE0 as zeros, so its final content is built here.
        if (id == 0xE0) {
            // The second record of 0xE0 replaced the first in place.
            std::fill(want.begin(), want.end(), 0);
            std::copy_n("TARV", 4, want.begin());
            std::fill(want.begin() + 13, want.begin() + 16, 0xFF);
        }
        EXPECT_EQ(got, want) << std::hex << id;
    }
    // Blocks 109 to 254 are still erased, which makes 146 blocks. Block 255 is excluded because it
    // is the bitmap.
    EXPECT_EQ(std::count(&buf[0x1C000 + 109 * 64], &buf[0x1C000 + 255 * 64], 0xFF), 146 * 64);
}

TEST_F(FlashTest, EveryCheckValueMatchesAnIndependentCrc) {
    format_default();
    // Blocks in the other two partitions too, one of them all 0xFF.
    Record ones(60, 0xFF);
    Record pattern(60);
    // The values wrap at 256: the last one is 59 * 7 + 3 = 416, stored as 160.
    for (size_t i = 0; i < 60; ++i) pattern[i] = static_cast<u8>(i * 7 + 3);
    ASSERT_TRUE(flash.write_block(3, 0x1234, ones.data()));
    // Id 0xFFFF has the same two bytes as an erased block, and id 0 below is the other extreme.
    ASSERT_TRUE(flash.write_block(4, 0xFFFF, pattern.data()));
    ASSERT_TRUE(flash.write_block(4, 0x0000, ones.data()));

    test::TempDir dir("hle_flash_crc");
    const std::string image = dir / "flash.bin";
    // The script reads a file, so the image is saved only after the last write.
    test::write_file(image, buf);
    std::string output;
    const int rc = test::run_command(std::string("python3 ") + ORVIK_HLE_CHECK_FLASH + " " + image, &output);
    EXPECT_EQ(rc, 0) << output;

    std::ostringstream ids;
    // The script lists ids in block order, in hex without leading zeros, so the text begins " 5 80
    // 81".
    for (const auto& [id, record] : default_records(1, "tulmekri")) ids << " " << std::hex << id;
    // The newline after the last id makes the match fail if the script lists any further block.
    EXPECT_NE(output.find("partition 2: 108 blocks, 108 checks ok, ids" + ids.str() + "\n"), std::string::npos)
        << output;
    EXPECT_NE(output.find("partition 3: 1 blocks, 1 checks ok, ids 1234\n"), std::string::npos) << output;
    EXPECT_NE(output.find("partition 4: 2 blocks, 2 checks ok, ids ffff 0\n"), std::string::npos) << output;
}

TEST_F(FlashTest, RewritingAnIdReusesItsBlock) {
    format_default();
    Record data(60, 0x5A);
    const u32 before = flash.lookup(0x1C000, 0x4000, 0x81);
    // `lookup` answers 0 when an id has no block, which can't be mistaken for a result because
    // block 0 is the header.
    ASSERT_NE(before, 0u);
    ASSERT_TRUE(flash.write_block(2, 0x81, data.data()));
    EXPECT_EQ(flash.lookup(0x1C000, 0x4000, 0x81), before);
    EXPECT_EQ(allocated_run(2), 108u);
    Record got(60);
    ASSERT_TRUE(flash.read_block(2, 0x81, got.data()));
    EXPECT_EQ(got, data);

    // A new id takes the next block; writing it again stays there.
    ASSERT_TRUE(flash.write_block(2, 0x1234, data.data()));
    EXPECT_EQ(flash.lookup(0x1C000, 0x4000, 0x1234), 109u);
    // Changing a byte lets the final read tell the second write from the first.
    data[0] = 1;
    ASSERT_TRUE(flash.write_block(2, 0x1234, data.data()));
    EXPECT_EQ(flash.lookup(0x1C000, 0x4000, 0x1234), 109u);
    EXPECT_EQ(allocated_run(2), 109u);
    ASSERT_TRUE(flash.read_block(2, 0x1234, got.data()));
    EXPECT_EQ(got, data);
}

TEST_F(FlashTest, LaterBlocksOfAnIdSupersedeEarlierOnes) {
    format_default();
    // Two blocks carrying 0x81, as another writer could leave them: the
    // current one is the later.
    Record data(60, 0x11);
    const u32 fresh = flash.alloc(0x1C000, 0x4000);
    ASSERT_EQ(fresh, 109u);
    // Block numbers count from the start of the partition: block 109 lies at 0x1C000 + 0x1B40 =
    // 0x1DB40. The block is filled by hand because `write_block` would reuse the block that 0x81
    // already has.
    u8* raw = &buf[0x1C000 + fresh * 64];
    raw[0] = 0x81;
    raw[1] = 0;
    std::memcpy(raw + 2, data.data(), 60);
    EXPECT_EQ(flash.lookup(0x1C000, 0x4000, 0x81), fresh);
    Record got(60);
    ASSERT_TRUE(flash.read_block(2, 0x81, got.data()));
    EXPECT_EQ(got, data);
}

TEST_F(FlashTest, AFullPartitionRefusesANewIdAndChangesNothing) {
    format_default();
    Record data(60, 0);
    // 510 is the number of user blocks in 0x8000 bytes, so these distinct ids, 0x4000 to 0x41FD,
    // take every one.
    for (u32 id = 0; id < 510; ++id) {
        data[0] = static_cast<u8>(id);
        ASSERT_TRUE(flash.write_block(3, 0x4000 + id, data.data())) << id;
    }
    EXPECT_EQ(allocated_run(3), 510u);
    // The copy is taken when the partition is full, to show that neither refused call below
    // changes a byte, bitmap included.
    const std::vector<u8> full = buf;
    EXPECT_FALSE(flash.write_block(3, 0x7777, data.data()));
    EXPECT_EQ(flash.alloc(0x10000, 0x8000), 0u);
    EXPECT_EQ(buf, full);
    // An id already there can still be rewritten.
    data[1] = 0xEE;
    // A rewrite goes into the block the id already has, so it needs no free one.
    EXPECT_TRUE(flash.write_block(3, 0x4000, data.data()));
    Record got(60);
    ASSERT_TRUE(flash.read_block(3, 0x4000, got.data()));
    EXPECT_EQ(got, data);
}

TEST_F(FlashTest, BlockOperationsRefuseWhatIsNoBlockPartition) {
    format_default();
    Record data(60, 0x42);
    Record got(60, 0x99);
    struct Case {
        const char* what;
        u32 partition;
        // Damages the fresh image before the calls; null leaves it as formatted.
        void (*damage)(std::vector<u8>&);
    };
    const Case cases[] = {
        {"system area", 0, nullptr},
        {"raw partition 1", 1, nullptr},
        {"index 5", 5, nullptr},
        {"index 0xFFFFFFFF", 0xFFFFFFFF, nullptr},
        {"damaged magic", 3, [](std::vector<u8>& b) { b[0x10000 + 3] = 'x'; }},
        {"wrong number", 4, [](std::vector<u8>& b) { b[16] = 2; }},
        {"erased", 2, [](std::vector<u8>& b) { std::fill(&b[0x1C000], &b[0x20000], 0xFF); }},
    };
    for (const Case& c : cases) {
        // Formatting again for each case keeps one case's damage out of the next.
        format_default();
        if (c.damage) c.damage(buf);
        const std::vector<u8> before = buf;
        EXPECT_FALSE(flash.write_block(c.partition, 0x05, data.data())) << c.what;
        EXPECT_FALSE(flash.read_block(c.partition, 0x05, got.data())) << c.what;
        EXPECT_EQ(buf, before) << c.what;
    }
    // After all the refused reads the output buffer still holds its first contents, so a failed
    // read writes nothing to it.
    EXPECT_EQ(got, Record(60, 0x99));

    // An id with no block; ranges that are no partition.
    format_default();
    EXPECT_FALSE(flash.read_block(2, 0x4242, got.data()));
    EXPECT_EQ(flash.lookup(0x1C000, 0x4000, 0x4242), 0u);
    // This range starts in partition 2's last block and would run past its end at 0x20000.
    EXPECT_EQ(flash.lookup(0x1FFC0, 0x4000, 0x05), 0u);
    // Here offset plus size wraps in 32 bits, to 0xC0, so a check of the end alone would let it
    // through. The next call wraps too, to 0x1BFFF.
    EXPECT_EQ(flash.lookup(0xFFFFFFC0, 0x100, 0x05), 0u);
    EXPECT_EQ(flash.alloc(0x1C000, 0xFFFFFFFF), 0u);
    // A single block leaves no room for a header, a bitmap and a user block.
    EXPECT_EQ(flash.alloc(0x1C000, 64), 0u);
    // The raw partitions are no block partitions, whatever they hold.
    const std::vector<u8> before = buf;
    EXPECT_EQ(flash.alloc(0x1A000, 0x2000), 0u);
    EXPECT_EQ(flash.alloc(0x18000, 0x2000), 0u);
    EXPECT_EQ(buf, before);
    // Nor is a block partition without its header.
    buf[0x10000] = 0;
    EXPECT_EQ(flash.alloc(0x10000, 0x8000), 0u);
    // The erased blocks of this partition all read as id 0xFFFF, yet none may be reported as a
    // match.
    EXPECT_EQ(flash.lookup(0x10000, 0x8000, 0xFFFF), 0u);
}

TEST_F(FlashTest, EraseFillsOnePartition) {
    format_default();
    flash.erase_partition(2);
    EXPECT_TRUE(std::all_of(&buf[0x1C000], &buf[0x20000], [](u8 b) { return b == 0xFF; }));
    // The system area ends at 0x1C000, exactly where the erased partition begins.
    EXPECT_TRUE(flash.system_area_valid());
    const std::vector<u8> before = buf;
    // An index with no partition is ignored.
    flash.erase_partition(5);
    EXPECT_EQ(buf, before);
}

TEST(RegionFromName, NamesAndEverythingElse) {
    const std::pair<const char*, u8> cases[] = {
        {"Japan", 0}, {"Europe", 2}, {"USA", 1}, {"", 1}, {"japan", 1}, {"europe", 1}, {"JAPAN", 1}, {"Europe ", 1},
    };
    for (const auto& [name, region] : cases) {
        // Matching is exact, including case and trailing blanks, and every other name gives 1. The
        // quotes in the message make a trailing blank visible.
        EXPECT_EQ(static_cast<u8>(region_from_name(name)), region) << '"' << name << '"';
    }
}

TEST(DialupSecret, SettingWithItsDefault) {
    ::unsetenv("ORVIK_DIALUP_SECRET");
    EXPECT_EQ(dialup_secret_setting(), "tulmekri");
    ::setenv("ORVIK_DIALUP_SECRET", "", 1);
    EXPECT_EQ(dialup_secret_setting(), "tulmekri");
    ::setenv("ORVIK_DIALUP_SECRET", "quv0", 1);
    EXPECT_EQ(dialup_secret_setting(), "quv0");
    ::setenv("ORVIK_DIALUP_SECRET", "8charsok", 1);
    // Eight characters fill the field exactly and are still accepted.
    EXPECT_EQ(dialup_secret_setting(), "8charsok");

    // Too long for its field: refused without showing it.
    ::setenv("ORVIK_DIALUP_SECRET", "ninechars", 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(dialup_secret_setting(), "tulmekri");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("bios: ORVIK_DIALUP_SECRET is longer than 8 characters"), std::string::npos) << err;
    // The message names the variable but must not repeat the value.
    EXPECT_EQ(err.find("ninechars"), std::string::npos) << err;
    ::unsetenv("ORVIK_DIALUP_SECRET");
}

TEST_F(FlashTest, FormatWritesTheSecretItIsGiven) {
    // A short secret is padded with zeros in its eight bytes.
    flash.format(Language{1}, Region{1}, Broadcast{0}, "00000Dreamcast  ", "quv0");
    Record c0(60);
    Record c6(60);
    ASSERT_TRUE(flash.read_block(2, 0xC0, c0.data()));
    ASSERT_TRUE(flash.read_block(2, 0xC6, c6.data()));
    // The field starts at byte 36 in record 0xC0 and at byte 32 in 0xC6; the four zeros after the
    // text are part of it.
    EXPECT_EQ(Record(c0.begin() + 36, c0.begin() + 44), (Record{'q', 'u', 'v', '0', 0, 0, 0, 0}));
    EXPECT_EQ(Record(c6.begin() + 32, c6.begin() + 40), (Record{'q', 'u', 'v', '0', 0, 0, 0, 0}));
    // The login names beside it are untouched.
    EXPECT_EQ(std::string(c0.begin() + 8, c0.begin() + 16), "brunlow1");
    EXPECT_EQ(std::string(c6.begin() + 4, c6.begin() + 12), "brunlow2");
}

}  // namespace
}  // namespace orvik::hle
