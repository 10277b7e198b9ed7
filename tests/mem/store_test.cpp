// Stores through the map: store queues, the write journal, the video-memory
// dirty map, and the write hash, trace and watch.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "mem/dc_memory.h"
#include "tests/mem/recording_device.h"

namespace orvik::mem {
namespace {

using test::RecordingDevice;

// The multiplier of the write hash. The WriteHash tests use it to work out an expected hash by
// hand, so it has to equal the constant that DcMemory folds with.
constexpr u64 kP = 0x100000001B3;

// Turns the dirty bitmap into a set of page numbers, so a failed comparison lists pages instead of
// raw words. Page p is bit p % 64 of word p / 64; page 2047, for example, is bit 63 of word 31.
std::set<u32> dirty_pages(const DcMemory& m) {
    std::set<u32> out;
    for (u32 page = 0; page < kVramPages; ++page) {
        if ((m.vram_dirty[page / 64] >> (page % 64)) & 1) out.insert(page);
    }
    return out;
}

TEST(StoreQueue, FlushToRamThroughQacr) {
    DcMemory m;
    // The register value supplies the target's top bits, as if shifted left by 24: 0x0C gives
    // 0x0C000000. Without this the flushes below would not land in main RAM.
    m.write32_slow(kQacr1, 0x0C);  // queue 1 targets area 3
    for (u32 i = 0; i < 8; ++i) m.write32(0xE0000020 + 4 * i, 0x100 + i);  // inline: straight into the words
    EXPECT_EQ(m.sq_words[8], 0x100u);
    // Bit 5 does double duty: it selects the queue and also stays in the target, so the words land
    // at 0x0C000000 + 0x60. They are read back through the 0x8C mirror.
    m.sq_flush(0xE0000060);  // bit 5 picks queue 1; bits 5-25 the target
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(m.read32(0x8C000060 + 4 * i), 0x100 + i);
    EXPECT_EQ(m.sq_words[15], 0x107u);  // the queue keeps its words
    // The target is 0x0C000000 | 0x03FFFFE0 = 0x0FFFFFE0, the last 32 bytes of area 3. Bit 5 is
    // set here too, so queue 1 is sent again and its words must have survived the first flush.
    m.sq_flush(0xE3FFFFE0);              // the whole target window: bits 5-25
    EXPECT_EQ(m.read32(0x0FFFFFE0), 0x100u);
    EXPECT_EQ(m.read32(0x0FFFFFFC), 0x107u);

    m.sq_write32(0xE000001C, 9);  // sq_write32 only sets the word
    EXPECT_EQ(m.sq_words[7], 9u);
    EXPECT_EQ(m.faults.total, 0u);
}

TEST(StoreQueue, FlushIntoADeviceBurst) {
    DcMemory m;
    RecordingDevice ta, plain;
    // The two devices cover both ways a burst can arrive: `ta` overrides it and gets one call with
    // eight words, while `plain` hands it to the base class, which splits it into single writes.
    plain.keep_default_burst = true;
    m.map_mmio(0x10000000, 0x12000000, &ta);
    m.map_mmio(0x08000000, 0x08001000, &plain);
    int catch_ups = 0;
    m.pre_device_access = [&] { ++catch_ups; };
    // Queue 0 holds 0xA0 to 0xA7 and queue 1 holds 0xA8 to 0xAF, so the values a device receives
    // show which queue was sent.
    for (u32 i = 0; i < 16; ++i) m.sq_words[i] = 0xA0 + i;
    m.write32_slow(kQacr0, 0x10);
    m.write32_slow(kQacr1, 0x08);
    m.sq_flush(0xE0000040);  // queue 0 -> 0x10000040
    m.sq_flush(0xE0000020);  // queue 1 -> 0x08000020, as eight word writes
    ASSERT_EQ(ta.bursts.size(), 1u);
    EXPECT_EQ(ta.bursts[0].addr, 0x10000040u);
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(ta.bursts[0].words[i], 0xA0 + i);
    ASSERT_EQ(plain.accesses.size(), 8u);
    for (u32 i = 0; i < 8; ++i) {
        EXPECT_EQ(plain.accesses[i], (RecordingDevice::Access{0x08000020 + 4 * i, 0xA8 + i, 4, true}));
    }
    EXPECT_EQ(catch_ups, 2);  // one catch-up per burst

    // A device burst is neither journalled nor hashed, but it touches a device.
    m.journal_on = true;
    m.write_hash_on = true;
    // Needed after changing the journal, hash or watch settings: it re-decides whether inline
    // stores may bypass the map. Stores that kept going straight to memory would be neither
    // journalled nor hashed.
    m.refresh_fast_path();
    m.sq_flush(0xE0000040);
    EXPECT_TRUE(m.device_touched);
    EXPECT_TRUE(m.journal.empty());
    EXPECT_EQ(m.write_count, 0u);
}

TEST(StoreQueue, FlushIntoTheThirtyTwoBitVideoPathMapsEachWord) {
    DcMemory m;
    m.write32_slow(kQacr0, 0x04);  // area 1
    for (u32 i = 0; i < 8; ++i) m.sq_words[i] = 0x1000 + i;
    m.sq_flush(0xE1000000);  // target 0x05000000, the 32-bit path
    for (u32 i = 0; i < 8; ++i) {
        u32 w;
        // Looks in the backing buffer at the mapped offset, so the mapping itself is tested.
        // Reading only through 0x05000000 would also pass if load and store shared the same wrong
        // mapping.
        std::memcpy(&w, m.vram + DcMemory::vram_map32(4 * i), 4);
        EXPECT_EQ(w, 0x1000 + i) << i;
        EXPECT_EQ(m.read32(0x05000000 + 4 * i), 0x1000 + i);
    }
    u32 other_half;
    std::memcpy(&other_half, m.vram + 4, 4);
    EXPECT_EQ(other_half, 0u);  // the bank the 32-bit path did not address
}

TEST(DirtyMap, MarksExactlyThePagesWritten) {
    enum Op { St8, St16, St32, St64, Flush };
    // One store and the exact set of 4 KiB pages it must mark. A word at 0x04000FFE covers offsets
    // 0xFFE to 0x1001 and so marks pages 0 and 1. On the 32-bit path neighbouring words lie eight
    // bytes apart in video memory, so offset 0xFF8 becomes 0x1FF0, in page 1 rather than page 0.
    struct Case {
        const char* name;
        Op op;
        u32 addr;
        std::set<u32> pages;
    };
    const Case cases[] = {
        {"byte", St8, 0x04001000, {1}},
        {"word across a page boundary", St32, 0x04000FFE, {0, 1}},
        {"halfword at the end", St16, 0x047FFFFE, {2047}},
        {"through a mirror and P2", St32, 0xA4801004, {1}},
        {"64-bit across a page boundary", St64, 0x04002FFC, {2, 3}},
        {"32-bit path", St32, 0x05400FFC, {1}},
        {"64-bit on the 32-bit path", St64, 0x05000FF8, {1}},
        {"flush", Flush, 0xE0000FC0, {0}},
        {"flush into the 32-bit path", Flush, 0xE1000FC0, {1}},
        {"main RAM", St32, 0x0C000000, {}},
        {"sound RAM", St32, 0x00800000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DcMemory m;
        // Aims both queues at area 1, so the flush cases reach video memory whichever queue bit 5
        // of their address selects.
        m.qacr[0] = m.qacr[1] = 0x04;
        switch (c.op) {
        case St8: m.write8(c.addr, 1); break;
        case St16: m.write16(c.addr, 1); break;
        case St32: m.write32(c.addr, 1); break;
        case St64: m.write64_slow(c.addr, 1); break;
        case Flush: m.sq_flush(c.addr); break;
        }
        EXPECT_EQ(dirty_pages(m), c.pages);
        // The summary flag must agree with the bitmap: set when a page was marked, and still 0
        // after stores to main or sound RAM.
        EXPECT_EQ(m.vram_written, c.pages.empty() ? 0 : 1);
    }

    // Device stores and reads mark nothing; marks accumulate until cleared.
    DcMemory m;
    RecordingDevice dev;
    m.map_mmio(0x10000000, 0x12000000, &dev);
    m.write32(0x11000000, 1);
    EXPECT_EQ(m.vram_written, 0);
    m.write8(0x04000000, 1);
    (void)m.read32(0x04003000);
    m.write8(0x04005000, 1);
    // Page 3 is absent because it was only read, and page 0 is still marked after the later store
    // to page 5.
    EXPECT_EQ(dirty_pages(m), (std::set<u32>{0, 5}));
}

TEST(Journal, UndoAndRedoRestoreMemoryByteForByte) {
    DcMemory m;
    RecordingDevice dev;
    m.map_mmio(0x005F6800, 0x005F6900, &dev);
    // Nonzero contents from before journalling starts. On zeroed memory, a journal that recorded 0
    // as each old value would still pass the undo check.
    m.write32(0x8C001000, 0x11111111);
    m.write32(0xA4000100, 0x22222222);
    m.qacr[1] = 0x0C;
    for (u32 i = 0; i < 16; ++i) m.sq_words[i] = 0x30 + i;

    // Copies the memory buffers and the store-queue words into one vector, so a stray byte changed
    // anywhere in them shows up in the comparisons below.
    const auto snapshot = [&m] {
        std::vector<u8> s;
        const auto add = [&s](const u8* p, size_t n) { s.insert(s.end(), p, p + n); };
        add(m.ram_buf, kRamSize);
        add(m.vram, kVramSize);
        add(m.aram, kAramSize);
        add(m.bios, kBiosSize);
        add(m.flash, kFlashSize);
        add(m.ocram, kOcramSize);
        add(reinterpret_cast<const u8*>(m.sq_words), sizeof m.sq_words);
        return s;
    };
    const std::vector<u8> before = snapshot();

    m.journal_on = true;
    m.refresh_fast_path();
    m.write8(0x8C001000, 0xAA);  // a byte and then a word at the same address
    m.write32(0x8C001000, 0xBBBBBBBB);
    m.write16(0x0C001003, 0xCCCC);  // misaligned, overlapping the word
    m.write64_slow(0x8C002000, 0x0123456789ABCDEFu);
    m.write32(0x05000004, 0xDDDDDDDD);  // 32-bit video path
    m.write64_slow(0x05000008, 0xEEEEEEEEFFFFFFFFu);
    m.write16(0x00800010, 0x1234);
    m.write8(0x00200001, 0x56);
    m.write32(0x7C002004, 0x789ABCDE);
    m.write32(0xE0000008, 0x13579BDF);  // a store-queue word
    m.sq_flush(0xE0000020);              // queue 1 into RAM: eight records
    m.write32(0x005F6810, 7);            // a device: no record
    m.write32(0x14000000, 7);            // a miss: no record
    EXPECT_TRUE(m.device_touched);
    // Each 64-bit store makes two records, one per word, and the flush makes eight: 3 + 2 + 1 + 2
    // + 4 + 8 = 20, with the device store and the miss adding none.
    EXPECT_EQ(m.journal.size(), 20u);
    EXPECT_EQ(m.journal[0].addr, 0x8C001000u);
    // The old value is only as wide as the store: one byte of 0x11111111.
    EXPECT_EQ(m.journal[0].old, 0x11u);
    EXPECT_EQ(m.journal[0].value, 0xAAu);
    EXPECT_EQ(m.journal[0].size, 1u);

    const std::vector<u8> after = snapshot();
    // A copy is needed because undo empties the journal; it is put back before the redo.
    const std::vector<DcMemory::WriteRecord> stores = m.journal;
    const u64 count = m.write_count;
    const auto dirty = m.vram_dirty;
    // Cleared by hand so that a mark made during replay would show. The bitmap alone could miss
    // it, since replay touches pages that are already marked.
    m.vram_written = 0;

    // Undo has to run newest first. The word store at 0x8C001000 recorded 0x111111AA as its old
    // value, because the byte store had already happened; restoring oldest first would leave that
    // AA behind.
    m.undo_journal();
    EXPECT_TRUE(m.journal.empty());
    EXPECT_TRUE(snapshot() == before);
    EXPECT_EQ(m.read32(0x8C001000), 0x11111111u);  // the value before both stores
    m.journal = stores;
    m.redo_journal();
    EXPECT_EQ(m.journal.size(), stores.size());  // redo keeps the journal
    EXPECT_TRUE(snapshot() == after);
    // Replay marks and notes nothing.
    EXPECT_EQ(m.write_count, count);
    EXPECT_EQ(m.vram_dirty, dirty);
    EXPECT_EQ(m.vram_written, 0);
    // Still the single store from before the undo: replay does not send anything to the device
    // again.
    EXPECT_EQ(dev.accesses.size(), 1u);
}

TEST(Journal, DeviceTouchedOnlyWhileJournalling) {
    DcMemory m;
    RecordingDevice dev;
    m.map_mmio(0x005F6800, 0x005F6900, &dev);
    (void)m.read32(0x005F6800);
    m.write32(0x005F6800, 1);
    EXPECT_FALSE(m.device_touched);
    struct Case {
        const char* name;
        void (*access)(DcMemory&);
    };
    const Case cases[] = {
        {"read8", [](DcMemory& d) { (void)d.read8_slow(0x005F6800); }},
        {"read64", [](DcMemory& d) { (void)d.read64_slow(0x005F6800); }},
        {"write16", [](DcMemory& d) { d.write16_slow(0x005F6800, 1); }},
        {"write64", [](DcMemory& d) { d.write64_slow(0x005F6800, 1); }},
    };
    for (const Case& c : cases) {
        m.journal_on = true;
        // Reset for each case, otherwise the flag left by one access would let the next case pass
        // unearned.
        m.device_touched = false;
        c.access(m);
        EXPECT_TRUE(m.device_touched) << c.name;
    }
    m.device_touched = false;
    m.write32(0x0C000000, 1);
    (void)m.read32(0x04000000);
    EXPECT_FALSE(m.device_touched);
}

TEST(WriteHash, FoldsEveryStoreIntoMemory) {
    DcMemory m;
    m.write_hash_on = true;
    m.refresh_fast_path();
    m.write8(0x8C000000, 0);
    // The fold starts from 0 and takes address, value and size in turn, each XORed in and then
    // multiplied by kP. The address goes in as 0x0C000000, without its segment bits; the value 0
    // adds only a multiplication, and the size is 1.
    EXPECT_EQ(m.write_hash, (((0x0C000000 * kP) * kP) ^ 1) * kP);
    EXPECT_EQ(m.write_count, 1u);

    // Devices, misses and the CCN registers are not hashed; store queues and 64-bit stores are.
    RecordingDevice dev;
    m.map_mmio(0x005F6800, 0x005F6900, &dev);
    m.write32(0x005F6800, 1);
    m.write32(0x14000000, 1);
    // Not counted itself, but it also points queue 0 at main RAM for the flush below.
    m.write32(kQacr0, 0x0C);
    EXPECT_EQ(m.write_count, 1u);
    m.write32(0xE0000000, 5);
    EXPECT_EQ(m.sq_words[0], 5u);  // through the map now, not the inline path
    m.sq_flush(0xE0000000);
    m.write64_slow(0x0C000100, 1);
    // The first byte store, one queue word, eight words from the flush and two halves of the
    // 64-bit store make 12.
    EXPECT_EQ(m.write_count, 1u + 1 + 8 + 2);
}

TEST(WriteHash, SegmentMaskAppliesToWordsOnly) {
    // Hashes one store on a fresh DcMemory, so two results differ only through the arguments.
    const auto hash_of = [](bool mask, u32 addr, u32 value, bool halfword) {
        DcMemory m;
        m.write_hash_on = true;
        m.mask_segment = mask;
        m.refresh_fast_path();
        if (halfword) {
            m.write16(addr, static_cast<u16>(value));
        } else {
            m.write32(addr, value);
        }
        return m.write_hash;
    };
    EXPECT_EQ(hash_of(true, 0x8C000010, 0x8C001000, false), hash_of(true, 0x0C000010, 0x0C001000, false));
    // The address is the same on both sides, so only the unmasked segment bits of the value can
    // make the hashes differ.
    EXPECT_NE(hash_of(false, 0x8C000010, 0x8C001000, false), hash_of(false, 0x8C000010, 0x0C001000, false));
    EXPECT_EQ(hash_of(false, 0xAC000010, 5, false), hash_of(false, 0x0C000010, 5, false));  // addresses always masked
    EXPECT_NE(hash_of(true, 0x0C000010, 5, true), hash_of(true, 0x0C000010, 5, false));  // the size is hashed
}

TEST(WriteHash, TraceWindowAndWatch) {
    struct Traced {
        u64 n;
        u32 addr;
        u64 value;
        u32 size;
        bool operator==(const Traced&) const = default;
    };
    struct Watched {
        u32 addr, value, size, in_memory;
        bool operator==(const Watched&) const = default;
    };
    DcMemory m;
    std::vector<Traced> traced;
    std::vector<Watched> watched;
    m.write_hash_on = true;
    m.mask_segment = true;
    // The window is half-open and stores are numbered from 0, so of the 14 word stores only
    // numbers 10 and 11 are traced. The 64-bit store that follows is numbers 14 and 15.
    m.trace_from = 10;
    m.trace_to = 12;
    m.on_traced_write = [&](u64 n, u32 addr, u64 value, u32 size) { traced.push_back({n, addr, value, size}); };
    // Also half-open, and compared without segment bits, so stores through 0x8C and 0xAC both
    // match. Offsets 0x20 to 0x2C are reported, and 0x30 is not.
    m.watch_lo = 0x0C000020;
    m.watch_hi = 0x0C000030;
    m.on_watched_write = [&](u32 addr, u32 value, u32 size) {
        watched.push_back({addr, value, size, m.read32(addr & ~3u)});  // runs after the store
    };
    m.refresh_fast_path();
    for (u32 i = 0; i < 14; ++i) m.write32(0x8C000000 + 4 * i, 0x80000000 + i);
    m.write64_slow(0xAC000028, 0x0000000B0000000Au);
    // The trace reports the value as hashed, with the segment mask applied (0x8000000A becomes
    // 0x0000000A), but the address as the guest gave it. The watch below reports both unmasked.
    EXPECT_EQ(traced, (std::vector<Traced>{{10, 0x8C000028, 0x0000000A, 4}, {11, 0x8C00002C, 0x0000000B, 4}}));
    EXPECT_EQ(watched, (std::vector<Watched>{{0x8C000020, 0x80000008, 4, 0x80000008},
                                             {0x8C000024, 0x80000009, 4, 0x80000009},
                                             {0x8C000028, 0x8000000A, 4, 0x8000000A},
                                             {0x8C00002C, 0x8000000B, 4, 0x8000000B},
                                             {0xAC000028, 0x0000000A, 4, 0x0000000A},
                                             {0xAC00002C, 0x0000000B, 4, 0x0000000B}}));

    // The watch works without the hash, and only with the hash do stores count.
    DcMemory w;
    int seen = 0;
    w.watch_lo = 0x00800000;
    w.watch_hi = 0x00800004;
    w.on_watched_write = [&](u32, u32, u32) { ++seen; };
    w.refresh_fast_path();
    // A watch on its own is enough to turn direct stores off, since an inline store would not
    // reach the callback.
    EXPECT_EQ(w.direct_writes, 0);
    w.write8(0xA0800003, 1);
    w.write8(0xA0800004, 1);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(w.write_count, 0u);
}

}  // namespace
}  // namespace orvik::mem
