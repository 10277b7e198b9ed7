#include "hle/bios.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "base/env.h"
#include "fenv/fenv.h"
#include "gdrom/disc.h"
#include "mem/map.h"
#include "sched/scheduler.h"
#include "sh4/abi_bare.h"
#include "system/system.h"

namespace orvik::hle {
namespace {

// The BIOS the host routines serve. Only the guest thread touches it.
Bios* g_current = nullptr;
bool g_hooks_registered = false;

constexpr u32 kMinusOne = 0xFFFFFFFF;

// Without an installed BIOS a system call has nothing to answer with.
Bios* serving(sh4::Ctx& ctx) {
    if (g_current == nullptr) ctx.r[0] = kMinusOne;
    return g_current;
}

void hook_system(sh4::Ctx& ctx, Memory& memory) {
    if (Bios* b = serving(ctx)) b->sys_system(ctx, memory);
}
void hook_font(sh4::Ctx& ctx, Memory& memory) {
    if (Bios* b = serving(ctx)) b->sys_font(ctx, memory);
}
void hook_flash(sh4::Ctx& ctx, Memory& memory) {
    if (Bios* b = serving(ctx)) b->sys_flashrom(ctx, memory);
}
void hook_gd(sh4::Ctx& ctx, Memory& memory) {
    if (Bios* b = serving(ctx)) b->sys_gdrom(ctx, memory);
}
void hook_misc(sh4::Ctx& ctx, Memory& memory) {
    if (Bios* b = serving(ctx)) b->sys_misc(ctx, memory);
}

// No code words, no extent, no resume entry: the rows lead straight to host code.
const std::array<sh4::FunctionEntry, 6> kHooks = {{
    {Bios::kHookSystem, hook_system, nullptr, 0, 0, nullptr},
    {Bios::kHookFont, hook_font, nullptr, 0, 0, nullptr},
    {Bios::kHookFlash, hook_flash, nullptr, 0, 0, nullptr},
    {Bios::kHookGd, hook_gd, nullptr, 0, 0, nullptr},
    {Bios::kHookMisc, hook_misc, nullptr, 0, 0, nullptr},
    {Bios::kHookGd2, hook_gd, nullptr, 0, 0, nullptr},
}};

struct Vector {
    u32 address;
    u32 target;
};
constexpr std::array<Vector, 6> kVectors = {{
    {Bios::kVectorSystem, Bios::kHookSystem},
    {Bios::kVectorFont, Bios::kHookFont},
    {Bios::kVectorFlash, Bios::kHookFlash},
    {Bios::kVectorGd, Bios::kHookGd},
    {Bios::kVectorGd2, Bios::kHookGd2},
    {Bios::kVectorMisc, Bios::kHookMisc},
}};

// The register state the boot ROM leaves for the boot file.
constexpr u32 kBootR[16] = {0xAC0005D8, 0x00000009, 0xAC00940C, 0,          0xAC008300, 0xF4000000,
                            0xF4002000, 0x00000070, 0,          0,          0,          0,
                            0,          0,          0,          0x8C00F400};
constexpr u32 kBootPr = 0xAC00043C;
constexpr u32 kBootGbr = 0x8C000000;
constexpr u32 kBootVbr = 0x8C000000;
constexpr u32 kBootSsr = 0x40000001;
constexpr u32 kBootSpc = 0x8C000776;
constexpr u32 kBootSgr = 0x8D000000;
constexpr u32 kBootDbr = 0x8C000010;
constexpr u32 kBootSr = 0x400000F1;  // privileged, bank 0, IMASK 15, T
constexpr u32 kBootFpscr = 0x00040001;

// Flash calls (R7).
constexpr u32 kFlashInfo = 0;
constexpr u32 kFlashRead = 1;
constexpr u32 kFlashWrite = 2;
constexpr u32 kFlashErase = 3;

}  // namespace

std::string dialup_secret_setting() {
    const auto value = env_value("ORVIK_DIALUP_SECRET");
    if (!value || value->empty()) return std::string(kDefaultDialupSecret);
    if (value->size() > kDialupSecretBytes) {
        // The value itself is never shown.
        std::fprintf(stderr, "bios: ORVIK_DIALUP_SECRET is longer than %u characters; using the default\n",
                     kDialupSecretBytes);
        return std::string(kDefaultDialupSecret);
    }
    return *value;
}

Bios::Bios(System& s) : system(s), dialup_secret(dialup_secret_setting()) {
    flash.data = system.memory.flash;
    reset_gd();
    gd_event = system.scheduler.add("gdrom-hle", [this](u64, u64) { gd_tick(); });
}

Bios::~Bios() {
    system.scheduler.request(gd_event, sched::kDisarmed);
    if (g_current == this) g_current = nullptr;
}

Bios* Bios::current() { return g_current; }

void Bios::count(const char* name) { counters[name] += 1; }

void Bios::reset_gd() {
    status = kIdle;
    command = 0;
    params = {};
    results = {};
    request_id = 0;
    next_id = 1;
    read_lba = 0;
    remaining = 0;
    total = 0;
    dest = 0;
    mode = {0, 0x0E10, 0x19, 8};
    dma_callback = {};
    sector_mode = {};
}

void Bios::install() {
    g_current = this;
    // Rows are never removed, so later BIOS objects reuse the first one's.
    if (!g_hooks_registered) {
        sh4::register_functions(kHooks.data(), kHooks.size());
        g_hooks_registered = true;
    }
    if (!flash.system_area_valid()) {
        flash.format(language, region, broadcast, Flash::kSystemIdTemplate.data(), dialup_secret);
    }
    Memory& m = system.memory;
    for (const Vector& v : kVectors) m.write32(v.address, v.target);
    reset_gd();
}

void Bios::setup_boot(u32 entry) {
    std::memset(system.memory.ram_buf, 0xFF, kBootFill);
    install();

    sh4::Ctx& c = system.ctx;
    c = sh4::Ctx{};
    std::copy(std::begin(kBootR), std::end(kBootR), c.r);
    c.pc = entry;
    c.pr = kBootPr;
    c.gbr = kBootGbr;
    c.vbr = kBootVbr;
    c.ssr = kBootSsr;
    c.spc = kBootSpc;
    c.sgr = kBootSgr;
    c.dbr = kBootDbr;
    sh4::write_sr(c, kBootSr);
    sh4::write_fpscr(c, kBootFpscr);
    // Writing FPSCR put the host unit into the guest's mode; start-up goes on
    // in host code.
    fenv::reset_host();
    c.deadline = 0;

    // The system information the boot ROM leaves at 0x8C000068, made without
    // touching the boot registers.
    sh4::Ctx info = c;
    info.r[7] = 0;
    sys_system(info, system.memory);

    if (disc == nullptr) return;
    const gdrom::Track* track = disc->hd_track();
    if (track == nullptr) return;
    u8 sector[kSectorBytes];
    for (u32 i = 0; i < kIpBinSectors; ++i) {
        if (!disc->read_user(track->start + i, sector)) break;
        write_sector(system.memory, kIpBin + i * kSectorBytes, sector);
    }
}

void Bios::write_sector(Memory& memory, u32 address, const u8* data2048) {
    // A straight copy only where the map lets stores bypass it: with a
    // journal, write hashing or a watched range every word must pass through
    // the map so it is recorded.
    const u32 offset = address & Memory::kRamMask;
    if (memory.direct_writes == 1 && memory.ram != nullptr && Memory::in_ram_area(address) &&
        offset <= mem::kRamSize - kSectorBytes) {
        std::memcpy(memory.ram + offset, data2048, kSectorBytes);
        return;
    }
    for (u32 i = 0; i < kSectorBytes; i += 4) {
        u32 word;
        std::memcpy(&word, data2048 + i, 4);
        memory.write32(address + i, word);
    }
}

void Bios::catch_up(const sh4::Ctx& ctx) {
    if (&ctx == &system.ctx) {
        system.catch_up();
        return;
    }
    if (system.scheduler.now < ctx.cycles) {
        fenv::HostScope host;
        system.scheduler.advance_to(ctx.cycles);
    }
}

void Bios::sys_system(sh4::Ctx& ctx, Memory& memory) {
    ctx.cycles += kCallCycles;
    count("sysinfo");
    switch (ctx.r[7]) {
    case 0: {
        // The console identifier, the two leading digits and the region,
        // language and broadcast digits, then zeros.
        u8 info[kSysInfoBytes] = {};
        std::memcpy(info, flash.data + Flash::kConsoleId, Flash::kConsoleIdBytes);
        std::memcpy(info + Flash::kConsoleIdBytes, flash.data + Flash::kSystemId, 5);
        for (u32 i = 0; i < kSysInfoBytes; ++i) memory.write8(kSysInfo + i, info[i]);
        ctx.r[0] = 0;
        break;
    }
    case 2: ctx.r[0] = ctx.r[4] <= 9 ? 704 : kMinusOne; break;
    case 3: ctx.r[0] = kSysInfo; break;
    default:
        ctx.r[0] = kMinusOne;
        count("sysinfo.unknown");
        break;
    }
}

void Bios::sys_font(sh4::Ctx& ctx, Memory&) {
    ctx.cycles += kCallCycles;
    count("font");
    switch (ctx.r[1]) {
    case 0: ctx.r[0] = kFontAddress; break;
    case 1:
    case 2: ctx.r[0] = 0; break;
    default: ctx.r[0] = kMinusOne; break;
    }
}

void Bios::sys_flashrom(sh4::Ctx& ctx, Memory& memory) {
    ctx.cycles += kCallCycles;
    count("flashrom");
    const u32 offset = ctx.r[4];
    const u32 buffer = ctx.r[5];
    // A length from the guest covers the flash at most once: the offsets wrap
    // inside the 128 KiB, so more would only repeat bytes (and a length near
    // 2^32 would stall the guest thread for minutes).
    const u32 length = std::min(ctx.r[6], Flash::kSize);
    switch (ctx.r[7]) {
    case kFlashInfo: {
        u32 start = 0;
        u32 size = 0;
        if (!Flash::partition(offset, start, size)) {
            ctx.r[0] = kMinusOne;
            break;
        }
        memory.write32(buffer, start);
        memory.write32(buffer + 4, size);
        ctx.r[0] = 0;
        break;
    }
    case kFlashRead:
        for (u32 i = 0; i < length; ++i) memory.write8(buffer + i, flash.data[(offset + i) & Flash::kMask]);
        ctx.r[0] = 0;
        break;
    case kFlashWrite:
        // Programming flash can only clear bits.
        for (u32 i = 0; i < length; ++i) flash.data[(offset + i) & Flash::kMask] &= memory.read8(buffer + i);
        ctx.r[0] = length;
        break;
    case kFlashErase:
        ctx.r[0] = kMinusOne;
        for (u32 p = 0; p < Flash::kPartitions; ++p) {
            u32 start = 0;
            u32 size = 0;
            Flash::partition(p, start, size);
            if (offset >= start && offset - start < size) {
                flash.erase_partition(p);
                ctx.r[0] = 0;
            }
        }
        break;
    default:
        ctx.r[0] = kMinusOne;
        count("flashrom.unknown");
        break;
    }
}

void Bios::sys_misc(sh4::Ctx& ctx, Memory&) {
    ctx.cycles += kCallCycles;
    count("sysmisc");
    switch (ctx.r[4]) {
    case 0: ctx.r[0] = kMiscId; break;
    case 2: ctx.r[0] = disc != nullptr ? 0 : kMinusOne; break;
    default: ctx.r[0] = 0; break;
    }
}

}  // namespace orvik::hle
