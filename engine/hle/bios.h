#pragma once
// The high-level boot ROM. There is no boot ROM image: `Bios` puts the guest
// into the state the boot ROM leaves (registers, system-call vectors, the boot
// header IP.BIN in RAM) and answers the system calls the title makes through
// the boot ROM's vectors: system information, the ROM font, flash memory,
// GD-ROM disc access and the miscellaneous call.
//
// The vectors point at six guest addresses (0x8C001000-0x8C00100A) that have
// rows in the translated-function registry, so a call through a vector reaches
// a host function as if it were translated code. The host function reads its
// arguments from R4-R7 (the font call from R1), writes its result into R0 and
// returns, which is the guest's return to its caller. Each call advances guest
// time by a fixed cost and counts itself under a name for the run's report.
//
// The GD-ROM command engine accepts one command at a time, executes it when
// the guest runs the call's main-loop function and moves read sectors into
// guest memory from the scheduler event "gdrom-hle": five sectors per
// 1,000,000 cycles, the last five or fewer 4096 cycles per sector, then Holly
// interrupt 14.

#include <array>
#include <map>
#include <string>

#include "base/types.h"
#include "hle/flash.h"
#include "mem/memory.h"
#include "sh4/ctx.h"

namespace orvik {
class System;
}
namespace orvik::gdrom {
class Disc;
}

namespace orvik::hle {

// The dial-up accounts' login secret that `format` writes into the default
// records: the value of ORVIK_DIALUP_SECRET when it is set and non-empty (at
// most eight characters; a shorter one is padded with zero bytes), else
// kDefaultDialupSecret. Read when called; the value is never printed.
std::string dialup_secret_setting();

class Bios {
public:
    // Host routines and the vectors that lead to them.
    static constexpr u32 kHookSystem = 0x8C001000;
    static constexpr u32 kHookFont = 0x8C001002;
    static constexpr u32 kHookFlash = 0x8C001004;
    static constexpr u32 kHookGd = 0x8C001006;
    static constexpr u32 kHookMisc = 0x8C001008;
    static constexpr u32 kHookGd2 = 0x8C00100A;
    static constexpr u32 kVectorSystem = 0x8C0000B0;
    static constexpr u32 kVectorFont = 0x8C0000B4;
    static constexpr u32 kVectorFlash = 0x8C0000B8;
    static constexpr u32 kVectorGd = 0x8C0000BC;
    static constexpr u32 kVectorGd2 = 0x8C0000C0;
    static constexpr u32 kVectorMisc = 0x8C0000E0;

    // Where the boot state puts things.
    static constexpr u32 kBootFill = 0x10000;       // RAM bytes set to 0xFF from 0x8C000000
    static constexpr u32 kSysInfo = 0x8C000068;     // 24 bytes of system information
    static constexpr u32 kSysInfoBytes = 24;
    static constexpr u32 kIpBin = 0x8C008000;       // the boot header, 16 sectors
    static constexpr u32 kIpBinSectors = 16;
    static constexpr u32 kFontAddress = 0xA0100020;  // the font's place in the boot ROM area
    static constexpr u32 kMiscId = 0x00C0BEBC;       // misc call 0

    // Guest cycles one call stands for.
    static constexpr u64 kCallCycles = 100;
    static constexpr u64 kGdCallCycles = 300;

    // GD-ROM command status.
    static constexpr s32 kIdle = 0;
    static constexpr s32 kBusy = 1;
    static constexpr s32 kDone = 2;
    static constexpr s32 kFailed = -1;
    // Sense key of an illegal request.
    static constexpr u32 kSenseIllegalRequest = 5;
    // Sector transfer timing.
    static constexpr u32 kSectorsPerTick = 5;
    static constexpr u64 kLongTick = 1000000;  // 5 ms of guest time
    static constexpr u64 kSectorTick = 4096;
    static constexpr u64 kEmptyTick = 1000;
    static constexpr u32 kSectorBytes = 2048;

    // Name -> count of each call kind seen, for the report.
    std::map<std::string, u64> counters;
    u64 gd_sectors = 0;  // sectors the GD-ROM engine has transferred
    Language language{1};
    Region region{1};
    Broadcast broadcast{0};

    // GD-ROM command state.
    s32 status = kIdle;
    u32 command = 0;
    std::array<u32, 4> params{};
    std::array<u32, 4> results{};  // [0] sense key, [2] bytes produced
    s32 request_id = 0;
    s32 next_id = 1;
    u32 read_lba = 0;
    u32 remaining = 0;
    u32 total = 0;
    u32 dest = 0;
    std::array<u32, 4> mode{};
    std::array<u32, 2> dma_callback{};
    std::array<u32, 4> sector_mode{};

    System& system;
    Flash flash;
    gdrom::Disc* disc = nullptr;  // not owned; null without a disc image
    int gd_event = -1;
    // The login secret of the default dial-up accounts (dialup_secret_setting
    // at construction; the run driver may replace it before install).
    std::string dialup_secret;

    explicit Bios(System& system);
    ~Bios();
    Bios(const Bios&) = delete;
    Bios& operator=(const Bios&) = delete;

    // The BIOS the host routines serve: the last one installed, while it lives.
    static Bios* current();

    // Makes this the current BIOS, registers the host routines (once per
    // process), formats the flash when its system area is not valid, writes
    // the vectors and resets the GD-ROM state.
    void install();
    // The state the boot ROM hands to the boot file at `entry`.
    void setup_boot(u32 entry);

    // The calls behind the host routines.
    void sys_system(sh4::Ctx& ctx, Memory& memory);
    void sys_font(sh4::Ctx& ctx, Memory& memory);
    void sys_flashrom(sh4::Ctx& ctx, Memory& memory);
    void sys_misc(sh4::Ctx& ctx, Memory& memory);
    void sys_gdrom(sh4::Ctx& ctx, Memory& memory);

    // Stores one sector of 2048 bytes at a guest address.
    void write_sector(Memory& memory, u32 address, const u8* data2048);

    // The GD-ROM engine's steps.
    void gd_request(sh4::Ctx& ctx, Memory& memory);
    void gd_exec(Memory& memory);
    void gd_start_read();
    u64 gd_ticks() const;
    void gd_tick();

private:
    void reset_gd();
    void count(const char* name);
    // Runs the scheduler's due events up to the caller's clock.
    void catch_up(const sh4::Ctx& ctx);
    void gd_dispatch(sh4::Ctx& ctx, Memory& memory);
    void trace_gd(Memory& memory, u32 fn, u32 r4, u32 r5, u32 r0) const;
};

}  // namespace orvik::hle
