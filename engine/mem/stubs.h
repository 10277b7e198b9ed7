#pragma once
// Two handlers for register windows that only need to remember or swallow
// what the guest writes.

#include <vector>

#include "base/types.h"
#include "mem/mmio.h"

namespace orvik::mem {

// Remembers 32-bit words from `base` up; outside its words it reads 0 and
// ignores writes. Byte and halfword writes replace their lane of the word;
// reads give the whole word whatever the size (the map keeps the low bits).
class RegisterFile : public MmioHandler {
public:
    RegisterFile() = default;
    RegisterFile(u32 base_addr, u32 word_count) : base(base_addr), words(word_count, 0) {}

    u32 base = 0;
    std::vector<u32> words;

    u32 read(u32 addr, u32 size) override;
    void write(u32 addr, u32 value, u32 size) override;
};

// Reads 0 and drops writes: a window that must answer but holds nothing.
class NullRegion : public MmioHandler {
public:
    u32 read(u32, u32) override { return 0; }
    void write(u32, u32, u32) override {}
};

}  // namespace orvik::mem
