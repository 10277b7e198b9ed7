/*
 * Computes a table-driven CRC one byte at a time, using 256 remainders worked out at compile time.
 */
#include "chd/crc.h"

#include <array>

namespace orvik::chd {
namespace {

constexpr std::array<u16, 256> make_crc16_table() {
    std::array<u16, 256> table{};
    for (u32 i = 0; i < 256; ++i) {
        u32 crc = i << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
        table[i] = static_cast<u16>(crc);
    }
    return table;
}

constexpr std::array<u16, 256> kCrc16Table = make_crc16_table();

}  // namespace

u16 crc16_update(u16 crc, std::span<const u8> data) {
    // The cast drops the bits shifted above 16, so the next table index stays within 0..255.
    for (u8 byte : data) crc = static_cast<u16>((crc << 8) ^ kCrc16Table[(crc >> 8) ^ byte]);
    return crc;
}

u16 crc16(std::span<const u8> data) { return crc16_update(0xFFFF, data); }

}  // namespace orvik::chd
