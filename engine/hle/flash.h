#pragma once
// The console's 128 KiB flash memory as the boot ROM lays it out: a raw system
// area with the region, language and broadcast codes, a second raw partition,
// and three partitions of 64-byte blocks in which the boot ROM and games keep
// records (console settings, the browser's and the modem's settings, dial-up
// accounts). `Flash` owns no storage: it works on the memory map's flash
// buffer, so the guest, the image file and the BIOS all see the same bytes.
//
// Flash image file: exactly 131072 bytes, the buffer byte for byte, no header.
//
// Block partition of n blocks, b = ceil(n / 512) of them bitmap blocks:
//   block 0          header: "MORLAN_FLASH____", the partition number, zeros
//   1 .. n - b - 1   user blocks: id (u16 LE), 60 data bytes, check (u16 LE)
//   n - b .. n - 1   allocation bitmap, MSB first, bit k - 1 for user block k,
//                    1 = free; blocks are taken in ascending order
// The current block of an id is the last one carrying it in the allocated run.

#include <string_view>

#include "base/types.h"

namespace orvik::hle {

// Codes the boot ROM stores as the digits '0' + value; the console gives their
// values no names.
enum class Language : u8 {};
enum class Region : u8 {};
enum class Broadcast : u8 {};

// "Japan" is 0, "Europe" 2, any other text (other letter cases included) 1.
Region region_from_name(std::string_view name);

// The login secret of the two default dial-up accounts, eight characters. The
// BIOS takes it from a setting (see Bios::dialup_secret); this is its default.
inline constexpr std::string_view kDefaultDialupSecret = "tulmekri";
inline constexpr u32 kDialupSecretBytes = 8;

class Flash {
public:
    static constexpr u32 kSize = 0x20000;
    static constexpr u32 kMask = kSize - 1;
    static constexpr u32 kBlockBytes = 64;
    static constexpr u32 kDataBytes = 60;
    static constexpr u32 kPartitions = 5;
    static constexpr u32 kBitsPerBitmapBlock = kBlockBytes * 8;

    // The system area (partition 0).
    static constexpr u32 kSystemId = 0x1A000;       // 16 bytes, first copy
    static constexpr u32 kSystemIdCopy = 0x1A0A0;   // 16 bytes, second copy
    static constexpr u32 kConsoleId = 0x1A056;      // 8 bytes, left 0xFF by format
    static constexpr u32 kSystemIdBytes = 16;
    static constexpr u32 kConsoleIdBytes = 8;
    // Bytes of the identifier that carry the region, language and broadcast digits.
    static constexpr u32 kRegionDigit = 2;
    static constexpr u32 kLanguageDigit = 3;
    static constexpr u32 kBroadcastDigit = 4;
    // The area is valid when the identifier carries the template from its
    // sixth character on.
    static constexpr u32 kValidMarkOffset = 5;
    static constexpr std::string_view kValidMark = "Dreamcast  ";
    static constexpr std::string_view kSystemIdTemplate = "00000Dreamcast  ";

    static constexpr std::string_view kMagic = "MORLAN_FLASH____";
    static constexpr u32 kPartitionByte = 16;  // header byte holding the partition number

    // The 131072-byte flash buffer; not owned.
    u8* data = nullptr;

    // The partition table row; false for an index above 4.
    static bool partition(u32 index, u32& offset, u32& size);
    // Fills the partition with 0xFF; an index above 4 is ignored.
    void erase_partition(u32 index);
    // Writes the default image: system area, empty block partitions 2 to 4 and
    // the 108 default records of partition 2. `system_id` holds 16 characters.
    void format(Language language, Region region, Broadcast broadcast, const char* system_id,
                std::string_view dialup_secret = kDefaultDialupSecret);

    // Stores 60 bytes as the current block of the id: in place over the id's
    // current block, else in the first free user block. False for partitions
    // 0, 1 and above 4, without a header, or full; nothing changes then.
    bool write_block(u32 partition, u32 id, const u8* data60);
    // The 60 data bytes of the id's current block; false when the partition is
    // not a valid block partition or the id has no block. The check value is
    // not verified.
    bool read_block(u32 partition, u32 id, u8* out60) const;
    // Block number of the id's current block in the block partition at that
    // offset and size; 0 when none, and for a range that is not one of the
    // three block partitions with its header.
    u32 lookup(u32 offset, u32 size, u32 id) const;
    // Allocates the first free user block of that block partition and
    // returns its number; 0 when full or not a block partition.
    u32 alloc(u32 offset, u32 size);
    // The magic at the offset and the partition number in its byte 16.
    bool header_ok(u32 offset, u32 partition) const;

    // The check value of a 64-byte block: the complement of the CRC-16 over
    // bytes 0-61 (polynomial 0x1021, initial 0xFFFF, MSB first, unreflected).
    static u16 crc(const u8* block);
    // User blocks of a block partition of that many bytes.
    static u32 user_blocks(u32 bytes);

    // Whether the system area carries the mark of a formatted console.
    bool system_area_valid() const;

private:
    // The block partition's geometry, or false when the range is not one.
    struct Layout {
        u32 offset = 0;
        u32 blocks = 0;
        u32 bitmap = 0;  // first bitmap block
    };
    static bool layout(u32 offset, u32 size, Layout& out);
    bool allocated(const Layout& l, u32 block) const;
    u32 scan(const Layout& l, u32 id) const;
    u32 take(const Layout& l);
    bool block_partition(u32 index, Layout& out) const;
    bool block_partition_at(u32 offset, u32 size, Layout& out) const;
};

}  // namespace orvik::hle
