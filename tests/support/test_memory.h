#pragma once
// A guest memory for tests: 16 MiB of main RAM behind the inline fast paths,
// and slow paths that serve main RAM too (so any mirror works) while counting
// what reached them. Everything else reads 0 and drops writes.

#include <cstring>
#include <memory>
#include <vector>

#include "base/types.h"
#include "mem/memory.h"

namespace orvik::test {

class TestMemory : public Memory {
public:
    struct Access {
        u32 addr;
        u32 size;
        bool write;
        u64 value;
    };

    explicit TestMemory(bool fast = true) : buf_(new u8[kSize]()) {
        if (fast) {
            ram = buf_.get();
            direct_writes = 1;
        }
    }

    static constexpr u32 kSize = 16u << 20;

    u8* bytes() { return buf_.get(); }
    void poke16(u32 addr, u16 v) { std::memcpy(buf_.get() + (addr & 0xFFFFFF), &v, 2); }
    void poke32(u32 addr, u32 v) { std::memcpy(buf_.get() + (addr & 0xFFFFFF), &v, 4); }
    u32 peek32(u32 addr) const {
        u32 v;
        std::memcpy(&v, buf_.get() + (addr & 0xFFFFFF), 4);
        return v;
    }

    std::vector<Access> slow;  // every access that reached a slow slot
    std::vector<u32> flushes;  // sq_flush addresses

    u8 read8_slow(u32 addr) override { return static_cast<u8>(load(addr, 1)); }
    u16 read16_slow(u32 addr) override { return static_cast<u16>(load(addr, 2)); }
    u32 read32_slow(u32 addr) override { return static_cast<u32>(load(addr, 4)); }
    u64 read64_slow(u32 addr) override { return load(addr, 8); }
    void write8_slow(u32 addr, u8 v) override { store(addr, 1, v); }
    void write16_slow(u32 addr, u16 v) override { store(addr, 2, v); }
    void write32_slow(u32 addr, u32 v) override { store(addr, 4, v); }
    void write64_slow(u32 addr, u64 v) override { store(addr, 8, v); }
    void sq_write32(u32 addr, u32 v) override { store(addr, 4, v); }
    void sq_flush(u32 addr) override { flushes.push_back(addr); }

private:
    static bool in_ram(u32 addr, u32 size) {
        return in_ram_area(addr) && (addr & kRamMask) + size <= kSize;
    }
    u64 load(u32 addr, u32 size) {
        slow.push_back({addr, size, false, 0});
        u64 v = 0;
        if (in_ram(addr, size)) std::memcpy(&v, buf_.get() + (addr & kRamMask), size);
        return v;
    }
    void store(u32 addr, u32 size, u64 v) {
        slow.push_back({addr, size, true, v});
        if (in_ram(addr, size)) std::memcpy(buf_.get() + (addr & kRamMask), &v, size);
    }

    std::unique_ptr<u8[]> buf_;
};

}  // namespace orvik::test
