// The system calls take their arguments from guest registers and guest
// memory, and the flash may come from an image file: any register values,
// any sequence of calls and any damage to the flash must be answered without
// touching host memory outside the guest's buffers and without stalling.
//
// The input is a list of 18-byte records: an operation byte, a spare byte
// and four little-endian words r4 to r7. Operations 0 to 5 call the six host
// routines through the registry as a guest call would (the font call gets
// r4 as its R1); 6 lets guest time pass (at most 4,000,000 cycles) so GD-ROM
// transfers run; 7 is a block operation chosen by r7; 8 damages one flash
// byte, as a loaded image may; 9 stores r5 at guest address r4 (parameter
// blocks, buffers).

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "hle/bios.h"
#include "sh4/abi_bare.h"
#include "system/system.h"
#include "tests/gdrom/mem_disc.h"

namespace {

using namespace orvik;

constexpr size_t kRecord = 18;
constexpr size_t kMaxRecords = 64;
constexpr std::array<u32, 6> kHooks = {hle::Bios::kHookSystem, hle::Bios::kHookFont, hle::Bios::kHookFlash,
                                       hle::Bios::kHookGd,     hle::Bios::kHookMisc, hle::Bios::kHookGd2};

struct Machine {
    System sys;
    hle::Bios bios{sys};
    test::MemDisc disc;
    Machine() {
        disc.add_track(1, 0, 32, 2352, 1);
        disc.add_track(2, 32, 16, 2352, 0);
        disc.add_track(3, 45000, 64, 2048, 1);
        disc.finish_tracks();
        for (u32 lba = 45000; lba < 45064; ++lba) std::memset(disc.user(lba), static_cast<int>(lba), 2048);
        bios.disc = &disc;
        sys.install();
        bios.setup_boot(0x8C010000);
    }
};

u32 le32(const uint8_t* p) { return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16 | u32{p[3]} << 24; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Machine m;  // the map's buffers: built once
    sh4::Ctx& c = m.sys.ctx;
    u8* flash = m.sys.memory.flash;
    // Every input starts from a freshly formatted flash and an idle drive.
    flash[0x1A005] = 0;
    m.bios.install();
    m.bios.counters.clear();

    const size_t records = std::min(size / kRecord, kMaxRecords);
    for (size_t i = 0; i < records; ++i) {
        const uint8_t* rec = data + i * kRecord;
        const u32 r4 = le32(rec + 2), r5 = le32(rec + 6), r6 = le32(rec + 10), r7 = le32(rec + 14);
        const u32 op = rec[0] % 10;
        if (op < kHooks.size()) {
            c.r[1] = r4;
            c.r[4] = r4;
            c.r[5] = r5;
            c.r[6] = r6;
            c.r[7] = r7;
            sh4::find_function(kHooks[op], nullptr)(c, m.sys.memory);
        } else if (op == 6) {
            c.cycles += r4 % 4000000;
            m.sys.catch_up();
        } else if (op == 7) {
            u8 block[60];
            std::memset(block, static_cast<int>(r6), sizeof block);
            switch (r7 % 4) {
            case 0: m.bios.flash.write_block(r4 % 8, r5 & 0xFFFF, block); break;
            case 1: m.bios.flash.read_block(r4 % 8, r5 & 0xFFFF, block); break;
            case 2: m.bios.flash.lookup(r4, r6, r5 & 0xFFFF); break;
            default: m.bios.flash.alloc(r4, r6); break;
            }
        } else if (op == 8) {
            flash[r4 & 0x1FFFF] = static_cast<u8>(r5);
        } else {
            m.sys.memory.write32(r4, r5);
        }
    }
    return 0;
}
