/*
 * Keeps a 128 KiB flash image divided into five partitions, three of which hold 64-byte records
 * found by a 16-bit id. The methods work in place on the bytes behind `data`, so that pointer must
 * be set first. Record calls turn a partition into a `Layout` after checking its header, search
 * the blocks for the id, and claim a free block through a bitmap at the partition's end. `format`
 * rebuilds the whole image, writing the headers before the records that depend on them.
 */
#include "hle/flash.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace orvik::hle {
namespace {

// One partition's byte range in the flash. By address the rows run 4, 3, 1, 0, 2 and together fill
// 0x00000 to 0x1FFFF without gap or overlap.
struct PartitionRow {
    u32 offset;
    u32 size;
};

// Index = partition number. 0 and 1 are raw; 2 to 4 hold blocks.
constexpr std::array<PartitionRow, Flash::kPartitions> kPartitionTable = {{
    {0x1A000, 0x2000},   // system area
    {0x18000, 0x2000},
    {0x1C000, 0x4000},   // 256 blocks: 254 user, 1 bitmap
    {0x10000, 0x8000},   // 512 blocks: 510 user, 1 bitmap
    {0x00000, 0x10000},  // 1024 blocks: 1021 user, 2 bitmap
}};

constexpr u32 kFirstBlockPartition = 2;

// Defaults of the texts whose values the console leaves to its maker: the
// dial-up accounts' seven-digit text and the e-mail address (17 characters).
constexpr std::string_view kDialupDigits = "5550142";
constexpr std::string_view kDefaultMail = "user@example.test";

// Writes no terminator and checks no bounds: the caller clears the record first and keeps `at`
// plus the text within its 60 bytes.
void put_text(u8* record, u32 at, std::string_view text) { std::memcpy(record + at, text.data(), text.size()); }

// The secret's field: eight bytes, a shorter secret padded with zeros.
void put_secret(u8* record, u32 at, std::string_view secret) {
    std::memset(record + at, 0, kDialupSecretBytes);
    // The cut at eight bytes keeps a longer secret inside its field.
    std::memcpy(record + at, secret.data(), std::min<size_t>(secret.size(), kDialupSecretBytes));
}

}  // namespace

// The match is exact, including case; any other name gives region 1.
Region region_from_name(std::string_view name) {
    if (name == "Japan") return Region{0};
    if (name == "Europe") return Region{2};
    return Region{1};
}

bool Flash::partition(u32 index, u32& offset, u32& size) {
    if (index >= kPartitions) return false;
    offset = kPartitionTable[index].offset;
    size = kPartitionTable[index].size;
    return true;
}

// For a block partition this also wipes the header and frees every bitmap bit, so
// `block_partition` rejects it until a header is written again.
void Flash::erase_partition(u32 index) {
    u32 offset = 0;
    u32 size = 0;
    if (!partition(index, offset, size)) return;
    std::memset(data + offset, 0xFF, size);
}

// Covers the first 62 bytes, id and data, leaving out the two that hold the result. Bits shifted
// above bit 15 stay in the 32-bit variable but never affect the test, and the final cast drops
// them.
u16 Flash::crc(const u8* block) {
    u32 crc = 0xFFFF;
    for (u32 i = 0; i < kBlockBytes - 2; ++i) {
        crc ^= u32{block[i]} << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1;
    }
    return static_cast<u16>(~crc);
}

// One block goes to the header and the bitmap is rounded up to whole blocks: 0x10000 bytes are
// 1024 blocks, less 2 for the bitmap and 1 for the header, leaving 1021.
u32 Flash::user_blocks(u32 bytes) {
    const u32 blocks = bytes / kBlockBytes;
    const u32 bitmap = (blocks + kBitsPerBitmapBlock - 1) / kBitsPerBitmapBlock;
    return blocks < bitmap + 1 ? 0 : blocks - bitmap - 1;
}

bool Flash::layout(u32 offset, u32 size, Layout& out) {
    // A range outside the flash, or too small for a header, a user block and
    // a bitmap block, is no block partition.
    if (offset > kSize || size > kSize - offset || user_blocks(size) == 0) return false;
    // Block 0 is the header, user blocks run from 1 to `bitmap` - 1, and `bitmap` is the first
    // bitmap block: 1022 when there are 1024 blocks.
    out.offset = offset;
    out.blocks = size / kBlockBytes;
    out.bitmap = out.blocks - (out.blocks + kBitsPerBitmapBlock - 1) / kBitsPerBitmapBlock;
    return true;
}

// A clear bit means in use, so erased flash reads as all free. Bits count from the top of each
// byte, starting at block 1: block 10 is bit 9, which is mask 0x40 of byte 1.
bool Flash::allocated(const Layout& l, u32 block) const {
    const u32 bit = block - 1;
    const u8 byte = data[l.offset + l.bitmap * kBlockBytes + bit / 8];
    return (byte & (0x80u >> (bit % 8))) == 0;
}

// Stops at the first free block, which works because `take` hands out the lowest one. If an id
// occurs twice the later block wins; 0, the header's number, means not found.
u32 Flash::scan(const Layout& l, u32 id) const {
    u32 found = 0;
    for (u32 block = 1; block < l.bitmap && allocated(l, block); ++block) {
        const u8* b = data + l.offset + block * kBlockBytes;
        if ((u32{b[0]} | u32{b[1]} << 8) == id) found = block;
    }
    return found;
}

// Marks the block as used but leaves its contents to the caller. Returns 0 when the partition is
// full.
u32 Flash::take(const Layout& l) {
    for (u32 block = 1; block < l.bitmap; ++block) {
        if (allocated(l, block)) continue;
        const u32 bit = block - 1;
        data[l.offset + l.bitmap * kBlockBytes + bit / 8] &= static_cast<u8>(~(0x80u >> (bit % 8)));
        return block;
    }
    return 0;
}

bool Flash::block_partition(u32 index, Layout& out) const {
    if (index < kFirstBlockPartition || index >= kPartitions) return false;
    const PartitionRow& row = kPartitionTable[index];
    return layout(row.offset, row.size, out) && header_ok(row.offset, index);
}

bool Flash::header_ok(u32 offset, u32 partition) const {
    if (offset > kSize - kBlockBytes) return false;
    return std::memcmp(data + offset, kMagic.data(), kMagic.size()) == 0 && data[offset + kPartitionByte] == partition;
}

// Both offset and size must match a table row exactly; a range inside a partition is refused.
bool Flash::block_partition_at(u32 offset, u32 size, Layout& out) const {
    for (u32 p = kFirstBlockPartition; p < kPartitions; ++p) {
        if (kPartitionTable[p].offset == offset && kPartitionTable[p].size == size) return block_partition(p, out);
    }
    return false;
}

u32 Flash::lookup(u32 offset, u32 size, u32 id) const {
    Layout l;
    return block_partition_at(offset, size, l) ? scan(l, id) : 0;
}

u32 Flash::alloc(u32 offset, u32 size) {
    Layout l;
    return block_partition_at(offset, size, l) ? take(l) : 0;
}

bool Flash::write_block(u32 partition, u32 id, const u8* data60) {
    Layout l;
    if (!block_partition(partition, l)) return false;
    // A known id is overwritten in its own block, so rewriting a record uses no space. Only the
    // low 16 bits of an id are stored, so a larger one would never be found again.
    u32 block = scan(l, id);
    if (block == 0) block = take(l);
    if (block == 0) return false;
    u8* b = data + l.offset + block * kBlockBytes;
    b[0] = static_cast<u8>(id);
    b[1] = static_cast<u8>(id >> 8);
    std::memcpy(b + 2, data60, kDataBytes);
    // Computed after the id and data are in place, since it covers both.
    const u16 check = crc(b);
    b[62] = static_cast<u8>(check);
    b[63] = static_cast<u8>(check >> 8);
    return true;
}

bool Flash::read_block(u32 partition, u32 id, u8* out60) const {
    Layout l;
    if (!block_partition(partition, l)) return false;
    const u32 block = scan(l, id);
    if (block == 0) return false;
    std::memcpy(out60, data + l.offset + block * kBlockBytes + 2, kDataBytes);
    return true;
}

bool Flash::system_area_valid() const {
    return std::memcmp(data + kSystemId + kValidMarkOffset, kValidMark.data(), kValidMark.size()) == 0;
}

void Flash::format(Language language, Region region, Broadcast broadcast, const char* system_id,
                   std::string_view dialup_secret) {
    std::memset(data, 0xFF, kSize);

    u8 id[kSystemIdBytes];
    std::memset(id, 0xFF, sizeof id);
    std::memcpy(id, system_id, strnlen(system_id, kSystemIdBytes));
    // The digits go in after the template, replacing whatever it holds there: region 1 becomes the
    // character '1'.
    id[kRegionDigit] = static_cast<u8>('0' + static_cast<u8>(region));
    id[kLanguageDigit] = static_cast<u8>('0' + static_cast<u8>(language));
    id[kBroadcastDigit] = static_cast<u8>('0' + static_cast<u8>(broadcast));
    std::memcpy(data + kSystemId, id, sizeof id);
    std::memcpy(data + kSystemIdCopy, id, sizeof id);

    for (u32 p = kFirstBlockPartition; p < kPartitions; ++p) {
        erase_partition(p);
        u8* header = data + kPartitionTable[p].offset;
        std::memcpy(header, kMagic.data(), kMagic.size());
        // `write_block` refuses a partition without a valid header, so this must come before the
        // records below.
        header[kPartitionByte] = static_cast<u8>(p);
        std::memset(header + kPartitionByte + 1, 0, kBlockBytes - kPartitionByte - 1);
    }

    // The default records of partition 2, in the order the console writes
    // them; bytes not named are zero.
    u8 r[kDataBytes];
    auto zero = [&r] { std::memset(r, 0, sizeof r); };
    // Each new id takes the next free block: 0x05 gets block 1, 0x80 block 2, and 0xEA ends at
    // block 108 of 254.
    auto put = [this, &r](u32 record_id) { write_block(2, record_id, r); };

    zero();
    r[5] = static_cast<u8>(language);
    r[7] = 1;
    put(0x05);

    zero();
    put_text(r, 0, "PWBrowser");
    r[10] = 0x1C;
    put(0x80);

    zero();
    put(0x81);

    zero();
    put_text(r, 30, "AT&F");
    put(0x82);

    zero();
    put(0x83);

    zero();
    r[8] = 1;
    r[12] = 1;
    r[14] = 1;
    r[17] = 6;
    r[24] = 5;
    std::memset(r + 25, 0xFF, kDataBytes - 25);
    put(0x84);

    std::memset(r, 0xFF, sizeof r);
    for (u32 i = 0x85; i <= 0xBF; ++i) put(i);

    // First dial-up account.
    zero();
    r[3] = 1;
    put_text(r, 4, "TARV");
    put_text(r, 8, "brunlow1");
    put_secret(r, 36, dialup_secret);
    put_text(r, 52, kDialupDigits);
    put(0xC0);

    zero();
    put(0xC1);
    put(0xC2);

    zero();
    put_text(r, 0, kDefaultMail);
    put(0xC3);

    zero();
    put(0xC4);

    zero();
    r[58] = 1;
    put(0xC5);

    // Second dial-up account.
    zero();
    // Same fields as the first account, each four bytes earlier.
    put_text(r, 0, "TARV");
    put_text(r, 4, "brunlow2");
    put_secret(r, 32, dialup_secret);
    put_text(r, 48, kDialupDigits);
    put(0xC6);

    for (u32 i = 0xC7; i <= 0xEA; ++i) {
        zero();
        if (i == 0xCB) r[54] = 1;
        put(i);
    }

    // Replaces the zero record of 0xE0 written above, in place.
    zero();
    put_text(r, 0, "TARV");
    r[12] = 0;
    std::memset(r + 13, 0xFF, 3);
    // The id is already present, so this rewrites block 98 and claims no new one.
    put(0xE0);
}

}  // namespace orvik::hle
