// Construction, address decoding, loads, the CCN registers and the fast-path switch.

#include "mem/dc_memory.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/env.h"

namespace orvik::mem {
namespace {

u8* zeroed(size_t size) {
    // calloc: large blocks come as untouched zero pages.
    void* p = std::calloc(size, 1);
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<u8*>(p);
}

}  // namespace

DcMemory::DcMemory() {
    // Each owner takes its buffer as soon as it exists, so a failed
    // allocation frees what was built before it.
    ram_owner_.reset(ram_buf = zeroed(kRamSize));
    vram_owner_.reset(vram = zeroed(kVramSize));
    aram_owner_.reset(aram = zeroed(kAramSize));
    bios_owner_.reset(bios = zeroed(kBiosSize));
    flash_owner_.reset(flash = zeroed(kFlashSize));
    ocram_owner_.reset(ocram = zeroed(kOcramSize));
    refresh_fast_path();
}

DcMemory::~DcMemory() = default;

const DcMemory::Range* DcMemory::find(const std::vector<Range>& list, u32 addr) {
    for (const Range& r : list) {
        if (r.lo <= addr && addr < r.hi) return &r;
    }
    return nullptr;
}

DcMemory::Resolved DcMemory::miss(u32 addr, u32 size, bool write) {
    // Counted before the hook runs: the hook may end the run by throwing, and
    // the report must still show the access that ended it.
    faults.record(addr, size, write);
    if (on_unmapped) on_unmapped(addr, size, write);
    return {};
}

MmioHandler* DcMemory::lookup(const std::vector<Range>& list, LookupCache& cache, u32 addr) {
    if (cache.list_size != list.size()) {
        if (list.size() < cache.list_size) cache.hits.fill({});
        cache.list_size = list.size();
    }
    LookupCache::Hit& hit = cache.hits[LookupCache::slot(addr)];
    if (addr - hit.lo < hit.len) return hit.handler;
    // The first range holding addr, and the stretch around addr that no
    // range before it touches.
    u64 lo = 0, hi = u64{1} << 32;
    for (const Range& r : list) {
        if (r.lo <= addr && addr < r.hi) {
            if (r.handler == nullptr) return nullptr;  // a miss, not kept
            lo = std::max<u64>(lo, r.lo);
            hi = std::min<u64>(hi, r.hi);
            hit = {static_cast<u32>(lo), static_cast<u32>(hi - lo), r.handler};
            return r.handler;
        }
        if (r.lo < r.hi) {
            if (r.hi <= addr) lo = std::max<u64>(lo, r.hi);
            else if (r.lo > addr) hi = std::min<u64>(hi, r.lo);
        }
    }
    return nullptr;
}

DcMemory::Resolved DcMemory::device(const std::vector<Range>& list, LookupCache& cache, u32 key, u32 addr, u32 size,
                                    bool write) {
    MmioHandler* handler = lookup(list, cache, key);
    if (handler == nullptr) return miss(addr, size, write);
    if (pre_device_access) pre_device_access();
    Resolved out;
    out.kind = Resolved::Kind::Device;
    out.handler = handler;
    out.device_addr = key;
    return out;
}

DcMemory::Resolved DcMemory::resolve(u32 addr, u32 size, bool write) {
    u8* base = nullptr;
    u32 off = 0;
    u32 run = 0;  // bytes from off that continue the address
    if (in_p4(addr)) {
        if ((addr >> 26) > kSqTop) return device(p4, p4_cache_, addr, addr, size, write);
        // Word-sized accesses land in their whole word, as the inline store does.
        off = size >= 4 ? (addr & (kSqBytes - 4)) : (addr & (kSqBytes - 1));
        base = reinterpret_cast<u8*>(sq_words);
        run = kSqBytes - off;
    } else if (in_ocram(addr)) {
        off = ocram_offset(addr);
        base = ocram;
        run = kOcramHalf - (off & (kOcramHalf - 1));
    } else {
        switch (area_of(addr)) {
        case 3:
            off = addr & Memory::kRamMask;
            base = ram_buf;
            run = kRamSize - off;
            break;
        case 1: {
            const u32 o = addr & kVramMask;
            base = vram;
            if (vram_32bit_path(addr)) {
                off = vram_map32(o);
                run = 4 - (o & 3);
            } else {
                off = o;
                run = kVramSize - o;
            }
            break;
        }
        case 0: {
            const u32 a = addr & kArea0Mask;
            if (a < kBiosSize) {
                off = a;
                base = bios;
                run = kBiosSize - off;
            } else if (a < kFlashEnd) {
                off = a & kFlashMask;
                base = flash;
                run = kFlashSize - off;
            } else if ((a & kAramSelectMask) == kAramSelect) {
                off = a & kAramMask;
                base = aram;
                run = kAramSize - off;
            }
            break;
        }
        default:
            break;
        }
        if (base == nullptr) return device(mmio, mmio_cache_, addr & kPhysMask, addr, size, write);
    }
    if (size > run) return miss(addr, size, write);
    Resolved out;
    out.kind = Resolved::Kind::Memory;
    out.ptr = base + off;
    out.span = run;
    return out;
}

template <typename T>
T DcMemory::load(u32 addr) {
    const Resolved r = resolve(addr, sizeof(T), false);
    switch (r.kind) {
    case Resolved::Kind::Memory: {
        T v;
        std::memcpy(&v, r.ptr, sizeof v);
        return v;
    }
    case Resolved::Kind::Device:
        if (journal_on) device_touched = true;
        return static_cast<T>(r.handler->read(r.device_addr, sizeof(T)));
    case Resolved::Kind::Nothing:
        break;
    }
    return 0;
}

u8 DcMemory::read8_slow(u32 addr) { return load<u8>(addr); }
u16 DcMemory::read16_slow(u32 addr) { return load<u16>(addr); }

u32 DcMemory::read32_slow(u32 addr) {
    if ((addr >> 6) == kCcnTop) {
        switch (addr) {
        case kTra: return tra;
        case kExpevt: return expevt;
        case kIntevt: return intevt;
        case kQacr0: return qacr[0];
        case kQacr1: return qacr[1];
        default: return ccn[(addr >> 2) & 15];
        }
    }
    return load<u32>(addr);
}

u64 DcMemory::read64_slow(u32 addr) {
    if (in_vram32(addr)) return load<u32>(addr) | (static_cast<u64>(load<u32>(addr + 4)) << 32);
    const Resolved r = resolve(addr, 8, false);
    switch (r.kind) {
    case Resolved::Kind::Memory: {
        u64 v;
        std::memcpy(&v, r.ptr, sizeof v);
        return v;
    }
    case Resolved::Kind::Device: {
        if (journal_on) device_touched = true;
        const u64 lo = r.handler->read(r.device_addr, 4);
        const u64 hi = r.handler->read(r.device_addr + 4, 4);
        return lo | (hi << 32);
    }
    case Resolved::Kind::Nothing:
        break;
    }
    return 0;
}

void DcMemory::write8_slow(u32 addr, u8 value) { store<u8>(addr, value); }
void DcMemory::write16_slow(u32 addr, u16 value) { store<u16>(addr, value); }

void DcMemory::write32_slow(u32 addr, u32 value) {
    if ((addr >> 6) == kCcnTop) {
        // Register writes: not journalled, hashed or watched.
        switch (addr) {
        case kTra: tra = value & kTraMask; break;
        case kExpevt: expevt = value & kEventMask; break;
        case kIntevt: intevt = value & kEventMask; break;
        case kQacr0: qacr[0] = value & kQacrMask; break;
        case kQacr1: qacr[1] = value & kQacrMask; break;
        default: ccn[(addr >> 2) & 15] = value; break;
        }
        return;
    }
    store<u32>(addr, value);
}

void DcMemory::refresh_fast_path() {
    // Read once per process. Set, non-empty and not beginning with "0": every
    // access goes through the map.
    static const bool no_fastpath = env_switch("ORVIK_NO_FASTPATH", EnvReading::NotZeroPrefix);
    if (no_fastpath) {
        ram = nullptr;
        direct_writes = 0;
        sq = nullptr;
        return;
    }
    ram = ram_buf;
    // Whenever stores must be seen, neither RAM nor the store-queue words may
    // be stored to directly.
    const bool watching = on_watched_write && watch_lo < watch_hi;
    if (ram_buf == nullptr || journal_on || write_hash_on || watching) {
        direct_writes = 0;
        sq = nullptr;
        return;
    }
    direct_writes = 1;
    sq = sq_words;
}

}  // namespace orvik::mem
