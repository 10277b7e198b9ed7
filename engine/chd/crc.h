#pragma once
// The CRC-16 that guards each hunk and the expanded map: polynomial 0x1021,
// initial value 0xFFFF, most significant bit first, no final XOR.

#include <span>

#include "base/types.h"

namespace orvik::chd {

u16 crc16(std::span<const u8> data);
// Continues a CRC over more bytes (start with 0xFFFF).
u16 crc16_update(u16 crc, std::span<const u8> data);

}  // namespace orvik::chd
