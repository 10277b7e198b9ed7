/*
 * Builds unsigned integers from big-endian bytes one at a time, so p needs no alignment: the bytes
 * 01 02 03 give 0x010203.
 */
#pragma once
// Big-endian fields of the container.

#include "base/types.h"

namespace orvik::chd {

inline u64 read_be(const u8* p, u32 bytes) {
    u64 v = 0;
    for (u32 i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}
inline u16 be16(const u8* p) { return static_cast<u16>(read_be(p, 2)); }
inline u32 be32(const u8* p) { return static_cast<u32>(read_be(p, 4)); }
inline u64 be48(const u8* p) { return read_be(p, 6); }
inline u64 be64(const u8* p) { return read_be(p, 8); }

}  // namespace orvik::chd
