#pragma once
// The console's memory map: it owns every byte of guest memory (main RAM,
// video memory, sound RAM, boot ROM area, flash, on-chip RAM), the store-queue
// words and the CCN registers, and hands every other address to the device
// handlers registered for it. Stores can be journalled (for undo and redo),
// hashed, traced and watched; stores into video memory mark its dirty pages;
// accesses that find nothing are logged.
//
// Every access is served by the region that holds its first byte. An access
// whose bytes would run past the end of the stretch of backing memory its
// address continues into (a buffer's end; a 4 KiB half of on-chip RAM; a
// 32-bit word of the 32-bit video path; the end of the store-queue words)
// counts as unmapped: nothing beyond the stretch is touched, a read gives 0,
// a write is dropped, and the fault log and the unmapped hook see it with its
// full size. On the console such an access is misaligned and faults.
// The 32-bit video path is a 32-bit bus: a 64-bit access there is two word
// accesses and a store-queue burst eight, each word through the path's mapping.
// In the store queues, word and 64-bit accesses land in their whole words, as
// the inline store does.
//
// Only the guest thread touches the map; the hooks run on it, inside the access.

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "base/types.h"
#include "mem/fault_log.h"
#include "mem/map.h"
#include "mem/memory.h"
#include "mem/mmio.h"

namespace orvik::mem {

class DcMemory : public Memory {
public:
    struct Range {
        u32 lo = 0;
        u32 hi = 0;  // exclusive
        MmioHandler* handler = nullptr;  // not owned
    };

    struct WriteRecord {
        u32 addr = 0;  // as stored to
        u64 old = 0;
        u64 value = 0;
        u32 size = 0;  // 1, 2 or 4
    };

    struct Resolved {
        enum class Kind : u8 { Nothing = 0, Memory = 1, Device = 2 };
        Kind kind = Kind::Nothing;
        u8* ptr = nullptr;     // Memory: the first byte
        u32 span = 0;          // Memory: bytes from ptr that continue the address, at least the size asked
        MmioHandler* handler = nullptr;  // Device
        u32 device_addr = 0;   // Device: what the handler receives
    };

    // Hooks and diagnostics. After changing any of them call refresh_fast_path().
    std::function<void()> pre_device_access;  // before every device-register access
    u32 watch_lo = 1;                          // watched 29-bit range [lo, hi), empty at first
    u32 watch_hi = 0;
    std::function<void(u32 addr, u32 value, u32 size)> on_watched_write;
    bool write_hash_on = false;
    u64 write_hash = 0;
    u64 write_count = 0;
    u64 trace_from = ~u64{0};
    u64 trace_to = 0;
    std::function<void(u64 n, u32 addr, u64 value, u32 size)> on_traced_write;
    bool mask_segment = false;  // hash 32-bit values with their top three bits cleared
    bool journal_on = false;
    bool device_touched = false;  // a device register was read or written while journal_on
    std::vector<WriteRecord> journal;
    std::function<void(u32 addr, u32 size, bool write)> on_unmapped;  // may throw

    // CCN registers the exception entry writes.
    u32 tra = 0;
    u32 expevt = 0;
    u32 intevt = 0;

    // One bit per 4 KiB page of video memory (page n: bit n % 64 of word n / 64),
    // and a flag that any was set; their consumer clears both.
    std::array<u64, kVramPages / 64> vram_dirty{};
    u8 vram_written = 0;

    // Guest memory, zero-filled at construction, alive as long as the map.
    u8* ram_buf = nullptr;  // kRamSize
    u8* vram = nullptr;     // kVramSize, in the 64-bit interleaved layout
    u8* aram = nullptr;     // kAramSize
    u8* bios = nullptr;     // kBiosSize
    u8* flash = nullptr;    // kFlashSize
    u8* ocram = nullptr;    // kOcramSize

    // Device ranges in registration order; the first range holding an address
    // wins. Only appended (map_mmio, map_p4): never removed, sorted or edited.
    std::vector<Range> mmio;  // 29-bit addresses
    std::vector<Range> p4;    // full addresses from 0xE4000000 up

    u32 sq_words[16] = {};  // queue 0 = words 0-7, queue 1 = words 8-15
    u32 qacr[2] = {};       // QACR0, QACR1 (bits 2-4)
    u32 ccn[16] = {};       // image of 0xFF000000-0xFF00003F

    FaultLog faults;

    DcMemory();
    ~DcMemory() override;
    DcMemory(const DcMemory&) = delete;
    DcMemory& operator=(const DcMemory&) = delete;

    // Ranges are only ever appended: a later range cannot change which
    // handler an address already covered goes to.
    void map_mmio(u32 lo, u32 hi, MmioHandler* handler) { mmio.push_back({lo, hi, handler}); }
    void map_p4(u32 lo, u32 hi, MmioHandler* handler) { p4.push_back({lo, hi, handler}); }

    // The first range with lo <= addr < hi, or null.
    static const Range* find(const std::vector<Range>& list, u32 addr);

    // Where an access of `size` bytes at addr goes. A device result has
    // called pre_device_access; a miss has been logged and reported.
    Resolved resolve(u32 addr, u32 size, bool write);

    // Offset in the 32-bit video path -> offset in the 64-bit layout: bit 22
    // picks the 4-byte half of each 8-byte pair.
    static constexpr u32 vram_map32(u32 offset) {
        return (((offset >> 2) << 3) & kVramMask) | (offset & 3) | ((offset >> 20) & 4);
    }

    // Recomputes ram, direct_writes and sq from the switches above.
    void refresh_fast_path();

    u8 read8_slow(u32 addr) override;
    u16 read16_slow(u32 addr) override;
    u32 read32_slow(u32 addr) override;
    u64 read64_slow(u32 addr) override;
    void write8_slow(u32 addr, u8 value) override;
    void write16_slow(u32 addr, u16 value) override;
    void write32_slow(u32 addr, u32 value) override;
    void write64_slow(u32 addr, u64 value) override;
    void sq_write32(u32 addr, u32 value) override;
    void sq_flush(u32 addr) override;

    // A store of T (u8, u16, u32) through the map: device, memory or nothing.
    template <typename T>
    void store(u32 addr, T value);

    // The hash, trace and watch step after every store into memory.
    void note_ram_write(u32 addr, u64 value, u32 size) {
        if (write_hash_on || watch_lo < watch_hi) note_tracked(addr, value, size);
    }

    // Journal replay: undo restores the old values newest first and empties
    // the journal; redo writes the new values again oldest first.
    void undo_journal();
    void redo_journal();

private:
    struct Free {
        void operator()(u8* p) const { std::free(p); }
    };
    using Buffer = std::unique_ptr<u8, Free>;

    // Recent lookups of one range list. A hit holds the stretch around the
    // address that the winning range serves and no earlier range touches, so
    // every address inside it resolves to that handler. Appends leave hits
    // valid (first registration wins); any other change of the list's length
    // drops them.
    struct LookupCache {
        struct Hit {
            u32 lo = 0;
            u32 len = 0;  // empty
            MmioHandler* handler = nullptr;
        };
        size_t list_size = 0;
        std::array<Hit, 16> hits{};
        static u32 slot(u32 addr) { return ((addr >> 8) * 0x9E3779B1u) >> 28; }
    };
    MmioHandler* lookup(const std::vector<Range>& list, LookupCache& cache, u32 addr);

    template <typename T>
    T load(u32 addr);
    void note_tracked(u32 addr, u64 value, u32 size);
    // The memory step of a store whose destination resolved to memory.
    void put(u32 addr, u8* ptr, u64 value, u32 size);
    void mark_vram(const u8* ptr, u32 size);
    Resolved miss(u32 addr, u32 size, bool write);
    Resolved device(const std::vector<Range>& list, LookupCache& cache, u32 key, u32 addr, u32 size, bool write);

    Buffer ram_owner_, vram_owner_, aram_owner_, bios_owner_, flash_owner_, ocram_owner_;
    LookupCache mmio_cache_, p4_cache_;
};

}  // namespace orvik::mem
