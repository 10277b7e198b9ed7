// Stores through the map: device writes, memory writes with their journal
// record, dirty mark and note, the store queues, and journal replay.

#include <algorithm>
#include <bit>
#include <cstring>

#include "mem/dc_memory.h"

namespace orvik::mem {

// Values are kept as their low bytes in guest (little-endian) order.
static_assert(std::endian::native == std::endian::little);

namespace {
constexpr u64 kFnvPrime = 0x100000001B3;
}

// Works on the host pointer, so both video paths mark the page where the bytes really land;
// pointers into other buffers return at once. Eight bytes at offset 0xFFC end at 0x1003 and mark
// pages 0 and 1.
void DcMemory::mark_vram(const u8* ptr, u32 size) {
    if (ptr < vram || ptr >= vram + kVramSize) return;
    const u32 off = static_cast<u32>(ptr - vram);
    const u32 last = std::min((off + size - 1) >> kVramPageShift, kVramPages - 1);
    for (u32 page = off >> kVramPageShift; page <= last; ++page) vram_dirty[page / 64] |= u64{1} << (page % 64);
    vram_written = 1;
}

void DcMemory::put(u32 addr, u8* ptr, u64 value, u32 size) {
    if (journal_on) {
        // Must be read before the copy below overwrites it; the zero start keeps the bytes above
        // size clear.
        u64 old = 0;
        std::memcpy(&old, ptr, size);
        journal.push_back({addr, old, value, size});
    }
    std::memcpy(ptr, &value, size);
    mark_vram(ptr, size);
    note_ram_write(addr, value, size);
}

template <typename T>
void DcMemory::store(u32 addr, T value) {
    const Resolved r = resolve(addr, sizeof(T), true);
    switch (r.kind) {
    case Resolved::Kind::Device:
        // The journal holds memory bytes only, so undo cannot take a device write back; the flag
        // is the only trace of it.
        if (journal_on) device_touched = true;
        r.handler->write(r.device_addr, value, sizeof(T));
        break;
    case Resolved::Kind::Memory:
        put(addr, r.ptr, value, sizeof(T));
        break;
    case Resolved::Kind::Nothing:
        break;
    }
}

// The template's body is in this file, so other translation units link against these three widths.
template void DcMemory::store<u8>(u32, u8);
template void DcMemory::store<u16>(u32, u16);
template void DcMemory::store<u32>(u32, u32);

void DcMemory::write64_slow(u32 addr, u64 value) {
    const u32 lo = static_cast<u32>(value);
    const u32 hi = static_cast<u32>(value >> 32);
    // Offsets 0 and 4 of this path map to 0 and 8 in the buffer, so resolve would count one 8-byte
    // access as a miss.
    if (in_vram32(addr)) {
        store<u32>(addr, lo);
        store<u32>(addr + 4, hi);
        return;
    }
    const Resolved r = resolve(addr, 8, true);
    switch (r.kind) {
    case Resolved::Kind::Device:
        if (journal_on) device_touched = true;
        r.handler->write(r.device_addr, lo, 4);
        r.handler->write(r.device_addr + 4, hi, 4);
        break;
    case Resolved::Kind::Memory:
        if (journal_on) {
            u32 old[2];
            std::memcpy(old, r.ptr, 8);
            // Two word records, low word first, matching the two notes below: the journal and the
            // hash see the same as for two 32-bit stores.
            journal.push_back({addr, old[0], lo, 4});
            journal.push_back({addr + 4, old[1], hi, 4});
        }
        std::memcpy(r.ptr, &value, 8);
        mark_vram(r.ptr, 8);
        note_ram_write(addr, lo, 4);
        note_ram_write(addr + 4, hi, 4);
        break;
    case Resolved::Kind::Nothing:
        break;
    }
}

void DcMemory::sq_write32(u32 addr, u32 value) { sq_words[(addr >> 2) & 15] = value; }

void DcMemory::sq_flush(u32 addr) {
    const u32 q = (addr >> 5) & 1;
    // The address picks the queue as well as the target. With qacr[1] at 0x0C, a flush of
    // 0xE1000020 sends queue 1 to 0x0D000020, in main RAM's area.
    const u32* words = &sq_words[8 * q];
    // QACR bits 2-4 give the target's area (bits 26-28), the address bits 5-25.
    const u32 t = (addr & kSqTargetMask) | (qacr[q] << 24);
    // Asks for 4 bytes, not 32, because the 32-bit video path never offers a longer span; r.span
    // then tells whether the whole burst fits in one copy.
    const Resolved r = resolve(t, 4, true);
    switch (r.kind) {
    case Resolved::Kind::Device:
        if (journal_on) device_touched = true;
        r.handler->write_burst(r.device_addr, words);
        break;
    case Resolved::Kind::Memory:
        if (r.span < 32) {
            // The 32-bit video path: its words are not contiguous in the buffer.
            put(t, r.ptr, words[0], 4);
            for (u32 i = 1; i < 8; ++i) {
                const Resolved w = resolve(t + 4 * i, 4, true);
                if (w.kind == Resolved::Kind::Memory) put(t + 4 * i, w.ptr, words[i], 4);
            }
            break;
        }
        if (journal_on) {
            for (u32 i = 0; i < 8; ++i) {
                u32 old;
                std::memcpy(&old, r.ptr + 4 * i, 4);
                journal.push_back({t + 4 * i, old, words[i], 4});
            }
        }
        std::memmove(r.ptr, words, 32);  // a target set up by hand may be the queue itself
        mark_vram(r.ptr, 32);
        // Runs after the whole burst is in memory, so a watch hook called for the first word
        // already finds all eight stored.
        for (u32 i = 0; i < 8; ++i) note_ram_write(t + 4 * i, words[i], 4);
        break;
    case Resolved::Kind::Nothing:
        break;
    }
}

// The hash takes in address, value and size in turn, so it depends on the order of stores. Tracing
// happens only while hashing is on, and its number is the count before this store, starting from
// write_count's current value.
void DcMemory::note_tracked(u32 addr, u64 value, u32 size) {
    if (write_hash_on) {
        const u64 v = (mask_segment && size == 4) ? (value & kPhysMask) : value;
        if (trace_from <= write_count && write_count < trace_to && on_traced_write) {
            on_traced_write(write_count, addr, v, size);
        }
        u64 h = write_hash;
        h ^= addr & kPhysMask;
        h *= kFnvPrime;
        h ^= v;
        h *= kFnvPrime;
        h ^= size;
        h *= kFnvPrime;
        write_hash = h;
        ++write_count;
    }
    // Compares without the segment bits: a watch on 0x0C001000 also catches a store to 0x8C001000,
    // and the hook gets the full address.
    const u32 p = addr & kPhysMask;
    if (watch_lo <= p && p < watch_hi && on_watched_write) on_watched_write(addr, static_cast<u32>(value), size);
}

// Newest first matters when an address was stored to twice: for 0, then 1, then 2, the old values
// are 0 and 1, and only the reverse order ends at 0.
void DcMemory::undo_journal() {
    for (auto it = journal.rbegin(); it != journal.rend(); ++it) {
        const Resolved r = resolve(it->addr, it->size, true);
        if (r.kind == Resolved::Kind::Memory) std::memcpy(r.ptr, &it->old, it->size);
    }
    journal.clear();
}

// Copies directly instead of calling put, which could append to the journal while this loop walks
// it. The records stay, but undo_journal empties them, so a redo after an undo needs them put back
// first.
void DcMemory::redo_journal() {
    for (const WriteRecord& w : journal) {
        const Resolved r = resolve(w.addr, w.size, true);
        if (r.kind == Resolved::Kind::Memory) std::memcpy(r.ptr, &w.value, w.size);
    }
}

}  // namespace orvik::mem
