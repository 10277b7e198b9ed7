#pragma once
// 32-bit FNV-1a, as the guest programs compute it over what they read.

#include <cstddef>

#include "base/types.h"

namespace orvik::test {

inline u32 fnv1a(const u8* p, size_t n) {
    u32 h = 2166136261u;
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 16777619u;
    }
    return h;
}

}  // namespace orvik::test
