// Guest addresses come from the player's disc: any sequence of accesses,
// store-queue flushes and journal replays must stay inside the map's buffers.
// Each input is a list of 13-byte operations: an operation byte, a 32-bit
// address and a 64-bit value (little-endian). With the top bit of the
// operation byte set, the address is taken near a region's end instead.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mem/dc_memory.h"
#include "mem/stubs.h"

namespace {

using namespace orvik;
using namespace orvik::mem;

constexpr u32 kNearEnds[] = {
    0x0D000000, 0x10000000, 0x04800000, 0x05800000, 0x05000004, 0x00200000, 0x00220000, 0x00400000,
    0x00A00000, 0x7C001000, 0x7C002000, 0x7C004000, 0xE0000040, 0xE4000000, 0xFF000040, 0x005F6960,
};

struct Machine {
    DcMemory m;
    RegisterFile regs{0x005F6940, 8};
    RegisterFile p4regs{0xFF800000, 20};
    NullRegion null;
    Machine() {
        m.map_mmio(0x005F6940, 0x005F6960, &regs);
        m.map_mmio(0x10000000, 0x12000000, &null);
        m.map_p4(0xFF800000, 0xFF800050, &p4regs);
        m.map_p4(0xF0000000, 0xF8000000, &null);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Machine machine;  // 28 MiB of buffers: built once
    DcMemory& m = machine.m;
    m.journal.clear();
    m.journal_on = false;
    m.write_hash_on = false;
    m.watch_lo = 1;
    m.watch_hi = 0;
    m.on_watched_write = [](u32, u32, u32) {};
    m.refresh_fast_path();

    u64 sink = 0;
    for (size_t at = 0; at + 13 <= size; at += 13) {
        const u8 op = data[at];
        u32 addr;
        u64 value;
        std::memcpy(&addr, data + at + 1, 4);
        std::memcpy(&value, data + at + 5, 8);
        if (op & 0x80) addr = kNearEnds[addr & 15] + static_cast<u32>(static_cast<s8>(addr >> 8));
        switch (op & 15) {
        case 0: sink += m.read8_slow(addr); break;
        case 1: sink += m.read16_slow(addr); break;
        case 2: sink += m.read32_slow(addr); break;
        case 3: sink += m.read64_slow(addr); break;
        case 4: m.write8_slow(addr, static_cast<u8>(value)); break;
        case 5: m.write16_slow(addr, static_cast<u16>(value)); break;
        case 6: m.write32_slow(addr, static_cast<u32>(value)); break;
        case 7: m.write64_slow(addr, value); break;
        case 8: sink += m.read16(addr) + m.read32(addr); break;
        case 9: m.write16(addr, static_cast<u16>(value)); m.write32(addr, static_cast<u32>(value)); break;
        case 10: m.sq_write32(addr, static_cast<u32>(value)); break;
        case 11: m.sq_flush(addr); break;
        case 12:
            m.journal_on = !m.journal_on;
            m.refresh_fast_path();
            break;
        case 13: m.undo_journal(); break;
        case 14: m.redo_journal(); break;
        case 15:
            m.write_hash_on = (value & 1) != 0;
            m.mask_segment = (value & 2) != 0;
            m.watch_lo = static_cast<u32>(value >> 32) & kPhysMask;
            m.watch_hi = m.watch_lo + static_cast<u32>(value & 0xFFFF00);
            m.refresh_fast_path();
            break;
        }
    }
    m.vram_dirty.fill(0);
    m.vram_written = 0;
    m.faults.clear();
    volatile u64 keep = sink;  // the reads must happen
    (void)keep;
    return 0;
}
