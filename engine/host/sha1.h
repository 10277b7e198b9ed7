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

// A way of running the compression function over whole 64-byte blocks.
struct Sha1Blocks {
    const char* name;
    void (*compress)(u32 state[5], const u8* blocks, size_t count);
};

// Every way this CPU runs, the portable one first; sha1_hex uses the last
// (on x86-64 with the SHA extensions, those instructions).
std::span<const Sha1Blocks* const> sha1_block_functions();
// sha1_hex with the given block function (tests compare them).
std::string sha1_hex(const Sha1Blocks& blocks, const u8* data, size_t length);

}  // namespace orvik
