#pragma once
// SHA-1 (FIPS 180) of a byte range, for the boot file check.

#include <cstddef>
#include <span>
#include <string>

#include "base/types.h"

namespace orvik {

// The digest as 40 lower-case hexadecimal digits: H0 to H4, 8 digits each.
std::string sha1_hex(const u8* data, size_t length);

inline std::string sha1_hex(std::span<const u8> bytes) {
    return sha1_hex(bytes.data(), bytes.size());
}

}  // namespace orvik
