// Register reads and writes of the PowerVR core, and its input windows.

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pvr/core.h"
#include "pvr/ta_param.h"

namespace orvik::pvr {

namespace {

// ORVIK_PVR_WATCH: hexadecimal register offsets from kRegBase separated by
// single non-hex characters; reading stops at the first position that does
// not parse. Read once per process; the count of reported writes is
// process-wide too, so two cores share the 2000-line budget.
struct Watch {
    std::vector<u32> offsets;
    u64 reported = 0;
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

Watch parse_watch(const char* text) {
    Watch w;
    if (text == nullptr) return w;
    const char* p = text;
    for (;;) {
        if (hex_digit(*p) < 0) break;
        u64 value = 0;
        for (; hex_digit(*p) >= 0; ++p) {
            if (value <= 0xFFFFFFFFu) value = value * 16 + static_cast<u64>(hex_digit(*p));
        }
        // Longer numbers name no register; they still parse as one entry.
        if (value <= 0xFFFFFFFFu) w.offsets.push_back(static_cast<u32>(value));
        if (*p == '\0') break;
        ++p;  // the separator
    }
    return w;
}

Watch& watch() {
    static Watch w = parse_watch(std::getenv("ORVIK_PVR_WATCH"));
    return w;
}

bool in_spg(u32 addr) { return (addr >= Spg::kHblankInt && addr < Spg::kRegsEnd) || addr == Spg::kStatus; }

}  // namespace

u32 Core::read(u32 addr, u32 size) {
    if (addr < kRegBase || addr >= kRegEnd) return 0;  // the input windows read 0
    if (in_spg(addr)) return spg.read(addr, size);
    return regs[reg_index(addr)];
}

void Core::write(u32 addr, u32 value, u32 size) {
    if (addr >= kYuv && addr < kYuvEnd) {
        yuv_word(value);
    } else if (addr >= kTaFifo && addr < kTaFifoEnd) {
        fifo_word(addr, value);
    } else if (addr >= kTexPath && addr < kTexPathEnd) {
        texture_words += 1;
        // Through the map's store, so that dirty pages are marked.
        memory.write32_slow(kVram64 | (addr & kTexPathMask), value);
    } else if (addr >= kRegBase && addr < kRegEnd) {
        write_register(addr, value, size);
    }
}

void Core::write_words(u32 addr, const u32* words) {
    // Outside the FIFO a burst is eight word writes: into the YUV window it
    // appends 32 bytes.
    for (u32 i = 0; i < kUnitWords; ++i) write(addr + 4 * i, words[i], 4);
}

void Core::fifo_word(u32 addr, u32 value) {
    // Units are assembled by address: the word at offset 28 of a 32-byte
    // block completes one, whatever was written before it.
    const u32 i = (addr >> 2) & 7;
    unit[i] = value;
    if (i == 7) take_unit(unit.data());
}

void Core::yuv_word(u32 value) {
    yuv_words += 1;
    for (u32 b = 0; b < 4; ++b) yuv_buf[yuv_fill++] = static_cast<u8>(value >> (8 * b));
    if (yuv_fill == kYuvMacroblock) {
        yuv_fill = 0;
        yuv_macroblock();
    }
}

void Core::write_register(u32 addr, u32 value, u32 size) {
    Watch& w = watch();
    if (!w.offsets.empty()) {
        const u32 off = addr - kRegBase;
        for (const u32 o : w.offsets) {
            if (o != off) continue;
            w.reported += 1;
            if (w.reported <= 2000) {
                std::fprintf(stderr, "pvr watch: +%03X <- %08X (size %u, renders %llu)\n", off, value, size,
                             static_cast<unsigned long long>(renders_started));
            }
            break;
        }
    }

    if (in_spg(addr)) {
        spg.write(addr, value, size);
        return;
    }
    u32& r = regs[reg_index(addr)];
    switch (addr) {
    case kId:
    case kRevision:
    case kTaYuvTexCnt: return;
    case kSoftReset:
        r = value;
        if ((value & kSoftResetTa) != 0) ta.reset();
        return;
    case kStartRender: start_render(); return;
    case kFbRCtrl: {
        const u32 changed = r ^ value;
        r = value;
        if ((changed & kFbRCtrlVclkDiv) != 0) spg.set_vclk_div((value & kFbRCtrlVclkDiv) != 0);
        return;
    }
    case kFbRSof1:
        r = value & kFbSofMask;
        frame_swaps += 1;
        return;
    case kFbRSof2: r = value & kFbSofMask; return;
    case kFbWSof1:
    case kFbWSof2: r = value & kFbWSofMask; return;
    case kTaListInit:
        if ((value & kTaListInitGo) != 0) {
            list_inits += 1;
            ta.reset();
            regs[reg_index(kTaNextOpb)] = regs[reg_index(kTaNextOpbInit)];
            regs[reg_index(kTaItpCurrent)] = regs[reg_index(kTaIspBase)];
        }
        return;
    case kTaYuvTexBase:
    case kTaYuvTexCtrl:
        r = value;
        yuv_fill = 0;
        yuv_block = 0;
        regs[reg_index(kTaYuvTexCnt)] = 0;
        return;
    case kTaListCont: ta.reset(); return;
    default: r = value; return;
    }
}

}  // namespace orvik::pvr
