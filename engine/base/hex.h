#pragma once
// Small formatting helpers for messages that name guest addresses.

#include <string>

#include "base/types.h"

namespace orvik {

// "0x%08x"
std::string hex(u32 value);

// printf-style formatting into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace orvik
