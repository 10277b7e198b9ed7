#pragma once
// The guest-memory interface of translated code. Its inline accessors serve
// the common case, main RAM, with a few compares and no call; everything else
// goes to a virtual slow operation that the console's memory map implements.
//
// The field order and the order of the virtual slots are part of the contract
// with translated code and must not change.

#include <cstring>

#include "base/types.h"

namespace orvik {

class Memory {
public:
    // 16 MiB of guest main RAM, or null (then every inline read goes slow).
    u8* ram = nullptr;
    // Only the value 1 lets the inline stores write main RAM directly.
    u8 direct_writes = 0;
    // The 16 store-queue words, or null.
    u32* sq = nullptr;

    virtual ~Memory() = default;
    virtual u8 read8_slow(u32 addr) = 0;
    virtual u16 read16_slow(u32 addr) = 0;
    virtual u32 read32_slow(u32 addr) = 0;
    virtual u64 read64_slow(u32 addr) = 0;
    virtual void write8_slow(u32 addr, u8 value) = 0;
    virtual void write16_slow(u32 addr, u16 value) = 0;
    virtual void write32_slow(u32 addr, u32 value) = 0;
    virtual void write64_slow(u32 addr, u64 value) = 0;
    virtual void sq_write32(u32 addr, u32 value) = 0;
    virtual void sq_flush(u32 addr) = 0;

    static constexpr u32 kRamMask = 0x00FFFFFF;

    // Below the P4 area, with bits 26-28 equal to 3: main RAM and its mirrors.
    static constexpr bool in_ram_area(u32 addr) {
        return (addr >> 29) <= 6 && (addr & 0x1C000000) == 0x0C000000;
    }

    u8 read8(u32 addr) {
        if (ram != nullptr && in_ram_area(addr)) [[likely]] return ram[addr & kRamMask];
        return read8_slow(addr);
    }
    u16 read16(u32 addr) {
        if (ram != nullptr && in_ram_area(addr) && (addr & kRamMask) != 0xFFFFFF) [[likely]] {
            u16 v;
            std::memcpy(&v, ram + (addr & kRamMask), 2);
            return v;
        }
        return read16_slow(addr);
    }
    u32 read32(u32 addr) {
        if (ram != nullptr && in_ram_area(addr) && (addr & kRamMask) <= 0xFFFFFC) [[likely]] {
            u32 v;
            std::memcpy(&v, ram + (addr & kRamMask), 4);
            return v;
        }
        return read32_slow(addr);
    }
    void write8(u32 addr, u8 value) {
        if (direct_writes == 1 && in_ram_area(addr)) [[likely]] {
            ram[addr & kRamMask] = value;
            return;
        }
        write8_slow(addr, value);
    }
    void write16(u32 addr, u16 value) {
        if (direct_writes == 1 && in_ram_area(addr) && (addr & kRamMask) != 0xFFFFFF) [[likely]] {
            std::memcpy(ram + (addr & kRamMask), &value, 2);
            return;
        }
        write16_slow(addr, value);
    }
    void write32(u32 addr, u32 value) {
        if (direct_writes == 1 && in_ram_area(addr) && (addr & kRamMask) <= 0xFFFFFC) [[likely]] {
            std::memcpy(ram + (addr & kRamMask), &value, 4);
            return;
        }
        if ((addr >> 26) == 0x38 && sq != nullptr) {
            sq[(addr >> 2) & 15] = value;
            return;
        }
        write32_slow(addr, value);
    }
};

}  // namespace orvik
